// SPDX-License-Identifier: GPL-3.0-or-later
// The summary page and the typed erase confirmation.
#include "disk-names.h"
#include "diskseq-links.h"
#include "gui-test.h"
#include "in-use.h"
#include "plan-private.h"
#include "precondition.h"
#include "zarn-dry-run.h"

#include <string.h>

#include <initializer_list>

namespace
{

// Drives the summary page as a person would and reads back what it shows. A test first sets up the
// window's state (a disk through choose_disk or choose_sda, config values, the plan's release
// list) and then calls show, because the page is expected to reflect the state it finds at that
// call. The lookup helpers walk the live widget tree from page() or from the open dialog, so
// widgets they return belong to that page or dialog and have to be looked up again after it is
// replaced.
class SummaryPage : public gui::WindowTest
{
protected:
  // Asks the window again at each call, so after the wizard has moved on, as to the disk page, the
  // lookups follow it there.
  GtkWidget *page (void) { return GTK_WIDGET (visible_page ()); }

  // Safe to call repeatedly in one test: the keyboard cases change the config and call it while
  // the summary is already the current step. The fatal assertion leaves just this helper, not the
  // test that called it.
  void show (void)
  {
    zarn_window_rewind_to (window, ZARN_STEP_SUMMARY);
    gui::flush ();
    ASSERT_EQ (visible_tag (), "summary");
  }

  std::string subtitle (const char *title)
  {
    return gui::row_subtitle (gui::find_row (page (), title));
  }

  // The WDC disk of 1000204886016 bytes that most expected strings here are written for. The
  // re-check tests depend on its path, model, serial and size matching what lsblk-virtual.json
  // lists, as otherwise the unchanged disk would be refused.
  void choose_sda (void)
  {
    choose_disk ("/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
                 G_GUINT64_CONSTANT (1000204886016));
  }

  // Null while no dialog is shown. The tests poll this both ways: not null means the dialog has
  // opened, null means it has finished closing.
  AdwAlertDialog *dialog (void)
  {
    AdwDialog *visible = adw_application_window_get_visible_dialog (
        ADW_APPLICATION_WINDOW (window));
    return visible ? ADW_ALERT_DIALOG (visible) : nullptr;
  }

  // Presses "Erase disk and install" and waits for the dialog.
  AdwAlertDialog *open_dialog (void)
  {
    // The window may look at the disk again before it asks, so the dialog does not have to exist
    // when the click returns. A fatal ASSERT needs a function returning void, so a timeout is
    // recorded as a plain failure here and the callers stop on the null they get.
    gui::click (page_button ());
    EXPECT_TRUE (gui::wait_for ([&] { return dialog () != nullptr; }, 5000));
    return dialog ();
  }

  GtkWidget *confirm_entry (AdwAlertDialog *alert)
  {
    return gui::find_one (GTK_WIDGET (alert), GTK_TYPE_ENTRY);
  }

  // The window's plan releases these first, as the core plans it for a
  // disk the running system uses (which the machine the tests run on has
  // not got to offer).
  void release_first (std::initializer_list<const char *> commands)
  {
    // Edits the window's own plan in place, so a disk has to be chosen before this call, and show
    // has to come after it for the page to list the commands.
    ZarnPartitionPlan *plan = zarn_window_get_plan (window);
    ASSERT_NE (plan, nullptr);
    g_autoptr (GStrvBuilder) release = g_strv_builder_new ();
    for (const char *command : commands)
      g_strv_builder_add (release, command);
    // The old list is freed before the new one takes its place, and g_strfreev accepts null for a
    // plan that had none. With no commands the builder still returns an array, one holding just
    // the closing null, which is how a test gets an empty list as opposed to no list.
    g_strfreev (plan->release);
    plan->release = g_strv_builder_end (release);
  }

  // Titles in the order find_all meets the groups, which the tests compare as the order on the
  // page.
  std::vector<std::string> group_titles (void)
  {
    std::vector<std::string> titles;
    for (GtkWidget *group : gui::find_all (page (), ADW_TYPE_PREFERENCES_GROUP))
      {
        // A group without a title becomes an empty string instead of being skipped, so it keeps
        // its place in the list. The expected lists end in "" for such a group.
        const char *title
            = adw_preferences_group_get_title (ADW_PREFERENCES_GROUP (group));
        titles.push_back (title != nullptr ? title : "");
      }
    return titles;
  }

  GtkWidget *released_group (void)
  {
    return gui::find_one (page (), ADW_TYPE_PREFERENCES_GROUP,
                          [] (GtkWidget *w) {
                            return g_strcmp0 (adw_preferences_group_get_title (
                                                  ADW_PREFERENCES_GROUP (w)),
                                              "Released first")
                                   == 0;
                          });
  }

  // As a member it is in force before SetUp runs and until after TearDown. Tests that need a disk
  // listing put the environment of a FakeLsblk of their own over it.
  gui::ScopedLsblk no_lsblk;
};

// A full pass over the page, from the heading down to the button and the dialog's placeholder. The
// test sets just the user name and the keymap variant; the computer name, keymap, locale and time
// zone expected below are what the config already holds.
TEST_F (SummaryPage, ShowsEverythingForAnNvmeDisk)
{
  choose_disk ("/dev/nvme0n1", "Samsung SSD 990 PRO 2TB", "S6B0NJ0T512345",
               G_GUINT64_CONSTANT (2000398934016));
  ZarnConfig *cfg = zarn_window_get_config (window);
  zarn_config_set (cfg, ZARN_SETTING_USERNAME, "tester");
  zarn_config_set (cfg, ZARN_SETTING_KEYMAP_VARIANT, "intl");
  show ();

  EXPECT_NE (gui::find_label (page (), "Ready to install"), nullptr);
  EXPECT_NE (gui::find_label (page (), "Nothing has been written yet. Check "
                                       "this, then confirm."),
             nullptr);
  auto *banner = ADW_BANNER (gui::find_one (page (), ADW_TYPE_BANNER));
  ASSERT_NE (banner, nullptr);
  EXPECT_STREQ (adw_banner_get_title (banner),
                "Dry run — this build will write nothing");
  EXPECT_TRUE (adw_banner_get_revealed (banner));

  // Found by its title, so that the "Disk" row is then looked up inside this group and not
  // anywhere on the page.
  GtkWidget *erased
      = gui::find_one (page (), ADW_TYPE_PREFERENCES_GROUP, [] (GtkWidget *w) {
          return g_strcmp0 (adw_preferences_group_get_title (
                                ADW_PREFERENCES_GROUP (w)),
                            "This disk will be erased completely")
                 == 0;
        });
  ASSERT_NE (erased, nullptr);
  EXPECT_TRUE (gtk_widget_has_css_class (erased, "error"));
  EXPECT_EQ (gui::row_subtitle (gui::find_row (erased, "Disk")),
             "Samsung SSD 990 PRO 2TB — /dev/nvme0n1, serial S6B0NJ0T512345 "
             "— 2.0 TB (2000398934016 bytes)");

  // The disk's name ends in a digit, so its partitions take a "p" before their number: nvme0n1p1,
  // where sda gives sda1. Sizes are rounded in decimal units with the exact bytes beside them:
  // 1073741824 bytes is 1 GiB and reads as 1.1 GB.
  EXPECT_EQ (subtitle ("EFI system partition"),
             "/dev/nvme0n1p1 · FAT32 · mounted at /boot/efi · 1.1 GB "
             "(1073741824 bytes)");
  EXPECT_EQ (subtitle ("Zarn root"), "/dev/nvme0n1p2 · ext4 · mounted at / · "
                                     "2.0 TB (1999323095040 bytes)");
  EXPECT_EQ (subtitle ("Account"), "tester");
  EXPECT_EQ (subtitle ("Computer name"), "zarn");
  EXPECT_EQ (subtitle ("Keyboard"), "us (intl)");
  EXPECT_EQ (subtitle ("Locale"), "C.UTF-8");
  EXPECT_EQ (subtitle ("Time zone"), "UTC");
  // Zero means no limit on the lines of a subtitle, so a long model or serial wraps and is not cut
  // short with an ellipsis.
  for (GtkWidget *row : gui::find_all (page (), ADW_TYPE_ACTION_ROW))
    EXPECT_EQ (adw_action_row_get_subtitle_lines (ADW_ACTION_ROW (row)), 0);

  // The exact sfdisk script, behind a collapsed expander.
  GtkWidget *expander = gui::find_row (
      page (), "Exactly what will be written to the partition table");
  ASSERT_NE (expander, nullptr);
  EXPECT_FALSE (adw_expander_row_get_expanded (ADW_EXPANDER_ROW (expander)));
  // The expected text comes from the window's own plan, so this checks that the page shows that
  // plan's script unchanged; it does not check what the script contains.
  g_autofree char *script
      = zarn_partition_plan_script (zarn_window_get_plan (window));
  GtkWidget *script_label = gui::find_label (expander, script);
  ASSERT_NE (script_label, nullptr);
  EXPECT_TRUE (gtk_widget_has_css_class (script_label, "monospace"));
  EXPECT_TRUE (gtk_label_get_selectable (GTK_LABEL (script_label)));
  // Each line whole, in small monospace, scrolling sideways when narrow.
  EXPECT_FALSE (gtk_label_get_wrap (GTK_LABEL (script_label)));
  EXPECT_TRUE (gtk_widget_has_css_class (script_label, "caption"));
  auto *sideways = GTK_SCROLLED_WINDOW (
      gtk_widget_get_ancestor (script_label, GTK_TYPE_SCROLLED_WINDOW));
  ASSERT_NE (sideways, nullptr);
  // Automatic brings up the horizontal scrollbar just when a line is wider than the page. Never,
  // vertically, makes the scrolled window ask for the script's full height, so no second vertical
  // scroll area sits inside the page.
  GtkPolicyType horizontal, vertical;
  gtk_scrolled_window_get_policy (sideways, &horizontal, &vertical);
  EXPECT_EQ (horizontal, GTK_POLICY_AUTOMATIC);
  EXPECT_EQ (vertical, GTK_POLICY_NEVER);

  GtkWidget *button = page_button ();
  ASSERT_NE (button, nullptr);
  EXPECT_STREQ (gtk_button_get_label (GTK_BUTTON (button)),
                "Erase disk and install");
  // The button is styled as destructive and must not carry the suggested style as well, since the
  // two would contradict each other.
  EXPECT_TRUE (gtk_widget_has_css_class (button, "destructive-action"));
  EXPECT_FALSE (gtk_widget_has_css_class (button, "suggested-action"));
  EXPECT_TRUE (gtk_widget_get_sensitive (button));

  AdwAlertDialog *alert = open_dialog ();
  ASSERT_NE (alert, nullptr);
  // The name to type is the path without "/dev/", so /dev/nvme0n1 asks for nvme0n1.
  EXPECT_STREQ (
      gtk_entry_get_placeholder_text (GTK_ENTRY (confirm_entry (alert))),
      "nvme0n1");
}

// A keymap and variant as set in the config, and the text the Keyboard row has to show for them.
struct KeyboardCase
{
  const char *keymap;
  // May be null or empty; both mean that there is no variant, and the row then shows no brackets.
  const char *variant;
  const char *shown;
};

// The rows run in this order on one window, so the empty variant in the second row also has to
// clear the "intl" left by the first.
const KeyboardCase keyboard_cases[] = {
  { "us", "intl", "us (intl)" },
  { "us", "", "us" },
  { "us", nullptr, "us" },
  { "ch", "de", "ch (de)" },
};

TEST_F (SummaryPage, KeyboardRowShowsTheVariantOnlyWhenThereIsOne)
{
  choose_sda ();
  ZarnConfig *cfg = zarn_window_get_config (window);

  for (const KeyboardCase &c : keyboard_cases)
    {
      SCOPED_TRACE (c.shown);
      zarn_config_set (cfg, ZARN_SETTING_KEYMAP, c.keymap);
      zarn_config_set (cfg, ZARN_SETTING_KEYMAP_VARIANT, c.variant);
      show ();
      EXPECT_EQ (subtitle ("Keyboard"), c.shown);
    }
}

TEST_F (SummaryPage, SdaPartitionsAndAnUnsetAccount)
{
  choose_sda ();
  show ();
  EXPECT_EQ (subtitle ("EFI system partition"),
             "/dev/sda1 · FAT32 · mounted at /boot/efi · 1.1 GB (1073741824 "
             "bytes)");
  // The root partition takes what the other sizes leave: 1000204886016 bytes of disk less
  // 1073741824 for the EFI partition less 999129047040 for root is 2097152, so 2 MiB lie outside
  // both partitions. At just under 10^12 bytes root reads as 999.1 GB, although the whole disk
  // reads as 1.0 TB.
  EXPECT_EQ (subtitle ("Zarn root"),
             "/dev/sda2 · ext4 · mounted at / · 999.1 GB (999129047040 "
             "bytes)");
  // No user name was set, and the row is still there with an empty subtitle.
  EXPECT_EQ (subtitle ("Account"), "");
}

TEST_F (SummaryPage, WithoutADiskThereIsNothingToErase)
{
  // Nothing ever chosen, and a choice taken back.
  for (bool chosen_then_cleared : { false, true })
    {
      SCOPED_TRACE (chosen_then_cleared ? "choice cleared" : "nothing chosen");
      if (chosen_then_cleared)
        {
          choose_sda ();
          // Clears disk and plan together. Here show follows, so the page is looked at after the
          // choice is gone; NoDialogWhenTheDiskIsGone clears it after show instead.
          zarn_window_choose_disk (window, nullptr, nullptr);
        }
      show ();
      EXPECT_NE (gui::find_label (page (), "No disk selected"), nullptr);
      EXPECT_NE (gui::find_label (page (), "Go back and choose a disk."),
                 nullptr);
      EXPECT_TRUE (
          gui::find_all (page (), ADW_TYPE_PREFERENCES_GROUP).empty ());
      // The button stays in place and keeps its destructive style, but cannot be pressed while
      // there is no disk.
      GtkWidget *button = page_button ();
      ASSERT_NE (button, nullptr);
      EXPECT_FALSE (gtk_widget_get_sensitive (button));
      EXPECT_TRUE (gtk_widget_has_css_class (button, "destructive-action"));
    }
}

TEST_F (SummaryPage, ConfirmationAsksForTheDisksShortName)
{
  choose_sda ();
  show ();

  AdwAlertDialog *alert = open_dialog ();
  ASSERT_NE (alert, nullptr);
  EXPECT_STREQ (adw_alert_dialog_get_heading (alert), "Erase this disk?");
  // The text as a person reads it, without the markup, because it is searched for in the label and
  // its byte offsets are used on the laid-out text further down.
  const std::string body = "Everything on this disk will be destroyed:\n\n"
                           "WDC WD10EZEX-08WN4A0 — /dev/sda, serial "
                           "WD-WCC6Y1234567 — 1.0 TB (1000204886016 bytes)\n\n"
                           "There is no undo. Type “sda” to confirm.";
  // Markup, so that the disk's path, its size and the name to type each
  // stay on one line; what shows is the text itself.
  EXPECT_TRUE (adw_alert_dialog_get_body_use_markup (alert));
  GtkWidget *body_label = gui::find_label (GTK_WIDGET (alert), body.c_str ());
  ASSERT_NE (body_label, nullptr) << adw_alert_dialog_get_body (alert);
  // Line breaks depend on the width the label was given, so the layout is worth reading only once
  // the label has one.
  ASSERT_TRUE (gui::wait_for (
      [&] { return gtk_widget_get_width (body_label) > 0; }, 2000));
  PangoLayout *layout = gtk_label_get_layout (GTK_LABEL (body_label));
  // The four newlines in the body make five lines by themselves, before any wrapping.
  EXPECT_GT (pango_layout_get_line_count (layout), 4);
  for (const char *whole :
       { "/dev/sda", "1.0 TB (1000204886016 bytes)", "“sda”" })
    {
      SCOPED_TRACE (whole);
      // Both std::string::find and Pango's start_index count bytes of UTF-8, so the offsets agree
      // although the em dash takes three bytes. "/dev/sda" starts at byte 69 and ends before 77: a
      // line may start at 69 or at 77, but one starting at 70 to 76 would have split the path.
      int start = (int)body.find (whole);
      int end = start + (int)strlen (whole);
      for (GSList *l = pango_layout_get_lines_readonly (layout); l; l = l->next)
        {
          int line_start = ((PangoLayoutLine *)l->data)->start_index;
          EXPECT_FALSE (line_start > start && line_start < end)
              << "a line starts at byte " << line_start;
        }
    }
  // Enter on the untouched dialog and closing it both have to lead to the harmless answer; erasing
  // takes a deliberate press.
  EXPECT_STREQ (adw_alert_dialog_get_default_response (alert), "cancel");
  EXPECT_STREQ (adw_alert_dialog_get_close_response (alert), "cancel");
  EXPECT_EQ (adw_alert_dialog_get_response_appearance (alert, "erase"),
             ADW_RESPONSE_DESTRUCTIVE);

  GtkWidget *entry = confirm_entry (alert);
  ASSERT_NE (entry, nullptr);
  EXPECT_STREQ (gtk_entry_get_placeholder_text (GTK_ENTRY (entry)), "sda");
  GtkWidget *erase = gui::find_button (GTK_WIDGET (alert), "Erase and install");
  ASSERT_NE (erase, nullptr);
  EXPECT_FALSE (gtk_widget_is_sensitive (erase));

  // Only the exact name, byte for byte, enables the response.
  const std::pair<const char *, bool> typed[] = {
    { "sda", true },   { "SDA", false },  { "/dev/sda", false },
    { "sda ", false }, { " sda", false }, { "sd", false },
    { "sda", true },   { "", false },
  };
  // The entries are typed one after another into the same entry. "sda" comes twice so that both
  // directions are seen: "SDA" locks the response again after a match, and the second "sda"
  // unlocks it after "sd". The empty last row leaves it locked.
  for (const auto &[text, enabled] : typed)
    {
      SCOPED_TRACE (text);
      gui::type_text (entry, text);
      EXPECT_EQ (adw_alert_dialog_get_response_enabled (alert, "erase"),
                 enabled);
      // The response's state and the button's are checked separately, as the button is what a
      // person can press. gtk_widget_is_sensitive also counts the parents, so a button inside a
      // disabled container would show as disabled.
      EXPECT_EQ (gtk_widget_is_sensitive (erase), enabled);
    }

  // Escape, or closing the dialog, answers "cancel".
  adw_dialog_close (ADW_DIALOG (alert));
  // The dialog may still be on its way out when the close call returns, so its disappearance is
  // waited for.
  ASSERT_TRUE (gui::wait_for ([&] { return dialog () == nullptr; }, 5000));
  EXPECT_EQ (visible_tag (), "summary");
  EXPECT_EQ (zarn_window_get_step (window), guint (ZARN_STEP_SUMMARY));

  // A new dialog starts empty and locked again.
  alert = open_dialog ();
  ASSERT_NE (alert, nullptr);
  // The earlier entry belonged to the closed dialog, so it is looked up again in the new one
  // before use.
  entry = confirm_entry (alert);
  EXPECT_STREQ (gtk_editable_get_text (GTK_EDITABLE (entry)), "");
  EXPECT_FALSE (adw_alert_dialog_get_response_enabled (alert, "erase"));

  gui::type_text (entry, "sda");
  gui::click (gui::find_button (GTK_WIDGET (alert), "Erase and install"));
  ASSERT_TRUE (
      gui::wait_for ([&] { return visible_tag () == "progress"; }, 5000));
  EXPECT_EQ (zarn_window_get_step (window), guint (ZARN_STEP_PROGRESS));
}

TEST_F (SummaryPage, CancelButtonLeavesTheWizardWhereItWas)
{
  choose_sda ();
  show ();
  AdwAlertDialog *alert = open_dialog ();
  ASSERT_NE (alert, nullptr);
  // The right name is typed first, so the erase response is unlocked and it is the Cancel press
  // alone that keeps the wizard on the summary.
  gui::type_text (confirm_entry (alert), "sda");
  gui::click (gui::find_button (GTK_WIDGET (alert), "Cancel"));
  ASSERT_TRUE (gui::wait_for ([&] { return dialog () == nullptr; }, 5000));
  EXPECT_EQ (visible_tag (), "summary");
  EXPECT_EQ (zarn_window_get_step (window), guint (ZARN_STEP_SUMMARY));
}

// The disk went away after the page was built: no dialog without a disk.
TEST_F (SummaryPage, NoDialogWhenTheDiskIsGone)
{
  choose_sda ();
  show ();
  // The page is not shown again after this, so the button pressed next is the one built while
  // there was a disk. The press reaches on_install, whose precondition on the disk fails and ends
  // it before a dialog is made.
  zarn_window_choose_disk (window, nullptr, nullptr);
  expect_precondition ("on_install", "disk != NULL",
                       [&] { gui::click (page_button ()); });
  EXPECT_EQ (dialog (), nullptr);
}

// Head and tail of the dialog's visible text for sda. Release commands, when there are any, go
// between the two; without them the tail follows the head directly.
const char sda_body_head[] = "Everything on this disk will be destroyed:\n\n"
                             "WDC WD10EZEX-08WN4A0 — /dev/sda, serial "
                             "WD-WCC6Y1234567 — 1.0 TB (1000204886016 bytes)";
const char sda_body_tail[] = "\n\nThere is no undo. Type “sda” to confirm.";

// A disk the running system uses: the page and the dialog say what goes
// before the erase, as the commands that run, in their order.
TEST_F (SummaryPage, SaysWhatIsReleasedBeforeTheErase)
{
  choose_sda ();
  // The second path holds a space and is quoted as a shell word. The quotes have to reach the page
  // and the dialog as they are, since what is shown is the command itself.
  release_first ({ "swapoff /dev/sda3", "umount '/media/ada/my files'",
                   "umount /media/data" });
  show ();

  // Right under the disk, before anything about the new partitions.
  EXPECT_EQ (group_titles (),
             (std::vector<std::string>{ "This disk will be erased completely",
                                        "Released first", "New partitions",
                                        "Settings", "" }));
  GtkWidget *group = released_group ();
  ASSERT_NE (group, nullptr);
  EXPECT_STREQ (
      adw_preferences_group_get_description (ADW_PREFERENCES_GROUP (group)),
      "The running system is using this disk. Before it is erased, its swap "
      "is switched off and its file systems are unmounted:");
  // Shown in the open, as the partition script is behind its expander.
  GtkWidget *commands = gui::find_label (
      group, "swapoff /dev/sda3\numount '/media/ada/my files'\n"
             "umount /media/data");
  ASSERT_NE (commands, nullptr);
  EXPECT_TRUE (gtk_widget_get_mapped (commands));
  EXPECT_TRUE (gtk_widget_has_css_class (commands, "monospace"));
  EXPECT_TRUE (gtk_label_get_selectable (GTK_LABEL (commands)));
  EXPECT_FALSE (gtk_label_get_wrap (GTK_LABEL (commands)));
  // In the group's card, as every other row of the page.
  GtkWidget *list = gtk_widget_get_ancestor (commands, GTK_TYPE_LIST_BOX);
  ASSERT_NE (list, nullptr);
  EXPECT_TRUE (gtk_widget_has_css_class (list, "boxed-list"));

  AdwAlertDialog *alert = open_dialog ();
  ASSERT_NE (alert, nullptr);
  const std::string body = std::string (sda_body_head)
                           + "\n\nIts swap and mounted file systems are "
                             "released first:\n"
                             "swapoff /dev/sda3\n"
                             "umount '/media/ada/my files'\n"
                             "umount /media/data"
                           + sda_body_tail;
  GtkWidget *body_label = gui::find_label (GTK_WIDGET (alert), body.c_str ());
  ASSERT_NE (body_label, nullptr) << adw_alert_dialog_get_body (alert);
  ASSERT_TRUE (gui::wait_for (
      [&] { return gtk_widget_get_width (body_label) > 0; }, 2000));
  // Each command on a line of its own, never broken.
  PangoLayout *layout = gtk_label_get_layout (GTK_LABEL (body_label));
  for (const char *command :
       { "swapoff /dev/sda3", "umount '/media/ada/my files'",
         "umount /media/data" })
    {
      SCOPED_TRACE (command);
      // Here a command must also begin a line, not merely stay unbroken. For "swapoff /dev/sda3",
      // 17 bytes long, some line has to start at its first byte and none at the 16 bytes after it.
      int start = (int)body.find (command);
      int end = start + (int)strlen (command);
      bool starts_a_line = false;
      for (GSList *l = pango_layout_get_lines_readonly (layout); l; l = l->next)
        {
          int line_start = ((PangoLayoutLine *)l->data)->start_index;
          EXPECT_FALSE (line_start > start && line_start < end)
              << "a line starts at byte " << line_start;
          // Collected over every line and checked after the loop, since just one of the lines can
          // match.
          starts_a_line |= line_start == start;
        }
      EXPECT_TRUE (starts_a_line);
    }

  // The erase goes on as without a release.
  gui::type_text (confirm_entry (alert), "sda");
  gui::click (gui::find_button (GTK_WIDGET (alert), "Erase and install"));
  ASSERT_TRUE (
      gui::wait_for ([&] { return visible_tag () == "progress"; }, 5000));
}

// The partition stage's log for plan: the release commands it runs and
// the lines of its partition-table script.
void
partition_log (const ZarnPartitionPlan *plan, std::string *release,
               std::string *script)
{
  // Declared before the backend, so it is destroyed after it and the pointer in user_data stays
  // valid for as long as the backend lives.
  std::vector<std::string> lines;
  g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
  backend->user_data = &lines;
  // Without captures the lambda converts to the plain function pointer the backend holds, which is
  // why the vector travels through user_data.
  backend->log = [] (const char *line, gpointer data) {
    static_cast<std::vector<std::string> *> (data)->push_back (line);
  };
  ASSERT_TRUE (backend->partition (backend, plan, nullptr));
  // Commands lose their "$ " and are joined by newlines with none at the end, the form the page's
  // label has. Script lines lose the four characters "  | " and each get a newline back; the
  // closing EOF marker is not part of the script. Both results are appended, so callers pass empty
  // strings.
  for (const std::string &line : lines)
    if (g_str_has_prefix (line.c_str (), "$ swapoff ")
        || g_str_has_prefix (line.c_str (), "$ umount "))
      *release += (release->empty () ? "" : "\n") + line.substr (2);
    else if (g_str_has_prefix (line.c_str (), "  | ") && line != "  | EOF")
      *script += line.substr (4) + "\n";
}

// A disk with a disk sequence number whose link udev made, and whose
// swap partition is on: the summary lists the commands as the log runs
// them, by the link, and names the disk to a person by its kernel name.
TEST_F (SummaryPage, CommandsNameTheDiskAsTheLogDoes)
{
  DiskseqLinks links;
  links.add (3, "../../sda");
  const std::string sys = std::string (links.root ()) + "/sys";
  const std::string sda = sys + "/devices/block/sda";
  ASSERT_EQ (g_mkdir_with_parents ((sda + "/sda3").c_str (), 0755), 0);
  ASSERT_EQ (g_mkdir_with_parents ((sys + "/dev/block").c_str (), 0755), 0);
  // The relative target resolves from sys/dev/block up to sys and down to devices/block/sda, so
  // device number 8:0 leads to the directory that holds sda3.
  ASSERT_EQ (
      symlink ("../../devices/block/sda", (sys + "/dev/block/8:0").c_str ()),
      0);
  testutil::write_file (sda + "/sda3/partition", "3\n");
  testutil::write_file (sda + "/sda3/dev", "8:3\n");

  g_autoptr (ZarnDisk) disk
      = zarn_disk_new ("/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
                       G_GUINT64_CONSTANT (1000204886016), FALSE);
  // Has to be set before the plan is made, and has to equal the number of the link added above, so
  // that the plan can name the disk by that link.
  disk->diskseq = 3;
  g_autoptr (GError) error = nullptr;
  ZarnPartitionPlan *plan
      = zarn_partition_plan_from (disk, links.root (), &error);
  // The message is read just when the assertion fails; on success error is still null and is not
  // touched.
  ASSERT_NE (plan, nullptr) << error->message;
  g_strfreev (plan->release);
  // The table has the form of /proc/swaps and names the swap as the kernel does, /dev/sda3. The
  // command made from it names the same partition as /dev/disk/by-diskseq/3-part3: disk sequence
  // number 3, partition 3.
  plan->release
      = zarn_disk_release_from (links.root (), "",
                                "Filename\tType\tSize\tUsed\tPriority\n"
                                "/dev/sda3\tpartition\t8388604\t0\t-2\n",
                                "8:0", plan->disk_device, &error);
  ASSERT_NE (plan->release, nullptr) << error->message;
  std::string logged_release, logged_script;
  partition_log (plan, &logged_release, &logged_script);
  // Compared with a literal first, so the later checks against logged_release rest on a known
  // command and could not pass on an empty string.
  ASSERT_EQ (logged_release, "swapoff /dev/disk/by-diskseq/3-part3");
  zarn_window_choose_disk (window, disk, plan);
  show ();

  EXPECT_EQ (subtitle ("Disk"), "WDC WD10EZEX-08WN4A0 — /dev/sda, serial "
                                "WD-WCC6Y1234567 — 1.0 TB (1000204886016 "
                                "bytes)");
  EXPECT_EQ (subtitle ("EFI system partition"),
             "/dev/sda1 · FAT32 · mounted at /boot/efi · 1.1 GB "
             "(1073741824 bytes)");
  EXPECT_EQ (subtitle ("Zarn root"), "/dev/sda2 · ext4 · mounted at / · "
                                     "999.1 GB (999129047040 bytes)");
  GtkWidget *released = released_group ();
  ASSERT_NE (released, nullptr);
  EXPECT_NE (gui::find_label (released, logged_release.c_str ()), nullptr);
  GtkWidget *expander = gui::find_row (
      page (), "Exactly what will be written to the partition table");
  ASSERT_NE (expander, nullptr);
  GtkWidget *script = nullptr;
  // The label's text is rebuilt without its blank lines before it is compared with the log's copy
  // of the script. The label is kept as a pointer, so it can be told apart from the others below.
  for (GtkWidget *label : gui::find_all (expander, GTK_TYPE_LABEL))
    {
      std::string text = gui::label_text (label);
      std::string lines;
      for (const std::string &line : testutil::split_lines (text))
        if (!line.empty ())
          lines += line + "\n";
      if (lines == logged_script)
        script = label;
    }
  ASSERT_NE (script, nullptr) << logged_script;
  EXPECT_NE (logged_script.find ("device: /dev/disk/by-diskseq/3\n"),
             std::string::npos);
  // Only the commands name the link.
  for (GtkWidget *label : gui::find_all (page (), GTK_TYPE_LABEL))
    {
      std::string text = gui::label_text (label);
      if (text.find ("by-diskseq") != std::string::npos)
        {
          // A label naming the link has to be the script's own label or hold exactly the release
          // command. In the rows for the disk and its partitions the link would be a failure.
          EXPECT_TRUE (label == script || text == logged_release) << text;
        }
    }

  AdwAlertDialog *alert = open_dialog ();
  ASSERT_NE (alert, nullptr);
  const std::string body = std::string (sda_body_head)
                           + "\n\nIts swap and mounted file systems are "
                             "released first:\n"
                           + logged_release + sda_body_tail;
  EXPECT_NE (gui::find_label (GTK_WIDGET (alert), body.c_str ()), nullptr)
      << adw_alert_dialog_get_body (alert);
  EXPECT_STREQ (
      gtk_entry_get_placeholder_text (GTK_ENTRY (confirm_entry (alert))),
      "sda");
  // Closes without going through an answer; the wait keeps the dialog from outliving the checks.
  adw_dialog_force_close (ADW_DIALOG (alert));
  ASSERT_TRUE (gui::wait_for ([&] { return dialog () == nullptr; }, 5000));
}

// Nothing to release, whether the plan says so with no list or an empty
// one: the page and the dialog are exactly as they always were.
TEST_F (SummaryPage, NothingToReleaseShowsNoMore)
{
  // Choosing the disk on each pass starts from its own plan again. The second pass then swaps in a
  // list that is not null but has no entries, which must look the same as none.
  for (bool empty_list : { false, true })
    {
      SCOPED_TRACE (empty_list ? "empty list" : "no list");
      choose_sda ();
      if (empty_list)
        release_first ({});
      show ();

      EXPECT_EQ (group_titles (), (std::vector<std::string>{
                                      "This disk will be erased completely",
                                      "New partitions", "Settings", "" }));
      AdwAlertDialog *alert = open_dialog ();
      ASSERT_NE (alert, nullptr);
      const std::string body = std::string (sda_body_head) + sda_body_tail;
      // Pins the markup itself: the path, the size and the quoted name each sit in a span that
      // forbids breaks. The check after it covers the text that this markup shows.
      EXPECT_STREQ (adw_alert_dialog_get_body (alert),
                    "Everything on this disk will be destroyed:\n\n"
                    "WDC WD10EZEX-08WN4A0 — <span allow_breaks=\"false\">"
                    "/dev/sda</span>, serial WD-WCC6Y1234567 — <span "
                    "allow_breaks=\"false\">1.0 TB (1000204886016 bytes)</span>"
                    "\n\nThere is no undo. Type <span allow_breaks=\"false\">"
                    "“sda”</span> to confirm.");
      EXPECT_NE (gui::find_label (GTK_WIDGET (alert), body.c_str ()), nullptr);
      adw_dialog_force_close (ADW_DIALOG (alert));
      ASSERT_TRUE (gui::wait_for ([&] { return dialog () == nullptr; }, 5000));
    }
}

// What the page says stands in the way of the erase, or "".
std::string
refusal_on (GtkWidget *page)
{
  // Joins the text of every label with the "error" class on the page. The group around the chosen
  // disk has that class too, but it is not a label, so it does not count as a refusal.
  std::string text;
  for (GtkWidget *label :
       gui::find_all (page, GTK_TYPE_LABEL, [] (GtkWidget *w) {
         return gtk_widget_has_css_class (w, "error");
       }))
    text += gui::label_text (label);
  return text;
}

// How the refusal describes the disk that was picked, so the person can compare it with what is
// there now.
const char sda_described[] = "WDC WD10EZEX-08WN4A0 — /dev/sda, serial "
                             "WD-WCC6Y1234567 — 1.0 TB (1000204886016 bytes)";

// The machine at the erase: /dev/sda as it was picked, another disk at its
// name, or nothing there.
struct Recheck
{
  // Told apart by the first character: "{" means the text is the listing itself, anything else is
  // a file name under tests/fixtures.
  const char *now;       // fixture, or lsblk's output itself
  const char *refusal;   // how the sentence begins; null: the dialog opens
  // A first letter "n", as in "no disk is there now", also tells the disk page check that no
  // replacement row is to be expected. A replacement disk's description must therefore not begin
  // with it.
  const char *names_now; // what the sentence says is there now
};

const Recheck rechecks[] = {
  { "lsblk-virtual.json", nullptr, nullptr },
  { "lsblk-virtual-sda-replaced.json",
    "/dev/sda is no longer the disk that was chosen",
    "Kingston DataTraveler 3.0 — /dev/sda, serial E0D55EA573F5F4B0B9C50E2B — "
    "62.0 GB (62008590336 bytes)" },
  { R"({"blockdevices": [{"name":"vda", "size":21474836480, "model":null,
        "serial":null, "type":"disk", "rm":false}]})",
    "/dev/sda is no longer attached", "no disk is there now" },
};

TEST_F (SummaryPage, TheEraseLooksAtTheDiskAgainFirst)
{
  for (const Recheck &c : rechecks)
    {
      SCOPED_TRACE (c.now);
      // Made anew for each case. The scopes are undone in reverse order at the end of the pass,
      // also on continue, so a case does not leave its listing to the next one.
      testutil::FakeLsblk lsblk;
      lsblk.prints_fixture ("lsblk-virtual.json");
      testutil::ScopedEnv scope (lsblk.env ());
      choose_sda ();
      show ();
      // Lets any look at the disks that is still running finish on the first listing; otherwise it
      // could read the second one before the button is pressed.
      gui::wait_for_probe (GTK_WIDGET (window));

      // The disk is unplugged and another takes its name, or not, while
      // the person reads the summary.
      if (c.now[0] == '{')
        lsblk.prints (c.now);
      else
        lsblk.prints (testutil::read_file (
            testutil::source_path (std::string ("tests/fixtures/") + c.now)));
      testutil::ScopedEnv switched (lsblk.env ());
      gui::click (page_button ());

      if (c.refusal == nullptr)
        {
          // The same disk is still there, so the second look lets the dialog open and leaves no
          // refusal on the page.
          ASSERT_TRUE (
              gui::wait_for ([&] { return dialog () != nullptr; }, 10000));
          EXPECT_EQ (refusal_on (page ()), "");
          adw_dialog_force_close (ADW_DIALOG (dialog ()));
          ASSERT_TRUE (
              gui::wait_for ([&] { return dialog () == nullptr; }, 5000));
          continue;
        }

      ASSERT_TRUE (gui::wait_for (
          [&] { return !refusal_on (page ()).empty (); }, 10000));
      std::string refusal = refusal_on (page ());
      // The sentence has three parts to check: what happened, the disk that was chosen, and what
      // is at its name now. For the replaced disk that is /dev/sda with the Kingston stick's
      // model, serial and 62.0 GB.
      EXPECT_TRUE (refusal.starts_with (c.refusal)) << refusal;
      EXPECT_NE (refusal.find (sda_described), std::string::npos) << refusal;
      EXPECT_NE (refusal.find (c.names_now), std::string::npos) << refusal;
      // No dialog: there is nothing to confirm.
      EXPECT_EQ (dialog (), nullptr);
      EXPECT_FALSE (gtk_widget_get_sensitive (page_button ()));

      // The way back is in front, and says why it is there.
      GtkWidget *back = gui::find_button (page (), "Choose Another Disk");
      ASSERT_NE (back, nullptr);
      EXPECT_EQ (gtk_root_get_focus (GTK_ROOT (window)), back);
      // Focus lands on the button by itself, so a screen reader announces it first; the relation
      // is what lets it read out the reason as well.
      EXPECT_TRUE (gtk_test_accessible_has_relation (
          GTK_ACCESSIBLE (back), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY));
      gui::click (back);
      ASSERT_TRUE (
          gui::wait_for ([&] { return visible_tag () == "disk"; }, 5000));
      EXPECT_EQ (zarn_window_get_step (window), guint (ZARN_STEP_DISK));
      EXPECT_EQ (dialog (), nullptr);
      // The disk page reads the disks again: /dev/sda's row is what is
      // there now, or there is none.
      EXPECT_TRUE (gui::wait_for (
          [&] {
            // Both flags start at false on every poll, because the rows change while the page
            // reads the disks. With the Kingston stick the old row must be gone and the new one
            // shown; with just vda left, the old row being gone is enough.
            bool old_row = false, new_row = false;
            for (const std::string &text : gui::visible_texts (page ()))
              {
                old_row |= text == "WDC WD10EZEX-08WN4A0";
                new_row |= text == "Kingston DataTraveler 3.0";
              }
            return !old_row && (new_row || c.names_now[0] == 'n');
          },
          10000))
          << "the disk page does not show the disks there now";
    }
}

// The disk goes while the summary is shown, with the confirmation open:
// the summary looks again at once, and there is nothing left to confirm.
TEST_F (SummaryPage, ADiskChangeOnTheSummaryIsToldAtOnce)
{
  testutil::FakeLsblk lsblk;
  lsblk.prints_fixture ("lsblk-virtual.json");
  testutil::ScopedEnv scope (lsblk.env ());
  choose_sda ();
  show ();
  gui::wait_for_probe (GTK_WIDGET (window));
  AdwAlertDialog *alert = open_dialog ();
  ASSERT_NE (alert, nullptr);

  lsblk.prints_fixture ("lsblk-virtual-sda-replaced.json");
  testutil::ScopedEnv switched (lsblk.env ());
  // Stands in for a device event. The button is not pressed again, so the new look at the disk
  // comes from this change alone.
  zarn_disk_monitor_note_change (zarn_window_get_disk_monitor (window));
  ASSERT_TRUE (
      gui::wait_for ([&] { return !refusal_on (page ()).empty (); }, 10000));
  EXPECT_TRUE (refusal_on (page ()).starts_with (
      "/dev/sda is no longer the disk that was chosen"));
  // Waited for separately, since the refusal can show on the page before the dialog has finished
  // closing.
  EXPECT_TRUE (gui::wait_for ([&] { return dialog () == nullptr; }, 5000));
  EXPECT_FALSE (gtk_widget_get_sensitive (page_button ()));
  EXPECT_EQ (zarn_window_get_step (window), guint (ZARN_STEP_SUMMARY));

  // The chosen disk back, the question the closed dialog left open is
  // over: the button asks afresh, and the answer moves on.
  lsblk.prints_fixture ("lsblk-virtual.json");
  testutil::ScopedEnv back (lsblk.env ());
  zarn_disk_monitor_note_change (zarn_window_get_disk_monitor (window));
  // The button becoming sensitive again is the sign that the new look has found the chosen disk;
  // pressing it earlier would do nothing.
  ASSERT_TRUE (gui::wait_for (
      [&] { return gtk_widget_get_sensitive (page_button ()); }, 10000));
  alert = open_dialog ();
  ASSERT_NE (alert, nullptr);
  gui::type_text (confirm_entry (alert), "sda");
  gui::click (gui::find_button (GTK_WIDGET (alert), "Erase and install"));
  EXPECT_TRUE (
      gui::wait_for ([&] { return visible_tag () == "progress"; }, 5000));
}

} // namespace
