// SPDX-License-Identifier: GPL-3.0-or-later
// The disk page on simulated disks, on another machine's disks through a
// fake lsblk, on a machine whose only disk is the live medium, and on a
// probe that fails.
#include "gui-test.h"

namespace
{

using gui::ScopedLsblk;

class DiskPage : public gui::WindowTest
{
protected:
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
    gui::flush ();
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
  gui::flush ();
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
      gui::flush ();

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
  g_autofree char *medium = zarn_disk_boot_medium ();
  if (g_strcmp0 (medium, "/dev/zarn-live") != 0)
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
}

} // namespace
