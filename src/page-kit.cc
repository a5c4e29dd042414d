// SPDX-License-Identifier: GPL-3.0-or-later
// The widgets every page of the wizard is built from.
#include "page-kit.h"

#include "page-focus.h"

namespace
{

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
        page_scroller_pass_focus_through (child);
      }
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
