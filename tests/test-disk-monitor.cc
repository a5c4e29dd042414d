// SPDX-License-Identifier: GPL-3.0-or-later
// The disk monitor without a display: how often it tells of a burst of
// block events, which reading it holds when an older one answers late or
// a reading fails, and what is left once it is gone.  Its readers are
// the test's, each run numbered and held until the test lets it go, so
// that the order in which answers come is the test's to choose.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "disk-monitor.h"
#include "test-util.h"

namespace
{

// The readings the probe is asked for, numbered from 1.  Every run waits
// while its number is held, then answers with one disk whose model names
// the run, or fails where the test says.
struct Probe
{
  GMutex lock;
  GCond changed;
  guint held_from = G_MAXUINT; // runs from this number on wait
  guint released = 0;          // bit n: run n may answer though held
  std::atomic<bool> fail{ false };
  std::atomic<int> runs{ 0 };
  std::atomic<int> boot_reads{ 0 };
  std::atomic<int> freed[8];
  std::atomic<bool> timed_out{ false }; // a run waited past its limit
  GThread *thread = nullptr;            // the last run's
};

Probe probe;

void
counted_free (gpointer data)
{
  auto *disk = static_cast<ZarnDisk *> (data);
  guint run
      = (guint)g_ascii_strtoull (disk->model + strlen ("run "), nullptr, 10);
  probe.freed[run]++;
  zarn_disk_free (disk);
}

bool
run_waits (guint run)
{
  return run >= probe.held_from && (probe.released & (1u << run)) == 0;
}

GPtrArray *
numbered_probe (gboolean *simulated, GError **error)
{
  g_mutex_lock (&probe.lock);
  guint run = ++probe.runs;
  probe.thread = g_thread_self ();
  // Never more than 10 s, so that a fault fails the test rather than
  // hanging it.
  gint64 end = g_get_monotonic_time () + 10 * G_TIME_SPAN_SECOND;
  while (run_waits (run))
    if (!g_cond_wait_until (&probe.changed, &probe.lock, end))
      {
        probe.timed_out = true;
        break;
      }
  bool fail = probe.fail;
  g_mutex_unlock (&probe.lock);

  if (fail)
    {
      g_set_error_literal (error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                           "lsblk listed no disk");
      return nullptr;
    }
  *simulated = run % 2 == 0;
  GPtrArray *disks = g_ptr_array_new_with_free_func (counted_free);
  g_autofree char *model = g_strdup_printf ("run %u", run);
  g_ptr_array_add (disks,
                   zarn_disk_new ("/dev/sda", model, nullptr,
                                  G_GUINT64_CONSTANT (500107862016), FALSE));
  return disks;
}

char **
boot_media (void)
{
  probe.boot_reads++;
  return g_strsplit ("/dev/sdz", " ", -1);
}

void
hold_from (guint run)
{
  g_mutex_lock (&probe.lock);
  probe.held_from = run;
  g_mutex_unlock (&probe.lock);
}

void
release (guint run)
{
  g_mutex_lock (&probe.lock);
  probe.released |= 1u << run;
  g_cond_broadcast (&probe.changed);
  g_mutex_unlock (&probe.lock);
}

void
release_all (void)
{
  g_mutex_lock (&probe.lock);
  probe.held_from = G_MAXUINT;
  g_cond_broadcast (&probe.changed);
  g_mutex_unlock (&probe.lock);
}

using testutil::wait_for;

// Runs the main loop for ms, whatever comes.
void
spin (guint ms)
{
  wait_for ([] { return false; }, ms);
}

std::string
latest_model (ZarnDiskMonitor *monitor)
{
  const ZarnDiskReading *latest = zarn_disk_monitor_get_latest (monitor);
  if (latest == nullptr)
    return "<none>";
  if (latest->disks == nullptr)
    return "<failed>";
  return static_cast<ZarnDisk *> (g_ptr_array_index (latest->disks, 0))->model;
}

class DiskMonitor : public ::testing::Test
{
protected:
  void SetUp () override
  {
    release_all ();
    probe.released = 0;
    probe.fail = false;
    probe.runs = 0;
    probe.boot_reads = 0;
    probe.timed_out = false;
    for (auto &count : probe.freed)
      count = 0;
    monitor = zarn_disk_monitor_new ();
    zarn_disk_monitor_set_readers (monitor, numbered_probe, boot_media);
    g_signal_connect_swapped (monitor, "changed", G_CALLBACK (on_changed),
                              this);
    g_signal_connect_swapped (monitor, "read", G_CALLBACK (on_read), this);
  }

  void TearDown () override
  {
    release_all ();
    g_clear_object (&monitor);
    // Every reading still on a thread answers, and is let go.
    EXPECT_TRUE (wait_for (
        [&] {
          int freed = 0;
          for (auto &count : probe.freed)
            freed += count;
          return freed == probe.runs - fail_runs;
        },
        10000));
    EXPECT_FALSE (probe.timed_out) << "a reading was held to its limit";
  }

  // A listener in view reads the disks on a change, as the disk page
  // does.
  static void on_changed (DiskMonitor *self)
  {
    self->changed++;
    self->changed_at = g_get_monotonic_time ();
    if (self->read_on_change)
      zarn_disk_monitor_read (self->monitor);
  }

  static void on_read (DiskMonitor *self) { self->read++; }

  ZarnDiskMonitor *monitor = nullptr;
  int changed = 0;
  int read = 0;
  gint64 changed_at = 0;
  bool read_on_change = true;
  int fail_runs = 0; // runs that answered with no disks to free
};

TEST_F (DiskMonitor, ReadsOnAThreadAndHoldsTheReading)
{
  EXPECT_EQ (zarn_disk_monitor_get_latest (monitor), nullptr);
  EXPECT_FALSE (zarn_disk_monitor_is_reading (monitor));

  hold_from (1);
  zarn_disk_monitor_read (monitor);
  EXPECT_TRUE (zarn_disk_monitor_is_reading (monitor));
  // The main loop goes on while the probe has not answered.
  ASSERT_TRUE (wait_for ([] { return probe.runs == 1; }, 10000));
  spin (50);
  EXPECT_EQ (read, 0);
  g_mutex_lock (&probe.lock);
  EXPECT_NE (probe.thread, g_thread_self ());
  g_mutex_unlock (&probe.lock);

  release (1);
  ASSERT_TRUE (wait_for ([&] { return read == 1; }, 10000));
  EXPECT_FALSE (zarn_disk_monitor_is_reading (monitor));
  const ZarnDiskReading *latest = zarn_disk_monitor_get_latest (monitor);
  ASSERT_NE (latest, nullptr);
  EXPECT_EQ (latest_model (monitor), "run 1");
  EXPECT_EQ (latest->error, nullptr);
  EXPECT_FALSE (latest->simulated);
  ASSERT_NE (latest->boot_media, nullptr);
  EXPECT_STREQ (latest->boot_media[0], "/dev/sdz");
  EXPECT_EQ (latest->boot_media[1], nullptr);
  // Asked for, not heard from udev.
  EXPECT_EQ (changed, 0);

  // A page that keeps the disks keeps them past the next reading.
  g_autoptr (GPtrArray) kept = g_ptr_array_ref (latest->disks);
  release_all ();
  zarn_disk_monitor_read (monitor);
  ASSERT_TRUE (wait_for ([&] { return read == 2; }, 10000));
  EXPECT_EQ (latest_model (monitor), "run 2");
  EXPECT_TRUE (zarn_disk_monitor_get_latest (monitor)->simulated);
  EXPECT_EQ (probe.freed[1], 0);
  EXPECT_STREQ (static_cast<ZarnDisk *> (g_ptr_array_index (kept, 0))->model,
                "run 1");
  g_clear_pointer (&kept, g_ptr_array_unref);
  EXPECT_EQ (probe.freed[1], 1);
}

TEST_F (DiskMonitor, ABurstOfChangesIsToldOnceItSettles)
{
  // A disk plugged in: the disk, its partitions, udev's own changes.
  gint64 last = 0;
  for (int i = 0; i < 6; i++)
    {
      zarn_disk_monitor_note_change (monitor);
      last = g_get_monotonic_time ();
      while (g_main_context_iteration (nullptr, FALSE))
        ;
    }
  ASSERT_TRUE (wait_for ([&] { return read == 1; }, 10000));
  EXPECT_EQ (changed, 1);
  EXPECT_EQ (probe.runs, 1);
  EXPECT_EQ (latest_model (monitor), "run 1");
  // Told only after the settle time has passed in quiet.
  EXPECT_GE (changed_at - last, 300 * G_TIME_SPAN_MILLISECOND - 1000);

  // Nothing else is left to come of it.
  spin (400);
  EXPECT_EQ (changed, 1);
  EXPECT_EQ (probe.runs, 1);

  // The next burst is another change.
  zarn_disk_monitor_note_change (monitor);
  zarn_disk_monitor_note_change (monitor);
  ASSERT_TRUE (wait_for ([&] { return read == 2; }, 10000));
  EXPECT_EQ (changed, 2);
  EXPECT_EQ (probe.runs, 2);
}

// A change is only told: the monitor reads when a listener asks, so that
// nothing reads a disk that the install is writing.
TEST_F (DiskMonitor, AChangeReadsNothingByItself)
{
  read_on_change = false;
  zarn_disk_monitor_note_change (monitor);
  ASSERT_TRUE (wait_for ([&] { return changed == 1; }, 10000));
  EXPECT_FALSE (zarn_disk_monitor_is_reading (monitor));
  spin (100);
  EXPECT_EQ (probe.runs, 0);
  EXPECT_EQ (read, 0);
  EXPECT_EQ (zarn_disk_monitor_get_latest (monitor), nullptr);
}

// Each event of a burst starts the quiet spell again: a burst longer than
// the settle time is still one change, told after its last event.
TEST_F (DiskMonitor, EachEventStartsTheQuietSpellAgain)
{
  for (int attempt = 0; attempt < 5; attempt++)
    {
      SCOPED_TRACE (attempt);
      int before = changed;
      zarn_disk_monitor_note_change (monitor);
      gint64 first = g_get_monotonic_time ();
      spin (200);
      zarn_disk_monitor_note_change (monitor);
      gint64 second = g_get_monotonic_time ();
      // A loop held up past the settle time has told the first event
      // alone, as it should: that attempt shows nothing of the second.
      if (changed != before || second - first >= 300 * G_TIME_SPAN_MILLISECOND)
        {
          ASSERT_TRUE (wait_for ([&] { return read == changed; }, 10000));
          spin (400);
          continue;
        }
      ASSERT_TRUE (wait_for ([&] { return changed == before + 1; }, 10000));
      EXPECT_GE (changed_at - second, 300 * G_TIME_SPAN_MILLISECOND - 1000);
      spin (400);
      EXPECT_EQ (changed, before + 1);
      return;
    }
  FAIL () << "the main loop never ran two events within the settle time";
}

// A change heard while the disks are read makes that reading stale: it is
// cancelled, and its answer, however late, replaces nothing.
TEST_F (DiskMonitor, AStaleReadingIsCancelled)
{
  hold_from (1);
  zarn_disk_monitor_read (monitor);
  ASSERT_TRUE (wait_for ([] { return probe.runs == 1; }, 10000));

  zarn_disk_monitor_note_change (monitor);
  ASSERT_TRUE (wait_for ([&] { return changed == 1; }, 10000));
  ASSERT_TRUE (wait_for ([] { return probe.runs == 2; }, 10000));
  EXPECT_TRUE (zarn_disk_monitor_is_reading (monitor));

  // The fresh reading answers first.
  release (2);
  ASSERT_TRUE (wait_for ([&] { return read == 1; }, 10000));
  EXPECT_EQ (latest_model (monitor), "run 2");
  EXPECT_FALSE (zarn_disk_monitor_is_reading (monitor));

  // The stale one answers after it, and is let go untold.
  release (1);
  ASSERT_TRUE (wait_for ([] { return probe.freed[1] == 1; }, 10000));
  spin (50);
  EXPECT_EQ (read, 1);
  EXPECT_EQ (latest_model (monitor), "run 2");
  EXPECT_EQ (probe.freed[2], 0);
}

// The same when the stale reading answers first: the page never shows
// what the machine held before the change.
TEST_F (DiskMonitor, AStaleAnswerThatComesFirstIsNotTold)
{
  hold_from (1);
  zarn_disk_monitor_read (monitor);
  ASSERT_TRUE (wait_for ([] { return probe.runs == 1; }, 10000));
  zarn_disk_monitor_read (monitor);
  ASSERT_TRUE (wait_for ([] { return probe.runs == 2; }, 10000));

  release (1);
  ASSERT_TRUE (wait_for ([] { return probe.freed[1] == 1; }, 10000));
  spin (50);
  EXPECT_EQ (read, 0);
  EXPECT_EQ (zarn_disk_monitor_get_latest (monitor), nullptr);
  EXPECT_TRUE (zarn_disk_monitor_is_reading (monitor));

  release (2);
  ASSERT_TRUE (wait_for ([&] { return read == 1; }, 10000));
  EXPECT_EQ (latest_model (monitor), "run 2");
}

// A probe that fails is a reading too: it says why, and the next one that
// succeeds replaces it.
TEST_F (DiskMonitor, AFailedReadingSaysWhyUntilTheNext)
{
  probe.fail = true;
  fail_runs = 1;
  zarn_disk_monitor_read (monitor);
  ASSERT_TRUE (wait_for ([&] { return read == 1; }, 10000));
  const ZarnDiskReading *latest = zarn_disk_monitor_get_latest (monitor);
  ASSERT_NE (latest, nullptr);
  EXPECT_EQ (latest->disks, nullptr);
  ASSERT_NE (latest->error, nullptr);
  EXPECT_TRUE (
      g_error_matches (latest->error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND));
  EXPECT_STREQ (latest->error->message, "lsblk listed no disk");
  // Without disks there is no medium to look for on them.
  EXPECT_EQ (latest->boot_media, nullptr);
  EXPECT_EQ (probe.boot_reads, 0);

  probe.fail = false;
  zarn_disk_monitor_note_change (monitor);
  ASSERT_TRUE (wait_for ([&] { return read == 2; }, 10000));
  latest = zarn_disk_monitor_get_latest (monitor);
  EXPECT_EQ (latest->error, nullptr);
  EXPECT_EQ (latest_model (monitor), "run 2");
  EXPECT_EQ (probe.boot_reads, 1);
}

// The window closed while lsblk has not answered: the monitor goes at
// once, its answer comes to nobody and is let go, and a change heard just
// before is never told.
TEST_F (DiskMonitor, AMonitorGoneWhileItReadsIsLeftAlone)
{
  hold_from (1);
  zarn_disk_monitor_read (monitor);
  ASSERT_TRUE (wait_for ([] { return probe.runs == 1; }, 10000));
  zarn_disk_monitor_note_change (monitor);

  GWeakRef ref;
  g_weak_ref_init (&ref, monitor);
  g_clear_object (&monitor);
  {
    g_autoptr (GObject) alive = G_OBJECT (g_weak_ref_get (&ref));
    EXPECT_EQ (alive, nullptr) << "a reading kept the monitor alive";
  }
  g_weak_ref_clear (&ref);

  release (1);
  ASSERT_TRUE (wait_for ([] { return probe.freed[1] == 1; }, 10000));
  // Past the settle time: no reading starts for the change.
  spin (400);
  EXPECT_EQ (probe.runs, 1);
}

} // namespace
