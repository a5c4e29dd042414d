// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for the installer's start: the least a libadwaita program
// does to show a window.  An application of its own, one empty
// AdwApplicationWindow of the installer's size, presented as the
// installer presents its own.
#include <adwaita.h>

namespace
{

void
on_activate (GApplication *app, gpointer user_data)
{
  GtkWidget *window = adw_application_window_new (GTK_APPLICATION (app));
  gtk_window_set_title (GTK_WINDOW (window), "Floor");
  gtk_window_set_default_size (GTK_WINDOW (window), 900, 680);
  gtk_window_present (GTK_WINDOW (window));
}

} // namespace

int
main (int argc, char *argv[])
{
  g_autoptr (AdwApplication) app = adw_application_new (
      "org.zarnlinux.StartupFloor", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect (app, "activate", G_CALLBACK (on_activate), nullptr);
  return g_application_run (G_APPLICATION (app), 0, nullptr);
}
