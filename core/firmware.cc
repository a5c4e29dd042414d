// SPDX-License-Identifier: GPL-3.0-or-later
// Reads what the running system's firmware is, so that both programs
// can say, before anything is written, when the installed system will
// not start: it starts only through UEFI, and its boot loader is not
// signed, so a firmware with Secure Boot on refuses it.
#include "firmware-private.h"

#include "mount-table.h"

#include <string>

namespace
{

using zarn::in_root;

enum class Variable
{
  MISSING,    // no such file in a listing that holds others
  UNREADABLE, // there, but not read, or not one byte after the attributes
  ZERO,
  ONE,
  OTHER, // a byte that is neither 0 nor 1
};

Variable
read_variable (const std::string &efivars, const char *name)
{
  std::string path = efivars + "/" + name + "-" ZARN_EFI_GLOBAL_GUID;
  g_autofree char *contents = nullptr;
  gsize length = 0;
  g_autoptr (GError) error = nullptr;
  if (!g_file_get_contents (path.c_str (), &contents, &length, &error))
    return g_error_matches (error, G_FILE_ERROR, G_FILE_ERROR_NOENT)
               ? Variable::MISSING
               : Variable::UNREADABLE;
  guint8 value = 0;
  if (!zarn_efi_variable_byte (reinterpret_cast<const guint8 *> (contents),
                               length, &value))
    return Variable::UNREADABLE;
  return value == 0 ? Variable::ZERO
                    : (value == 1 ? Variable::ONE : Variable::OTHER);
}

// Not mounted, the directory is an empty mount point (or, on an old
// kernel, missing): then a missing variable says nothing.
bool
lists_anything (const std::string &dir)
{
  g_autoptr (GDir) listing = g_dir_open (dir.c_str (), 0, nullptr);
  return listing != nullptr && g_dir_read_name (listing) != nullptr;
}

ZarnSecureBoot
secure_boot_of (Variable variable, bool mounted)
{
  switch (variable)
    {
    case Variable::ZERO:
      return ZARN_SECURE_BOOT_OFF;
    case Variable::ONE:
      return ZARN_SECURE_BOOT_ON;
    case Variable::MISSING:
      // A firmware without Secure Boot has no such variable.
      return mounted ? ZARN_SECURE_BOOT_OFF : ZARN_SECURE_BOOT_UNKNOWN;
    case Variable::UNREADABLE:
    case Variable::OTHER:
      break;
    }
  return ZARN_SECURE_BOOT_UNKNOWN;
}

} // namespace

ZarnFirmware *
zarn_firmware_new (gboolean uefi, ZarnSecureBoot secure_boot)
{
  auto *firmware = g_new0 (ZarnFirmware, 1);
  firmware->uefi = uefi;
  firmware->secure_boot = uefi ? secure_boot : ZARN_SECURE_BOOT_UNKNOWN;
  return firmware;
}

void
zarn_firmware_free (ZarnFirmware *firmware)
{
  g_free (firmware);
}

ZarnFirmware *
zarn_firmware_copy (const ZarnFirmware *firmware)
{
  g_return_val_if_fail (firmware != NULL, nullptr);

  return static_cast<ZarnFirmware *> (
      g_memdup2 (firmware, sizeof (ZarnFirmware)));
}

gboolean
zarn_efi_variable_byte (const guint8 *contents, gsize length, guint8 *value)
{
  g_return_val_if_fail (contents != NULL || length == 0, FALSE);
  g_return_val_if_fail (value != NULL, FALSE);

  if (length != 5)
    return FALSE;
  *value = contents[4];
  return TRUE;
}

ZarnFirmware *
zarn_firmware_read_from (const char *root)
{
  g_return_val_if_fail (root != NULL, nullptr);

  if (!g_file_test (in_root (root, "sys/firmware/efi").c_str (),
                    G_FILE_TEST_IS_DIR))
    return zarn_firmware_new (FALSE, ZARN_SECURE_BOOT_UNKNOWN);

  std::string efivars = in_root (root, ZARN_EFIVARS_DIR);
  bool mounted = lists_anything (efivars);
  ZarnFirmware *firmware = zarn_firmware_new (
      TRUE, secure_boot_of (read_variable (efivars, "SecureBoot"), mounted));
  firmware->setup_mode = read_variable (efivars, "SetupMode") == Variable::ONE;
  return firmware;
}

ZarnFirmware *
zarn_firmware_read (void)
{
  return zarn_firmware_read_from ("/");
}

char *
zarn_firmware_describe (const ZarnFirmware *firmware)
{
  g_return_val_if_fail (firmware != NULL, nullptr);

  if (!firmware->uefi)
    return g_strdup ("legacy");
  switch (firmware->secure_boot)
    {
    case ZARN_SECURE_BOOT_OFF:
      return g_strdup ("uefi secure-boot=off");
    case ZARN_SECURE_BOOT_ON:
      return g_strdup (firmware->setup_mode ? "uefi secure-boot=on setup-mode"
                                            : "uefi secure-boot=on");
    case ZARN_SECURE_BOOT_UNKNOWN:
      break;
    }
  return g_strdup ("uefi secure-boot=unknown");
}

ZarnFirmwareWarning
zarn_firmware_warning (const ZarnFirmware *firmware)
{
  g_return_val_if_fail (firmware != NULL, ZARN_FIRMWARE_WARNING_NONE);

  if (!firmware->uefi)
    return ZARN_FIRMWARE_WARNING_LEGACY;
  switch (firmware->secure_boot)
    {
    case ZARN_SECURE_BOOT_ON:
      return ZARN_FIRMWARE_WARNING_SECURE_BOOT;
    case ZARN_SECURE_BOOT_UNKNOWN:
      return ZARN_FIRMWARE_WARNING_UNKNOWN;
    case ZARN_SECURE_BOOT_OFF:
      break;
    }
  return ZARN_FIRMWARE_WARNING_NONE;
}
