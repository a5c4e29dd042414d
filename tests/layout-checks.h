// SPDX-License-Identifier: GPL-3.0-or-later
// Checks that a page is laid out whole in its window: its text not cut
// off, nothing past the window's edges.  Shared by the tests that lay the
// pages out on small screens and with large text.
#pragma once

#include "gui-test.h"

namespace layout
{

inline graphene_rect_t
bounds_in (GtkWidget *widget, GtkWidget *ancestor)
{
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds (widget, ancestor, &bounds))
    graphene_rect_init (&bounds, -1, -1, 0, 0);
  return bounds;
}

// Inside a scrolled window that scrolls sideways on purpose (the
// partition-table script, the log), text may run past the window.
inline bool
scrolls_sideways (GtkWidget *widget)
{
  for (GtkWidget *w = gtk_widget_get_parent (widget); w != nullptr;
       w = gtk_widget_get_parent (w))
    if (GTK_IS_SCROLLED_WINDOW (w))
      {
        GtkPolicyType horizontal, vertical;
        gtk_scrolled_window_get_policy (GTK_SCROLLED_WINDOW (w), &horizontal,
                                        &vertical);
        if (horizontal != GTK_POLICY_NEVER)
          return true;
      }
  return false;
}

// A label is cut off when it got less room than it needs at the width
// it was given, or when it runs past the window's edge.
inline void
check_label (GtkWidget *label, GtkWidget *window)
{
  if (!gtk_widget_get_mapped (label)
      || gtk_label_get_ellipsize (GTK_LABEL (label)) != PANGO_ELLIPSIZE_NONE
      || gtk_label_get_text (GTK_LABEL (label))[0] == '\0')
    return;
  SCOPED_TRACE (gui::label_text (label));

  // What a widget measures includes its margins; its size does not.
  int width = gtk_widget_get_width (label) + gtk_widget_get_margin_start (label)
              + gtk_widget_get_margin_end (label);
  int height = gtk_widget_get_height (label) + gtk_widget_get_margin_top (label)
               + gtk_widget_get_margin_bottom (label);
  int min_width = 0;
  gtk_widget_measure (label, GTK_ORIENTATION_HORIZONTAL, -1, &min_width,
                      nullptr, nullptr, nullptr);
  ASSERT_LE (min_width, width);
  // The text as laid out at the width it got, against the height it got.
  // (Measuring the height for that width instead counts the CSS padding
  // of a dialog's labels twice.)
  int text_width = 0, text_height = 0;
  pango_layout_get_pixel_size (gtk_label_get_layout (GTK_LABEL (label)),
                               &text_width, &text_height);
  EXPECT_LE (text_height, height);

  if (scrolls_sideways (label))
    return;
  graphene_rect_t b = bounds_in (label, window);
  EXPECT_GE (b.origin.x, 0);
  EXPECT_LE (b.origin.x + b.size.width, gtk_widget_get_width (window) + 0.5);
}

// A status page inside a page shows all it holds at its full height:
// one that scrolls on its own squeezes its icon, text and buttons into a
// strip that cuts them off whenever the window is short.
inline void
check_status_pages_whole (GtkWidget *page)
{
  for (GtkWidget *status : gui::find_all (page, ADW_TYPE_STATUS_PAGE))
    {
      if (!gtk_widget_get_mapped (status))
        continue;
      SCOPED_TRACE (adw_status_page_get_title (ADW_STATUS_PAGE (status)));
      for (GtkWidget *scrolled :
           gui::find_all (status, GTK_TYPE_SCROLLED_WINDOW))
        {
          GtkAdjustment *adjustment = gtk_scrolled_window_get_vadjustment (
              GTK_SCROLLED_WINDOW (scrolled));
          EXPECT_LE (gtk_adjustment_get_upper (adjustment)
                         - gtk_adjustment_get_lower (adjustment),
                     gtk_adjustment_get_page_size (adjustment) + 0.5)
              << "the status page scrolls what it shows on its own";
        }
    }
}

} // namespace layout
