// SPDX-License-Identifier: GPL-3.0-or-later
// The done page: the last page of the wizard, after a complete dry run.
#include "page-kit.h"
#include "pages.h"
#include "save-log.h"

// Generated C, without a C++ guard of its own.
extern "C"
{
#include "zarn-resources.h"
}

namespace
{

void
on_close (GtkButton *button)
{
  gtk_window_close (GTK_WINDOW (gtk_widget_get_root (GTK_WIDGET (button))));
}

void
on_restart (GtkButton *button)
{
  page_show_message (
      GTK_WIDGET (button), "Not in a dry run",
      "Nothing was installed, so there is nothing to restart into. The real "
      "installer restarts the machine here.");
}

void
on_save_log (GtkButton *button, GtkTextBuffer *log)
{
  save_log (GTK_WIDGET (button), log);
}

void
release_log (gpointer log, GClosure *closure)
{
  g_object_unref (log);
}

// The status page's description is markup, the settings are text.
char *
escaped_or (const char *value, const char *fallback)
{
  return g_markup_escape_text (value != nullptr ? value : fallback, -1);
}

// Adwaita 48 no longer has emblem-ok-symbolic, so the installer carries
// its own for a theme that lacks it.  The call keeps the resource in the
// link; it registers itself.
void
ensure_done_icon (GtkWidget *widget)
{
  GtkIconTheme *theme
      = gtk_icon_theme_get_for_display (gtk_widget_get_display (widget));

  if (gtk_icon_theme_has_icon (theme, "emblem-ok-symbolic"))
    return;
  static_cast<void> (zarn_get_resource ());
  gtk_icon_theme_add_resource_path (theme, "/org/zarnlinux/Installer/icons");
}

// Below Close and Restart now, so that the page reads and starts as it
// did before the log could be saved from it.  The button keeps the log
// alive for as long as it can be pressed.
GtkWidget *
save_log_button_new (ZarnWindow *window)
{
  GtkTextBuffer *kept = zarn_window_get_log (window);
  // A done page built without a run (as tests build it) has an empty log.
  GtkTextBuffer *log = kept != nullptr ? GTK_TEXT_BUFFER (g_object_ref (kept))
                                       : gtk_text_buffer_new (nullptr);
  GtkWidget *button = gtk_button_new_with_label ("Save log");
  gtk_widget_add_css_class (button, "pill");
  gtk_widget_set_halign (button, GTK_ALIGN_CENTER);
  g_signal_connect_data (button, "clicked", G_CALLBACK (on_save_log), log,
                         release_log, static_cast<GConnectFlags> (0));
  return button;
}

} // namespace

AdwNavigationPage *
done_page_new (ZarnWindow *window)
{
  GtkWidget *box = nullptr;
  AdwNavigationPage *page = page_frame_new_final (ZARN_STEP_DONE, &box);

  const ZarnConfig *cfg = zarn_window_get_config (window);
  g_autofree char *device = escaped_or (cfg->target_device, "the chosen disk");
  g_autofree char *user = escaped_or (cfg->username, "you");
  g_autofree char *description = g_strdup_printf (
      "No device was written to.\n\nA real install would now have Zarn on "
      "%s, with an account for %s, and the machine would restart into it.",
      device, user);

  ensure_done_icon (GTK_WIDGET (window));
  GtkWidget *status
      = page_status_new ("emblem-ok-symbolic",
                         zarn_page_table[ZARN_STEP_DONE].heading, description);
  GtkWidget *buttons
      = page_button_pair_new ("Close", G_CALLBACK (on_close), "Restart now",
                              G_CALLBACK (on_restart), nullptr);
  GtkWidget *actions = gtk_box_new (GTK_ORIENTATION_VERTICAL, 12);
  gtk_box_append (GTK_BOX (actions), buttons);
  gtk_box_append (GTK_BOX (actions), save_log_button_new (window));
  adw_status_page_set_child (ADW_STATUS_PAGE (status), actions);
  // The header bar has a "Close" of its own, for the window; this one
  // ends the installer, and is where the focus starts.
  GtkWidget *close = gtk_widget_get_first_child (buttons);
  page_name_once (close, "Close the installer");
  page_set_first_focus (page, close);
  gtk_widget_set_vexpand (status, TRUE);
  gtk_box_append (GTK_BOX (box), status);

  return page;
}
