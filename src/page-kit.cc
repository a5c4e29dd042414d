// SPDX-License-Identifier: GPL-3.0-or-later
// The widgets every page of the wizard is built from.
#include "page-kit.h"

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

// A scrolled window is a stop for the keyboard, which a screen reader
// announces as a bare "scroll pane": GTK gives it a role that cannot carry
// a name.  The controls inside are the stops instead.
void
scroller_pass_focus_through (GtkWidget *scrolled)
{
  gtk_widget_set_focusable (scrolled, FALSE);
  g_signal_connect (scrolled, "map", G_CALLBACK (on_scroller_map), nullptr);
}

// The items of a combo row, in its popup list and the one in the row that
// shows the current choice.  Libadwaita's own show their text but carry
// no name, so a screen reader said only "list item" for each choice;
// these are named by the text they show.
void
on_choice_setup (GtkSignalListItemFactory *factory, GtkListItem *item)
{
  GtkWidget *box = gtk_box_new (GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget *label = gtk_label_new (nullptr);
  gtk_label_set_xalign (GTK_LABEL (label), 0.0);
  gtk_box_append (GTK_BOX (box), label);
  // The mark of the current choice; the item's state says it in words.
  GtkWidget *mark = GTK_WIDGET (g_object_new (
      GTK_TYPE_IMAGE, "icon-name", "object-select-symbolic", "accessible-role",
      GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr));
  gtk_box_append (GTK_BOX (box), mark);
  gtk_list_item_set_child (item, box);
}

void
on_choice_current_changed (AdwComboRow *row, GParamSpec *pspec,
                           GtkListItem *item)
{
  GtkWidget *mark = gtk_widget_get_last_child (gtk_list_item_get_child (item));
  gboolean current
      = adw_combo_row_get_selected_item (row) == gtk_list_item_get_item (item);
  // Hidden by opacity, so that every item keeps the mark's width.
  gtk_widget_set_opacity (mark, current ? 1.0 : 0.0);
}

void
on_choice_bind (GtkSignalListItemFactory *factory, GtkListItem *item,
                AdwComboRow *row)
{
  const char *text = gtk_string_object_get_string (
      GTK_STRING_OBJECT (gtk_list_item_get_item (item)));
  GtkWidget *label
      = gtk_widget_get_first_child (gtk_list_item_get_child (item));
  gtk_label_set_text (GTK_LABEL (label), text);
  gtk_list_item_set_accessible_label (item, text);

  // The row shows the current choice through the same factory, unmarked.
  GtkWidget *mark = gtk_widget_get_last_child (gtk_list_item_get_child (item));
  gboolean in_popup
      = gtk_widget_get_ancestor (mark, GTK_TYPE_POPOVER) != nullptr;
  gtk_widget_set_visible (mark, in_popup);
  if (!in_popup)
    return;
  g_signal_connect (row, "notify::selected-item",
                    G_CALLBACK (on_choice_current_changed), item);
  on_choice_current_changed (row, nullptr, item);
}

void
on_choice_unbind (GtkSignalListItemFactory *factory, GtkListItem *item,
                  AdwComboRow *row)
{
  g_signal_handlers_disconnect_by_func (
      row, reinterpret_cast<gpointer> (on_choice_current_changed), item);
}

// A person who cannot see the screen hears only the control that takes
// the focus, and a screen reader speaks the group around a combo box
// with none of it: on a page that starts on a combo row nothing said
// that a new page had come.  The page says its title as it starts to come
// in, and takes the focus only once it is in: a reader that is told both
// at once speaks the focus first, whatever was said before it.
void
on_page_showing (AdwNavigationPage *page)
{
  // Otherwise the view moves the focus in at once.
  gtk_widget_set_can_focus (adw_navigation_page_get_child (page), FALSE);
  gtk_accessible_announce (GTK_ACCESSIBLE (page),
                           adw_navigation_page_get_title (page),
                           GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_MEDIUM);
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

// Where a page keeps its button and its state.
constexpr char button_key[] = "zarn-page-button";
constexpr char state_key[] = "zarn-page-state";

GtkWidget *
page_button (AdwNavigationPage *page)
{
  return GTK_WIDGET (g_object_get_data (G_OBJECT (page), button_key));
}

// The state goes with the page's widgets, before any of them is gone: no
// handler of theirs can reach it afterwards.
void
on_page_destroy (AdwNavigationPage *page)
{
  g_object_set_data (G_OBJECT (page), state_key, nullptr);
}

} // namespace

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
  scroller_pass_focus_through (scrolled);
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

  AdwNavigationPage *page
      = adw_navigation_page_new_with_tag (toolbar_view, title, tag);
  g_object_set_data (G_OBJECT (page), button_key, button);
  g_signal_connect (page, "destroy", G_CALLBACK (on_page_destroy), nullptr);
  g_signal_connect (page, "showing", G_CALLBACK (on_page_showing), nullptr);
  // Before any handler page_set_first_focus adds.
  g_signal_connect (page, "shown", G_CALLBACK (on_page_shown), nullptr);
  return page;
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
        scroller_pass_focus_through (child);
      }
}

namespace
{

void
on_first_focus_shown (AdwNavigationPage *page, GtkWidget *first)
{
  gtk_widget_grab_focus (first);
}

} // namespace

void
page_set_first_focus (AdwNavigationPage *page, GtkWidget *first)
{
  g_signal_connect_object (page, "shown", G_CALLBACK (on_first_focus_shown),
                           first, G_CONNECT_DEFAULT);
}

GtkWidget *
page_combo_row_new (const char *title, GListModel *choices)
{
  GtkWidget *row = adw_combo_row_new ();
  adw_preferences_row_set_title (ADW_PREFERENCES_ROW (row), title);
  adw_combo_row_set_model (ADW_COMBO_ROW (row), choices);

  g_autoptr (GtkListItemFactory) factory = gtk_signal_list_item_factory_new ();
  g_signal_connect (factory, "setup", G_CALLBACK (on_choice_setup), nullptr);
  // The row outlives its popup's items, so the handlers need no reference.
  g_signal_connect (factory, "bind", G_CALLBACK (on_choice_bind), row);
  g_signal_connect (factory, "unbind", G_CALLBACK (on_choice_unbind), row);
  adw_combo_row_set_factory (ADW_COMBO_ROW (row), factory);
  return row;
}

void
page_set_state (AdwNavigationPage *page, gpointer state,
                GDestroyNotify free_state)
{
  g_object_set_data_full (G_OBJECT (page), state_key, state, free_state);
}

gpointer
page_get_state (AdwNavigationPage *page)
{
  return g_object_get_data (G_OBJECT (page), state_key);
}

void
page_set_complete (AdwNavigationPage *page, gboolean complete)
{
  GtkWidget *button = page_button (page);
  g_return_if_fail (button != nullptr);
  gtk_widget_set_sensitive (button, complete);
}

void
page_activate_button (AdwNavigationPage *page)
{
  GtkWidget *button = page_button (page);
  g_return_if_fail (button != nullptr);
  if (gtk_widget_get_sensitive (button))
    gtk_widget_activate (button);
}

void
page_set_status (AdwNavigationPage *page, GtkWidget *status)
{
  GtkWidget *button = page_button (page);
  g_return_if_fail (button != nullptr);
  GtkWidget *bar = gtk_widget_get_parent (button);
  // The status takes the bar's width, the button keeps its place at the
  // end.
  gtk_widget_set_halign (bar, GTK_ALIGN_FILL);
  gtk_widget_set_hexpand (button, TRUE);
  gtk_widget_set_halign (button, GTK_ALIGN_END);
  gtk_widget_set_hexpand (status, TRUE);
  gtk_widget_set_valign (status, GTK_ALIGN_CENTER);
  gtk_box_prepend (GTK_BOX (bar), status);
}

void
page_set_destructive (AdwNavigationPage *page)
{
  GtkWidget *button = page_button (page);
  g_return_if_fail (button != nullptr);
  gtk_widget_remove_css_class (button, "suggested-action");
  gtk_widget_add_css_class (button, "destructive-action");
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
page_set_first_focus_button (AdwNavigationPage *page)
{
  GtkWidget *button = page_button (page);
  g_return_if_fail (button != nullptr);
  page_set_first_focus (page, button);
}

GtkWidget *
page_entry_row_new (GType type, const char *title)
{
  g_return_val_if_fail (g_type_is_a (type, ADW_TYPE_ENTRY_ROW), nullptr);

  GtkWidget *row = GTK_WIDGET (g_object_new (type, nullptr));
  adw_preferences_row_set_title (ADW_PREFERENCES_ROW (row), title);
  page_name_once (row, title);
  return row;
}

// Pieces that several pages build alike.

GtkWidget *
page_banner_new (const char *title)
{
  GtkWidget *banner = adw_banner_new (title);
  adw_banner_set_revealed (ADW_BANNER (banner), TRUE);
  return banner;
}

GtkWidget *
page_status_new (const char *icon_name, const char *title,
                 const char *description)
{
  GtkWidget *status = adw_status_page_new ();
  adw_status_page_set_icon_name (ADW_STATUS_PAGE (status), icon_name);
  adw_status_page_set_title (ADW_STATUS_PAGE (status), title);
  adw_status_page_set_description (ADW_STATUS_PAGE (status), description);
  page_status_unscroll (status);
  return status;
}

GtkWidget *
page_group_new (const char *title, ...)
{
  GtkWidget *group = adw_preferences_group_new ();
  if (title != nullptr)
    adw_preferences_group_set_title (ADW_PREFERENCES_GROUP (group), title);

  va_list rows;
  va_start (rows, title);
  for (GtkWidget *row = va_arg (rows, GtkWidget *); row != nullptr;
       row = va_arg (rows, GtkWidget *))
    adw_preferences_group_add (ADW_PREFERENCES_GROUP (group), row);
  va_end (rows);
  return group;
}

void
page_name_once (GtkWidget *widget, const char *name)
{
  gtk_accessible_reset_relation (GTK_ACCESSIBLE (widget),
                                 GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property (GTK_ACCESSIBLE (widget),
                                  GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
}
