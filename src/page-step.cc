// SPDX-License-Identifier: GPL-3.0-or-later
// The frame of a page as its row in the page table names it, and its
// button, which applies the page and moves the wizard on.
#include "page-step.h"

#include "page-kit.h"
#include "window.h"

namespace
{

void
on_page_button_clicked (GtkButton *button, const ZarnPageRow *row)
{
  GtkWidget *page
      = gtk_widget_get_ancestor (GTK_WIDGET (button), ADW_TYPE_NAVIGATION_PAGE);
  GtkRoot *root = gtk_widget_get_root (GTK_WIDGET (button));
  g_return_if_fail (page != nullptr && ZARN_IS_WINDOW (root));

  ZarnWindow *window = ZARN_WINDOW (root);
  if (row->apply (window, page_get_state (ADW_NAVIGATION_PAGE (page))))
    zarn_window_next (window);
}

} // namespace

AdwNavigationPage *
page_frame_new_for_step (guint step, GtkWidget **out_box,
                         GtkWidget **out_button)
{
  g_return_val_if_fail (step < ZARN_N_STEPS, nullptr);

  const ZarnPageRow &row = zarn_page_table[step];
  GtkWidget *button = nullptr;
  AdwNavigationPage *page
      = page_frame_new (row.title, row.tag, row.button_label, out_box, &button);
  if (button != nullptr)
    g_signal_connect (button, "clicked", G_CALLBACK (on_page_button_clicked),
                      const_cast<ZarnPageRow *> (&row));
  if (out_button != nullptr)
    *out_button = button;
  return page;
}

GtkWidget *
page_heading_new_for_step (guint step, const char *subtitle)
{
  g_return_val_if_fail (step < ZARN_N_STEPS, nullptr);

  return page_heading_new (zarn_page_table[step].heading, subtitle);
}
