// Language: the one locale this distribution ships.
#include "window.h"

namespace
{

// Builds a page that shows the configured locale in a row with a single choice, and moves the
// window on when its button is clicked. The configuration is only read here: neither the row nor
// the click handler writes to it.
void
on_language_next (GtkButton *button, ZarnWindow *window)
{
  zarn_window_next (window);
}

} // namespace

AdwNavigationPage *
language_page_new (ZarnWindow *window)
{
  GtkWidget *box = nullptr;
  GtkWidget *button = nullptr;
  // The frame creates a button only for a non-null label, so "Next" is what makes the button valid
  // for the signal connection below.
  AdwNavigationPage *page
      = page_frame_new ("Language", "language", "Next", &box, &button);
  const ZarnConfig *cfg = zarn_window_get_config (window);

  gtk_box_append (GTK_BOX (box),
                  page_heading_new ("Language", "The language the installed "
                                                "system will use."));

  // The null ends the array for gtk_string_list_new, which copies the strings.
  const char *const locales[] = { "C.UTF-8", nullptr };
  g_autoptr (GtkStringList) model = gtk_string_list_new (locales);
  GtkWidget *row = adw_combo_row_new ();
  adw_preferences_row_set_title (ADW_PREFERENCES_ROW (row), "Locale");
  adw_combo_row_set_model (ADW_COMBO_ROW (row), G_LIST_MODEL (model));
  // Read once, while the page is built; a later change to the configuration does not reach this
  // row.
  adw_action_row_set_subtitle (ADW_ACTION_ROW (row), cfg->locale);

  GtkWidget *group = adw_preferences_group_new ();
  adw_preferences_group_add (ADW_PREFERENCES_GROUP (group), row);
  gtk_box_append (GTK_BOX (box), group);

  gtk_box_append (
      GTK_BOX (box),
      page_caption_new ("Zarn ships only C.UTF-8 today: its C library is "
                        "built without additional locales, and its packages "
                        "are built without translations. More languages "
                        "need a locale package first."));

  // The connection takes no reference on the window, which must outlive the button's clicks.
  g_signal_connect (button, "clicked", G_CALLBACK (on_language_next), window);
  return page;
}
