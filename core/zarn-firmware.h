// SPDX-License-Identifier: GPL-3.0-or-later
// What the firmware of the running system is: whether it started this
// system through UEFI, and whether Secure Boot is on.  The installed
// system starts only through UEFI, from an unsigned boot loader.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef enum
{
  // Not started through UEFI, or no reading was possible.
  ZARN_SECURE_BOOT_UNKNOWN,
  ZARN_SECURE_BOOT_OFF,
  ZARN_SECURE_BOOT_ON,
} ZarnSecureBoot;

typedef struct
{
  // This system was started through UEFI (/sys/firmware/efi exists).
  gboolean uefi;
  // Read from the SecureBoot variable; UNKNOWN where it could not be,
  // never OFF on a guess.  UNKNOWN whenever uefi is FALSE.
  ZarnSecureBoot secure_boot;
  // The SetupMode variable read as 1: no platform key is enrolled.
  gboolean setup_mode;
} ZarnFirmware;

ZarnFirmware *zarn_firmware_new (gboolean uefi, ZarnSecureBoot secure_boot);
void zarn_firmware_free (ZarnFirmware *firmware);
ZarnFirmware *zarn_firmware_copy (const ZarnFirmware *firmware);

// The running system's firmware.
ZarnFirmware *zarn_firmware_read (void);

// The firmware as the harness reports it: "legacy",
// "uefi secure-boot=off", "uefi secure-boot=on" (" setup-mode" after it
// in setup mode) or "uefi secure-boot=unknown".
char *zarn_firmware_describe (const ZarnFirmware *firmware);

// Why the installed system may not start on this firmware, if it may
// not: the one reading that the harness, the wizard and the log each
// word in their own way.
typedef enum
{
  ZARN_FIRMWARE_WARNING_NONE,
  ZARN_FIRMWARE_WARNING_LEGACY,      // not started through UEFI
  ZARN_FIRMWARE_WARNING_SECURE_BOOT, // Secure Boot on
  ZARN_FIRMWARE_WARNING_UNKNOWN,     // Secure Boot's state unknown
} ZarnFirmwareWarning;

ZarnFirmwareWarning zarn_firmware_warning (const ZarnFirmware *firmware);

G_DEFINE_AUTOPTR_CLEANUP_FUNC (ZarnFirmware, zarn_firmware_free)

G_END_DECLS
