// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the reading of the firmware: the contents of the SecureBoot and
// SetupMode variables as efivarfs gives them, and which of the tree's
// directories and files exist.  Each reading is compared with a second,
// independent reading of the same rules, above all that nothing but a
// variable of value 0, or none in a mounted efivarfs, reads as off.
//
// The input: one byte of flags (which parts of the tree exist), one byte
// of SecureBoot's length, SecureBoot's bytes, then SetupMode's bytes.
#include "firmware-private.h"
#include "fuzz-check.h"
#include "zarn-firmware.h"

#include <glib/gstdio.h>

#include <optional>
#include <string>

namespace
{

enum Flag : uint8_t
{
  EFI_DIRECTORY = 1 << 0,
  EFIVARS_DIRECTORY = 1 << 1,
  OTHER_VARIABLE = 1 << 2,
  SECURE_BOOT = 1 << 3,
  SETUP_MODE = 1 << 4,
};

const std::string &
root ()
{
  static const std::string dir = [] {
    g_autofree char *made
        = g_dir_make_tmp ("zarn-fuzz-efivars-XXXXXX", nullptr);
    FUZZ_CHECK (made != nullptr);
    std::string firmware = std::string (made) + "/sys/firmware";
    FUZZ_CHECK (g_mkdir_with_parents (firmware.c_str (), 0755) == 0);
    return std::string (made);
  }();
  return dir;
}

std::string
at (const std::string &relative)
{
  return root () + "/" + relative;
}

const std::string efi = "sys/firmware/efi";
const std::string efivars = ZARN_EFIVARS_DIR;

std::string
variable (const char *name)
{
  return efivars + "/" + name + "-" ZARN_EFI_GLOBAL_GUID;
}

void
clear ()
{
  for (const char *name : { "SecureBoot", "SetupMode", "BootCurrent" })
    g_unlink (at (variable (name)).c_str ());
  g_rmdir (at (efivars).c_str ());
  g_rmdir (at (efi).c_str ());
}

void
write (const std::string &relative, const std::string &contents)
{
  FUZZ_CHECK (g_file_set_contents (at (relative).c_str (), contents.data (),
                                   (gssize)contents.size (), nullptr));
}

// The one-byte value after the attribute word, read again.
std::optional<uint8_t>
value_of (const std::string &contents)
{
  if (contents.size () != 5)
    return std::nullopt;
  return static_cast<uint8_t> (contents[4]);
}

void
check_variable_byte (const std::string &contents)
{
  guint8 value = 0x5a;
  gboolean read = zarn_efi_variable_byte (
      reinterpret_cast<const guint8 *> (contents.data ()), contents.size (),
      &value);
  std::optional<uint8_t> want = value_of (contents);
  FUZZ_CHECK (bool (read) == want.has_value ());
  FUZZ_CHECK (read ? value == *want : value == 0x5a);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size < 2)
    return 0;
  uint8_t flags = data[0];
  size_t length = std::min<size_t> (data[1], size - 2);
  std::string secure_boot (reinterpret_cast<const char *> (data + 2), length);
  std::string setup_mode (reinterpret_cast<const char *> (data + 2 + length),
                          size - 2 - length);
  check_variable_byte (secure_boot);
  check_variable_byte (setup_mode);

  clear ();
  bool has_efi = flags & EFI_DIRECTORY;
  bool has_efivars = has_efi && (flags & EFIVARS_DIRECTORY);
  bool has_other = has_efivars && (flags & OTHER_VARIABLE);
  bool has_secure_boot = has_efivars && (flags & SECURE_BOOT);
  bool has_setup_mode = has_efivars && (flags & SETUP_MODE);
  if (has_efi)
    FUZZ_CHECK (g_mkdir (at (efi).c_str (), 0755) == 0);
  if (has_efivars)
    FUZZ_CHECK (g_mkdir (at (efivars).c_str (), 0755) == 0);
  if (has_other)
    write (variable ("BootCurrent"), std::string ("\x07\0\0\0\x01\0", 6));
  if (has_secure_boot)
    write (variable ("SecureBoot"), secure_boot);
  if (has_setup_mode)
    write (variable ("SetupMode"), setup_mode);

  g_autoptr (ZarnFirmware) firmware
      = zarn_firmware_read_from (root ().c_str ());
  FUZZ_CHECK (firmware != nullptr);

  // The same rules, read again from what was written.
  ZarnSecureBoot want = ZARN_SECURE_BOOT_UNKNOWN;
  bool mounted = has_other || has_secure_boot || has_setup_mode;
  if (has_secure_boot)
    {
      std::optional<uint8_t> value = value_of (secure_boot);
      if (value == 0)
        want = ZARN_SECURE_BOOT_OFF;
      else if (value == 1)
        want = ZARN_SECURE_BOOT_ON;
    }
  else if (has_efi && mounted)
    want = ZARN_SECURE_BOOT_OFF;
  FUZZ_CHECK (bool (firmware->uefi) == has_efi);
  FUZZ_CHECK (firmware->secure_boot == want);
  FUZZ_CHECK (bool (firmware->setup_mode)
              == (has_setup_mode && value_of (setup_mode) == 1));

  // Off is the one state that needs no warning, and only UEFI has it.
  FUZZ_CHECK ((zarn_firmware_warning (firmware) != ZARN_FIRMWARE_WARNING_NONE)
              == !(has_efi && want == ZARN_SECURE_BOOT_OFF));
  g_autofree char *described = zarn_firmware_describe (firmware);
  FUZZ_CHECK (described != nullptr);
  FUZZ_CHECK (zarn_fuzz::starts_with (described, has_efi ? "uefi secure-boot="
                                                         : "legacy"));
  return 0;
}
