// SPDX-License-Identifier: GPL-3.0-or-later
// A page framed as its row in the page table names it.  This unit joins
// the table to the window (its button applies the page and moves the
// wizard on), so that the table itself needs nothing from the window and
// the window can include the table.
#pragma once

#include <adwaita.h>

#include "page-table.h"

G_BEGIN_DECLS

// page_frame_new with the title, tag and button label of step's row, its
// button calling the row's apply and then zarn_window_next.  A page does
// not touch the button itself, and passes null for out_button: the kit's
// page_set_complete, page_set_status, page_set_destructive and friends
// act on it.
AdwNavigationPage *page_frame_new_for_step (guint step, GtkWidget **out_box,
                                            GtkWidget **out_button);
// page_heading_new with the heading of step's row.
GtkWidget *page_heading_new_for_step (guint step, const char *subtitle);

G_END_DECLS
