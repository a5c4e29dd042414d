// SPDX-License-Identifier: GPL-3.0-or-later
// The live medium: the disks the running live system was started from,
// which are never offered.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Every whole disk that the medium mounted at /run/live/medium rests on,
// as "/dev/NAME" in lsblk's form, found through partitions, loop devices'
// backing files and device-mapper (or RAID) members; the mount source
// itself where no disk lies underneath; null where no medium is mounted
// from /dev.  A null-terminated array for g_strfreev.
char **zarn_disk_boot_media (void);

G_END_DECLS
