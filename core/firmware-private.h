// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware reading on a tree laid out like the running system's,
// which its tests and fuzzer reach directly.
#pragma once

#include "zarn-firmware.h"

G_BEGIN_DECLS

// The directory of efivarfs below a root, and the GUID of the global
// variables SecureBoot and SetupMode belong to.
#define ZARN_EFIVARS_DIR "sys/firmware/efi/efivars"
#define ZARN_EFI_GLOBAL_GUID "8be4df61-93ca-11d2-aa0d-00e098032b8c"

// zarn_firmware_read with root standing for "/" ("/" on the running system).
// efivarfs counts as mounted when its directory lists anything: mounted,
// it lists every variable the firmware keeps, and a firmware keeps some
// (its boot entries, its language).  An empty directory is the bare
// mount point, and then nothing can be told.
ZarnFirmware *zarn_firmware_read_from (const char *root);

// The one-byte value of an efivarfs file's contents: a 32-bit attribute
// word, then the value.  FALSE for any other length.
gboolean zarn_efi_variable_byte (const guint8 *contents, gsize length,
                                 guint8 *value);

G_END_DECLS
