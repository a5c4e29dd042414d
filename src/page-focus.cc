// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard's and the screen reader's way through a page.
#include "page-focus.h"

namespace
{

// Whether the keyboard could stop anywhere inside widget.
gboolean
holds_focusable (GtkWidget *widget)
{
  if (!gtk_widget_get_visible (widget) || !gtk_widget_get_can_focus (widget))
    return FALSE;
  if (gtk_widget_get_focusable (widget))
    return TRUE;
  for (GtkWidget *child = gtk_widget_get_first_child (widget); child;
       child = gtk_widget_get_next_sibling (child))
    if (holds_focusable (child))
      return TRUE;
  return FALSE;
}

// A scrolled window that is no stop of its own still answers Tab for its
// content, and when nothing inside can take the focus it claims to have
// placed it all the same: the focus then rests on nothing, and every
// further Tab stays there.  Such a window is taken out of the keyboard's
// way altogether, decided when it is shown, once its content is built.
void
on_scroller_map (GtkWidget *scrolled)
{
  GtkWidget *content
      = gtk_scrolled_window_get_child (GTK_SCROLLED_WINDOW (scrolled));
  gtk_widget_set_can_focus (scrolled,
                            content != nullptr && holds_focusable (content));
}

// The focus moves into a page once, when it is in: a move as it starts to
// come in and another once it is in would each be spoken, the second
// cutting the first short.  A screen reader names the page with the
// control that takes the focus, in the one utterance it makes for it:
// the page is a group named by its title, which the reader says as the
// focus enters it, and a combo row, around which the reader says no
// group, carries the title in its own name (page_name_with_title).  An
// announcement of the title would be a second utterance, which the
// reader either speaks after the control or cuts short for it.
void
on_page_showing (AdwNavigationPage *page)
{
  // Otherwise the view moves the focus in at once.
  gtk_widget_set_can_focus (adw_navigation_page_get_child (page), FALSE);
}

// The page's content, not its header bar, takes the focus; a page that
// names its first focus moves it there next.
void
on_page_shown (AdwNavigationPage *page)
{
  GtkWidget *child = adw_navigation_page_get_child (page);
  gtk_widget_set_can_focus (child, TRUE);
  gtk_widget_child_focus (
      adw_toolbar_view_get_content (ADW_TOOLBAR_VIEW (child)),
      GTK_DIR_TAB_FORWARD);
}

void
on_first_focus_shown (AdwNavigationPage *page, GtkWidget *first)
{
  gtk_widget_grab_focus (first);
}

} // namespace

void
page_focus_on_arrival (AdwNavigationPage *page)
{
  g_signal_connect (page, "showing", G_CALLBACK (on_page_showing), nullptr);
  // Before any handler page_set_first_focus adds.
  g_signal_connect (page, "shown", G_CALLBACK (on_page_shown), nullptr);
}

void
page_set_first_focus (AdwNavigationPage *page, GtkWidget *first)
{
  g_signal_connect_object (page, "shown", G_CALLBACK (on_first_focus_shown),
                           first, G_CONNECT_DEFAULT);
}

// A scrolled window is a stop for the keyboard, which a screen reader
// announces as a bare "scroll pane": GTK gives it a role that cannot carry
// a name.  The controls inside are the stops instead.
void
page_scroller_pass_focus_through (GtkWidget *scrolled)
{
  gtk_widget_set_focusable (scrolled, FALSE);
  g_signal_connect (scrolled, "map", G_CALLBACK (on_scroller_map), nullptr);
}

void
page_content_changed (AdwNavigationPage *page)
{
  GtkWidget *child = adw_navigation_page_get_child (page);
  g_return_if_fail (ADW_IS_TOOLBAR_VIEW (child));
  GtkWidget *scrolled = adw_toolbar_view_get_content (ADW_TOOLBAR_VIEW (child));
  if (gtk_widget_get_mapped (scrolled))
    on_scroller_map (scrolled);
}

void
page_name_once (GtkWidget *widget, const char *name)
{
  gtk_accessible_reset_relation (GTK_ACCESSIBLE (widget),
                                 GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property (GTK_ACCESSIBLE (widget),
                                  GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
}

void
page_name_with_title (AdwNavigationPage *page, AdwPreferencesRow *row)
{
  g_autofree char *name
      = g_strdup_printf ("%s %s", adw_navigation_page_get_title (page),
                         adw_preferences_row_get_title (row));
  page_name_once (GTK_WIDGET (row), name);
}
