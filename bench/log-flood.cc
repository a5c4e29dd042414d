// A flood of log lines through the progress page's real log path: a
// backend whose first stage logs LINES lines of 80 characters as fast as
// it can, on the worker thread, into the page of a real window.
//
// Reports the time until every line is in the view with the newest one
// visible, the longest stall of the main loop meanwhile (a timer asks to
// run every millisecond, at the priority of input events), and the peak
// resident memory.  Run it on a display: bench/log-flood does.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "progress-page.h"
#include "quiet-stages.h"

namespace
{

constexpr guint default_lines = 100000;
constexpr int line_length = 80;
guint n_lines = default_lines;

gboolean
flood (ZarnBackend *backend, const ZarnPartitionPlan *plan, GError **error)
{
  char line[line_length + 1];

  for (guint i = 0; i < n_lines; i++)
    {
      int n = g_snprintf (line, sizeof line, "$ flood line %07u ", i);
      memset (line + n, 'x', line_length - n);
      line[line_length] = '\0';
      backend->log (line, backend->user_data);
    }
  return TRUE;
}

ZarnBackend *
flood_backend_new (gpointer user_data)
{
  ZarnBackend *backend = zarn_backend_dry_run_new ();
  backend->name = "log flood";
  quiet::silence_stages (backend);
  backend->partition = flood;
  return backend;
}

struct Probe
{
  GtkTextView *view;
  gint64 start;
  gint64 last_tick;
  gint64 longest_stall;
  gint64 all_in_buffer;
  gint64 all_in_view;
  gboolean done;
};

gboolean
newest_line_visible (GtkTextView *view)
{
  GtkAdjustment *adj = gtk_scrollable_get_vadjustment (GTK_SCROLLABLE (view));
  return gtk_adjustment_get_value (adj) + gtk_adjustment_get_page_size (adj)
         >= gtk_adjustment_get_upper (adj) - 1;
}

gboolean
on_tick (gpointer data)
{
  auto *probe = static_cast<Probe *> (data);
  gint64 now = g_get_monotonic_time ();

  probe->longest_stall = MAX (probe->longest_stall, now - probe->last_tick);
  probe->last_tick = now;

  GtkTextBuffer *buffer = gtk_text_view_get_buffer (probe->view);
  // The header line, the flood, and the empty line after the last newline.
  if (probe->all_in_buffer == 0
      && gtk_text_buffer_get_line_count (buffer)
             >= static_cast<int> (n_lines) + 2)
    probe->all_in_buffer = now;
  if (probe->all_in_buffer != 0 && newest_line_visible (probe->view))
    {
      probe->all_in_view = now;
      probe->done = TRUE;
      return G_SOURCE_REMOVE;
    }
  return G_SOURCE_CONTINUE;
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

  adw_init ();
  g_object_set (gtk_settings_get_default (), "gtk-enable-animations", FALSE,
                nullptr);

  ZarnWindow *window = zarn_window_new (nullptr);
  gtk_window_present (GTK_WINDOW (window));
  g_autoptr (ZarnDisk) disk
      = zarn_disk_new ("/dev/sda", "Bench Disk", nullptr,
                       G_GUINT64_CONSTANT (500107862016), FALSE);
  zarn_window_set_disk (window, disk);
  zarn_window_set_plan (window, zarn_partition_plan (disk, nullptr));
  ZarnConfig *cfg = zarn_window_get_config (window);
  cfg->username = g_strdup ("tester");
  progress_page_set_backend_factory (window, flood_backend_new, nullptr);

  while (zarn_window_get_step (window) < ZARN_STEP_SUMMARY)
    zarn_window_next (window);
  while (g_main_context_pending (nullptr))
    g_main_context_iteration (nullptr, FALSE);
  long baseline = peak_rss_kib ();

  Probe probe = {};
  probe.start = probe.last_tick = g_get_monotonic_time ();
  zarn_window_next (window);
  AdwNavigationPage *page = adw_navigation_view_get_visible_page (
      zarn_window_get_navigation_view (window));
  probe.view = GTK_TEXT_VIEW (find_text_view (GTK_WIDGET (page)));

  g_timeout_add_full (G_PRIORITY_DEFAULT, 1, on_tick, &probe, nullptr);
  gint64 deadline = probe.start + 600 * G_USEC_PER_SEC;
  while (!probe.done && g_get_monotonic_time () < deadline)
    g_main_context_iteration (nullptr, TRUE);

  if (!probe.done)
    {
      g_printerr ("log-flood: not all lines in view after 600 s\n");
      return 1;
    }

  g_print ("lines                 %u of %d characters\n", n_lines, line_length);
  g_print ("all in the buffer     %.0f ms\n",
           (probe.all_in_buffer - probe.start) / 1000.0);
  g_print ("all in view           %.0f ms\n",
           (probe.all_in_view - probe.start) / 1000.0);
  g_print ("longest stall         %.0f ms\n", probe.longest_stall / 1000.0);
  g_print ("peak memory           %.0f MiB (%.0f MiB before the page)\n",
           peak_rss_kib () / 1024.0, baseline / 1024.0);

  gtk_window_destroy (GTK_WINDOW (window));
  return 0;
}
