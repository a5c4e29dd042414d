// SPDX-License-Identifier: GPL-3.0-or-later
// What the welcome page and the summary say about the firmware, in each
// state: the warning and where it stands, read in order by Tab as a
// screen reader reads it, and nothing refused; nothing at all where the
// firmware will start the installed system.
#include "firmware-pages.h"
#include "gui-test.h"
#include "pages.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// GTK's own accessibility backend, whose properties a test can read.
const bool a11y_backend = g_setenv ("GTK_A11Y", "test", TRUE);

using firmware::Words;

class FirmwareWarning : public gui::WindowTest,
                        public testing::WithParamInterface<Words>
{
protected:
  gui::ScopedLsblk no_lsblk;
  firmware::ScopedFirmware shown{ firmware::state (GetParam ().state) };

  void SetUp () override
  {
    ASSERT_TRUE (a11y_backend);
    gui::WindowTest::SetUp ();
  }

  GtkWidget *page (void) { return GTK_WIDGET (visible_page ()); }

  // The warning's group on the visible page, or null; never two.
  GtkWidget *warning_group (void)
  {
    std::vector<GtkWidget *> groups = gui::find_all (
        page (), ADW_TYPE_PREFERENCES_GROUP, [] (GtkWidget *group) {
          return g_strcmp0 (adw_preferences_group_get_title (
                                ADW_PREFERENCES_GROUP (group)),
                            "The installed system may not start")
                 == 0;
        });
    EXPECT_LE (groups.size (), 1u);
    return groups.empty () ? nullptr : groups.front ();
  }

  // The titles of the page's preferences groups, top to bottom.
  std::vector<std::string> group_titles (void)
  {
    std::vector<std::string> titles;
    for (GtkWidget *group : gui::find_all (page (), ADW_TYPE_PREFERENCES_GROUP))
      titles.push_back (
          adw_preferences_group_get_title (ADW_PREFERENCES_GROUP (group)));
    return titles;
  }

  // The page says the state's words, or nothing.
  void expect_words (void)
  {
    const Words &words = GetParam ();
    GtkWidget *group = warning_group ();
    if (words.title == nullptr)
      {
        EXPECT_EQ (group, nullptr);
        return;
      }
    ASSERT_NE (group, nullptr);
    GtkWidget *row = gui::find_row (group, words.title);
    ASSERT_NE (row, nullptr) << words.title;
    EXPECT_STREQ (adw_action_row_get_subtitle (ADW_ACTION_ROW (row)),
                  words.subtitle);
    EXPECT_EQ (adw_action_row_get_subtitle_lines (ADW_ACTION_ROW (row)), 0)
        << "the whole sentence shows";
    // A screen reader names the row by its title and reads the subtitle
    // as its description.
    EXPECT_TRUE (gtk_test_accessible_has_relation (
        GTK_ACCESSIBLE (row), GTK_ACCESSIBLE_RELATION_LABELLED_BY));
    EXPECT_TRUE (gtk_test_accessible_has_relation (
        GTK_ACCESSIBLE (row), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY));
  }

  GtkWidget *focus (void) { return gtk_root_get_focus (GTK_ROOT (window)); }

  std::string focused_row_title (void)
  {
    GtkWidget *row
        = focus () != nullptr
              ? gtk_widget_get_ancestor (focus (), ADW_TYPE_PREFERENCES_ROW)
              : nullptr;
    return row != nullptr
               ? adw_preferences_row_get_title (ADW_PREFERENCES_ROW (row))
               : "";
  }
};

TEST_P (FirmwareWarning, WelcomeSaysItBeforeAnythingIsChosen)
{
  expect_words ();
  // Between the dry run's banner and what this version does not do.
  std::vector<std::string> titles = group_titles ();
  if (GetParam ().title != nullptr)
    EXPECT_EQ (titles,
               (std::vector<std::string>{ "The installed system may not start",
                                          "What this version does not do" }));
  else
    EXPECT_EQ (titles,
               (std::vector<std::string>{ "What this version does not do" }));
  ASSERT_NE (page_button (), nullptr);
  EXPECT_TRUE (gtk_widget_is_sensitive (page_button ())) << "refuses nothing";
}

// From Begin, Tab reads the warning before the rows after it.
TEST_P (FirmwareWarning, TabReadsTheWarningFirst)
{
  if (GetParam ().title == nullptr)
    GTEST_SKIP () << "no warning in this state";
  ASSERT_TRUE (gui::wait_for ([&] { return focus () != nullptr; }, 2000));
  g_signal_emit_by_name (window, "move-focus", GTK_DIR_TAB_FORWARD);
  gui::flush ();
  EXPECT_EQ (focused_row_title (), GetParam ().title);
  g_signal_emit_by_name (window, "move-focus", GTK_DIR_TAB_FORWARD);
  gui::flush ();
  EXPECT_EQ (focused_row_title (),
             "Install alongside another operating system");
}

TEST_P (FirmwareWarning, SummarySaysItBesideTheBootLoader)
{
  choose_disk ("/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
               G_GUINT64_CONSTANT (1000204886016));
  go_to (ZARN_STEP_SUMMARY);
  expect_words ();

  std::vector<std::string> titles = group_titles ();
  auto partitions
      = std::find (titles.begin (), titles.end (), "New partitions");
  ASSERT_NE (partitions, titles.end ());
  if (GetParam ().title != nullptr)
    {
      ASSERT_NE (partitions + 1, titles.end ());
      EXPECT_EQ (*(partitions + 1), "The installed system may not start")
          << "right after the EFI system partition";
    }
  else
    EXPECT_EQ (std::count (titles.begin (), titles.end (),
                           "The installed system may not start"),
               0);
  ASSERT_NE (page_button (), nullptr);
  EXPECT_TRUE (gtk_widget_is_sensitive (page_button ())) << "refuses nothing";
}

INSTANTIATE_TEST_SUITE_P (States, FirmwareWarning,
                          testing::ValuesIn (firmware::words),
                          [] (const auto &info) {
                            return testutil::test_name (info.param.state);
                          });

} // namespace
