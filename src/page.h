// SPDX-License-Identifier: GPL-3.0-or-later
// A page of the wizard: the frame every page is built in, its one button,
// the state the button applies and the question an apply may ask first.
// A page builder frames its page here with its row of the page table,
// fills the content box and hands its state over; the button then calls
// the row's apply and moves the wizard on when the apply says so.
#pragma once

#include <adwaita.h>

#include "page-table.h"

G_BEGIN_DECLS

#define ZARN_TYPE_PAGE (zarn_page_get_type ())
G_DECLARE_FINAL_TYPE (ZarnPage, zarn_page, ZARN, PAGE, AdwNavigationPage)

// A page with a header bar, its content (returned through out_box) in a
// clamped, vertically scrolling column, and, when button_label is not
// null, one suggested pill button in a bottom bar (returned through
// out_button, which gets null when there is no button).  The page is a
// ZarnPage whose button applies nothing: page_frame_new_for_step gives
// it a row to apply.
AdwNavigationPage *page_frame_new (const char *title, const char *tag,
                                   const char *button_label,
                                   GtkWidget **out_box, GtkWidget **out_button);
// The page of step's row: its title, tag and button label, the button
// calling the row's apply.  The button is not handed out: a page acts on
// it through page_set_complete, page_set_status, page_set_destructive and
// friends, which keep it the row's.
ZarnPage *page_frame_new_for_step (guint step, GtkWidget **out_box);
// The page of step's row that going back cannot leave: once the install has
// begun, the pages before it no longer describe what is on the disk.
AdwNavigationPage *page_frame_new_final (guint step, GtkWidget **out_box);
// page_heading_new with the heading of step's row.
GtkWidget *page_heading_new_for_step (guint step, const char *subtitle);

// What the page's button applies: owned by the page from now on, and
// freed with free_state, if not null, as the page goes, once its widgets
// are gone: a handler of theirs may still reach it as they go.
void page_set_state (ZarnPage *page, gpointer state, GDestroyNotify free_state);
gpointer page_get_state (ZarnPage *page);

// What the page does each time it starts to come into view: pushed, on
// top of a rewind, or gone back to, by the view's own back or
// zarn_window_go_back_to.  Called with the window and the page's state.
typedef void (*ZarnPageShown) (ZarnWindow *window, gpointer state);
void page_set_shown (ZarnPage *page, ZarnPageShown shown);

// An apply that returned ZARN_APPLY_ASKED has its answer: the wizard
// moves on if go_on.  Until then the button does nothing.  With no
// question open nothing happens, so that a dialog may finish its
// question both as it answers and as it closes.
void page_finish_apply (ZarnPage *page, gboolean go_on);

// Whether the page holds a complete answer: its button is on only then.
void page_set_complete (ZarnPage *page, gboolean complete);
// Presses the page's button, as Enter in a page's last field does, if it
// is on.
void page_activate_button (ZarnPage *page);
// A line beside the button, at the start of its bar: what it says stays
// in sight wherever the page is scrolled.
void page_set_status (ZarnPage *page, GtkWidget *status);
// The button is the destructive kind instead of the suggested one.
void page_set_destructive (ZarnPage *page);
// The focus starts on the page's button.
void page_set_first_focus_button (ZarnPage *page);

G_END_DECLS
