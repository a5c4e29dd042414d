// SPDX-License-Identifier: GPL-3.0-or-later
// Every page on the small screens installers meet (a virtual machine's
// first resolution, an old laptop, a phone-sized window): the page's main
// button on screen without scrolling, no text cut off, nothing wider than
// the window.
#include "gui-test.h"
#include "layout-checks.h"
#include "progress-page.h"

#include <optional>
#include <string>

namespace
{

using gui::ScopedLsblk;
using layout::bounds_in;

struct Size
{
  int width;
  int height;
};

const Size sizes[] = {
  { 1024, 768 },
  { 800, 600 },
  { 360, 640 },
};

std::string
size_name (const Size &size)
{
  return std::to_string (size.width) + "x" + std::to_string (size.height);
}

class SmallScreen : public gui::WindowTest,
                    public ::testing::WithParamInterface<Size>
{
protected:
  ScopedLsblk no_lsblk;
  // The machine once a disk is chosen: it holds that disk, which the run
  // looks at again before its first command.
  std::optional<ScopedLsblk> machine;

  void SetUp () override
  {
    gui::WindowTest::SetUp ();
    resize (GetParam ());
  }

  void resize (const Size &size)
  {
    gtk_window_set_default_size (GTK_WINDOW (window), size.width, size.height);
    settle ();
  }

  // Layout and drawing catch up, and the page transitions end.
  void settle (void)
  {
    gui::wait_for ([] { return false; }, 300);
  }

  GtkWidget *page (void) { return GTK_WIDGET (visible_page ()); }

  // Brings the page of step into view, filled in as far as it grows.
  void show_at_its_longest (guint step)
  {
    switch (step)
      {
      case ZARN_STEP_SUMMARY:
        // The summary shows a disk and its plan.
        machine.emplace (
            R"({"blockdevices": [{"name":"nvme0n1", "size":2000398934016, "model":"Samsung SSD 980 PRO 2TB", "serial":"S69ENF0R123456X", "type":"disk", "rm":false, "ro":false}]})");
        choose_disk ("/dev/nvme0n1", "Samsung SSD 980 PRO 2TB",
                     "S69ENF0R123456X", G_GUINT64_CONSTANT (2000398934016));
        go_to (step);
        break;
      case ZARN_STEP_DONE:
        // The install on the page before moves on by itself.
        ASSERT_TRUE (gui::wait_for (
            [&] { return visible_tag () == zarn_page_table[step].tag; },
            120000));
        break;
      default:
        go_to (step);
        break;
      }
    settle ();

    if (step == ZARN_STEP_USER)
      {
        gui::lengthen_account_page (page ());
        settle ();
      }
  }

  // What a page shows beyond what check_page looks at.
  void check_more_of (guint step)
  {
    if (step == ZARN_STEP_USER)
      {
        // Why Next is off shows without scrolling.
        GtkWidget *error
            = gui::find_one (page (), GTK_TYPE_LABEL, [] (GtkWidget *w) {
                return gtk_widget_has_css_class (w, "error");
              });
        ASSERT_NE (error, nullptr);
        EXPECT_TRUE (gtk_widget_get_mapped (error));
        graphene_rect_t shown = bounds_in (error, GTK_WIDGET (window));
        EXPECT_GE (shown.origin.y, 0);
        EXPECT_LE (shown.origin.y + shown.size.height,
                   gtk_widget_get_height (GTK_WIDGET (window)));
      }
    if (step == ZARN_STEP_SUMMARY)
      {
        adw_expander_row_set_expanded (
            ADW_EXPANDER_ROW (gui::find_row (
                page (),
                "Exactly what will be written to the partition table")),
            TRUE);
        settle ();
        check_page ("summary with the script");
      }
  }

  // The checks on the visible page; label names it in failures.
  void check_page (const std::string &label)
  {
    SCOPED_TRACE (label + " at " + size_name (GetParam ()));
    const Size &size = GetParam ();
    GtkWidget *win = GTK_WIDGET (window);

    // Nothing asks for more than the screen: the window keeps its size.
    EXPECT_LE (gtk_widget_get_width (win), size.width);
    EXPECT_LE (gtk_widget_get_height (win), size.height);

    GtkWidget *button = page_button ();
    if (button != nullptr)
      {
        graphene_rect_t b = bounds_in (button, win);
        EXPECT_TRUE (gtk_widget_get_mapped (button));
        EXPECT_GE (b.origin.x, 0);
        EXPECT_GE (b.origin.y, 0);
        EXPECT_LE (b.origin.x + b.size.width, gtk_widget_get_width (win));
        EXPECT_LE (b.origin.y + b.size.height, gtk_widget_get_height (win));
      }

    for (GtkWidget *label : gui::find_all (page (), GTK_TYPE_LABEL))
      check_label (label);
    layout::check_status_pages_whole (page ());
  }

  void check_label (GtkWidget *label)
  {
    layout::check_label (label, GTK_WIDGET (window));
  }
};

TEST_P (SmallScreen, EveryPageFits)
{
  for (const ZarnPageRow &row : zarn_page_table)
    {
      show_at_its_longest (row.step);
      if (HasFatalFailure ())
        return;
      check_page (row.tag);
      check_more_of (row.step);
      if (HasFatalFailure ())
        return;
    }
}

// The welcome page and the summary with each warning of the firmware,
// the longest texts they can hold.
TEST_P (SmallScreen, FirmwareWarningsFit)
{
  each_firmware_warning_page (
      [&] { settle (); }, [&] (const std::string &name) { check_page (name); });
}

INSTANTIATE_TEST_SUITE_P (Sizes, SmallScreen, ::testing::ValuesIn (sizes),
                          [] (const ::testing::TestParamInfo<Size> &info) {
                            return "Size" + size_name (info.param);
                          });

} // namespace
