// SPDX-License-Identifier: GPL-3.0-or-later
// What the wizard says where the firmware may not start the installed
// system: on the welcome page, while the person can still restart the
// medium another way, and on the summary beside the boot loader.
//
// The product reads the firmware of the machine it runs on.  Tests hand
// the pages a reader of their own, so that the real pages show each
// state on a build machine that started without UEFI.  It is set for
// the whole process, before the first window: a window builds its
// welcome page as it is made.
#pragma once

#include <adwaita.h>

#include "zarn-firmware.h"

G_BEGIN_DECLS

// As zarn_firmware_read: a new record.
typedef ZarnFirmware *(*ZarnFirmwareReadFunc) (void);

// Every page built from now on reads the firmware through read; null
// restores the core's own reader.  On the main thread only.
void firmware_warning_set_reader (ZarnFirmwareReadFunc read);

// A group that says what the firmware means for the installed system and
// what to do, or null where it will start it (UEFI, Secure Boot off).
GtkWidget *firmware_warning_new (void);

G_END_DECLS
