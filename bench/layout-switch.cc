// SPDX-License-Identifier: GPL-3.0-or-later
// The main loop while the keyboard page switches the session's layout:
// a real window on its keyboard page, whose layout row is moved to
// another layout every SPACING milliseconds, SWITCHES times, as a person
// choosing would, each choice going through the page's own handler.
//
//   layout-switch [SWITCHES [SPACING]]
//
// A timer asks to run every millisecond, at the priority of input events,
// as the log-flood bench's does; the gap between two of its runs is how
// long the main loop was held.  Reported for the quiet page before the
// first switch (its floor, from a second after the window is shown) and for the
// switches, each as wall time, as wall time less the main thread's processor
// waits, and as the main thread's own processor time; and the longest time one
// choice spent in the page's handler.  Run it on a display: bench/layout-switch
// does, under X and under GNOME Shell.
#include <cstdio>

#include "keyboard-layouts.h"
#include "thread-times.h"
#include "window.h"

namespace
{

constexpr gint64 frame_budget_us = 16000;
// The window's first frames are its entrance, not the page's work.
constexpr guint entrance_ms = 1000;
constexpr guint quiet_ms = 2000;
// Through the table, so that every switch changes the layout.
constexpr guint order[] = { 3, 0, 5, 4, 2, 8, 1, 6, 7, 0 };

struct Stalls
{
  gint64 wall;
  gint64 own;
  gint64 busy;
};

struct Probe
{
  AdwComboRow *row;
  guint switches;
  guint spacing_ms;
  guint done_switches;
  gboolean watching;
  gint64 last_tick;
  gint64 last_tick_cpu;
  gint64 last_tick_wait;
  gint64 first_switch; // 0 while the page is still quiet
  gint64 longest_choice;
  Stalls quiet;
  Stalls switching;
  gboolean done;
};

using benchclock::thread_cpu_us;
using benchclock::thread_wait_us;

gboolean
on_tick (gpointer data)
{
  auto *probe = static_cast<Probe *> (data);
  gint64 now = g_get_monotonic_time ();
  gint64 cpu = thread_cpu_us ();
  gint64 wait = thread_wait_us ();
  if (!probe->watching)
    {
      probe->last_tick = now;
      probe->last_tick_cpu = cpu;
      probe->last_tick_wait = wait;
      return G_SOURCE_CONTINUE;
    }
  Stalls &stalls = probe->first_switch == 0 ? probe->quiet : probe->switching;
  gint64 stall = now - probe->last_tick;
  stalls.wall = MAX (stalls.wall, stall);
  stalls.own = MAX (stalls.own, stall - (wait - probe->last_tick_wait));
  stalls.busy = MAX (stalls.busy, cpu - probe->last_tick_cpu);
  probe->last_tick = now;
  probe->last_tick_cpu = cpu;
  probe->last_tick_wait = wait;
  return G_SOURCE_CONTINUE;
}

gboolean
on_switch (gpointer data)
{
  auto *probe = static_cast<Probe *> (data);
  if (probe->done_switches == probe->switches)
    {
      probe->done = TRUE;
      return G_SOURCE_REMOVE;
    }
  if (probe->first_switch == 0)
    probe->first_switch = g_get_monotonic_time ();

  guint position = order[probe->done_switches % G_N_ELEMENTS (order)];
  gint64 start = g_get_monotonic_time ();
  adw_combo_row_set_selected (probe->row, position);
  probe->longest_choice
      = MAX (probe->longest_choice, g_get_monotonic_time () - start);
  probe->done_switches++;
  return G_SOURCE_CONTINUE;
}

gboolean
on_entrance_over (gpointer data)
{
  static_cast<Probe *> (data)->watching = TRUE;
  return G_SOURCE_REMOVE;
}

gboolean
on_quiet_over (gpointer data)
{
  auto *probe = static_cast<Probe *> (data);
  g_timeout_add_full (G_PRIORITY_LOW, probe->spacing_ms, on_switch, probe,
                      nullptr);
  on_switch (probe);
  return G_SOURCE_REMOVE;
}

GtkWidget *
find_layout_row (GtkWidget *widget)
{
  if (ADW_IS_COMBO_ROW (widget)
      && g_strcmp0 (
             adw_preferences_row_get_title (ADW_PREFERENCES_ROW (widget)),
             "Layout")
             == 0)
    return widget;
  for (GtkWidget *child = gtk_widget_get_first_child (widget); child;
       child = gtk_widget_get_next_sibling (child))
    if (GtkWidget *found = find_layout_row (child))
      return found;
  return nullptr;
}

const char *
verdict (gint64 us)
{
  return us < frame_budget_us ? "within" : "OVER";
}

void
print_stalls (const char *what, const Stalls &stalls)
{
  g_print ("%-22s %.1f ms wall (%s one frame), %.1f ms less processor "
           "waits, %.1f ms busy\n",
           what, stalls.wall / 1000.0, verdict (stalls.wall),
           stalls.own / 1000.0, stalls.busy / 1000.0);
}

} // namespace

int
main (int argc, char *argv[])
{
  Probe probe = {};
  probe.switches
      = argc > 1 ? static_cast<guint> (g_ascii_strtoull (argv[1], nullptr, 10))
                 : 20;
  probe.spacing_ms
      = argc > 2 ? static_cast<guint> (g_ascii_strtoull (argv[2], nullptr, 10))
                 : 500;

  // Registered, never run: the page asks the application's bus whether
  // GNOME Shell runs, as the installer's does.
  g_autoptr (AdwApplication) app = adw_application_new (
      "org.zarnlinux.Installer.LayoutSwitch", G_APPLICATION_NON_UNIQUE);
  g_autoptr (GError) error = nullptr;
  if (!g_application_register (G_APPLICATION (app), nullptr, &error))
    {
      g_printerr ("layout-switch: %s\n", error->message);
      return 1;
    }
  g_object_set (gtk_settings_get_default (), "gtk-enable-animations", FALSE,
                nullptr);

  ZarnWindow *window = zarn_window_new (GTK_APPLICATION (app));
  gtk_window_present (GTK_WINDOW (window));
  while (zarn_window_get_step (window) < ZARN_STEP_KEYBOARD)
    zarn_window_next (window);
  AdwNavigationPage *page = adw_navigation_view_get_visible_page (
      zarn_window_get_navigation_view (window));
  probe.row = ADW_COMBO_ROW (find_layout_row (GTK_WIDGET (page)));
  if (probe.row == nullptr)
    {
      g_printerr ("layout-switch: no layout row on the keyboard page\n");
      return 1;
    }

  g_timeout_add_full (G_PRIORITY_DEFAULT, 1, on_tick, &probe, nullptr);
  g_timeout_add_full (G_PRIORITY_LOW, entrance_ms, on_entrance_over, &probe,
                      nullptr);
  g_timeout_add_full (G_PRIORITY_LOW, entrance_ms + quiet_ms, on_quiet_over,
                      &probe, nullptr);
  while (!probe.done)
    g_main_context_iteration (nullptr, TRUE);
  // The last choice's own work (a keymap, a list put back) comes after.
  gint64 tail = g_get_monotonic_time () + 3 * G_USEC_PER_SEC;
  while (g_get_monotonic_time () < tail)
    g_main_context_iteration (nullptr, TRUE);

  g_print ("switches               %u, one each %u ms\n", probe.switches,
           probe.spacing_ms);
  print_stalls ("quiet page", probe.quiet);
  print_stalls ("while switching", probe.switching);
  g_print ("longest choice         %.1f ms in the page's handler\n",
           probe.longest_choice / 1000.0);
  gtk_window_destroy (GTK_WINDOW (window));
  return 0;
}
