// Time zone: every installed system keeps UTC for now.
#include "window.h"

namespace
{

// Stores nothing before moving on: the row's selection is not read, so the settings keep the time
// zone they had.
void
on_timezone_next (GtkButton *button, ZarnWindow *window)
{
  zarn_window_next (window);
}

} // namespace

AdwNavigationPage *
timezone_page_new (ZarnWindow *window)
{
  GtkWidget *box = nullptr;
  GtkWidget *button = nullptr;
  AdwNavigationPage *page
      = page_frame_new ("Time zone", "timezone", "Next", &box, &button);
  const ZarnConfig *cfg = zarn_window_get_config (window);

  gtk_box_append (GTK_BOX (box),
                  page_heading_new ("Time zone", "The clock the installed "
                                                 "system will keep."));

  const char *const zones[] = { "UTC", nullptr };
  // The closing null in zones tells GTK where the list ends. The row takes its own reference on
  // the model, so the automatic release on return leaves it alive.
  g_autoptr (GtkStringList) model = gtk_string_list_new (zones);
  GtkWidget *row = adw_combo_row_new ();
  adw_preferences_row_set_title (ADW_PREFERENCES_ROW (row), "Zone");
  adw_combo_row_set_model (ADW_COMBO_ROW (row), G_LIST_MODEL (model));
  // Read once, as the page is built; a later change to the settings does not reach this text.
  adw_action_row_set_subtitle (ADW_ACTION_ROW (row), cfg->timezone);

  GtkWidget *group = adw_preferences_group_new ();
  adw_preferences_group_add (ADW_PREFERENCES_GROUP (group), row);
  gtk_box_append (GTK_BOX (box), group);

  gtk_box_append (
      GTK_BOX (box),
      page_caption_new ("Zarn does not ship the time zone database yet, so "
                        "every installed system runs on UTC. Adding the "
                        "database is a packaging change, not an installer "
                        "one."));

  // The signal takes no reference on window, so it must outlive the button.
  g_signal_connect (button, "clicked", G_CALLBACK (on_timezone_next), window);
  return page;
}
