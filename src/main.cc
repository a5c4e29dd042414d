// SPDX-License-Identifier: GPL-3.0-or-later
// zarn-installer: the graphical wizard.  This build only dry-runs.
#include <clocale>

#include <glib-unix.h>
#include <signal.h>

#include "session-keyboard.h"
#include "window.h"
#include "zarn-build-config.h"
#include "zarn-output.h"

namespace
{

gboolean opt_real = FALSE;
gboolean opt_version = FALSE;
gboolean opt_self_test = FALSE;

const GOptionEntry option_entries[] = {
  { "real", 0, 0, G_OPTION_ARG_NONE, &opt_real,
    "Perform a real installation. NOT IMPLEMENTED: this build can only "
    "dry-run.",
    nullptr },
  { "version", 0, 0, G_OPTION_ARG_NONE, &opt_version,
    "Print the version and exit", nullptr },
  { "self-test", 0, 0, G_OPTION_ARG_NONE, &opt_self_test,
    "Walk every screen without a human and exit", nullptr },
  { nullptr },
};

constexpr const char real_refusal[]
    = "zarn-installer: --real is not implemented and this build cannot "
      "install anything.\n"
      "The destructive backend is unwritten, not disabled: there is no code "
      "here that\n"
      "writes to a disk. Run without --real for a dry run.\n";

// A layout chosen may have left the person's input sources out of their
// list for a moment; whatever ends the program puts them back first.
void
put_back_input_sources (void)
{
  if (GdkDisplay *display = gdk_display_get_default ())
    zarn_live_keyboard_put_back (display);
}

gboolean
on_close_request (GtkWindow *window, gpointer user_data)
{
  put_back_input_sources ();
  return FALSE;
}

void
on_shutdown (GApplication *app, gpointer user_data)
{
  put_back_input_sources ();
}

// Caught, these signals no longer end the process: each ends it the way
// the last window's closing does, through the application's shutdown.
gboolean
on_end_signal (gpointer data)
{
  g_application_quit (G_APPLICATION (data));
  return G_SOURCE_CONTINUE;
}

void
on_activate (GApplication *app, gpointer user_data)
{
  // The application holds the window while it is open.
  ZarnWindow *window = zarn_window_new (GTK_APPLICATION (app));
  g_signal_connect (window, "close-request", G_CALLBACK (on_close_request),
                    nullptr);
  // Asked now, the bus has answered whether GNOME Shell runs by the time
  // the keyboard page is shown.
  zarn_session_keyboard_get (gtk_widget_get_display (GTK_WIDGET (window)));
  gtk_window_present (GTK_WINDOW (window));

  if (opt_self_test)
    zarn_window_self_test (window);
}

} // namespace

int
main (int argc, char *argv[])
{
  // Options are read in the locale's character set.
  setlocale (LC_CTYPE, "");
  // The dry-run line and the self-test's lines, as they are.
  zarn_output_as_is ();

  g_autoptr (GOptionContext) context
      = g_option_context_new ("- install Zarn Linux");
  g_option_context_add_main_entries (context, option_entries, nullptr);

  g_autoptr (GError) error = nullptr;
  if (!g_option_context_parse (context, &argc, &argv, &error))
    {
      g_printerr ("zarn-installer: %s\n", error->message);
      return 1;
    }

  if (opt_version)
    {
      g_print ("zarn-installer %s\n", ZARN_VERSION);
      return 0;
    }

  if (opt_real)
    {
      g_printerr ("%s", real_refusal);
      return 1;
    }

  g_print ("zarn-installer: dry run — no device will be written to.\n");

  g_autoptr (AdwApplication) app
      = adw_application_new (ZARN_APP_ID, G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect (app, "activate", G_CALLBACK (on_activate), nullptr);
  g_signal_connect (app, "shutdown", G_CALLBACK (on_shutdown), nullptr);
  for (int signum : { SIGTERM, SIGINT, SIGHUP })
    g_unix_signal_add (signum, on_end_signal, app);

  // The options were handled above; the application gets no arguments.
  return g_application_run (G_APPLICATION (app), 0, nullptr);
}
