// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a run's log to the temporary directory.
#include "save-log.h"

#include "page-kit.h"

// Takes a copy of the buffer's text, writes it synchronously, and ends in exactly one dialog, for
// failure or success.
void
save_log (GtkWidget *button, GtkTextBuffer *log)
{
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds (log, &start, &end);
  g_autofree char *text = gtk_text_buffer_get_text (log, &start, &end, FALSE);
  g_autofree char *path
      = g_build_filename (g_get_tmp_dir (), "zarn-install.log", nullptr);
  g_autoptr (GError) error = nullptr;

  // The -1 has GLib measure the text up to its terminating null.
  if (!g_file_set_contents (path, text, -1, &error))
    {
      page_show_message (button, "Could not save the log", error->message);
      return;
    }

  // File names need not be UTF-8, which dialog text must be, so the path is converted for display
  // only.
  g_autofree char *display_path = g_filename_display_name (path);
  g_autofree char *body = g_strdup_printf ("Saved to %s", display_path);
  page_show_message (button, "Log saved", body);
}
