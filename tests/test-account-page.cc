// SPDX-License-Identifier: GPL-3.0-or-later
// The account page: its rules in order, and what Next stores.
#include "gui-test.h"

#include <string.h>

#include "full-name-cases.h"
#include "layout-watch.h"
#include "session-keyboard.h"
#include "page.h"
#include "wipe-record.h"

namespace
{

// Every password wipe, seen through the linker's --wrap.
using testutil::wipes;

// Fixture that puts a window on the account page before each test body. The finders search
// whichever page is visible at the time of the call and keep no pointers, so they go on working
// after a rewind, but once Next has moved on they look through the summary instead.
class AccountPage : public gui::WindowTest
{
protected:
  void SetUp () override
  {
    // The base class goes first: go_to and visible_tag below work on the window it looks after.
    gui::WindowTest::SetUp ();
    // The account page needs nothing from the earlier pages.
    go_to (ZARN_STEP_USER);
    // A fatal failure in SetUp keeps gtest from running the test body, so no test types into the
    // wrong page.
    ASSERT_EQ (visible_tag (), "user");
  }

  GtkWidget *page (void) { return GTK_WIDGET (visible_page ()); }
  GtkWidget *row (const char *title) { return gui::find_row (page (), title); }

  // Looks for the style class and not for the text, so the label is found while it is hidden and
  // empty too, which the checks for a quiet page depend on.
  GtkWidget *error_label (void)
  {
    return gui::find_one (page (), GTK_TYPE_LABEL, [] (GtkWidget *w) {
      return gtk_widget_has_css_class (w, "error");
    });
  }

  GtkWidget *admin_switch (void)
  {
    return row ("Use this password for the administrator too");
  }

  // Flushing lets the page react to the switch, showing or hiding the administrator's rows and
  // checking its rules again, before the caller looks at the result.
  void set_admin_same (bool same)
  {
    adw_switch_row_set_active (ADW_SWITCH_ROW (admin_switch ()), same);
    gui::flush ();
  }

  // What the page shows: the message, or null with Next sensitive.
  void expect_verdict (const char *message)
  {
    GtkWidget *label = error_label ();
    // A fatal failure here returns from this helper only; the calling test carries on with its
    // next statement.
    ASSERT_NE (label, nullptr);
    if (message == nullptr)
      {
        EXPECT_FALSE (gtk_widget_get_visible (label));
        // Hiding the label is not enough: the old sentence has to be gone as well.
        EXPECT_EQ (gui::label_text (label), "");
        EXPECT_TRUE (gtk_widget_get_sensitive (page_button ()));
      }
    else
      {
        EXPECT_TRUE (gtk_widget_get_visible (label));
        EXPECT_EQ (gui::label_text (label), message);
        // Message and button are checked together, so a refusal that still lets the person press
        // Next fails the test.
        EXPECT_FALSE (gtk_widget_get_sensitive (page_button ()));
      }
  }

  // gtest constructs the fixture before SetUp and destroys it after TearDown, so as a member this
  // covers the whole test, and the disks are the simulated examples on any machine.
  gui::ScopedLsblk no_lsblk;
};

// An untouched form has a state of its own that expect_verdict does not cover: Next is
// insensitive, yet no message explains why. The checks are therefore spelled out here.
TEST_F (AccountPage, StartsQuiet)
{
  EXPECT_NE (gui::find_label (page (), "Create your account"), nullptr);
  EXPECT_EQ (std::string (
                 gtk_editable_get_text (GTK_EDITABLE (row ("Computer name")))),
             "zarn");
  EXPECT_TRUE (adw_switch_row_get_active (ADW_SWITCH_ROW (admin_switch ())));
  EXPECT_FALSE (gtk_widget_get_visible (row ("Administrator password")));
  EXPECT_FALSE (
      gtk_widget_get_visible (row ("Confirm administrator password")));
  EXPECT_FALSE (gtk_widget_get_visible (error_label ()));
  EXPECT_FALSE (gtk_widget_get_sensitive (page_button ()));

  // The first edit of a watched entry, the full name too, shows the
  // first rule that fails.
  gui::type_text (row ("Full name"), "Ada Lovelace");
  expect_verdict ("Choose a username.");
}

// Under X the session types with whatever layout the server holds; a
// password typed with another layout than the installed system's would
// not open it.  The line follows the keyboard as it switches.
TEST_F (AccountPage, SaysWhenTheKeyboardTypesWithAnotherLayout)
{
  GdkDisplay *display = gtk_widget_get_display (page ());
  auto line = [this] () -> GtkWidget * {
    return gui::find_one (page (), GTK_TYPE_LABEL, [] (GtkWidget *w) {
      return gtk_widget_has_css_class (w, "warning");
    });
  };
  // A std::string must not be built from a null pointer, so a layout without a name reads as
  // empty. The string is a copy, made before g_autofree releases the name.
  auto in_effect = [display] () {
    g_autofree char *name = zarn_live_keyboard_active_name (display);
    return std::string (name != nullptr ? name : "");
  };
  // The line exists from the start and is merely hidden; the waits below call line () without
  // checking for null.
  ASSERT_NE (line (), nullptr);
  // The settings hold the default, English (US), as the server does.
  ASSERT_EQ (in_effect (), "English (US)");
  EXPECT_FALSE (gtk_widget_get_visible (line ()));

  // Serves both calls below: the first must succeed for the test to go on, which leaves it null
  // for the second. The message is read only when an assertion fails, as gtest skips the streamed
  // part otherwise.
  g_autoptr (GError) error = nullptr;
  ASSERT_TRUE (zarn_live_keyboard_apply (
      display, zarn_keyboard_layout_find ("de", "nodeadkeys"), &error))
      << error->message;
  // The page hears of the switch through the main loop, some time after the call returns, so the
  // test waits up to five seconds instead of looking at once.
  ASSERT_TRUE (
      gui::wait_for ([&] { return gtk_widget_get_visible (line ()); }, 5000));
  EXPECT_EQ (gui::label_text (line ()),
             "You are typing with German (no dead keys), but the installed "
             "system will use English (US). A password typed now may not be "
             "the one it asks for: type it with keys that give the same "
             "characters on both, or go back to the keyboard page.");

  // Besides showing that the line goes away again, this puts back the layout of the X server,
  // which outlives the window; the check at the top of this test expects English (US) there.
  ASSERT_TRUE (zarn_live_keyboard_apply (
      display, zarn_keyboard_layout_find ("us", ""), &error))
      << error->message;
  EXPECT_TRUE (
      gui::wait_for ([&] { return !gtk_widget_get_visible (line ()); }, 5000));
  EXPECT_EQ (in_effect (), "English (US)");
}

// The harness applies the same rule to its answers, with the same
// sentences (test-cli-run.cc); it comes first, as the field does.
TEST_F (AccountPage, FullNameFollowsTheRuleOfBothPrograms)
{
  // The other fields are made valid first, the computer name keeping its default, so that any
  // refusal in the loop can come from the full name alone.
  gui::type_text (row ("Username"), "ada");
  gui::type_text (row ("Password"), "correct8");
  gui::type_text (row ("Confirm password"), "correct8");
  expect_verdict (nullptr);

  for (const fullname::Case &c : fullname::cases ())
    {
      SCOPED_TRACE (c.what);
      gui::type_text (row ("Full name"), c.name.c_str ());
      // A pasted newline or escape reaches the field as it stands.
      ASSERT_EQ (std::string (
                     gtk_editable_get_text (GTK_EDITABLE (row ("Full name")))),
                 c.name);
      // A null refusal marks a name the rule accepts, and expect_verdict then wants Next
      // sensitive.
      expect_verdict (c.refusal);
    }

  // Before the username's rule, as the person reads the form.
  gui::type_text (row ("Username"), "");
  // Two rules are broken now, the empty username and the colon in the full name; the sentence
  // shown tells which is checked first.
  gui::type_text (row ("Full name"), "Ada: admin");
  expect_verdict (fullname::separator_or_control);
}

// One filling of the form and the verdict it must get. Where a row breaks several rules, its
// message is that of the earliest, which is how the table pins down the order.
struct AccountCase
{
  const char *what;
  const char *username;
  const char *hostname;
  const char *password;
  const char *confirm;
  bool admin_same;
  const char *root_password;
  const char *root_confirm;
  const char *message; // null: the account can be stored
};

constexpr const char choose_password[]
    = "Choose a password. Zarn has no sudo, so this is also how you will "
      "administer the machine.";
// Length counts bytes of UTF-8, not characters: "abcdefg" is 7 and refused, while "ääää" is 4
// characters of 2 bytes each, makes 8 and passes. The administrator's password gets the same
// sentence.
constexpr const char too_short[] = "Use at least 8 characters.";
// For the user's own pair; the administrator's pair has a sentence of its own in the table.
constexpr const char mismatch[] = "The two passwords do not match.";

// Rules in order: username, computer name, password empty, password
// length (bytes), confirmation; then, with the switch off, the same three
// for the administrator's password.
const AccountCase account_cases[] = {
  { "all good", "ada", "zarn", "correct8", "correct8", true, "", "", nullptr },
  { "no username", "", "zarn", "correct8", "correct8", true, "", "",
    "Choose a username." },
  { "username first", "Ada", "-box", "", "", true, "", "",
    "A username must start with a lower-case letter." },
  { "reserved username", "root", "zarn", "correct8", "correct8", true, "", "",
    "That name already belongs to a system account." },
  { "no computer name", "ada", "", "correct8", "correct8", true, "", "",
    "Choose a name for this computer." },
  { "computer name with a dot", "ada", "my.box", "correct8", "correct8", true,
    "", "", "A computer name can contain only letters, digits and hyphens." },
  { "empty password before mismatch", "ada", "zarn", "", "something", true, "",
    "", choose_password },
  { "seven bytes", "ada", "zarn", "abcdefg", "abcdefg", true, "", "",
    too_short },
  { "short before mismatch", "ada", "zarn", "abcdefg", "other", true, "", "",
    too_short },
  { "four two-byte characters are eight bytes", "ada", "zarn", "ääää", "ääää",
    true, "", "", nullptr },
  { "mismatch", "ada", "zarn", "correct8", "correct9", true, "", "", mismatch },
  { "trailing space", "ada", "zarn", "correct8", "correct8 ", true, "", "",
    mismatch },
  { "the switch on ignores the root entries", "ada", "zarn", "correct8",
    "correct8", true, "x", "y", nullptr },
  { "user password first", "ada", "zarn", "", "", false, "", "",
    choose_password },
  { "no root password", "ada", "zarn", "correct8", "correct8", false, "", "",
    "Choose a password for the administrator." },
  { "short root password", "ada", "zarn", "correct8", "correct8", false,
    "root123", "root123", too_short },
  { "root mismatch", "ada", "zarn", "correct8", "correct8", false, "rootpass1",
    "rootpass2", "The two administrator passwords do not match." },
  { "separate root password", "ada", "zarn", "correct8", "correct8", false,
    "rootpass1", "rootpass1", nullptr },
};

TEST_F (AccountPage, RulesInOrder)
{
  for (const AccountCase &c : account_cases)
    {
      SCOPED_TRACE (c.what);
      // The cases share one window, so each goes back to the account page, then types the user's
      // fields and sets the switch itself instead of building on the case before.
      zarn_window_rewind_to (window, ZARN_STEP_USER);
      gui::flush ();

      gui::type_text (row ("Username"), c.username);
      gui::type_text (row ("Computer name"), c.hostname);
      gui::type_text (row ("Password"), c.password);
      gui::type_text (row ("Confirm password"), c.confirm);
      // The switch is set before the administrator's entries are filled, as their rows are shown
      // only while it is off.
      set_admin_same (c.admin_same);
      if (!c.admin_same)
        {
          EXPECT_TRUE (gtk_widget_get_visible (row ("Administrator password")));
          gui::type_text (row ("Administrator password"), c.root_password);
          gui::type_text (row ("Confirm administrator password"),
                          c.root_confirm);
        }
      expect_verdict (c.message);
    }
}

// Turning the switch off asks for more, turning it on again asks less.
TEST_F (AccountPage, SwitchRecheck)
{
  gui::type_text (row ("Username"), "ada");
  gui::type_text (row ("Password"), "correct8");
  gui::type_text (row ("Confirm password"), "correct8");
  expect_verdict (nullptr);

  // Nothing is typed between these checks, so the switch by itself has to make the page judge the
  // form again.
  set_admin_same (false);
  expect_verdict ("Choose a password for the administrator.");
  set_admin_same (true);
  // The administrator's entries are still empty here, so a null verdict shows that their rules no
  // longer count.
  expect_verdict (nullptr);
}

TEST_F (AccountPage, NextStoresCopiesAndWipesTheOldPassword)
{
  ZarnConfig *cfg = zarn_window_get_config (window);
  // Allocated with g_strdup because the settings own these strings and release them when Next
  // replaces them.
  cfg->password = g_strdup ("previous secret");
  cfg->root_password = g_strdup ("previous root");
  // The addresses are kept for comparison with the wipe record and must not be read through later,
  // as the strings are gone after Next.
  const void *old_password = cfg->password;
  const void *old_root = cfg->root_password;

  gui::type_text (row ("Full name"), "Ada Lovelace");
  gui::type_text (row ("Username"), "ada");
  gui::type_text (row ("Computer name"), "analytical");
  gui::type_text (row ("Password"), "engine-no-1");
  gui::type_text (row ("Confirm password"), "engine-no-1");

  // The record is shared by the whole program, so it is emptied right before the click to count
  // just what Next wipes.
  wipes.clear ();
  gui::click (page_button ());
  EXPECT_EQ (visible_tag (), "summary");

  EXPECT_STREQ (cfg->full_name, "Ada Lovelace");
  EXPECT_STREQ (cfg->username, "ada");
  EXPECT_STREQ (cfg->hostname, "analytical");
  EXPECT_STREQ (cfg->password, "engine-no-1");
  EXPECT_TRUE (cfg->root_password_same);
  // A separate password from before does not outlive the switch.
  EXPECT_EQ (cfg->root_password, nullptr);

  // The user's password is wiped first, then the administrator's. The lengths are those of the old
  // texts without the terminating null, 15 and 13 bytes, and the zeroing is taken from the record
  // since the memory is no longer the test's to read.
  ASSERT_EQ (wipes.size (), 2u);
  EXPECT_EQ (wipes[0].memory, old_password);
  EXPECT_EQ (wipes[0].length, strlen ("previous secret"));
  EXPECT_TRUE (wipes[0].zeroed);
  EXPECT_EQ (wipes[1].memory, old_root);
  EXPECT_EQ (wipes[1].length, strlen ("previous root"));
  EXPECT_TRUE (wipes[1].zeroed);

  // Copies: the entries can change without touching the settings.
  GtkWidget *user_row = gui::find_row (
      GTK_WIDGET (adw_navigation_view_find_page (view (), "user")), "Username");
  // The summary is visible by now and row () would search that, hence the lookup of the account
  // page by its tag.
  gui::type_text (user_row, "grace");
  EXPECT_STREQ (cfg->username, "ada");
}

TEST_F (AccountPage, NextStoresTheAdministratorPassword)
{
  ZarnConfig *cfg = zarn_window_get_config (window);
  cfg->root_password = g_strdup ("previous root");
  const void *old_root = cfg->root_password;

  gui::type_text (row ("Username"), "ada");
  gui::type_text (row ("Password"), "engine-no-1");
  gui::type_text (row ("Confirm password"), "engine-no-1");
  set_admin_same (false);
  gui::type_text (row ("Administrator password"), "difference-2");
  gui::type_text (row ("Confirm administrator password"), "difference-2");

  wipes.clear ();
  gui::click (page_button ());
  EXPECT_EQ (visible_tag (), "summary");
  EXPECT_FALSE (cfg->root_password_same);
  EXPECT_STREQ (cfg->root_password, "difference-2");
  EXPECT_STREQ (cfg->password, "engine-no-1");
  // Only an administrator password was set beforehand, so one wipe is expected where the test
  // above has two.
  ASSERT_EQ (wipes.size (), 1u);
  EXPECT_EQ (wipes[0].memory, old_root);
  EXPECT_TRUE (wipes[0].zeroed);
}

// The page's own apply holds the same rules as its Next button: a form
// they refuse stores nothing, not even the fields that pass, and shows
// the sentence the rule gives.
TEST_F (AccountPage, ApplyRefusesWhatTheRulesRefuse)
{
  // Each row breaks exactly one rule. The password is not a column because every case types
  // "engine-no-1", so "engine-no-2" as the confirmation is what makes the last row differ.
  struct Case
  {
    const char *what, *full_name, *username, *hostname, *confirm;
    const char *message;
  };
  const Case cases[] = {
    { "full name with the field separator", "Ada: Lovelace", "ada",
      "analytical", "engine-no-1",
      "A full name cannot contain a colon or control characters such as a "
      "newline or a tab." },
    { "reserved username", "Ada Lovelace", "root", "analytical", "engine-no-1",
      "That name already belongs to a system account." },
    { "hostname ending in a hyphen", "Ada Lovelace", "ada", "analytical-",
      "engine-no-1", "A computer name cannot start or end with a hyphen." },
    { "passwords that differ", "Ada Lovelace", "ada", "analytical",
      "engine-no-2", "The two passwords do not match." },
  };

  ZarnConfig *cfg = zarn_window_get_config (window);
  zarn_config_set (cfg, ZARN_SETTING_USERNAME, "before");
  zarn_config_set (cfg, ZARN_SETTING_PASSWORD, "previous secret");
  // Comparing this pointer later shows that the stored string was left alone, which equal text
  // would not: it could have been wiped and replaced by a copy.
  const char *old_password = cfg->password;
  for (const Case &c : cases)
    {
      SCOPED_TRACE (c.what);
      gui::type_text (row ("Full name"), c.full_name);
      gui::type_text (row ("Username"), c.username);
      gui::type_text (row ("Computer name"), c.hostname);
      gui::type_text (row ("Password"), "engine-no-1");
      gui::type_text (row ("Confirm password"), c.confirm);

      wipes.clear ();
      gpointer state = page_get_state (ZARN_PAGE (visible_page ()));
      // Calls the apply function directly, because a refused form leaves Next insensitive and a
      // click could not show that the function checks the rules for itself.
      EXPECT_EQ (on_account_next (window, state), ZARN_APPLY_STAY);
      gui::flush ();

      EXPECT_EQ (visible_tag (), "user");
      expect_verdict (c.message);
      // Valid in all rows but the first, the full name must still be unset, so a refusal of a
      // later field holds back the earlier ones too.
      EXPECT_EQ (cfg->full_name, nullptr);
      EXPECT_STREQ (cfg->username, "before");
      EXPECT_STREQ (cfg->hostname, ZARN_DEFAULT_HOSTNAME);
      EXPECT_EQ (cfg->password, old_password);
      EXPECT_TRUE (wipes.empty ());
    }
}

// The settings that Next fills wipe both passwords when they go.
TEST (Settings, FreeWipesBothPasswords)
{
  ZarnConfig *cfg = zarn_config_new ();
  cfg->password = g_strdup ("engine-no-1");
  cfg->root_password = g_strdup ("difference-2");
  // Noted before the free, after which cfg can no longer be asked for them; the record is then
  // matched by address and former text.
  const void *password = cfg->password;
  const void *root_password = cfg->root_password;

  wipes.clear ();
  zarn_config_free (cfg);
  testutil::expect_wipes (
      { { password, "engine-no-1" }, { root_password, "difference-2" } });
}

} // namespace
