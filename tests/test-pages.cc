// SPDX-License-Identifier: GPL-3.0-or-later
// The welcome, language, keyboard and time-zone pages.
#include "gui-test.h"

namespace
{

using gui::ScopedLsblk;

// Drives the welcome, language, keyboard and time-zone pages through a real window and checks what
// their rows show and what pressing their button leaves in the settings. Each test finds a widget
// on the visible page by its title or type, changes or clicks it, then reads the ZarnConfig that
// the window holds. The settings have to be seeded before a page is opened, because pages read
// them when they are built. Going to a step or rewinding to one changes the visible page, so rows
// are looked up again after it.
class SimplePages : public gui::WindowTest
{
protected:
  // Asks the window afresh on every call, so after a click or a rewind it gives the page now
  // shown; a widget kept from before may belong to a page that has gone.
  GtkWidget *page (void) { return GTK_WIDGET (visible_page ()); }

  // As a member it exists before SetUp builds anything and lasts until after TearDown.
  ScopedLsblk no_lsblk;
};

TEST_F (SimplePages, WelcomeSaysWhatThisBuildDoesNotDo)
{
  auto *status
      = ADW_STATUS_PAGE (gui::find_one (page (), ADW_TYPE_STATUS_PAGE));
  // The cast lets a null through without complaint, so a missing widget is caught here, before the
  // getters use it.
  ASSERT_NE (status, nullptr);
  EXPECT_STREQ (adw_status_page_get_title (status), "Install Zarn");
  EXPECT_STREQ (adw_status_page_get_icon_name (status),
                "drive-harddisk-symbolic");
  EXPECT_STREQ (adw_status_page_get_description (status),
                "This will erase a disk completely and install Zarn on it.\n"
                "Nothing is written until you confirm, and you will be "
                "shown exactly which disk before that happens.");

  auto *banner = ADW_BANNER (gui::find_one (page (), ADW_TYPE_BANNER));
  ASSERT_NE (banner, nullptr);
  EXPECT_STREQ (adw_banner_get_title (banner),
                "Dry run — this build writes nothing to any device");
  EXPECT_TRUE (adw_banner_get_revealed (banner));

  auto *group = ADW_PREFERENCES_GROUP (
      gui::find_one (page (), ADW_TYPE_PREFERENCES_GROUP));
  ASSERT_NE (group, nullptr);
  EXPECT_STREQ (adw_preferences_group_get_title (group),
                "What this version does not do");
  const char *titles[] = {
    "Install alongside another operating system",
    "Encrypt the disk",
    "Use LVM or RAID",
    "Let you partition the disk yourself",
    "Connect to a network",
  };
  std::vector<GtkWidget *> rows
      = gui::find_all (GTK_WIDGET (group), ADW_TYPE_ACTION_ROW);
  // Has to stop the test on a mismatch, because the loop uses the row's index to read titles.
  ASSERT_EQ (rows.size (), G_N_ELEMENTS (titles));
  for (size_t i = 0; i < rows.size (); i++)
    {
      EXPECT_STREQ (
          adw_preferences_row_get_title (ADW_PREFERENCES_ROW (rows[i])),
          titles[i]);
      // Zero lines means no limit: a long explanation wraps instead of being cut short.
      EXPECT_EQ (adw_action_row_get_subtitle_lines (ADW_ACTION_ROW (rows[i])),
                 0);
    }
  EXPECT_EQ (gui::row_subtitle (rows[1]),
             "cryptsetup is not part of Zarn yet.");

  gui::click (gui::find_button (page (), "Begin"));
  EXPECT_EQ (visible_tag (), "language");
}

// Both show the one value the distribution supports, read from the
// settings when the page is built, and store nothing.
TEST_F (SimplePages, LanguageAndTimeZoneShowTheSettings)
{
  ZarnConfig *cfg = zarn_window_get_config (window);
  // The "(kept)" suffix makes the setting differ from the list's only entry, "C.UTF-8". If Next
  // wrote the list's text back, the suffix would be gone and the check after the click would fail.
  zarn_config_set (cfg, ZARN_SETTING_LOCALE, "C.UTF-8 (kept)");

  go_to (ZARN_STEP_LANGUAGE);
  // The subtitle comes from the setting, suffix included, while the list below still offers the
  // plain "C.UTF-8".
  EXPECT_EQ (gui::row_subtitle (gui::find_row (page (), "Locale")),
             "C.UTF-8 (kept)");
  auto *combo = ADW_COMBO_ROW (gui::find_row (page (), "Locale"));
  GListModel *model = adw_combo_row_get_model (combo);
  ASSERT_EQ (g_list_model_get_n_items (model), 1u);
  EXPECT_STREQ (gtk_string_list_get_string (GTK_STRING_LIST (model), 0),
                "C.UTF-8");
  gui::click (page_button ());
  EXPECT_STREQ (cfg->locale, "C.UTF-8 (kept)");

  zarn_window_rewind_to (window, ZARN_STEP_DISK);
  go_to (ZARN_STEP_TIMEZONE);
  // This test never sets the time zone, so "UTC" is what the settings held from the start.
  EXPECT_EQ (gui::row_subtitle (gui::find_row (page (), "Zone")), "UTC");
  model = adw_combo_row_get_model (
      ADW_COMBO_ROW (gui::find_row (page (), "Zone")));
  ASSERT_EQ (g_list_model_get_n_items (model), 1u);
  EXPECT_STREQ (gtk_string_list_get_string (GTK_STRING_LIST (model), 0), "UTC");
  gui::click (page_button ());
  EXPECT_STREQ (cfg->timezone, "UTC");
  // The following tag is taken from the page table, so this test does not fix which page comes
  // after the time zone.
  EXPECT_EQ (visible_tag (), zarn_page_table[ZARN_STEP_TIMEZONE + 1].tag);
}

struct LayoutCase
{
  // Zero-based index into the row's list.
  guint position;
  const char *label; // what the row shows
  const char *keymap;
  const char *variant;
};

// Six of the ten positions. "us" appears three times, with the variants "", "intl" and "dvorak",
// so the keymap alone does not tell the layouts apart.
const LayoutCase layout_cases[] = {
  { 0, "English (US)", "us", "" },
  { 1, "English (US, international)", "us", "intl" },
  { 2, "English (UK)", "gb", "" },
  { 4, "German (no dead keys)", "de", "nodeadkeys" },
  { 8, "Swiss German", "ch", "" },
  { 9, "Dvorak", "us", "dvorak" },
};

TEST_F (SimplePages, KeyboardStoresTheChosenLayout)
{
  ZarnConfig *cfg = zarn_window_get_config (window);

  for (const LayoutCase &c : layout_cases)
    {
      SCOPED_TRACE (c.label);
      // Something the page must replace, not keep.
      zarn_config_set (cfg, ZARN_SETTING_KEYMAP, "old");
      // A layout without a variant, such as "gb", must overwrite this with an empty string;
      // leaving it would pair the new keymap with a stale variant.
      zarn_config_set (cfg, ZARN_SETTING_KEYMAP_VARIANT, "old");

      zarn_window_rewind_to (window, ZARN_STEP_KEYBOARD);
      gui::flush ();
      auto *row = ADW_COMBO_ROW (gui::find_row (page (), "Layout"));
      ASSERT_NE (row, nullptr);
      // The new page starts at the first layout even though the settings say "old".
      EXPECT_EQ (adw_combo_row_get_selected (row), 0u);
      adw_combo_row_set_selected (row, c.position);
      gui::flush ();
      auto *item = GTK_STRING_OBJECT (adw_combo_row_get_selected_item (row));
      // With nothing selected the item is null; passing null on makes the comparison fail instead
      // of crashing.
      EXPECT_STREQ (item ? gtk_string_object_get_string (item) : nullptr,
                    c.label);

      gui::click (page_button ());
      EXPECT_STREQ (cfg->keymap, c.keymap);
      ASSERT_NE (cfg->keymap_variant, nullptr);
      EXPECT_STREQ (cfg->keymap_variant, c.variant);
      EXPECT_EQ (visible_tag (), "disk");
    }
}

// The page's own list holds exactly the ten layouts, so a position past
// them, or none at all, only comes from another model; the page stores
// the first layout then rather than read past its table.
TEST_F (SimplePages, KeyboardOutOfRangeStoresTheFirstLayout)
{
  ZarnConfig *cfg = zarn_window_get_config (window);
  const char *eleven[]
      = { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", nullptr };
  const char *none[] = { nullptr };

  // With eleven labels, position 10 exists but lies one past the ten layouts. With an empty list
  // no position can be selected, and the row reports GTK's invalid position, the largest guint.
  // Both satisfy the check for 10 or more.
  for (const char *const *labels : { eleven, none })
    {
      SCOPED_TRACE (g_strv_length (const_cast<char **> (labels)));
      // Starts from another layout, so "us" afterwards can only have been written by the click.
      zarn_config_set (cfg, ZARN_SETTING_KEYMAP, "de");
      zarn_window_rewind_to (window, ZARN_STEP_KEYBOARD);
      gui::flush ();
      auto *row = ADW_COMBO_ROW (gui::find_row (page (), "Layout"));
      g_autoptr (GtkStringList) model = gtk_string_list_new (labels);
      adw_combo_row_set_model (row, G_LIST_MODEL (model));
      adw_combo_row_set_selected (row, 10);
      guint selected = adw_combo_row_get_selected (row);
      EXPECT_GE (selected, 10u);

      gui::click (page_button ());
      EXPECT_STREQ (cfg->keymap, "us");
      EXPECT_STREQ (cfg->keymap_variant, "");
    }
}

// A rebuilt page starts over at the first layout; the settings keep the
// earlier choice until Next is pressed again.
TEST_F (SimplePages, RebuiltKeyboardPageStartsAtEnglishUs)
{
  go_to (ZARN_STEP_KEYBOARD);
  auto *row = ADW_COMBO_ROW (gui::find_row (page (), "Layout"));
  // Position 3 stores "de", which differs from the first layout's "us", so a reset of the row and
  // a reset of the setting can be told apart.
  adw_combo_row_set_selected (row, 3);
  gui::click (page_button ());
  ZarnConfig *cfg = zarn_window_get_config (window);
  EXPECT_STREQ (cfg->keymap, "de");

  zarn_window_rewind_to (window, ZARN_STEP_KEYBOARD);
  gui::flush ();
  // The earlier pointer was to a row of the page before the rewind, so the row is fetched again.
  row = ADW_COMBO_ROW (gui::find_row (page (), "Layout"));
  EXPECT_EQ (adw_combo_row_get_selected (row), 0u);
  EXPECT_STREQ (cfg->keymap, "de");
  // The test field is only for typing; nothing reads it.
  gui::type_text (gui::find_row (page (), "Type here to test it"), "ä@|");
  EXPECT_STREQ (cfg->keymap, "de");
}

} // namespace
