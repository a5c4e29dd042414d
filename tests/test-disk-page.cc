// SPDX-License-Identifier: GPL-3.0-or-later
// The disk page on simulated disks, on another machine's disks through a
// fake lsblk, on a laptop with one disk, on a machine whose only disk is
// the live medium, and on a probe that fails; disks that cannot be taken,
// and a medium on none of the listed disks.
#include "gui-test.h"
#include "layout-checks.h"
#include "zarn-live-medium.h"
#include "zarn-probe.h"

#include <string.h>

#include <memory>

namespace
{

using gui::ScopedLsblk;

// GTK keeps no accessibility properties without a backend; its test one
// keeps them without a bus.  Set before the test's main starts GTK.
const bool a11y_backend = g_setenv ("GTK_A11Y", "test", TRUE);

// A text property GTK keeps for assistive technology, or "" when it is
// not set.  GTK's test interface has no getter: it hands back the value
// it holds when that differs from the one asked about.
std::string
held_property (GtkWidget *widget, GtkAccessibleProperty property)
{
  auto *accessible = GTK_ACCESSIBLE (widget);
  if (!gtk_test_accessible_has_property (accessible, property))
    return "";
  g_autofree char *held
      = gtk_test_accessible_check_property (accessible, property, "\x01");
  return held != nullptr ? held : "";
}

// What a screen reader hears after a widget's name, or "" when nothing is
// set.
std::string
accessible_description (GtkWidget *widget)
{
  // A widget that others describe is described by them alone.
  if (gtk_test_accessible_has_relation (GTK_ACCESSIBLE (widget),
                                        GTK_ACCESSIBLE_RELATION_DESCRIBED_BY))
    return "(described by another widget)";
  return held_property (widget, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
}

// The name of the node GTK draws a check button's indicator as: "radio"
// for a radio button, "check" for a check box.  The disk radios have no
// label, so the indicator is their one child.
std::string
indicator_drawn (GtkWidget *check_button)
{
  GtkWidget *indicator = gtk_widget_get_first_child (check_button);
  return indicator != nullptr ? gtk_widget_get_css_name (indicator) : "";
}

// What lsblk prints on the machine of tests/fixtures/name.
std::string
fixture_text (const char *name)
{
  return testutil::read_file (
      testutil::source_path (std::string ("tests/fixtures/") + name));
}

// The machine the page reads through the monitor's readers: the disks are
// lsblk's (the stand-in's), marked as the core marks them for the medium
// below, and one of them held by an array.  What holds a disk is read from
// sysfs through its device number, and the medium from the mount table:
// neither can be faked on the machine the tests run on.
struct Machine
{
  std::vector<std::string> media;
  const char *held = nullptr; // a disk's path
  const char *holder = nullptr;
};

Machine machine;

GPtrArray *
machine_probe (gboolean *simulated, GError **error)
{
  GPtrArray *disks = zarn_disk_probe (simulated, error);
  for (guint i = 0; disks != nullptr && i < disks->len; i++)
    {
      auto *disk = static_cast<ZarnDisk *> (g_ptr_array_index (disks, i));
      disk->live_medium = FALSE;
      for (const std::string &medium : machine.media)
        if (medium == disk->path)
          disk->live_medium = TRUE;
      if (g_strcmp0 (disk->path, machine.held) == 0)
        {
          g_free (disk->holder);
          disk->holder = g_strdup (machine.holder);
        }
    }
  return disks;
}

char **
machine_boot_media (void)
{
  if (machine.media.empty ())
    return nullptr;
  g_autoptr (GStrvBuilder) media = g_strv_builder_new ();
  for (const std::string &medium : machine.media)
    g_strv_builder_add (media, medium.c_str ());
  return g_strv_builder_end (media);
}

class DiskPage : public gui::WindowTest
{
protected:
  void TearDown () override
  {
    gui::WindowTest::TearDown ();
    machine = {};
  }

  // The page reads machine from now on.
  void read_machine (void)
  {
    zarn_disk_monitor_set_readers (zarn_window_get_disk_monitor (window),
                                   machine_probe, machine_boot_media);
  }

  // The disk page built afresh over the machine of tests/fixtures/name,
  // which lsblk prints for the rest of the test; its rows.
  std::vector<GtkWidget *> show_machine (const char *name)
  {
    // The one before gives back the environment it found first.
    fixture_lsblk.reset ();
    std::string text = fixture_text (name);
    fixture_lsblk = std::make_unique<ScopedLsblk> (text.c_str ());
    zarn_window_rewind_to (window, ZARN_STEP_DISK);
    gui::wait_for_probe (GTK_WIDGET (window));
    return disk_rows ();
  }

  GtkWidget *radio_of (GtkWidget *row)
  {
    return gui::find_one (row, GTK_TYPE_CHECK_BUTTON);
  }

  GtkWidget *page (void) { return GTK_WIDGET (visible_page ()); }

  // The rows of the "Available disks" group, in order.
  std::vector<GtkWidget *> disk_rows (void)
  {
    GtkWidget *group = gui::find_one (
        page (), ADW_TYPE_PREFERENCES_GROUP, [] (GtkWidget *w) {
          return g_strcmp0 (adw_preferences_group_get_title (
                                ADW_PREFERENCES_GROUP (w)),
                            "Available disks")
                 == 0;
        });
    return gui::find_all (group, ADW_TYPE_ACTION_ROW);
  }

  std::vector<std::string> row_titles (void)
  {
    std::vector<std::string> titles;
    for (GtkWidget *row : disk_rows ())
      titles.push_back (
          adw_preferences_row_get_title (ADW_PREFERENCES_ROW (row)));
    return titles;
  }

  // Clicks the row, as a person picks a disk.
  void pick (GtkWidget *row)
  {
    ASSERT_NE (row, nullptr);
    adw_action_row_activate (ADW_ACTION_ROW (row));
    gui::wait_for_probe (GTK_WIDGET (window));
  }

  bool next_sensitive (void)
  {
    return gtk_widget_get_sensitive (page_button ());
  }

  std::vector<GtkWidget *> active_radios (void)
  {
    return gui::find_all (page (), GTK_TYPE_CHECK_BUTTON, [] (GtkWidget *w) {
      return gtk_check_button_get_active (GTK_CHECK_BUTTON (w)) != FALSE;
    });
  }

  // The texts of the page's own labels below the group: error label and
  // caption, in order.
  std::vector<std::string> notes (void)
  {
    std::vector<std::string> texts;
    auto is_note = [] (GtkWidget *w) {
      return gtk_widget_has_css_class (w, "error")
             || gtk_widget_has_css_class (w, "caption");
    };
    for (GtkWidget *label : gui::find_all (page (), GTK_TYPE_LABEL, is_note))
      texts.push_back (gui::label_text (label));
    return texts;
  }

  std::unique_ptr<ScopedLsblk> fixture_lsblk;
};

TEST_F (DiskPage, SimulatedDisksWithoutLsblk)
{
  ScopedLsblk no_lsblk;
  go_to (ZARN_STEP_DISK);

  EXPECT_NE (gui::find_label (page (), "Choose a disk"), nullptr);
  auto *banner = ADW_BANNER (gui::find_one (page (), ADW_TYPE_BANNER));
  ASSERT_NE (banner, nullptr);
  EXPECT_STREQ (adw_banner_get_title (banner),
                "Simulated hardware — this machine has no lsblk, so these "
                "disks are examples");
  EXPECT_TRUE (adw_banner_get_revealed (banner));

  // The live medium, the third example, has no row: only the caption
  // names it, on one line without a trailing newline.
  std::vector<GtkWidget *> rows = disk_rows ();
  ASSERT_EQ (rows.size (), 2u);
  EXPECT_EQ (row_titles (),
             (std::vector<std::string>{ "Samsung SSD 990 PRO 2TB",
                                        "WDC WD10EZEX-08WN4A0" }));
  EXPECT_EQ (gui::row_subtitle (rows[0]),
             "/dev/nvme0n1 · 2.0 TB (2000398934016 bytes) · serial "
             "S6B0NJ0T512345");
  EXPECT_EQ (notes (),
             (std::vector<std::string>{
                 "SanDisk Ultra USB 3.0 — /dev/sdb, serial "
                 "4C530001234567890123 — 31.0 GB (31037849600 bytes) is not "
                 "shown: it is the medium this installer booted from." }));

  EXPECT_TRUE (active_radios ().empty ());
  EXPECT_FALSE (next_sensitive ());

  pick (rows[1]);
  EXPECT_EQ (active_radios ().size (), 1u);
  ASSERT_NE (zarn_window_get_disk (window), nullptr);
  EXPECT_STREQ (zarn_window_get_disk (window)->path, "/dev/sda");
  ASSERT_NE (zarn_window_get_plan (window), nullptr);
  EXPECT_STREQ (zarn_window_get_plan (window)->esp_device, "/dev/sda1");
  EXPECT_STREQ (zarn_window_get_config (window)->target_device, "/dev/sda");
  EXPECT_TRUE (next_sensitive ());

  // The radio buttons form one group: picking another switches over.
  pick (rows[0]);
  EXPECT_EQ (active_radios ().size (), 1u);
  EXPECT_STREQ (zarn_window_get_plan (window)->esp_device, "/dev/nvme0n1p1");

  gui::click (page_button ());
  EXPECT_EQ (visible_tag (), "timezone");
}

// A laptop's one internal disk, and the same laptop with a USB disk
// plugged in.
const char lone_disk_fixture[] = "lsblk-one-disk.json";
const char lone_disk_and_usb_fixture[] = "lsblk-one-disk-usb-added.json";
const char lone_disk_name[]
    = "SAMSUNG MZVL2512HCJQ-00BL7 — /dev/nvme0n1, serial S64KNX0T512345 — "
      "512.1 GB (512110190592 bytes)";

// The ways a person picks a disk that is already picked; none may take
// the pick back, as none does among several disks.
struct PickAgain
{
  const char *way;
  void (*pick) (GtkWidget *row, GtkWidget *radio);
};

const PickAgain picks_again[] = {
  { "a click on its row",
    [] (GtkWidget *row, GtkWidget *) {
      adw_action_row_activate (ADW_ACTION_ROW (row));
    } },
  { "Space on its radio button",
    [] (GtkWidget *, GtkWidget *radio) { gtk_widget_activate (radio); } },
  { "a screen reader's select action",
    [] (GtkWidget *, GtkWidget *radio) {
      gtk_widget_activate_action (radio, "disk.select", nullptr);
    } },
  { "an arrow key with no other disk to go to",
    [] (GtkWidget *, GtkWidget *radio) {
      gtk_widget_grab_focus (radio);
      gtk_widget_child_focus (radio, GTK_DIR_DOWN);
    } },
};

// Most laptops have one disk.  Its row is the radio button it would be
// among several, drawn and read so; nothing is picked for the person;
// and once picked it stays picked, with the plan held and Next on.
TEST_F (DiskPage, LoneDiskIsARadioButton)
{
  std::vector<GtkWidget *> rows = show_machine (lone_disk_fixture);
  ASSERT_EQ (rows.size (), 1u);
  GtkWidget *radio = radio_of (rows[0]);
  EXPECT_EQ (indicator_drawn (radio), "radio");
  EXPECT_EQ (gtk_accessible_get_accessible_role (GTK_ACCESSIBLE (radio)),
             GTK_ACCESSIBLE_ROLE_RADIO);
  EXPECT_EQ (held_property (radio, GTK_ACCESSIBLE_PROPERTY_LABEL),
             lone_disk_name);
  // A disk that can be taken says nothing more than its row's subtitle.
  EXPECT_EQ (held_property (radio, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION), "");

  EXPECT_TRUE (active_radios ().empty ());
  EXPECT_FALSE (next_sensitive ());
  EXPECT_EQ (zarn_window_get_plan (window), nullptr);

  pick (rows[0]);
  EXPECT_TRUE (gtk_check_button_get_active (GTK_CHECK_BUTTON (radio)));
  ASSERT_NE (zarn_window_get_plan (window), nullptr);
  EXPECT_STREQ (zarn_window_get_plan (window)->esp_device, "/dev/nvme0n1p1");
  EXPECT_TRUE (next_sensitive ());

  for (const PickAgain &c : picks_again)
    {
      SCOPED_TRACE (c.way);
      c.pick (rows[0], radio);
      gui::wait_for_probe (GTK_WIDGET (window));
      EXPECT_TRUE (gtk_check_button_get_active (GTK_CHECK_BUTTON (radio)));
      EXPECT_EQ (indicator_drawn (radio), "radio");
      ASSERT_NE (zarn_window_get_disk (window), nullptr);
      EXPECT_STREQ (zarn_window_get_disk (window)->path, "/dev/nvme0n1");
      EXPECT_NE (zarn_window_get_plan (window), nullptr);
      EXPECT_TRUE (next_sensitive ());
    }

  gui::click (page_button ());
  EXPECT_EQ (visible_tag (), "timezone");
}

// The same disk beside another reads exactly as it did alone.
TEST_F (DiskPage, LoneDiskReadsAsAmongSeveral)
{
  struct Seen
  {
    std::string indicator, name, description;
    GtkAccessibleRole role;
  };
  auto first_row_on = [this] (const char *fixture, guint n_rows) {
    std::vector<GtkWidget *> rows = show_machine (fixture);
    EXPECT_EQ (rows.size (), n_rows);
    GtkWidget *radio = radio_of (rows.at (0));
    return Seen{ indicator_drawn (radio),
                 held_property (radio, GTK_ACCESSIBLE_PROPERTY_LABEL),
                 accessible_description (radio),
                 gtk_accessible_get_accessible_role (GTK_ACCESSIBLE (radio)) };
  };

  Seen alone = first_row_on (lone_disk_fixture, 1);
  Seen beside = first_row_on (lone_disk_and_usb_fixture, 2);
  EXPECT_EQ (alone.indicator, beside.indicator);
  EXPECT_EQ (alone.role, beside.role);
  EXPECT_EQ (alone.name, beside.name);
  EXPECT_EQ (alone.description, beside.description);
  EXPECT_EQ (beside.name, lone_disk_name);
}

// Among several disks the arrow keys still move the pick from one to the
// next and back, as GTK's radio buttons do.
TEST_F (DiskPage, ArrowKeysMoveThePickAmongSeveral)
{
  std::vector<GtkWidget *> rows = show_machine (lone_disk_and_usb_fixture);
  ASSERT_EQ (rows.size (), 2u);
  GtkWidget *first = radio_of (rows[0]);
  GtkWidget *second = radio_of (rows[1]);
  pick (rows[0]);
  // GTK moves by where the radios are drawn, which needs them laid out.
  ASSERT_TRUE (gui::wait_for (
      [&] {
        graphene_rect_t below;
        return gtk_widget_compute_bounds (second, first, &below)
               && below.origin.y > 0;
      },
      5000));

  gtk_widget_grab_focus (first);
  EXPECT_TRUE (gtk_widget_child_focus (first, GTK_DIR_DOWN));
  gui::wait_for_probe (GTK_WIDGET (window));
  EXPECT_TRUE (gtk_widget_has_focus (second));
  EXPECT_EQ (active_radios (), std::vector<GtkWidget *>{ second });
  EXPECT_STREQ (zarn_window_get_disk (window)->path, "/dev/sda");

  EXPECT_TRUE (gtk_widget_child_focus (second, GTK_DIR_UP));
  gui::wait_for_probe (GTK_WIDGET (window));
  EXPECT_TRUE (gtk_widget_has_focus (first));
  EXPECT_EQ (active_radios (), std::vector<GtkWidget *>{ first });
  EXPECT_STREQ (zarn_window_get_disk (window)->path, "/dev/nvme0n1");
  EXPECT_TRUE (next_sensitive ());
}

// Another machine: a removable stick too small for Zarn, a disk without
// model or serial, and a model that holds a markup character.
constexpr const char other_machine[] = R"({
   "blockdevices": [
      {"name":"sdc", "size":8000000000, "model":"Tiny Flash", "serial":"TF1", "type":"disk", "rm":true},
      {"name":"vda", "size":21474836480, "model":"", "serial":"", "type":"disk", "rm":false},
      {"name":"sdd", "size":500107862016, "model":"Acme & <Sons> SSD", "serial":"AS-1", "type":"disk", "rm":false}
   ]
})";

TEST_F (DiskPage, TooSmallDiskIsMarkedAndCannotBeUsed)
{
  ScopedLsblk lsblk (other_machine);
  go_to (ZARN_STEP_DISK);

  EXPECT_TRUE (gui::find_all (page (), ADW_TYPE_BANNER).empty ());
  EXPECT_TRUE (notes ().empty ());
  std::vector<GtkWidget *> rows = disk_rows ();
  ASSERT_EQ (rows.size (), 3u);
  EXPECT_EQ (row_titles (),
             (std::vector<std::string>{ "Tiny Flash", "Unknown model",
                                        "Acme & <Sons> SSD" }));
  EXPECT_EQ (gui::row_subtitle (rows[0]),
             "/dev/sdc · 8.0 GB (8000000000 bytes) · serial TF1");
  EXPECT_EQ (gui::row_subtitle (rows[1]),
             "/dev/vda · 21.5 GB (21474836480 bytes)");
  // Removable disks are flagged, and can still be picked.
  EXPECT_TRUE (gtk_widget_has_css_class (rows[0], "warning"));
  EXPECT_FALSE (gtk_widget_has_css_class (rows[1], "warning"));

  const char *refusal = "/dev/sdc is 8.0 GB (8000000000 bytes); Zarn needs "
                        "at least 12.9 GB (12884901888 bytes)";
  pick (rows[0]);
  EXPECT_EQ (gui::row_subtitle (rows[0]), refusal);
  EXPECT_TRUE (gtk_widget_has_css_class (rows[0], "error"));
  EXPECT_EQ (accessible_description (radio_of (rows[0])), refusal);
  EXPECT_FALSE (
      gtk_test_accessible_has_property (GTK_ACCESSIBLE (radio_of (rows[1])),
                                        GTK_ACCESSIBLE_PROPERTY_DESCRIPTION));
  EXPECT_EQ (zarn_window_get_disk (window), nullptr);
  EXPECT_EQ (zarn_window_get_plan (window), nullptr);
  EXPECT_FALSE (next_sensitive ());

  pick (rows[1]);
  EXPECT_TRUE (next_sensitive ());
  ASSERT_NE (zarn_window_get_disk (window), nullptr);
  EXPECT_STREQ (zarn_window_get_disk (window)->path, "/dev/vda");
  EXPECT_EQ (zarn_window_get_disk (window)->model, nullptr);
  // The refused row stays marked for the life of the page.
  EXPECT_EQ (gui::row_subtitle (rows[0]), refusal);
  EXPECT_TRUE (gtk_widget_has_css_class (rows[0], "error"));
  EXPECT_FALSE (gtk_widget_has_css_class (rows[1], "error"));

  // Going back to the refused disk drops the earlier choice.
  pick (rows[0]);
  EXPECT_EQ (zarn_window_get_disk (window), nullptr);
  EXPECT_EQ (zarn_window_get_plan (window), nullptr);
  EXPECT_FALSE (next_sensitive ());

  pick (rows[2]);
  EXPECT_TRUE (next_sensitive ());
  EXPECT_STREQ (zarn_window_get_plan (window)->root_device, "/dev/sdd2");
  gui::click (page_button ());
  EXPECT_EQ (visible_tag (), "timezone");
}

// The window keeps its disk and plan, but a rebuilt page starts with
// nothing picked.
TEST_F (DiskPage, RewindShowsAFreshPage)
{
  ScopedLsblk lsblk (other_machine);
  go_to (ZARN_STEP_DISK);
  pick (disk_rows ()[1]);
  gui::click (page_button ());
  ASSERT_EQ (visible_tag (), "timezone");

  zarn_window_rewind_to (window, ZARN_STEP_DISK);
  gui::wait_for_probe (GTK_WIDGET (window));
  EXPECT_EQ (disk_rows ().size (), 3u);
  EXPECT_TRUE (active_radios ().empty ());
  EXPECT_FALSE (next_sensitive ());
  ASSERT_NE (zarn_window_get_disk (window), nullptr);
  EXPECT_STREQ (zarn_window_get_disk (window)->path, "/dev/vda");
  EXPECT_NE (zarn_window_get_plan (window), nullptr);
}

struct ProbeFailure
{
  const char *output;
  const char *message;
};

const ProbeFailure probe_failures[] = {
  { "lsblk: not what was expected\n", "lsblk output has no device array" },
  { R"({"blockdevices": []})", "lsblk reported no disks" },
  { R"({"blockdevices": [{"name":"sr0", "size":1073741312, "type":"rom"}]})",
    "lsblk reported no disks" },
};

TEST_F (DiskPage, ProbeFailureShowsWhy)
{
  for (const ProbeFailure &c : probe_failures)
    {
      SCOPED_TRACE (c.output);
      ScopedLsblk lsblk (c.output);
      zarn_window_rewind_to (window, ZARN_STEP_DISK);
      gui::wait_for_probe (GTK_WIDGET (window));

      auto *status
          = ADW_STATUS_PAGE (gui::find_one (page (), ADW_TYPE_STATUS_PAGE));
      ASSERT_NE (status, nullptr);
      EXPECT_STREQ (adw_status_page_get_title (status), "No disks found");
      EXPECT_STREQ (adw_status_page_get_description (status), c.message);
      EXPECT_STREQ (adw_status_page_get_icon_name (status),
                    "dialog-error-symbolic");
      EXPECT_TRUE (
          gui::find_all (page (), ADW_TYPE_PREFERENCES_GROUP).empty ());
      EXPECT_FALSE (next_sensitive ());
    }
}

// Runs under tests/with-live-medium.sh, which mounts the live medium
// from /dev/zarn-live.
TEST_F (DiskPage, OnlyTheLiveMediumCannotBeInstalledTo)
{
  g_auto (GStrv) media = zarn_disk_boot_media ();
  if (media == nullptr || g_strcmp0 (media[0], "/dev/zarn-live") != 0)
    GTEST_SKIP () << "needs tests/with-live-medium.sh";

  ScopedLsblk lsblk (R"({"blockdevices": [
      {"name":"zarn-live", "size":31037849600, "model":"SanDisk Ultra USB 3.0",
       "serial":"4C530001234567890123", "type":"disk", "rm":true}]})");
  go_to (ZARN_STEP_DISK);

  EXPECT_TRUE (disk_rows ().empty ());
  EXPECT_EQ (notes (),
             (std::vector<std::string>{
                 "No disk on this machine can be installed to. The only "
                 "disk found is the one this installer is running from.",
                 "SanDisk Ultra USB 3.0 — /dev/zarn-live, serial "
                 "4C530001234567890123 — 31.0 GB (31037849600 bytes) is not "
                 "shown: it is the medium this installer booted from." }));
  EXPECT_FALSE (next_sensitive ());
  EXPECT_TRUE (gui::find_all (page (), GTK_TYPE_CHECK_BUTTON).empty ());

  // The medium read for real, where lsblk lists none of the disks under
  // it: the caption names it, and the disks listed can still be taken.
  ScopedLsblk elsewhere (other_machine);
  zarn_window_rewind_to (window, ZARN_STEP_DISK);
  gui::wait_for_probe (GTK_WIDGET (window));
  EXPECT_EQ (disk_rows ().size (), 3u);
  EXPECT_EQ (notes (), (std::vector<std::string>{
                           "This installer booted from /dev/zarn-live, which "
                           "is none of the disks listed: make sure the disk "
                           "you choose is not the one it runs from." }));
}

// Another machine again: a card whose write-protect switch is on, the
// stick the installer booted from, and a disk in a RAID array, among
// disks that can be taken.
constexpr const char unusable_machine[] = R"({
   "blockdevices": [
      {"name":"vda", "size":21474836480, "model":"Virtio Disk", "serial":"", "type":"disk", "rm":false, "ro":false},
      {"name":"mmcblk0", "size":63864569856, "model":"SD Card", "serial":"0x1234abcd", "type":"disk", "rm":true, "ro":true},
      {"name":"sdb", "size":31037849600, "model":"SanDisk Ultra USB 3.0", "serial":"4C530001234567890123", "type":"disk", "rm":true, "ro":false},
      {"name":"sdc", "size":500107862016, "model":"Array Member", "serial":"AM-1", "type":"disk", "rm":false, "ro":false}
   ]
})";

struct Unusable
{
  guint row;
  const char *subtitle;
  const char *refusal;
};

const Unusable unusable[] = {
  { 1,
    "/dev/mmcblk0 · 63.9 GB (63864569856 bytes) · serial 0x1234abcd · "
    "write-protected",
    "/dev/mmcblk0 is write-protected and cannot be installed to" },
  { 2, "/dev/sdc · 500.1 GB (500107862016 bytes) · serial AM-1 · in use by md0",
    "/dev/sdc is in use by md0 and cannot be installed to" },
};

TEST_F (DiskPage, UnusableDisksSayWhyAndAreRefused)
{
  ScopedLsblk lsblk (unusable_machine);
  machine = { { "/dev/sdb" }, "/dev/sdc", "md0" };
  read_machine ();
  go_to (ZARN_STEP_DISK);

  // Every disk but the live medium keeps its row, in the list's order;
  // the caption names the three that cannot be taken, in the same order.
  EXPECT_EQ (row_titles (), (std::vector<std::string>{ "Virtio Disk", "SD Card",
                                                       "Array Member" }));
  std::vector<GtkWidget *> rows = disk_rows ();
  ASSERT_EQ (rows.size (), 3u);
  EXPECT_EQ (notes (),
             (std::vector<std::string>{
                 "SD Card — /dev/mmcblk0, serial 0x1234abcd — 63.9 GB "
                 "(63864569856 bytes) is write-protected: nothing can be "
                 "installed to it.\n"
                 "SanDisk Ultra USB 3.0 — /dev/sdb, serial "
                 "4C530001234567890123 — 31.0 GB (31037849600 bytes) is not "
                 "shown: it is the medium this installer booted from.\n"
                 "Array Member — /dev/sdc, serial AM-1 — 500.1 GB "
                 "(500107862016 bytes) is in use by md0: nothing can be "
                 "installed to it while that is running." }));

  // A disk that can be taken says nothing more.
  EXPECT_EQ (gui::row_subtitle (rows[0]),
             "/dev/vda · 21.5 GB (21474836480 bytes)");
  EXPECT_FALSE (
      gtk_test_accessible_has_property (GTK_ACCESSIBLE (radio_of (rows[0])),
                                        GTK_ACCESSIBLE_PROPERTY_DESCRIPTION));

  for (const Unusable &c : unusable)
    {
      SCOPED_TRACE (c.refusal);
      GtkWidget *row = rows[c.row];
      GtkWidget *radio = radio_of (row);
      // The reason shows, and is heard, before anyone picks the disk; the
      // radio button stays a stop, so that the reason is heard at all.
      EXPECT_EQ (gui::row_subtitle (row), c.subtitle);
      EXPECT_FALSE (gtk_widget_has_css_class (row, "error"));
      EXPECT_EQ (accessible_description (radio), c.refusal);
      EXPECT_TRUE (gtk_widget_get_sensitive (radio));
      EXPECT_TRUE (gtk_widget_get_focusable (radio));

      // A disk that can be taken first, then this one: the plan refuses
      // it, and the earlier choice is dropped.
      pick (rows[0]);
      ASSERT_NE (zarn_window_get_plan (window), nullptr);
      EXPECT_TRUE (next_sensitive ());
      pick (row);
      EXPECT_TRUE (gtk_check_button_get_active (GTK_CHECK_BUTTON (radio)));
      EXPECT_EQ (gui::row_subtitle (row), c.refusal);
      EXPECT_TRUE (gtk_widget_has_css_class (row, "error"));
      EXPECT_EQ (accessible_description (radio), c.refusal);
      EXPECT_EQ (zarn_window_get_disk (window), nullptr);
      EXPECT_EQ (zarn_window_get_plan (window), nullptr);
      EXPECT_FALSE (next_sensitive ());
    }
}

TEST_F (DiskPage, NoDiskCanBeTakenSaysSo)
{
  ScopedLsblk lsblk (R"({"blockdevices": [
      {"name":"vdb", "size":21474836480, "model":null, "serial":null,
       "type":"disk", "rm":false, "ro":true}]})");
  go_to (ZARN_STEP_DISK);

  ASSERT_EQ (disk_rows ().size (), 1u);
  EXPECT_EQ (notes (),
             (std::vector<std::string>{
                 "No disk on this machine can be installed to. Each disk "
                 "listed says why.",
                 "Unknown model — /dev/vdb — 21.5 GB (21474836480 bytes) is "
                 "write-protected: nothing can be installed to it." }));
  pick (disk_rows ()[0]);
  EXPECT_EQ (gui::row_subtitle (disk_rows ()[0]),
             "/dev/vdb is write-protected and cannot be installed to");
  EXPECT_FALSE (next_sensitive ());
}

struct UnlistedMedium
{
  std::vector<std::string> media;
  // The caption, or "" for none.
  const char *caption;
  guint n_rows;
};

const UnlistedMedium unlisted_media[] = {
  { { "/dev/loop0" },
    "This installer booted from /dev/loop0, which is none of the disks "
    "listed: make sure the disk you choose is not the one it runs from.",
    3 },
  { { "/dev/loop0", "/dev/dm-3" },
    "This installer booted from /dev/loop0 and /dev/dm-3, which are none "
    "of the disks listed: make sure the disk you choose is not the one it "
    "runs from.",
    3 },
  { { "/dev/loop0", "/dev/dm-3", "/dev/sr0" },
    "This installer booted from /dev/loop0, /dev/dm-3 and /dev/sr0, which "
    "are none of the disks listed: make sure the disk you choose is not "
    "the one it runs from.",
    3 },
  // Found on a listed disk, the medium is named as always.
  { { "/dev/sdc" },
    "Tiny Flash — /dev/sdc, serial TF1 — 8.0 GB (8000000000 bytes) is not "
    "shown: it is the medium this installer booted from.",
    2 },
  // No medium: an installed system, or the build machine.
  { {}, "", 3 },
};

TEST_F (DiskPage, MediumOnNoListedDiskIsNamed)
{
  ScopedLsblk lsblk (other_machine);
  for (const UnlistedMedium &c : unlisted_media)
    {
      SCOPED_TRACE (c.caption);
      machine = { c.media };
      read_machine ();
      zarn_window_rewind_to (window, ZARN_STEP_DISK);
      gui::wait_for_probe (GTK_WIDGET (window));

      std::vector<std::string> expected;
      if (c.caption[0] != '\0')
        expected.push_back (c.caption);
      EXPECT_EQ (notes (), expected);
      // Every disk but a listed medium can still be picked.
      EXPECT_EQ (disk_rows ().size (), c.n_rows);
    }
}

// A window as small as installers meet: the reasons read whole, and Next
// stays on screen.
TEST_F (DiskPage, UnusableRowsFitA800x600Window)
{
  gtk_window_set_default_size (GTK_WINDOW (window), 800, 600);
  ScopedLsblk lsblk (unusable_machine);
  machine = { { "/dev/sdb" }, "/dev/sdc", "md0" };
  read_machine ();
  go_to (ZARN_STEP_DISK);
  pick (disk_rows ()[1]);
  gui::wait_for ([] { return false; }, 300);

  GtkWidget *win = GTK_WIDGET (window);
  EXPECT_LE (gtk_widget_get_width (win), 800);
  EXPECT_LE (gtk_widget_get_height (win), 600);
  graphene_rect_t next = layout::bounds_in (page_button (), win);
  EXPECT_GE (next.origin.y, 0);
  EXPECT_LE (next.origin.y + next.size.height, gtk_widget_get_height (win));
  for (GtkWidget *label : gui::find_all (page (), GTK_TYPE_LABEL))
    layout::check_label (label, win);
}

} // namespace
