// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware reading, over small trees laid out as /sys/firmware is:
// what counts as UEFI, and which states of efivarfs and its variables
// give Secure Boot on, off, or unknown (never off on a guess).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware-private.h"
#include "precondition.h"
#include "sysfs-tree.h"
#include "test-util.h"
#include "zarn-firmware.h"

namespace
{

// Builds a scratch directory tree, writes variable files in efivarfs's layout into it, has the
// library read the tree as if it were the root directory, and compares the resulting record. A
// table covers the common states through one parameterized test. Single tests cover what a table
// row cannot express, such as a directory in a variable's place. The last tests need no tree: they
// call the byte parser, the describer and the copier directly.
const std::string efivars = ZARN_EFIVARS_DIR;

std::string
variable_path (const std::string &name)
{
  // The GUID macro is a string literal that the compiler joins to the "-" before it. The path is
  // relative, so each caller puts it below the scratch root.
  return efivars + "/" + name + "-" ZARN_EFI_GLOBAL_GUID;
}

// efivarfs's form: the attribute word, then the value's bytes.
std::string
variable (std::initializer_list<unsigned char> value)
{
  // The length is given because the attribute word holds NUL bytes; without it the string would
  // end after \x06. So variable ({ 1 }) is five bytes, 06 00 00 00 01, and variable ({}) is the
  // four attribute bytes alone.
  std::string contents ("\x06\x00\x00\x00", 4);
  for (unsigned char byte : value)
    contents += static_cast<char> (byte);
  return contents;
}

class FirmwareTree : public SysfsTree
{
protected:
  void write_variable (const std::string &name, const std::string &contents)
  {
    make_dir (efivars);
    // The explicit size keeps the NUL bytes in the file. A failed ASSERT here leaves only this
    // helper, and the calling test goes on.
    ASSERT_TRUE (g_file_set_contents (path (variable_path (name)).c_str (),
                                      contents.data (),
                                      (gssize)contents.size (), nullptr));
  }

  // The caller owns the record; the tests hold it in g_autoptr.
  ZarnFirmware *read () { return zarn_firmware_read_from (root.c_str ()); }
};

// One row of the table: the tree to build, then the fields the reading must give.
struct Case
{
  const char *label;
  // Variables written below efivars, name and contents; "" as a name
  // makes the efivars directory alone (an empty mount point).
  std::vector<std::pair<std::string, std::string>> variables;
  bool efi_directory;
  gboolean uefi;
  ZarnSecureBoot secure_boot;
  gboolean setup_mode;
};

// A missing SecureBoot means off only if efivars holds some other variable: BootCurrent alone
// gives off, an empty directory gives unknown. A SecureBoot that is there must be four attribute
// bytes and one value byte of 0 or 1, or the state is unknown. A malformed SetupMode only leaves
// setup_mode FALSE and does not disturb SecureBoot.
const Case cases[] = {
  { "no efi directory", {}, false, FALSE, ZARN_SECURE_BOOT_UNKNOWN, FALSE },
  { "efi directory without efivars",
    {},
    true,
    TRUE,
    ZARN_SECURE_BOOT_UNKNOWN,
    FALSE },
  { "efivars empty, not mounted",
    { { "", "" } },
    true,
    TRUE,
    ZARN_SECURE_BOOT_UNKNOWN,
    FALSE },
  { "SecureBoot 0",
    { { "SecureBoot", variable ({ 0 }) }, { "SetupMode", variable ({ 0 }) } },
    true,
    TRUE,
    ZARN_SECURE_BOOT_OFF,
    FALSE },
  { "SecureBoot 0 alone",
    { { "SecureBoot", variable ({ 0 }) } },
    true,
    TRUE,
    ZARN_SECURE_BOOT_OFF,
    FALSE },
  { "SecureBoot 1",
    { { "SecureBoot", variable ({ 1 }) }, { "SetupMode", variable ({ 0 }) } },
    true,
    TRUE,
    ZARN_SECURE_BOOT_ON,
    FALSE },
  { "SecureBoot 1 in setup mode",
    { { "SecureBoot", variable ({ 1 }) }, { "SetupMode", variable ({ 1 }) } },
    true,
    TRUE,
    ZARN_SECURE_BOOT_ON,
    TRUE },
  { "SecureBoot absent, efivarfs mounted",
    { { "BootCurrent", variable ({ 1, 0 }) } },
    true,
    TRUE,
    ZARN_SECURE_BOOT_OFF,
    FALSE },
  { "SecureBoot absent, setup mode",
    { { "SetupMode", variable ({ 1 }) } },
    true,
    TRUE,
    ZARN_SECURE_BOOT_OFF,
    TRUE },
  { "SecureBoot without its value",
    { { "SecureBoot", variable ({}) } },
    true,
    TRUE,
    ZARN_SECURE_BOOT_UNKNOWN,
    FALSE },
  { "SecureBoot empty",
    { { "SecureBoot", "" } },
    true,
    TRUE,
    ZARN_SECURE_BOOT_UNKNOWN,
    FALSE },
  { "SecureBoot of two bytes",
    { { "SecureBoot", variable ({ 1, 0 }) } },
    true,
    TRUE,
    ZARN_SECURE_BOOT_UNKNOWN,
    FALSE },
  { "SecureBoot 2",
    { { "SecureBoot", variable ({ 2 }) } },
    true,
    TRUE,
    ZARN_SECURE_BOOT_UNKNOWN,
    FALSE },
  { "SecureBoot of one byte, no attributes",
    { { "SecureBoot", std::string (1, '\0') } },
    true,
    TRUE,
    ZARN_SECURE_BOOT_UNKNOWN,
    FALSE },
  { "SetupMode of the wrong size",
    { { "SecureBoot", variable ({ 1 }) },
      { "SetupMode", variable ({ 1, 1 }) } },
    true,
    TRUE,
    ZARN_SECURE_BOOT_ON,
    FALSE },
};

class FirmwareCases : public FirmwareTree,
                      public testing::WithParamInterface<Case>
{
};

TEST_P (FirmwareCases, ReadsTheState)
{
  const Case &c = GetParam ();
  // Without UEFI the tree still has sys/firmware, so it is the missing efi directory that decides,
  // not a missing parent.
  if (c.efi_directory)
    make_dir ("sys/firmware/efi");
  else
    make_dir ("sys/firmware/acpi");
  for (const auto &[name, contents] : c.variables)
    {
      if (name.empty ())
        make_dir (efivars);
      else
        write_variable (name, contents);
    }

  g_autoptr (ZarnFirmware) firmware = read ();
  ASSERT_NE (firmware, nullptr);
  EXPECT_EQ (firmware->uefi, c.uefi);
  EXPECT_EQ (firmware->secure_boot, c.secure_boot);
  EXPECT_EQ (firmware->setup_mode, c.setup_mode);
  // Only UEFI with Secure Boot known to be off goes without a warning. Unknown warns just as on
  // does, and so does a legacy boot.
  EXPECT_EQ (zarn_firmware_warning (firmware) != ZARN_FIRMWARE_WARNING_NONE,
             !c.uefi || c.secure_boot != ZARN_SECURE_BOOT_OFF);
}

INSTANTIATE_TEST_SUITE_P (Trees, FirmwareCases, testing::ValuesIn (cases),
                          [] (const auto &info) {
                            // GoogleTest wants unique names without spaces or punctuation, so the
                            // labels go through test_name and must stay distinct.
                            return testutil::test_name (info.param.label);
                          });

// A variable that is there but cannot be read says nothing; only one
// that is missing from a mounted efivarfs means no Secure Boot.
TEST_F (FirmwareTree, UnreadableSecureBootIsUnknown)
{
  // Another variable makes efivars look mounted; in an empty directory the state would be unknown
  // anyway and the test would show nothing.
  write_variable ("BootCurrent", variable ({ 1, 0 }));
  // A directory in the file's place exists but cannot be read as a file, even by root, whom
  // permission bits would not stop.
  make_dir (variable_path ("SecureBoot"));

  g_autoptr (ZarnFirmware) firmware = read ();
  EXPECT_TRUE (firmware->uefi);
  EXPECT_EQ (firmware->secure_boot, ZARN_SECURE_BOOT_UNKNOWN);
}

TEST_F (FirmwareTree, AFileNamedEfiIsNoUefi)
{
  make_dir ("sys/firmware");
  write ("sys/firmware/efi", "");

  g_autoptr (ZarnFirmware) firmware = read ();
  EXPECT_FALSE (firmware->uefi);
  EXPECT_EQ (firmware->secure_boot, ZARN_SECURE_BOOT_UNKNOWN);
}

// Another GUID's variable of the same name is not the global one.
TEST_F (FirmwareTree, ReadsOnlyTheGlobalVariables)
{
  make_dir (efivars);
  // The value is 1, so taking this variable for the global one would give on. Its presence also
  // keeps efivars from being empty, hence off and not unknown.
  write (efivars + "/SecureBoot-00000000-0000-0000-0000-000000000000",
         variable ({ 1 }));

  g_autoptr (ZarnFirmware) firmware = read ();
  EXPECT_EQ (firmware->secure_boot, ZARN_SECURE_BOOT_OFF);
}

TEST (Firmware, VariableByteNeedsTheAttributesAndOneByte)
{
  const guint8 contents[] = { 7, 0, 0, 0, 1, 9 };
  // A value found nowhere in contents, so a stray write would show.
  guint8 value = 0xaa;
  for (gsize length : { 0, 1, 4, 6 })
    {
      EXPECT_FALSE (zarn_efi_variable_byte (contents, length, &value))
          << length;
      EXPECT_EQ (value, 0xaa) << "left as it was";
    }
  // Length 5 is the one accepted: four attribute bytes, then contents[4], which is 1. Length 4 has
  // no value and length 6 has one byte too many.
  EXPECT_TRUE (zarn_efi_variable_byte (contents, 5, &value));
  EXPECT_EQ (value, 1);
  EXPECT_FALSE (zarn_efi_variable_byte (nullptr, 0, &value));
}

TEST (Firmware, DescribesEveryState)
{
  // Setup mode is named only beside Secure Boot on; with it off, the text is the same either way.
  struct
  {
    gboolean uefi;
    ZarnSecureBoot secure_boot;
    gboolean setup_mode;
    const char *text;
  } states[] = {
    { FALSE, ZARN_SECURE_BOOT_UNKNOWN, FALSE, "legacy" },
    // A record made without UEFI has no Secure Boot to speak of.
    { FALSE, ZARN_SECURE_BOOT_ON, FALSE, "legacy" },
    { TRUE, ZARN_SECURE_BOOT_OFF, FALSE, "uefi secure-boot=off" },
    { TRUE, ZARN_SECURE_BOOT_OFF, TRUE, "uefi secure-boot=off" },
    { TRUE, ZARN_SECURE_BOOT_ON, FALSE, "uefi secure-boot=on" },
    { TRUE, ZARN_SECURE_BOOT_ON, TRUE, "uefi secure-boot=on setup-mode" },
    { TRUE, ZARN_SECURE_BOOT_UNKNOWN, FALSE, "uefi secure-boot=unknown" },
  };
  for (const auto &state : states)
    {
      g_autoptr (ZarnFirmware) firmware
          = zarn_firmware_new (state.uefi, state.secure_boot);
      // The constructor takes only the first two fields, so this one is set before describing and
      // copying.
      firmware->setup_mode = state.setup_mode;
      g_autofree char *text = zarn_firmware_describe (firmware);
      EXPECT_STREQ (text, state.text);
      g_autoptr (ZarnFirmware) copy = zarn_firmware_copy (firmware);
      EXPECT_EQ (copy->uefi, firmware->uefi);
      EXPECT_EQ (copy->secure_boot, firmware->secure_boot);
      EXPECT_EQ (copy->setup_mode, firmware->setup_mode);
    }
}

TEST (Firmware, Preconditions)
{
  // The strings name the function and the condition it checks, so renaming the parameter in the
  // library means changing them here.
  expect_precondition ("zarn_firmware_read_from", "root != NULL", [] {
    EXPECT_EQ (zarn_firmware_read_from (nullptr), nullptr);
  });
  expect_precondition ("zarn_firmware_describe", "firmware != NULL", [] {
    EXPECT_EQ (zarn_firmware_describe (nullptr), nullptr);
  });
}

} // namespace
