// SPDX-License-Identifier: GPL-3.0-or-later
// The dry-run backend: it writes nothing and runs nothing, and logs every
// command a real install would issue.
#pragma once

#include "zarn-backend.h"
#include "zarn-firmware.h"

G_BEGIN_DECLS

// The dry run for the firmware this system started from (read now), or
// for the one given; its boot-loader stage notes where that firmware
// may not start what it installs.
ZarnBackend *zarn_backend_dry_run_new (void);
ZarnBackend *zarn_backend_dry_run_new_for (const ZarnFirmware *firmware);

G_END_DECLS
