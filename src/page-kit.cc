// The widgets every page of the wizard is built from.
#include "page-kit.h"

GtkWidget *
page_heading_new (const char *title, const char *subtitle)
{
  GtkWidget *box = gtk_box_new (GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_margin_bottom (box, 12);

  gtk_box_append (GTK_BOX (box), page_label_new (title, "title-1"));
  if (subtitle != nullptr)
    gtk_box_append (GTK_BOX (box), page_label_new (subtitle, "dim-label"));

  return box;
}

AdwNavigationPage *
page_frame_new (const char *title, const char *tag, const char *button_label,
                GtkWidget **out_box, GtkWidget **out_button)
{
  GtkWidget *toolbar_view = adw_toolbar_view_new ();
  adw_toolbar_view_add_top_bar (ADW_TOOLBAR_VIEW (toolbar_view),
                                adw_header_bar_new ());

  GtkWidget *box = gtk_box_new (GTK_ORIENTATION_VERTICAL, 18);
  gtk_widget_set_margin_top (box, 24);
  gtk_widget_set_margin_bottom (box, 24);
  gtk_widget_set_margin_start (box, 12);
  gtk_widget_set_margin_end (box, 12);

  GtkWidget *clamp = adw_clamp_new ();
  adw_clamp_set_maximum_size (ADW_CLAMP (clamp), 640);
  adw_clamp_set_child (ADW_CLAMP (clamp), box);

  GtkWidget *scrolled = gtk_scrolled_window_new ();
  gtk_scrolled_window_set_policy (GTK_SCROLLED_WINDOW (scrolled),
                                  GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand (scrolled, TRUE);
  // A scrolled window is a stop for the keyboard, which a screen reader
  // announces as a bare "scroll pane": GTK gives it a role that cannot
  // carry a name.  Every page has a control inside to stop at instead.
  gtk_widget_set_focusable (scrolled, FALSE);
  // A scrollbar that stays in sight tells that the page goes on below;
  // an overlay one shows only once the pointer moves.
  gtk_scrolled_window_set_overlay_scrolling (GTK_SCROLLED_WINDOW (scrolled),
                                             FALSE);
  gtk_scrolled_window_set_child (GTK_SCROLLED_WINDOW (scrolled), clamp);
  adw_toolbar_view_set_content (ADW_TOOLBAR_VIEW (toolbar_view), scrolled);

  GtkWidget *button = nullptr;
  if (button_label != nullptr)
    {
      GtkWidget *bar = gtk_box_new (GTK_ORIENTATION_HORIZONTAL, 6);
      gtk_widget_set_margin_top (bar, 12);
      gtk_widget_set_margin_bottom (bar, 12);
      gtk_widget_set_margin_start (bar, 12);
      gtk_widget_set_margin_end (bar, 12);
      gtk_widget_set_halign (bar, GTK_ALIGN_END);

      button = gtk_button_new_with_label (button_label);
      gtk_widget_add_css_class (button, "suggested-action");
      gtk_widget_add_css_class (button, "pill");
      gtk_box_append (GTK_BOX (bar), button);
      adw_toolbar_view_add_bottom_bar (ADW_TOOLBAR_VIEW (toolbar_view), bar);
    }

  if (out_box != nullptr)
    *out_box = box;
  if (out_button != nullptr)
    *out_button = button;

  return adw_navigation_page_new_with_tag (toolbar_view, title, tag);
}

GtkWidget *
page_label_new (const char *text, const char *css_class)
{
  GtkWidget *label = gtk_label_new (text);
  gtk_label_set_xalign (GTK_LABEL (label), 0.0);
  gtk_label_set_wrap (GTK_LABEL (label), TRUE);
  if (css_class != nullptr)
    gtk_widget_add_css_class (label, css_class);
  return label;
}

GtkWidget *
page_caption_new (const char *text)
{
  GtkWidget *label = page_label_new (text, "dim-label");
  gtk_widget_add_css_class (label, "caption");
  return label;
}

GtkWidget *
page_row_new (const char *title, const char *subtitle)
{
  GtkWidget *row = adw_action_row_new ();
  adw_preferences_row_set_use_markup (ADW_PREFERENCES_ROW (row), FALSE);
  adw_preferences_row_set_title (ADW_PREFERENCES_ROW (row), title);
  adw_action_row_set_subtitle (ADW_ACTION_ROW (row),
                               subtitle != nullptr ? subtitle : "");
  adw_action_row_set_subtitle_lines (ADW_ACTION_ROW (row), 0);
  return row;
}

GtkWidget *
page_button_pair_new (const char *label, GCallback on_clicked,
                      const char *suggested_label,
                      GCallback on_suggested_clicked, gpointer user_data)
{
  GtkWidget *buttons = gtk_box_new (GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_halign (buttons, GTK_ALIGN_CENTER);

  GtkWidget *plain = gtk_button_new_with_label (label);
  gtk_widget_add_css_class (plain, "pill");
  g_signal_connect (plain, "clicked", on_clicked, user_data);
  gtk_box_append (GTK_BOX (buttons), plain);

  GtkWidget *suggested = gtk_button_new_with_label (suggested_label);
  gtk_widget_add_css_class (suggested, "pill");
  gtk_widget_add_css_class (suggested, "suggested-action");
  g_signal_connect (suggested, "clicked", on_suggested_clicked, user_data);
  gtk_box_append (GTK_BOX (buttons), suggested);

  return buttons;
}

void
page_show_message (GtkWidget *parent, const char *heading, const char *body)
{
  AdwDialog *dialog = adw_alert_dialog_new (heading, body);
  adw_alert_dialog_add_response (ADW_ALERT_DIALOG (dialog), "ok", "OK");
  adw_dialog_present (dialog, parent);
}

// A status page scrolls its content in a scrolled window of its own,
// which asks for hardly any height.  Inside a page that scrolls already,
// that squeezed it into a strip that cut off its icon, text and buttons
// whenever the window was too short; let the page do all the scrolling.
void
page_status_unscroll (GtkWidget *status)
{
  for (GtkWidget *child = gtk_widget_get_first_child (status); child;
       child = gtk_widget_get_next_sibling (child))
    if (GTK_IS_SCROLLED_WINDOW (child))
      {
        gtk_scrolled_window_set_policy (GTK_SCROLLED_WINDOW (child),
                                        GTK_POLICY_NEVER, GTK_POLICY_NEVER);
        // Nothing to scroll, so no stop for the keyboard either.
        gtk_widget_set_focusable (child, FALSE);
      }
}

namespace
{

void
on_page_shown (AdwNavigationPage *page, GtkWidget *first)
{
  gtk_widget_grab_focus (first);
}

} // namespace

void
page_set_first_focus (AdwNavigationPage *page, GtkWidget *first)
{
  g_signal_connect_object (page, "shown", G_CALLBACK (on_page_shown), first,
                           G_CONNECT_DEFAULT);
}
