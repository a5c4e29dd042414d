// SPDX-License-Identifier: GPL-3.0-or-later
// The done page: its texts from the settings, its two buttons and the
// log it saves.
#include "gui-test.h"
#include "pages.h"
#include "private-tmpdir.h"

#include <glib/gstdio.h>

namespace
{

// The saved log goes to TMPDIR, which GLib reads once.
auto *const private_tmp_dir = ::testing::AddGlobalTestEnvironment (
    new PrivateTmpDir ("zarn-done-page-XXXXXX"));

// Fixture over the window that gui::WindowTest provides. A test calls show to build and push the
// page, presses its buttons, then uses dialog to read what opened on top of it.
class DonePage : public gui::WindowTest
{
protected:
  // Builds the done page for the settings as they are now.  No install
  // runs: the page reads nothing but the settings.
  GtkWidget *show (const char *target_device, const char *username)
  {
    // The config belongs to the window, so it is changed in place and not freed here. Each old
    // string is freed before its replacement, and g_strdup turns null into null, so a test can
    // leave a setting unset.
    ZarnConfig *cfg = zarn_window_get_config (window);
    g_free (cfg->target_device);
    cfg->target_device = g_strdup (target_device);
    g_free (cfg->username);
    cfg->username = g_strdup (username);

    // The settings must be in place by now, because the page is built from them here.
    adw_navigation_view_push (view (), done_page_new (window));
    gui::flush ();
    return GTK_WIDGET (visible_page ());
  }

  AdwAlertDialog *dialog (void)
  {
    // Null comes back both when no dialog is open and when the open one is not an alert, so the
    // tests can also poll this to wait for a dialog to go.
    AdwDialog *dialog = adw_application_window_get_visible_dialog (
        ADW_APPLICATION_WINDOW (window));
    return ADW_IS_ALERT_DIALOG (dialog) ? ADW_ALERT_DIALOG (dialog) : nullptr;
  }
};

struct TextCase
{
  const char *target_device;
  const char *username;
  // What the description must say for the two settings above: the same text where one is set, "the
  // chosen disk" or "you" where it is null.
  const char *shown_device;
  const char *shown_user;
};

// The description is markup; the settings must show as they are.
constexpr TextCase text_cases[] = {
  { "/dev/sda", "tester", "/dev/sda", "tester" },
  { "/dev/nvme0n1", nullptr, "/dev/nvme0n1", "you" },
  { nullptr, nullptr, "the chosen disk", "you" },
  { "/dev/disk<1>&2", "tester", "/dev/disk<1>&2", "tester" },
};

TEST_F (DonePage, DescriptionNamesTheDiskAndTheAccount)
{
  for (const TextCase &c : text_cases)
    {
      // The trace takes the expected text because target_device is null in the third case.
      SCOPED_TRACE (c.shown_device);
      GtkWidget *page = show (c.target_device, c.username);

      EXPECT_EQ (visible_tag (), "done");
      EXPECT_STREQ (adw_navigation_page_get_title (ADW_NAVIGATION_PAGE (page)),
                    "Done");
      EXPECT_FALSE (
          adw_navigation_page_get_can_pop (ADW_NAVIGATION_PAGE (page)));

      auto *status
          = ADW_STATUS_PAGE (gui::find_one (page, ADW_TYPE_STATUS_PAGE));
      ASSERT_NE (status, nullptr);
      EXPECT_STREQ (adw_status_page_get_title (status), "Dry run complete");
      EXPECT_STREQ (adw_status_page_get_icon_name (status),
                    "emblem-ok-symbolic");
      // Shown, not a broken image, also where the theme lacks it.
      EXPECT_TRUE (gtk_icon_theme_has_icon (
          gtk_icon_theme_get_for_display (gtk_widget_get_display (page)),
          "emblem-ok-symbolic"));
      EXPECT_TRUE (gtk_widget_get_vexpand (GTK_WIDGET (status)));

      g_autofree char *text = g_strdup_printf (
          "No device was written to.\n\nA real install would now have Zarn "
          "on %s, with an account for %s, and the machine would restart "
          "into it.",
          c.shown_device, c.shown_user);
      // In the last case "<1>" would be read as a tag and "&2" as an entity if the path went into
      // the markup unescaped, and the plain text would not be found.
      EXPECT_NE (gui::find_label (GTK_WIDGET (status), text), nullptr);

      // Back to the first step, so the next case does not push its done page on top of this one.
      zarn_window_rewind_to (window, ZARN_STEP_WELCOME);
    }
}

TEST_F (DonePage, ButtonsArePillsAndRestartIsSuggested)
{
  GtkWidget *page = show ("/dev/sda", "tester");
  GtkWidget *close = gui::find_button (page, "Close");
  GtkWidget *restart = gui::find_button (page, "Restart now");
  ASSERT_NE (close, nullptr);
  ASSERT_NE (restart, nullptr);

  // Close comes directly before Restart in the same parent, so centring that parent centres the
  // pair.
  EXPECT_EQ (gtk_widget_get_next_sibling (close), restart);
  EXPECT_EQ (gtk_widget_get_halign (gtk_widget_get_parent (close)),
             GTK_ALIGN_CENTER);
  EXPECT_TRUE (gtk_widget_has_css_class (close, "pill"));
  EXPECT_FALSE (gtk_widget_has_css_class (close, "suggested-action"));
  EXPECT_TRUE (gtk_widget_has_css_class (restart, "pill"));
  EXPECT_TRUE (gtk_widget_has_css_class (restart, "suggested-action"));
  // "Save log" comes after the two, below them, read and reached last.
  GtkWidget *save = gui::find_button (page, "Save log");
  ASSERT_NE (save, nullptr);
  // The sibling before "Save log" is the box holding the other two, not one of the buttons: it
  // stands outside their row.
  EXPECT_EQ (gtk_widget_get_prev_sibling (save), gtk_widget_get_parent (close));
  EXPECT_EQ (gtk_widget_get_halign (save), GTK_ALIGN_CENTER);
  EXPECT_TRUE (gtk_widget_has_css_class (save, "pill"));
  EXPECT_FALSE (gtk_widget_has_css_class (save, "suggested-action"));
  // The done page is the end: no Next.
  EXPECT_EQ (gui::find_all (page, GTK_TYPE_BUTTON,
                            [] (GtkWidget *w) {
                              // g_strcmp0 accepts null, which gtk_button_get_label returns for a
                              // button without a label.
                              return g_strcmp0 (
                                         gtk_button_get_label (GTK_BUTTON (w)),
                                         "Next")
                                     == 0;
                            })
                 .size (),
             0u);
}

TEST_F (DonePage, RestartNowOnlyExplains)
{
  GtkWidget *page = show ("/dev/sda", "tester");

  gui::click (gui::find_button (page, "Restart now"));

  AdwAlertDialog *shown = dialog ();
  ASSERT_NE (shown, nullptr);
  EXPECT_STREQ (adw_alert_dialog_get_heading (shown), "Not in a dry run");
  EXPECT_STREQ (adw_alert_dialog_get_body (shown),
                "Nothing was installed, so there is nothing to restart into. "
                "The real installer restarts the machine here.");
  EXPECT_TRUE (adw_alert_dialog_has_response (shown, "ok"));
  EXPECT_STREQ (adw_alert_dialog_get_response_label (shown, "ok"), "OK");

  adw_dialog_force_close (ADW_DIALOG (shown));
  // The dialog may leave only after the main loop has run, so this asks the window again and does
  // not touch shown, which may be freed by then.
  ASSERT_TRUE (gui::wait_for ([&] { return dialog () == nullptr; }, 5000));
  EXPECT_EQ (visible_tag (), "done");
  EXPECT_TRUE (gtk_widget_get_visible (GTK_WIDGET (window)));
}

// Reads a whole file for comparison. A failure gives the error message in angle brackets instead,
// so the failed comparison shows why.
std::string
file_text (const char *path)
{
  g_autofree char *text = nullptr;
  g_autoptr (GError) error = nullptr;
  if (!g_file_get_contents (path, &text, nullptr, &error))
    return std::string ("<") + error->message + ">";
  return text;
}

// The page saves the log the window kept, as it stands when the button is
// pressed, also once the window keeps no other reference to it.
TEST_F (DonePage, SaveLogWritesTheKeptLog)
{
  // The dash takes three bytes in UTF-8, so a length counted in characters would cut the end off
  // the saved file.
  const char *text = "# dry run — nothing below is executed\n"
                     "$ cat >/mnt/etc/hostname <<'EOF'\n  | box\n  | EOF\n";
  g_autoptr (GtkTextBuffer) log = gtk_text_buffer_new (nullptr);
  gtk_text_buffer_set_text (log, text, -1);
  // The log is kept before the page is built, so that the page can take hold of it.
  zarn_window_keep_log (window, log);
  GtkWidget *page = show ("/dev/sda", "tester");
  // A later run's log is not this page's.
  g_autoptr (GtkTextBuffer) later = gtk_text_buffer_new (nullptr);
  gtk_text_buffer_set_text (later, "# a later run\n", -1);
  zarn_window_keep_log (window, later);
  // With the window now holding the later log, this drops the test's own reference to the first
  // one. From here the page has to keep that buffer alive itself.
  g_clear_object (&log);

  g_autofree char *path
      = g_build_filename (g_get_tmp_dir (), "zarn-install.log", nullptr);
  // Removes any earlier file, so what is read below was written by this click. A missing file is
  // no error here.
  g_remove (path);
  gui::click (gui::find_button (page, "Save log"));

  AdwAlertDialog *shown = dialog ();
  ASSERT_NE (shown, nullptr);
  EXPECT_STREQ (adw_alert_dialog_get_heading (shown), "Log saved");
  EXPECT_EQ (std::string (adw_alert_dialog_get_body (shown)),
             std::string ("Saved to ") + path);
  EXPECT_STREQ (adw_alert_dialog_get_response_label (shown, "ok"), "OK");
  EXPECT_EQ (file_text (path), text);
  adw_dialog_force_close (ADW_DIALOG (shown));
  ASSERT_TRUE (gui::wait_for ([&] { return dialog () == nullptr; }, 5000));
  EXPECT_EQ (visible_tag (), "done");
  g_remove (path);
}

// Close ends the window itself, so this window is the test's own.
TEST (DonePageClose, ClosesTheWindow)
{
  ZarnWindow *window = zarn_window_new (nullptr);
  // A weak reference does not keep the window alive and reads as null once it is gone. The plain
  // pointer must not be used after the click on Close.
  GWeakRef ref;
  g_weak_ref_init (&ref, window);
  gtk_window_present (GTK_WINDOW (window));
  adw_navigation_view_push (zarn_window_get_navigation_view (window),
                            done_page_new (window));
  gui::flush ();

  gui::click (gui::find_button (GTK_WIDGET (window), "Close"));

  EXPECT_TRUE (gui::wait_for (
      [&] {
        // g_weak_ref_get returns a strong reference while the window lives. It is dropped at the
        // end of each poll, or the poll itself would keep the window from going.
        g_autoptr (GObject) alive = G_OBJECT (g_weak_ref_get (&ref));
        return alive == nullptr;
      },
      5000));
  // The weak reference lives on the stack and must be cleared before the test returns, also when
  // the wait timed out, which is why that check does not end the test.
  g_weak_ref_clear (&ref);
}

} // namespace
