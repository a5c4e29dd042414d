// SPDX-License-Identifier: GPL-3.0-or-later
// The disk probe: the machine's whole disks as lsblk lists them.
#pragma once

#include "zarn-disk.h"

G_BEGIN_DECLS

// A GPtrArray of ZarnDisk (freeing its elements), in lsblk's order, each
// marked where it carries the live medium or something holds it.  Where
// lsblk cannot be used, the three simulated disks, and simulated set.
GPtrArray *zarn_disk_probe (gboolean *simulated, GError **error);

// lsblk's JSON scanned as the probe scans it, into a GPtrArray of
// ZarnDisk (freeing its elements) in lsblk's order, marking the disk
// whose path is exactly boot_medium (may be null) as the live medium.
GPtrArray *zarn_disk_parse_lsblk (const char *json, const char *boot_medium,
                                  GError **error);

G_END_DECLS
