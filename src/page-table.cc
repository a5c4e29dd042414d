// SPDX-License-Identifier: GPL-3.0-or-later
// The frame of a page as its row in the page table names it.
#include "page-table.h"

#include "page-kit.h"

AdwNavigationPage *
page_frame_new_for_step (guint step, GtkWidget **out_box,
                         GtkWidget **out_button)
{
  g_return_val_if_fail (step < ZARN_N_STEPS, nullptr);

  const ZarnPageRow &row = zarn_page_table[step];
  return page_frame_new (row.title, row.tag, row.button_label, out_box,
                         out_button);
}

GtkWidget *
page_heading_new_for_step (guint step, const char *subtitle)
{
  g_return_val_if_fail (step < ZARN_N_STEPS, nullptr);

  return page_heading_new (zarn_page_table[step].heading, subtitle);
}
