// SPDX-License-Identifier: GPL-3.0-or-later
// Install settings and the two name rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "precondition.h"
#include "wipe-record.h"
#include "zarn-config.h"

namespace
{

// Runs tables of names through the two validators, then checks a new configuration's defaults and
// how it is released. Each table row passes through check_rule, which calls the validator by
// function pointer and judges its return value and its message together. The release tests put
// heap strings into a configuration, free it and, where a password matters, read the shared wipes
// record. That record outlives a single test, so it has to be cleared before each measured free.
struct NameCase
{
  const char *label;
  std::string name;    // "<null>" stands for a null pointer
  const char *message; // null: accepted
};

// The pointer returned points into c.name, so it is valid only while the case exists; the tables
// have static storage and outlive the calls. An empty name gives a pointer to "", which keeps the
// null and empty cases apart.
const char *
name_or_null (const NameCase &c)
{
  return c.name == "<null>" ? nullptr : c.name.c_str ();
}

// The rules run in a fixed order and the first failing one decides, so
// several cases break two rules at once.
const NameCase username_cases[] = {
  { "null", "<null>", "Choose a username." },
  { "empty", "", "Choose a username." },
  { "32 bytes", std::string (32, 'a'), nullptr },
  { "33 bytes", std::string (33, 'a'),
    "Usernames can be at most 32 characters." },
  { "33 bytes, forbidden too", "R.ot" + std::string (29, '!'),
    "Usernames can be at most 32 characters." },
  { "capitalised reserved name", "Root",
    "A username must start with a lower-case letter." },
  { "leading digit", "1tester",
    "A username must start with a lower-case letter." },
  { "leading hyphen", "-tester",
    "A username must start with a lower-case letter." },
  { "leading underscore", "_tester",
    "A username must start with a lower-case letter." },
  { "leading space", " tester",
    "A username must start with a lower-case letter." },
  { "leading non-ASCII byte", "\xc3\xa9mile",
    "A username must start with a lower-case letter." },
  { "dot", "te.ster",
    "A username can contain only lower-case letters, digits, - and _." },
  { "inner space", "te ster",
    "A username can contain only lower-case letters, digits, - and _." },
  { "trailing space", "tester ",
    "A username can contain only lower-case letters, digits, - and _." },
  { "upper case after the first", "teSter",
    "A username can contain only lower-case letters, digits, - and _." },
  { "non-ASCII after the first", "r\xc3\xa9mi",
    "A username can contain only lower-case letters, digits, - and _." },
  { "root", "root", "That name already belongs to a system account." },
  { "bin", "bin", "That name already belongs to a system account." },
  { "daemon", "daemon", "That name already belongs to a system account." },
  { "nobody", "nobody", "That name already belongs to a system account." },
  { "reserved plus digit", "root2", nullptr },
  { "reserved plus letter", "bins", nullptr },
  { "prefix of a reserved name", "roo", nullptr },
  { "mixed allowed bytes", "a-b_c9", nullptr },
  { "one letter", "x", nullptr },
};

// The row with a leading hyphen and 63 letters is 1 + 63 = 64 bytes long and expects the length
// message, which pins the length check ahead of the hyphen check.
const NameCase hostname_cases[] = {
  { "null", "<null>", "Choose a name for this computer." },
  { "empty", "", "Choose a name for this computer." },
  { "63 bytes", std::string (63, 'h'), nullptr },
  { "64 bytes", std::string (64, 'h'),
    "A computer name can be at most 63 characters." },
  { "64 bytes, leading hyphen", "-" + std::string (63, 'h'),
    "A computer name can be at most 63 characters." },
  { "leading hyphen", "-zarn",
    "A computer name cannot start or end with a hyphen." },
  { "trailing hyphen", "zarn-",
    "A computer name cannot start or end with a hyphen." },
  { "hyphen alone", "-", "A computer name cannot start or end with a hyphen." },
  { "dot", "zarn.local",
    "A computer name can contain only letters, digits and hyphens." },
  { "space", "zarn box",
    "A computer name can contain only letters, digits and hyphens." },
  { "byte 0x80", "zarn\x80",
    "A computer name can contain only letters, digits and hyphens." },
  { "underscore", "zarn_box",
    "A computer name can contain only letters, digits and hyphens." },
  { "mixed case", "ZarnBox", nullptr },
  { "single digit", "7", nullptr },
  { "digits only", "2024", nullptr },
  { "inner hyphens", "zarn--box-1", nullptr },
};

using Rule = gboolean (*) (const char *, const char **);

// Holds both validators to one contract: on acceptance the caller's message pointer is left alone,
// on refusal it is set to the expected text.
void
check_rule (Rule rule, const NameCase &c)
{
  // Adds the row's label to a failure reported below; without it, failures from different rows
  // would point at the same lines.
  SCOPED_TRACE (c.label);
  // Starting from a non-null text also catches a validator that writes null on success.
  const char *sentinel = "untouched";
  const char *message = sentinel;

  gboolean accepted = rule (name_or_null (c), &message);

  if (c.message == nullptr)
    {
      EXPECT_TRUE (accepted);
      EXPECT_EQ (message, sentinel); // the very pointer, not a copy
    }
  else
    {
      EXPECT_FALSE (accepted);
      // A refusal that forgets to set the message fails here too, since "untouched" matches no
      // expected text.
      EXPECT_STREQ (message, c.message);
    }
}

TEST (NameRules, Username)
{
  for (const NameCase &c : username_cases)
    check_rule (zarn_validate_username, c);
}

TEST (NameRules, Hostname)
{
  for (const NameCase &c : hostname_cases)
    check_rule (zarn_validate_hostname, c);
}

TEST (Config, Defaults)
{
  // The automatic cleanup also runs when the ASSERT below returns early.
  g_autoptr (ZarnConfig) cfg = zarn_config_new ();

  EXPECT_STREQ (cfg->locale, "C.UTF-8");
  EXPECT_STREQ (cfg->keymap, "us");
  // No variant is stored as an empty string, not as null, unlike the unset fields further down.
  ASSERT_NE (cfg->keymap_variant, nullptr);
  EXPECT_STREQ (cfg->keymap_variant, "");
  EXPECT_EQ (cfg->target_device, nullptr);
  EXPECT_STREQ (cfg->timezone, "UTC");
  EXPECT_EQ (cfg->full_name, nullptr);
  EXPECT_EQ (cfg->username, nullptr);
  EXPECT_EQ (cfg->password, nullptr);
  EXPECT_STREQ (cfg->hostname, "zarn");
  // Compares with TRUE itself, so another non-zero value would fail.
  EXPECT_EQ (cfg->root_password_same, TRUE);
}

// What these release is checked by the sanitizer build: a leak, a double
// free or a free of a non-heap string fails the test there.
TEST (Config, FreeReleasesWhateverIsSet)
{
  // Freeing null must be harmless.
  zarn_config_free (nullptr);

  ZarnConfig *partial = zarn_config_new ();
  // Frees the default and sets the field to null, so the release meets a null where a new
  // configuration has a string.
  g_clear_pointer (&partial->keymap_variant, g_free);
  zarn_config_free (partial);

  ZarnConfig *full = zarn_config_new ();
  // These four fields start out null, so assigning them leaks nothing; the other strings keep
  // their defaults.
  full->target_device = g_strdup ("/dev/vda");
  full->full_name = g_strdup ("Ada Tester");
  full->username = g_strdup ("ada");
  full->password = g_strdup ("plover9plover9");
  zarn_config_free (full);
}

// The test is linked with --wrap=explicit_bzero: every wipe is recorded.
using testutil::wipes;

TEST (Config, PasswordIsWipedBeforeRelease)
{
  struct Case
  {
    const char *label;
    const char *password; // null: none set
    // The texts expected to be wiped, in order; empty means that no wipe may be recorded.
    std::vector<std::string> wiped;
  };
  const Case cases[] = {
    { "password", "plover9plover9", { "plover9plover9" } },
    { "one byte", "x", { "x" } },
    { "no password", nullptr, {} },
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE (c.label);
      // Entries left by an earlier row or test would upset the count below.
      wipes.clear ();
      ZarnConfig *cfg = zarn_config_new ();
      // g_strdup returns null for null, so the row without a password needs no branch.
      cfg->password = g_strdup (c.password);
      zarn_config_free (cfg);

      // Must stop the test on a mismatch, because the loop indexes c.wiped by the size of wipes.
      ASSERT_EQ (wipes.size (), c.wiped.size ());
      for (size_t i = 0; i < wipes.size (); i++)
        {
          EXPECT_EQ (wipes[i].before, c.wiped[i]);
          EXPECT_TRUE (wipes[i].zeroed);
        }
    }
}

// How the writers replace a password: the old one is wiped first.
TEST (Config, PasswordFreeWipes)
{
  wipes.clear ();
  zarn_password_free (g_strdup ("first"));
  zarn_password_free (nullptr);

  // Two calls but one record: the null password adds none. The ASSERT also guards the index below.
  ASSERT_EQ (wipes.size (), 1u);
  EXPECT_EQ (wipes[0].before, "first");
  EXPECT_TRUE (wipes[0].zeroed);
}

struct SettingCase
{
  ZarnSetting setting;
  char *ZarnConfig::*field;
  bool secret;
};

const SettingCase setting_cases[] = {
  { ZARN_SETTING_LOCALE, &ZarnConfig::locale, false },
  { ZARN_SETTING_KEYMAP, &ZarnConfig::keymap, false },
  { ZARN_SETTING_KEYMAP_VARIANT, &ZarnConfig::keymap_variant, false },
  { ZARN_SETTING_TARGET_DEVICE, &ZarnConfig::target_device, false },
  { ZARN_SETTING_TIMEZONE, &ZarnConfig::timezone, false },
  { ZARN_SETTING_FULL_NAME, &ZarnConfig::full_name, false },
  { ZARN_SETTING_USERNAME, &ZarnConfig::username, false },
  { ZARN_SETTING_PASSWORD, &ZarnConfig::password, true },
  { ZARN_SETTING_HOSTNAME, &ZarnConfig::hostname, false },
  { ZARN_SETTING_ROOT_PASSWORD, &ZarnConfig::root_password, true },
};

// Each setting lands in its own field and in no other, as a copy; the
// old value is released (the sanitizer build sees a leak) and, for the
// two passwords only, wiped first while still allocated.
TEST (Config, SetReplacesItsFieldAndWipesOnlySecrets)
{
  for (const SettingCase &c : setting_cases)
    {
      SCOPED_TRACE (c.setting);
      g_autoptr (ZarnConfig) cfg = zarn_config_new ();
      zarn_config_set (cfg, c.setting, "first-value");
      const char *first = cfg->*c.field;
      ASSERT_STREQ (first, "first-value");

      char value[] = "second-value";
      wipes.clear ();
      zarn_config_set (cfg, c.setting, value);
      const char *stored = cfg->*c.field;
      EXPECT_STREQ (stored, "second-value");
      EXPECT_NE (stored, value);
      EXPECT_EQ (zarn_config_get (cfg, c.setting), stored);

      if (c.secret)
        {
          ASSERT_EQ (wipes.size (), 1u);
          EXPECT_EQ (wipes[0].memory, first);
          EXPECT_EQ (wipes[0].before, "first-value");
          EXPECT_TRUE (wipes[0].zeroed);
        }
      else
        EXPECT_TRUE (wipes.empty ());

      // No other field holds what was set.
      for (const SettingCase &other : setting_cases)
        {
          if (other.setting == c.setting)
            continue;
          EXPECT_STRNE (cfg->*other.field, "second-value")
              << "also in setting " << other.setting;
        }
    }
}

// Null clears a field; a field set to its own string keeps the text
// (the copy is made before the old value goes); take stores the very
// string it is given.
TEST (Config, SetClearsCopiesItselfAndTakes)
{
  for (const SettingCase &c : setting_cases)
    {
      SCOPED_TRACE (c.setting);
      g_autoptr (ZarnConfig) cfg = zarn_config_new ();
      zarn_config_set (cfg, c.setting, "kept-value");
      zarn_config_set (cfg, c.setting, zarn_config_get (cfg, c.setting));
      EXPECT_STREQ (cfg->*c.field, "kept-value");

      char *taken = g_strdup ("taken-value");
      zarn_config_take (cfg, c.setting, taken);
      EXPECT_EQ (cfg->*c.field, taken);
      zarn_config_take (cfg, c.setting, taken);
      EXPECT_EQ (cfg->*c.field, taken);

      wipes.clear ();
      zarn_config_set (cfg, c.setting, nullptr);
      EXPECT_EQ (cfg->*c.field, nullptr);
      EXPECT_EQ (zarn_config_get (cfg, c.setting), nullptr);
      EXPECT_EQ (wipes.size (), c.secret ? 1u : 0u);
    }
}

// A copy holds what the original held, each string an allocation of its
// own: the original can change and go while the copy reads on (a shared
// string would be read after its release and released twice, which the
// sanitizer build and glibc's own checks both see).
TEST (Config, CopyOwnsEveryStringOfItsOwn)
{
  struct Case
  {
    const char *label;
    bool every_setting; // else the defaults, with their null fields
    gboolean root_password_same;
  };
  const Case cases[] = {
    { "defaults", false, TRUE },
    { "every setting", true, FALSE },
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE (c.label);
      ZarnConfig *cfg = zarn_config_new ();
      std::vector<std::string> expected;
      for (const SettingCase &s : setting_cases)
        {
          if (c.every_setting)
            zarn_config_set (
                cfg, s.setting,
                ("value of " + std::to_string (s.setting)).c_str ());
          const char *value = cfg->*s.field;
          expected.push_back (value != nullptr ? value : "<null>");
        }
      cfg->root_password_same = c.root_password_same;

      g_autoptr (ZarnConfig) copy = zarn_config_copy (cfg);
      ASSERT_NE (copy, nullptr);
      for (const SettingCase &s : setting_cases)
        {
          if (cfg->*s.field == nullptr)
            continue;
          EXPECT_NE (copy->*s.field, cfg->*s.field)
              << "setting " << s.setting << " shares its string";
        }

      for (const SettingCase &s : setting_cases)
        zarn_config_set (cfg, s.setting, "changed");
      cfg->root_password_same = !c.root_password_same;
      zarn_config_free (cfg);

      for (size_t i = 0; i < G_N_ELEMENTS (setting_cases); i++)
        {
          const char *value = copy->*setting_cases[i].field;
          EXPECT_EQ (value != nullptr ? value : "<null>", expected[i])
              << "setting " << setting_cases[i].setting;
        }
      EXPECT_EQ (copy->root_password_same, c.root_password_same);
    }
}

// Freeing a copy wipes the copy's own passwords, and leaves the
// original's in place for the original's release to wipe.
TEST (Config, CopyWipesItsOwnPasswordsWhenFreed)
{
  g_autoptr (ZarnConfig) cfg = zarn_config_new ();
  zarn_config_set (cfg, ZARN_SETTING_PASSWORD, "engine-no-1");
  zarn_config_set (cfg, ZARN_SETTING_ROOT_PASSWORD, "difference-2");

  ZarnConfig *copy = zarn_config_copy (cfg);
  const void *password = copy->password;
  const void *root_password = copy->root_password;
  wipes.clear ();
  zarn_config_free (copy);

  testutil::expect_wipes (
      { { password, "engine-no-1" }, { root_password, "difference-2" } });
  EXPECT_STREQ (cfg->password, "engine-no-1");
  EXPECT_STREQ (cfg->root_password, "difference-2");
}

TEST (Config, CopyOfNothingIsAPrecondition)
{
  expect_precondition ("zarn_config_copy", "cfg != nullptr",
                       [] { EXPECT_EQ (zarn_config_copy (nullptr), nullptr); });
}

} // namespace
