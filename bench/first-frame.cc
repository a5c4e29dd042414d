// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into a GTK program (LD_PRELOAD) to time its start without
// changing it: when the first window it presents has drawn its first
// frame, writes the monotonic clock in microseconds to the file named by
// ZARN_FIRST_FRAME_FILE and ends the process at once, skipping the
// program's own shut-down, which is not part of its start.
//
// The installer and the floor program present their window with
// gtk_window_present; this wraps it.  The monotonic clock is shared by
// every process, so the caller subtracts the time it took just before
// starting the program.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

namespace
{

using PresentFunc = void (*) (GtkWindow *window);

void
on_after_paint (GdkFrameClock *clock, gpointer user_data)
{
  gint64 now = g_get_monotonic_time ();
  const char *path = g_getenv ("ZARN_FIRST_FRAME_FILE");
  FILE *file = path != nullptr ? fopen (path, "w") : nullptr;

  if (file == nullptr)
    _exit (3);
  fprintf (file, "%" G_GINT64_FORMAT "\n", now);
  _exit (fclose (file) == 0 ? 0 : 3);
}

} // namespace

extern "C" void
gtk_window_present (GtkWindow *window)
{
  static PresentFunc real_present
      = reinterpret_cast<PresentFunc> (dlsym (RTLD_NEXT, "gtk_window_present"));
  static gboolean watching = FALSE;

  real_present (window);
  if (watching)
    return;

  // Presenting a window realizes it, so its frame clock exists now.
  GdkFrameClock *clock = gtk_widget_get_frame_clock (GTK_WIDGET (window));
  if (clock == nullptr)
    return;
  watching = TRUE;
  g_signal_connect (clock, "after-paint", G_CALLBACK (on_after_paint), nullptr);
}
