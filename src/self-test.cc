// SPDX-License-Identifier: GPL-3.0-or-later
// The self-test walk: chooses a disk, fills in an account and pushes the
// wizard on every 200 ms until the done page shows, without a person.
// The verdict is the exit status; every failure ends the process at once.
#include "window.h"

#include <array>
#include <cstdlib>

#include "zarn-build-config.h"
#include "zarn-probe.h"

namespace
{

// The tags page_frame_new_for_step sets, in page order.
constexpr auto page_tags = [] {
  std::array<const char *, ZARN_N_STEPS> tags{};
  for (const ZarnPageRow &row : zarn_page_table)
    tags[row.step] = row.tag;
  return tags;
}();

constexpr guint32 all_seen = (1u << page_tags.size ()) - 1;
constexpr guint tick_interval_ms = 200;
constexpr guint32 tick_limit = 200;
constexpr const char *test_username = "tester";

struct SelfTest
{
  ZarnWindow *window; // borrowed: the walk ends when the window goes
  guint32 seen;       // bit i: page i has been seen visible
  guint32 ticks;      // ticks that did not find the done page
  guint timeout_id;
  gulong unrealize_id;
};

[[noreturn]] void
self_test_fail (void)
{
  exit (EXIT_FAILURE);
}

const char *
visible_tag (ZarnWindow *window)
{
  AdwNavigationView *view = zarn_window_get_navigation_view (window);
  AdwNavigationPage *page = adw_navigation_view_get_visible_page (view);

  return page != nullptr ? adw_navigation_page_get_tag (page) : nullptr;
}

// The walk cannot go on without its window, and a closed window is no
// pass: stop the timer and fail.  Closing unrealizes the window at once,
// while its "destroy" waits for the last reference, which an install
// still running holds.
void
on_window_unrealize (GtkWidget *window, SelfTest *test)
{
  g_clear_handle_id (&test->timeout_id, g_source_remove);
  g_printerr ("self-test: window closed (mask %u)\n", test->seen);
  self_test_fail ();
}

void
self_test_free (SelfTest *test)
{
  g_clear_signal_handler (&test->unrealize_id, test->window);
  g_free (test);
}

void
note_visible (SelfTest *test, const char *tag)
{
  for (guint i = 0; i < page_tags.size (); i++)
    {
      if (g_strcmp0 (tag, page_tags[i]) != 0)
        continue;
      if ((test->seen & (1u << i)) == 0)
        g_print ("  reached %s\n", page_tags[i]);
      test->seen |= 1u << i;
    }
}

gboolean
self_test_tick (gpointer data)
{
  auto *test = static_cast<SelfTest *> (data);
  const char *tag = visible_tag (test->window);

  note_visible (test, tag);

  if (g_strcmp0 (tag, page_tags[ZARN_STEP_DONE]) == 0)
    {
      if (test->seen != all_seen)
        {
          g_printerr ("self-test: finished having missed a screen (mask %u)\n",
                      test->seen);
          self_test_fail ();
        }
      g_print ("self-test: all %d screens constructed and the install ran\n",
               static_cast<int> (page_tags.size ()));
      g_application_quit (G_APPLICATION (
          gtk_window_get_application (GTK_WINDOW (test->window))));
      test->timeout_id = 0;
      self_test_free (test);
      return G_SOURCE_REMOVE;
    }

  // The progress page moves on by itself when the install succeeds.
  if (g_strcmp0 (tag, page_tags[ZARN_STEP_PROGRESS]) != 0)
    zarn_window_next (test->window);

  test->ticks++;
  if (test->ticks <= tick_limit)
    return G_SOURCE_CONTINUE;

  g_printerr ("self-test: timed out at \"%s\" (mask %u)\n",
              tag != nullptr ? tag : "(none)", test->seen);
  self_test_fail ();
}

// The first disk in probe order that is not the live medium and that the
// plan accepts; refused disks are skipped without a word.
void
choose_disk (ZarnWindow *self, GPtrArray *disks)
{
  for (guint i = 0; i < disks->len; i++)
    {
      auto *disk = static_cast<const ZarnDisk *> (g_ptr_array_index (disks, i));
      g_autoptr (GError) error = nullptr;

      if (disk->live_medium)
        continue;
      ZarnPartitionPlan *plan = zarn_partition_plan (disk, &error);
      if (plan == nullptr)
        continue;
      zarn_window_choose_disk (self, disk, plan);
      return;
    }
}

} // namespace

void
zarn_window_self_test (ZarnWindow *self)
{
  g_return_if_fail (ZARN_IS_WINDOW (self));

  gboolean simulated = FALSE;
  g_autoptr (GError) error = nullptr;
  g_autoptr (GPtrArray) disks = zarn_disk_probe (&simulated, &error);

  if (disks == nullptr)
    {
      g_printerr ("self-test: no disks: %s\n", error->message);
      self_test_fail ();
    }

  choose_disk (self, disks);
  if (zarn_window_get_plan (self) == nullptr)
    {
      g_printerr ("self-test: no installable disk\n");
      self_test_fail ();
    }

  ZarnConfig *cfg = zarn_window_get_config (self);
  zarn_config_set (cfg, ZARN_SETTING_USERNAME, test_username);
  zarn_config_set (cfg, ZARN_SETTING_PASSWORD, ZARN_SELF_TEST_PASSWORD);

  auto *test = g_new0 (SelfTest, 1);
  test->window = self;
  test->unrealize_id = g_signal_connect (
      self, "unrealize", G_CALLBACK (on_window_unrealize), test);
  test->timeout_id = g_timeout_add (tick_interval_ms, self_test_tick, test);
}
