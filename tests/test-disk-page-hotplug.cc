// SPDX-License-Identifier: GPL-3.0-or-later
// The disk page while the machine's disks change: it reads them on a
// thread, and reads them again when block devices come and go, keeping
// or dropping the person's pick.  Another machine's disks through a fake
// lsblk whose output a test switches, the change announced as udev's
// events announce it.
#include "disk-page.h"
#include "gui-test.h"
#include "zarn-probe.h"

#include <atomic>

namespace
{

// The fake lsblk prints what the test's machine holds; switching the
// fixture is a disk plugged or unplugged.
class DiskPageFollows : public gui::WindowTest
{
protected:
  void SetUp () override
  {
    holds ("lsblk-virtual.json");
    gui::WindowTest::SetUp ();
  }

  void holds (const char *fixture)
  {
    lsblk.prints (testutil::read_file (
        testutil::source_path (std::string ("tests/fixtures/") + fixture)));
  }

  // A disk plugged or unplugged: the fixture switched, and the change
  // announced as udev's events announce it.
  void plug (const char *fixture)
  {
    holds (fixture);
    zarn_disk_monitor_note_change (monitor ());
  }

  GtkWidget *page (void) { return GTK_WIDGET (visible_page ()); }

  ZarnDiskMonitor *monitor (void)
  {
    return zarn_window_get_disk_monitor (window);
  }

  std::vector<GtkWidget *> disk_rows (void)
  {
    return gui::find_all (page (), ADW_TYPE_ACTION_ROW);
  }

  std::vector<std::string> row_paths (void)
  {
    std::vector<std::string> paths;
    for (GtkWidget *row : disk_rows ())
      {
        std::string subtitle = gui::row_subtitle (row);
        paths.push_back (subtitle.substr (0, subtitle.find (' ')));
      }
    return paths;
  }

  GtkWidget *row_at (const char *path)
  {
    for (GtkWidget *row : disk_rows ())
      if (gui::row_subtitle (row).starts_with (std::string (path) + " "))
        return row;
    return nullptr;
  }

  GtkWidget *row_of (const char *path)
  {
    GtkWidget *row = row_at (path);
    EXPECT_NE (row, nullptr) << "no row for " << path;
    return row;
  }

  // Waits for the rows to list exactly these disks, in order, and for
  // whatever the page reads after them.
  bool rows_become (const std::vector<std::string> &paths)
  {
    bool met = gui::wait_for ([&] { return row_paths () == paths; }, 10000);
    gui::wait_for_probe (GTK_WIDGET (window));
    return met;
  }

  void pick (const char *path)
  {
    GtkWidget *row = row_of (path);
    ASSERT_NE (row, nullptr);
    adw_action_row_activate (ADW_ACTION_ROW (row));
    gui::wait_for_probe (GTK_WIDGET (window));
  }

  // The path of the disk whose radio is on, or "" when none is.
  std::string picked (void)
  {
    std::string path;
    for (GtkWidget *row : disk_rows ())
      {
        GtkWidget *radio = gui::find_one (row, GTK_TYPE_CHECK_BUTTON);
        if (gtk_check_button_get_active (GTK_CHECK_BUTTON (radio)))
          path += gui::row_subtitle (row).substr (
              0, gui::row_subtitle (row).find (' '));
      }
    return path;
  }

  std::string chosen (void)
  {
    ZarnDisk *disk = zarn_window_get_disk (window);
    return disk != nullptr ? disk->path : "";
  }

  bool next_on (void) { return gtk_widget_get_sensitive (page_button ()); }

  std::vector<std::string> warnings (void)
  {
    std::vector<std::string> texts;
    for (GtkWidget *label :
         gui::find_all (page (), GTK_TYPE_LABEL, [] (GtkWidget *w) {
           return gtk_widget_has_css_class (w, "warning");
         }))
      texts.push_back (gui::label_text (label));
    return texts;
  }

  testutil::FakeLsblk lsblk;
  testutil::ScopedEnv scope{ lsblk.env () };
};

const std::vector<std::string> virtual_rows = { "/dev/sda", "/dev/vda" };
const std::vector<std::string> usb_rows
    = { "/dev/sda", "/dev/sdb", "/dev/vda" };

TEST_F (DiskPageFollows, ADiskPluggedInAppearsAndThePickStays)
{
  go_to (ZARN_STEP_DISK);
  ASSERT_EQ (row_paths (), virtual_rows);
  pick ("/dev/sda");
  ASSERT_TRUE (next_on ());

  plug ("lsblk-usb-added.json");
  ASSERT_TRUE (rows_become (usb_rows));
  EXPECT_EQ (gui::row_subtitle (row_of ("/dev/sdb")),
             "/dev/sdb · 64.0 GB (64023257088 bytes) · serial "
             "0361423070003482");
  // The same disk is still there: it stays picked, with its plan.
  EXPECT_EQ (picked (), "/dev/sda");
  EXPECT_EQ (chosen (), "/dev/sda");
  ASSERT_NE (zarn_window_get_plan (window), nullptr);
  EXPECT_STREQ (zarn_window_get_plan (window)->root_device, "/dev/sda2");
  EXPECT_TRUE (next_on ());
  EXPECT_TRUE (warnings ().empty ());

  gui::click (page_button ());
  EXPECT_EQ (visible_tag (), "timezone");
}

TEST_F (DiskPageFollows, ADiskUnpluggedGoesAndAnotherPickStays)
{
  holds ("lsblk-usb-added.json");
  go_to (ZARN_STEP_DISK);
  ASSERT_EQ (row_paths (), usb_rows);
  pick ("/dev/vda");

  plug ("lsblk-virtual.json");
  ASSERT_TRUE (rows_become (virtual_rows));
  EXPECT_EQ (picked (), "/dev/vda");
  EXPECT_EQ (chosen (), "/dev/vda");
  EXPECT_TRUE (next_on ());
  EXPECT_TRUE (warnings ().empty ());
}

struct Gone
{
  const char *before;
  const char *pick;
  const char *after;
  std::vector<std::string> rows;
  const char *line;
};

const Gone gone[] = {
  // Unplugged.
  { "lsblk-usb-added.json", "/dev/sdb", "lsblk-virtual.json", virtual_rows,
    "The disk you chose was removed: Samsung BAR Plus — /dev/sdb, serial "
    "0361423070003482 — 64.0 GB (64023257088 bytes). No disk is chosen "
    "now." },
  // Unplugged, and another disk took its name.
  { "lsblk-virtual.json", "/dev/sda", "lsblk-virtual-sda-replaced.json",
    virtual_rows,
    "The disk you chose was removed: WDC WD10EZEX-08WN4A0 — /dev/sda, serial "
    "WD-WCC6Y1234567 — 1.0 TB (1000204886016 bytes). No disk is chosen "
    "now." },
};

TEST_F (DiskPageFollows, ThePickedDiskGoingDropsThePick)
{
  for (const Gone &c : gone)
    {
      SCOPED_TRACE (c.after);
      holds (c.before);
      zarn_window_rewind_to (window, ZARN_STEP_DISK);
      gui::wait_for_probe (GTK_WIDGET (window));
      pick (c.pick);
      ASSERT_TRUE (next_on ());
      std::string before_title = adw_preferences_row_get_title (
          ADW_PREFERENCES_ROW (row_of (c.pick)));

      plug (c.after);
      ASSERT_TRUE (
          gui::wait_for ([&] { return !warnings ().empty (); }, 10000));
      gui::wait_for_probe (GTK_WIDGET (window));
      EXPECT_EQ (row_paths (), c.rows);
      EXPECT_EQ (warnings (), (std::vector<std::string>{ c.line }));
      EXPECT_EQ (picked (), "");
      EXPECT_EQ (chosen (), "");
      EXPECT_EQ (zarn_window_get_plan (window), nullptr);
      EXPECT_FALSE (next_on ());
      // Where the name was taken, its row is the new disk's.
      GtkWidget *row = row_at (c.pick);
      if (row != nullptr)
        {
          EXPECT_NE (adw_preferences_row_get_title (ADW_PREFERENCES_ROW (row)),
                     before_title);
        }

      // Picking again is picking afresh; the line has said its piece.
      pick ("/dev/vda");
      EXPECT_TRUE (warnings ().empty ());
      EXPECT_EQ (chosen (), "/dev/vda");
      EXPECT_TRUE (next_on ());
    }
}

// Past the disk page the pick is the window's, which the install reads: a
// change heard then leaves it to the summary's look at the erase, and the
// disk page reads it when it is shown again.
TEST_F (DiskPageFollows, ACoveredPageReadsTheChangeWhenShownAgain)
{
  go_to (ZARN_STEP_DISK);
  pick ("/dev/sda");
  gui::click (page_button ());
  ASSERT_EQ (visible_tag (), "timezone");
  ZarnPartitionPlan *plan = zarn_window_get_plan (window);
  int told = 0;
  g_signal_connect_swapped (monitor (), "changed",
                            G_CALLBACK (+[] (int *count) { (*count)++; }),
                            &told);

  plug ("lsblk-virtual-sda-replaced.json");
  ASSERT_TRUE (gui::wait_for ([&] { return told == 1; }, 10000));
  gui::wait_for_probe (GTK_WIDGET (window));
  EXPECT_EQ (chosen (), "/dev/sda");
  EXPECT_EQ (zarn_window_get_plan (window), plan);

  adw_navigation_view_pop (view ());
  ASSERT_EQ (visible_tag (), "disk");
  ASSERT_TRUE (gui::wait_for ([&] { return !warnings ().empty (); }, 10000));
  gui::wait_for_probe (GTK_WIDGET (window));
  EXPECT_EQ (chosen (), "");
  EXPECT_FALSE (next_on ());
  g_signal_handlers_disconnect_by_data (monitor (), &told);
}

// A probe the test holds until it lets go, counting its runs: lsblk on a
// disk that takes its time to answer.
struct HeldProbe
{
  GMutex lock;
  GCond changed;
  bool held = false;
  std::atomic<int> runs{ 0 };
  std::atomic<int> results_freed{ 0 };
};

HeldProbe held_probe;

void
counted_disk_free (gpointer disk)
{
  zarn_disk_free (static_cast<ZarnDisk *> (disk));
  held_probe.results_freed++;
}

GPtrArray *
held_probe_read (gboolean *simulated, GError **error)
{
  held_probe.runs++;
  g_mutex_lock (&held_probe.lock);
  // Never more than 10 s, so that a probe on the main thread fails the
  // test rather than hanging it.
  gint64 end = g_get_monotonic_time () + 10 * G_TIME_SPAN_SECOND;
  while (held_probe.held)
    if (!g_cond_wait_until (&held_probe.changed, &held_probe.lock, end))
      break;
  g_mutex_unlock (&held_probe.lock);

  g_autoptr (GPtrArray) disks = zarn_disk_probe (simulated, error);
  if (disks == nullptr)
    return nullptr;
  // Each disk's release tells that the page's result was let go.
  GPtrArray *counted = g_ptr_array_new_with_free_func (counted_disk_free);
  for (guint i = 0; i < disks->len; i++)
    g_ptr_array_add (counted, zarn_disk_copy (static_cast<ZarnDisk *> (
                                  g_ptr_array_index (disks, i))));
  return counted;
}

void
hold_probe (bool held)
{
  g_mutex_lock (&held_probe.lock);
  held_probe.held = held;
  g_cond_broadcast (&held_probe.changed);
  g_mutex_unlock (&held_probe.lock);
}

class HeldDiskPage : public DiskPageFollows
{
protected:
  void SetUp () override
  {
    DiskPageFollows::SetUp ();
    held_probe.runs = 0;
    held_probe.results_freed = 0;
    zarn_disk_monitor_set_readers (monitor (), held_probe_read, nullptr);
  }

  void TearDown () override
  {
    hold_probe (false);
    DiskPageFollows::TearDown ();
  }

  // Builds the disk page without waiting for its disks.
  void arrive (void)
  {
    while (zarn_window_get_step (window) < ZARN_STEP_DISK)
      zarn_window_next (window);
    gui::flush ();
  }

  static gboolean count_frame (GtkWidget *, GdkFrameClock *, gpointer frames)
  {
    (*static_cast<int *> (frames))++;
    return G_SOURCE_CONTINUE;
  }
};

TEST_F (HeldDiskPage, TheWindowDrawsWhileTheDisksAreRead)
{
  hold_probe (true);
  arrive ();
  ASSERT_EQ (visible_tag (), "disk");

  // It says it is looking, in words and with a spinner a screen reader
  // can name.
  EXPECT_NE (gui::find_label (page (), "Looking for disks…"), nullptr);
  GtkWidget *spinner = gui::find_one (page (), GTK_TYPE_SPINNER);
  ASSERT_NE (spinner, nullptr);
  EXPECT_TRUE (gtk_spinner_get_spinning (GTK_SPINNER (spinner)));
  g_autofree char *spinner_name = gtk_test_accessible_check_property (
      GTK_ACCESSIBLE (spinner), GTK_ACCESSIBLE_PROPERTY_LABEL,
      "Looking for disks");
  EXPECT_EQ (spinner_name, nullptr) << spinner_name;
  EXPECT_TRUE (disk_rows ().empty ());
  EXPECT_FALSE (next_on ());

  // The window goes on drawing frames while lsblk has not answered.
  int frames = 0;
  guint tick = gtk_widget_add_tick_callback (GTK_WIDGET (window), count_frame,
                                             &frames, nullptr);
  EXPECT_TRUE (gui::wait_for ([&] { return frames >= 5; }, 5000));
  gtk_widget_remove_tick_callback (GTK_WIDGET (window), tick);
  EXPECT_EQ (held_probe.runs, 1);
  EXPECT_TRUE (disk_page_is_reading (visible_page ()));

  hold_probe (false);
  ASSERT_TRUE (rows_become (virtual_rows));
  EXPECT_TRUE (gui::find_all (page (), GTK_TYPE_SPINNER).empty ());
  // The first disk takes the focus, as it would on a page built whole.
  EXPECT_EQ (gtk_root_get_focus (GTK_ROOT (window)),
             gui::find_one (row_of ("/dev/sda"), GTK_TYPE_CHECK_BUTTON));
}

// The page reads the disks once as it is built and shown, and once more
// each time it is back in view: the disks may have changed meanwhile
// without a word from udev.
TEST_F (HeldDiskPage, APageBackInViewReadsOnceMore)
{
  go_to (ZARN_STEP_DISK);
  EXPECT_EQ (held_probe.runs, 1);
  pick ("/dev/sda");
  gui::click (page_button ());
  ASSERT_EQ (visible_tag (), "timezone");
  gui::flush ();
  EXPECT_EQ (held_probe.runs, 1);

  // A disk plugged in while the page was covered, and nothing heard.
  holds ("lsblk-usb-added.json");
  adw_navigation_view_pop (view ());
  ASSERT_EQ (visible_tag (), "disk");
  ASSERT_TRUE (rows_become (usb_rows));
  EXPECT_EQ (held_probe.runs, 2);
  EXPECT_EQ (picked (), "/dev/sda");
  EXPECT_EQ (chosen (), "/dev/sda");
  EXPECT_TRUE (next_on ());
}

// The window closed while lsblk has not answered: the answer comes to a
// page that is gone.
TEST_F (HeldDiskPage, APageGoneWhileItReadsIsLeftAlone)
{
  hold_probe (true);
  arrive ();
  GWeakRef ref;
  g_weak_ref_init (&ref, visible_page ());
  gtk_window_destroy (GTK_WINDOW (window));
  window = nullptr;
  ASSERT_TRUE (gui::wait_for (
      [&] {
        g_autoptr (GObject) alive = G_OBJECT (g_weak_ref_get (&ref));
        return alive == nullptr;
      },
      5000));
  g_weak_ref_clear (&ref);

  // Its disks are let go, and nothing of the page is touched (the
  // sanitizer build would see it).
  hold_probe (false);
  EXPECT_TRUE (gui::wait_for (
      [&] { return held_probe.results_freed == (int)virtual_rows.size (); },
      10000));
  EXPECT_EQ (held_probe.runs, 1);

  // A new window reads afresh.
  window = gui::window_new ();
  go_to (ZARN_STEP_DISK);
  EXPECT_EQ (row_paths (), virtual_rows);
}

// The rows are built again only when what they show changed: a person
// keeps the keyboard focus on the disk they are looking at while udev
// reports changes that list the same disks.
TEST_F (HeldDiskPage, AChangeThatListsTheSameDisksKeepsTheRows)
{
  go_to (ZARN_STEP_DISK);
  pick ("/dev/vda");
  GtkWidget *radio = gui::find_one (row_of ("/dev/vda"), GTK_TYPE_CHECK_BUTTON);
  gtk_widget_grab_focus (radio);
  GWeakRef ref;
  g_weak_ref_init (&ref, radio);

  // A disk appears: the rows are new, and the focus is on the pick.
  plug ("lsblk-usb-added.json");
  ASSERT_TRUE (rows_become (usb_rows));
  g_autoptr (GObject) old = G_OBJECT (g_weak_ref_get (&ref));
  g_weak_ref_clear (&ref);
  EXPECT_EQ (old, nullptr) << "a new disk should have built the rows again";
  GtkWidget *focus = gtk_root_get_focus (GTK_ROOT (window));
  ASSERT_NE (focus, nullptr);
  EXPECT_EQ (focus, gui::find_one (row_of ("/dev/vda"), GTK_TYPE_CHECK_BUTTON));

  // A change that lists the same disks leaves the very same rows.
  radio = focus;
  g_weak_ref_init (&ref, radio);
  int runs = held_probe.runs;
  zarn_disk_monitor_note_change (monitor ());
  ASSERT_TRUE (
      gui::wait_for ([&] { return held_probe.runs == runs + 1; }, 10000));
  gui::wait_for_probe (GTK_WIDGET (window));
  g_autoptr (GObject) same = G_OBJECT (g_weak_ref_get (&ref));
  g_weak_ref_clear (&ref);
  EXPECT_EQ (same, G_OBJECT (radio));
  EXPECT_EQ (gtk_root_get_focus (GTK_ROOT (window)), radio);
  EXPECT_EQ (chosen (), "/dev/vda");
}

// udev reports a plugged disk as a burst of events; the page reads the
// disks once for the burst, and once more for a change heard during a
// read, whose answer would be out of date.
TEST_F (HeldDiskPage, ABurstOfChangesIsReadOnce)
{
  go_to (ZARN_STEP_DISK);
  ASSERT_EQ (held_probe.runs, 1);
  int told = 0;
  g_signal_connect_swapped (monitor (), "changed",
                            G_CALLBACK (+[] (int *count) { (*count)++; }),
                            &told);

  holds ("lsblk-usb-added.json");
  for (int i = 0; i < 6; i++)
    zarn_disk_monitor_note_change (monitor ());
  ASSERT_TRUE (rows_become (usb_rows));
  EXPECT_EQ (told, 1);
  EXPECT_EQ (held_probe.runs, 2);

  // The disk goes while the disks are being read for another change.
  hold_probe (true);
  zarn_disk_monitor_note_change (monitor ());
  ASSERT_TRUE (gui::wait_for ([&] { return held_probe.runs == 3; }, 10000));
  plug ("lsblk-virtual.json");
  ASSERT_TRUE (gui::wait_for ([&] { return told == 3; }, 10000));
  hold_probe (false);
  ASSERT_TRUE (rows_become (virtual_rows));
  EXPECT_EQ (held_probe.runs, 4);
  g_signal_handlers_disconnect_by_data (monitor (), &told);
}

} // namespace
