// SPDX-License-Identifier: GPL-3.0-or-later
// A flood of log lines through the progress page's real log path: a
// backend whose first stage logs LINES lines of 80 characters as fast as
// it can, on the worker thread, into the page of a real window.
//
//   log-flood LINES       the flood
//   log-flood 0 MS        its floor: the same page for MS milliseconds
//                         while the stage logs nothing
//
// A timer asks to run every millisecond, at the priority of input events;
// the gap between two of its runs is how long the main loop was held.
// The page's entrance (its build and its first frame) is a page change
// like any other and is reported on its own; the stalls that count are
// those from the first frame on.  Each stall is reported three ways: as
// wall time; as wall time less the time the main thread stood ready but
// waited for a processor (from /proc/thread-self/schedstat), which a busy
// machine adds and the program cannot help; and as the main thread's own
// processor time, which is what the log path spends.  The floor shows
// what the page, the display and the machine cost without the flood.
// Also reported: the time until every line is in the view with the
// newest one visible, and the peak resident memory.  Run it on a
// display: bench/log-flood does.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "install-window.h"
#include "test-backends.h"
#include "thread-times.h"

namespace
{

constexpr guint default_lines = 100000;
// One frame at 60 Hz.
constexpr gint64 frame_budget_us = 16000;
guint n_lines = default_lines;
guint floor_ms = 0;

struct Probe
{
  GtkTextView *view;
  gint64 start;
  gint64 build_cpu;
  gint64 first_frame; // wall time of the page's first frame; 0 before it
  gint64 first_frame_cpu;
  gint64 last_tick;
  gint64 last_tick_cpu;
  gint64 last_tick_wait;
  gint64 longest_stall;
  gint64 longest_own_stall;
  gint64 longest_busy;
  gint64 all_in_buffer;
  gint64 newest_shown; // the first frame with every line, the newest in view
  gint64 all_in_view;
  gboolean done;
};

using benchclock::thread_cpu_us;
using benchclock::thread_wait_us;

// The first frame drawn with the page in it ends its entrance.
void
on_after_paint (GdkFrameClock *clock, Probe *probe)
{
  probe->first_frame = g_get_monotonic_time ();
  probe->first_frame_cpu = thread_cpu_us ();
  probe->last_tick = probe->first_frame;
  probe->last_tick_cpu = probe->first_frame_cpu;
  probe->last_tick_wait = thread_wait_us ();
  g_signal_handlers_disconnect_by_func (clock, (gpointer)on_after_paint, probe);
}

// The header line, the flood, and the empty line after the last newline.
bool
all_lines_in_buffer (GtkTextView *view)
{
  return gtk_text_buffer_get_line_count (gtk_text_view_get_buffer (view))
         >= static_cast<int> (n_lines) + 2;
}

// Looked at as each frame is painted, so that what is measured is what a
// frame showed, and when: the view's geometry between frames may hold a
// scroll that no frame has shown yet.
void
on_frame_painted (GdkFrameClock *clock, Probe *probe)
{
  if (!all_lines_in_buffer (probe->view))
    return;
  gint64 now = g_get_monotonic_time ();
  if (probe->all_in_buffer == 0)
    probe->all_in_buffer = now;
  if (!installwindow::newest_line_visible (probe->view))
    return;
  probe->newest_shown = now;
  g_signal_handlers_disconnect_by_func (clock, (gpointer)on_frame_painted,
                                        probe);
}

gboolean
on_tick (gpointer data)
{
  auto *probe = static_cast<Probe *> (data);
  if (probe->first_frame == 0)
    return G_SOURCE_CONTINUE;

  gint64 now = g_get_monotonic_time ();
  gint64 cpu = thread_cpu_us ();
  gint64 wait = thread_wait_us ();
  gint64 stall = now - probe->last_tick;
  probe->longest_stall = MAX (probe->longest_stall, stall);
  probe->longest_own_stall
      = MAX (probe->longest_own_stall, stall - (wait - probe->last_tick_wait));
  probe->longest_busy = MAX (probe->longest_busy, cpu - probe->last_tick_cpu);
  probe->last_tick = now;
  probe->last_tick_cpu = cpu;
  probe->last_tick_wait = wait;

  // The floor watches the quiet page as long as the flood took.
  if (now - probe->first_frame < floor_ms * G_GINT64_CONSTANT (1000))
    return G_SOURCE_CONTINUE;

  if (probe->all_in_buffer == 0 && all_lines_in_buffer (probe->view))
    probe->all_in_buffer = now;
  if (probe->newest_shown == 0)
    return G_SOURCE_CONTINUE;
  // The floor's page shows its one line from its first frame on; the
  // floor is in view when its watch ends.
  probe->all_in_view
      = MAX (probe->newest_shown,
             probe->first_frame + floor_ms * G_GINT64_CONSTANT (1000));
  probe->done = TRUE;
  return G_SOURCE_REMOVE;
}

const char *
verdict (gint64 us)
{
  return us < frame_budget_us ? "within" : "OVER";
}

// The page's one text view.
GtkWidget *
find_text_view (GtkWidget *widget)
{
  if (GTK_IS_TEXT_VIEW (widget))
    return widget;
  for (GtkWidget *child = gtk_widget_get_first_child (widget); child;
       child = gtk_widget_get_next_sibling (child))
    if (GtkWidget *found = find_text_view (child))
      return found;
  return nullptr;
}

gboolean
run_ended (ZarnWindow *window)
{
  AdwNavigationPage *page = adw_navigation_view_get_visible_page (
      zarn_window_get_navigation_view (window));
  return g_strcmp0 (adw_navigation_page_get_tag (page), "done") == 0;
}

long
peak_rss_kib (void)
{
  struct rusage usage;
  getrusage (RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

} // namespace

int
main (int argc, char *argv[])
{
  if (argc > 1)
    n_lines = static_cast<guint> (g_ascii_strtoull (argv[1], nullptr, 10));
  if (argc > 2)
    floor_ms = static_cast<guint> (g_ascii_strtoull (argv[2], nullptr, 10));

  adw_init ();
  g_object_set (gtk_settings_get_default (), "gtk-enable-animations", FALSE,
                nullptr);

  testbackend::flood_lines = n_lines;

  ZarnWindow *window = zarn_window_new (nullptr);
  gtk_window_present (GTK_WINDOW (window));
  // The fixture machine's disk (bench/log-flood runs under it), which
  // the run looks at again before it starts.
  g_autoptr (ZarnDisk) disk
      = zarn_disk_new ("/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
                       G_GUINT64_CONSTANT (1000204886016), FALSE);
  // The run's end is held until the watch is over.  The run ends as soon
  // as the worker has logged its last line, and its completion then
  // covers the log with the done page, which may come before any frame
  // has shown the last lines: a watch that had not yet seen them would
  // wait for nothing.  Held, the page stays until the watch has seen
  // everything, however slow the machine.
  testbackend::hold_runs ();
  installwindow::prepare (window, disk, "tester",
                          testbackend::held_flooding_new, nullptr);
  installwindow::walk_to_summary (window);
  while (g_main_context_pending (nullptr))
    g_main_context_iteration (nullptr, FALSE);
  long baseline = peak_rss_kib ();

  Probe probe = {};
  GdkFrameClock *clock = gtk_widget_get_frame_clock (GTK_WIDGET (window));
  g_signal_connect (clock, "after-paint", G_CALLBACK (on_after_paint), &probe);
  probe.start = g_get_monotonic_time ();
  gint64 start_cpu = thread_cpu_us ();
  zarn_window_next (window);
  probe.build_cpu = thread_cpu_us () - start_cpu;
  AdwNavigationPage *page = adw_navigation_view_get_visible_page (
      zarn_window_get_navigation_view (window));
  probe.view = GTK_TEXT_VIEW (find_text_view (GTK_WIDGET (page)));
  g_signal_connect (clock, "after-paint", G_CALLBACK (on_frame_painted),
                    &probe);

  g_timeout_add_full (G_PRIORITY_DEFAULT, 1, on_tick, &probe, nullptr);
  gint64 deadline = probe.start + 600 * G_USEC_PER_SEC;
  while (!probe.done && g_get_monotonic_time () < deadline)
    g_main_context_iteration (nullptr, TRUE);
  testbackend::release_held_runs ();

  if (!probe.done)
    {
      g_printerr ("log-flood: not all lines in view after 600 s\n");
      return 1;
    }

  g_print ("lines                 %u of %d characters\n", n_lines,
           static_cast<int> (testbackend::flood_line_length));
  g_print ("all in the buffer     %.0f ms\n",
           (probe.all_in_buffer - probe.start) / 1000.0);
  g_print ("all in view           %.0f ms\n",
           (probe.all_in_view - probe.start) / 1000.0);
  g_print ("page entrance         %.1f ms (build %.1f ms, first frame "
           "%.1f ms of main-thread time)\n",
           (probe.first_frame - probe.start) / 1000.0, probe.build_cpu / 1000.0,
           (probe.first_frame_cpu - start_cpu - probe.build_cpu) / 1000.0);
  g_print ("longest stall         %.1f ms wall (%s one frame)\n",
           probe.longest_stall / 1000.0, verdict (probe.longest_stall));
  g_print ("  less processor waits %.1f ms (%s one frame)\n",
           probe.longest_own_stall / 1000.0, verdict (probe.longest_own_stall));
  g_print ("longest busy stretch  %.1f ms of main-thread time (%s one "
           "frame)\n",
           probe.longest_busy / 1000.0, verdict (probe.longest_busy));
  g_print ("peak memory           %.0f MiB (%.0f MiB before the page)\n",
           peak_rss_kib () / 1024.0, baseline / 1024.0);

  // The window goes once the run has ended, so that no worker is left
  // running as the process exits.
  while (!run_ended (window) && g_get_monotonic_time () < deadline)
    g_main_context_iteration (nullptr, TRUE);
  if (!run_ended (window))
    {
      g_printerr ("log-flood: the run did not end within 600 s\n");
      return 1;
    }
  gtk_window_destroy (GTK_WINDOW (window));
  return 0;
}
