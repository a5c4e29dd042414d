// SPDX-License-Identifier: GPL-3.0-or-later
// Every page and dialog with the text made larger, as people with low
// vision set it (GNOME's text scaling, 1.5 and 2.0, which reaches GTK as
// the font resolution), on a 1024x768 screen: the page's main button on
// screen, no text cut off, and a page taller than the window scrolls to
// its end.
#include "gui-test.h"
#include "layout-checks.h"
#include "private-tmpdir.h"
#include "progress-page.h"
#include "test-backends.h"

#include <glib/gstdio.h>

#include <string>

namespace
{

using gui::ScopedLsblk;
using layout::bounds_in;

// GNOME's text scaling sets the resolution to 96 dots per inch times the
// factor, in 1024ths.
int
xft_dpi (double factor)
{
  return int (96 * 1024 * factor);
}

// The saved log of the failure view goes to a directory of this test's
// own, set before main because GLib reads TMPDIR once.
auto *const private_tmp_dir = ::testing::AddGlobalTestEnvironment (
    new PrivateTmpDir ("zarn-large-text-XXXXXX"));

class LargeText : public gui::WindowTest,
                  public ::testing::WithParamInterface<double>
{
protected:
  ScopedLsblk no_lsblk;
  int default_dpi = 0;

  void SetUp () override
  {
    ASSERT_FALSE (
        static_cast<PrivateTmpDir *> (private_tmp_dir)->path.empty ());
    GtkSettings *settings = gtk_settings_get_default ();
    g_object_get (settings, "gtk-xft-dpi", &default_dpi, nullptr);
    int plain = text_height ();
    g_object_set (settings, "gtk-xft-dpi", xft_dpi (GetParam ()), nullptr);
    // The setting took: text is as much larger as asked, give or take
    // the rounding of font sizes.
    ASSERT_GE (text_height (), plain * GetParam () * 0.85);

    gui::WindowTest::SetUp ();
    gtk_window_set_default_size (GTK_WINDOW (window), 1024, 768);
    settle ();
  }

  void TearDown () override
  {
    gui::WindowTest::TearDown ();
    g_object_set (gtk_settings_get_default (), "gtk-xft-dpi", default_dpi,
                  nullptr);
  }

  // The height of a line of body text, as a label lays it out now.
  static int text_height (void)
  {
    GtkWidget *label = g_object_ref_sink (gtk_label_new ("Zarn"));
    int height = 0;
    gtk_widget_measure (label, GTK_ORIENTATION_VERTICAL, -1, nullptr, &height,
                        nullptr, nullptr);
    g_object_unref (label);
    return height;
  }

  // Layout and drawing catch up, and the page transitions end.
  void settle (void)
  {
    gui::wait_for ([] { return false; }, 300);
  }

  GtkWidget *page (void) { return GTK_WIDGET (visible_page ()); }
  GtkWidget *win (void) { return GTK_WIDGET (window); }

  AdwDialog *dialog (void)
  {
    return adw_application_window_get_visible_dialog (
        ADW_APPLICATION_WINDOW (window));
  }

  // Whole and inside the window.
  void expect_on_screen (GtkWidget *widget)
  {
    ASSERT_NE (widget, nullptr);
    EXPECT_TRUE (gtk_widget_get_mapped (widget));
    graphene_rect_t b = bounds_in (widget, win ());
    EXPECT_GE (b.origin.x, 0);
    EXPECT_GE (b.origin.y, 0);
    EXPECT_LE (b.origin.x + b.size.width, gtk_widget_get_width (win ()) + 0.5);
    EXPECT_LE (b.origin.y + b.size.height,
               gtk_widget_get_height (win ()) + 0.5);
  }

  void check_labels (GtkWidget *root)
  {
    for (GtkWidget *label : gui::find_all (root, GTK_TYPE_LABEL))
      layout::check_label (label, win ());
  }

  // The page's own scrolled window shows everything on it, scrolled to
  // the end if need be, and keeps room to read in between the bars.
  void check_scrolls_to_end (void)
  {
    std::vector<GtkWidget *> scrolled
        = gui::find_all (page (), GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_FALSE (scrolled.empty ());
    auto *main = GTK_SCROLLED_WINDOW (scrolled[0]);
    GtkWidget *content = gui::find_all (GTK_WIDGET (main), GTK_TYPE_BOX)[0];
    EXPECT_GE (gtk_widget_get_height (GTK_WIDGET (main)),
               gtk_widget_get_height (win ()) / 3)
        << "the bars leave too little of the page in view";

    GtkAdjustment *adjustment = gtk_scrolled_window_get_vadjustment (main);
    gtk_adjustment_set_value (adjustment,
                              gtk_adjustment_get_upper (adjustment));
    settle ();
    GtkWidget *last = gtk_widget_get_last_child (content);
    while (last != nullptr && !gtk_widget_get_visible (last))
      last = gtk_widget_get_prev_sibling (last);
    ASSERT_NE (last, nullptr);
    graphene_rect_t b = bounds_in (last, GTK_WIDGET (main));
    EXPECT_LE (b.origin.y + b.size.height,
               gtk_widget_get_height (GTK_WIDGET (main)) + 0.5)
        << "the end of the page cannot be scrolled into view";
    gtk_adjustment_set_value (adjustment, 0);
    settle ();
  }

  // The checks on the visible page; name says which in failures.
  void check_page (const std::string &name)
  {
    SCOPED_TRACE (name + " at text scale " + std::to_string (GetParam ()));
    // Nothing asks for more than the screen: the window keeps its size.
    EXPECT_LE (gtk_widget_get_width (win ()), 1024);
    EXPECT_LE (gtk_widget_get_height (win ()), 768);
    GtkWidget *button = page_button ();
    if (button != nullptr)
      expect_on_screen (button);
    check_labels (page ());
    layout::check_status_pages_whole (page ());
    check_scrolls_to_end ();
  }

  // The open dialog: its text whole, its buttons and entry on screen.
  void check_dialog (const std::string &name)
  {
    SCOPED_TRACE (name + " at text scale " + std::to_string (GetParam ()));
    ASSERT_TRUE (gui::wait_for ([&] { return dialog () != nullptr; }, 5000));
    settle ();
    GtkWidget *shown = GTK_WIDGET (dialog ());
    check_labels (shown);
    for (GtkWidget *control :
         gui::find_all (shown, GTK_TYPE_WIDGET, [] (GtkWidget *w) {
           return GTK_IS_BUTTON (w) || GTK_IS_ENTRY (w);
         }))
      expect_on_screen (control);
    adw_dialog_force_close (dialog ());
    gui::wait_for ([&] { return dialog () == nullptr; }, 5000);
  }
};

TEST_P (LargeText, EveryPageAndDialogFits)
{
  // Every page up to the summary, which needs a disk chosen.
  for (guint step = ZARN_STEP_WELCOME; step < ZARN_STEP_SUMMARY; step++)
    {
      go_to (step);
      settle ();
      if (step == ZARN_STEP_USER)
        {
          gui::lengthen_account_page (page ());
          settle ();
        }
      check_page (zarn_page_table[step].tag);
    }

  // From here on the machine holds the chosen disk, which the run looks
  // at again before its first command.
  ScopedLsblk machine (
      R"({"blockdevices": [{"name":"nvme0n1", "size":2000398934016, "model":"Samsung SSD 980 PRO 2TB", "serial":"S69ENF0R123456X", "type":"disk", "rm":false, "ro":false}]})");
  choose_disk ("/dev/nvme0n1", "Samsung SSD 980 PRO 2TB", "S69ENF0R123456X",
               G_GUINT64_CONSTANT (2000398934016));
  go_to (ZARN_STEP_SUMMARY);
  settle ();
  check_page ("summary");
  adw_expander_row_set_expanded (
      ADW_EXPANDER_ROW (gui::find_row (
          page (), "Exactly what will be written to the partition table")),
      TRUE);
  settle ();
  check_page ("summary with the script");
  gui::click (page_button ());
  check_dialog ("erase confirmation");

  go_to (ZARN_STEP_PROGRESS);
  settle ();
  check_page ("progress");
  ASSERT_TRUE (
      gui::wait_for ([&] { return visible_tag () == "done"; }, 120000));
  settle ();
  check_page ("done");
  gui::click (gui::find_button (page (), "Restart now"));
  check_dialog ("not in a dry run");
}

TEST_P (LargeText, FailureViewAndItsDialogFit)
{
  choose_disk ("/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
               G_GUINT64_CONSTANT (1000204886016));
  // The copy stage fails after the disk was partitioned: the failure
  // view at its longest, with the text for a changed disk.
  testbackend::failure = { ZARN_STAGE_COPY, "cp -a /run/live/rootfs/. /mnt/",
                           "cp: error writing '/mnt/usr/lib/libLLVM.so.19.1': "
                           "No space left on device" };
  progress_page_set_backend_factory (window, testbackend::failing_new, nullptr);
  zarn_window_rewind_to (window, ZARN_STEP_PROGRESS);
  ASSERT_TRUE (gui::wait_for (
      [&] { return !gui::find_all (page (), ADW_TYPE_STATUS_PAGE).empty (); },
      60000));
  settle ();
  check_page ("failure view");
  gui::click (gui::find_button (page (), "Save log"));
  check_dialog ("log saved");
}

// The welcome page and the summary with each warning of the firmware,
// the longest texts they can hold.
TEST_P (LargeText, FirmwareWarningsFit)
{
  each_firmware_warning_page (
      [&] { settle (); }, [&] (const std::string &name) { check_page (name); });
}

INSTANTIATE_TEST_SUITE_P (Scales, LargeText, ::testing::Values (1.5, 2.0),
                          [] (const ::testing::TestParamInfo<double> &info) {
                            return info.param == 1.5 ? std::string ("Scale1_5")
                                                     : std::string ("Scale2_0");
                          });

} // namespace
