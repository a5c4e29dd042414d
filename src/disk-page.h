// SPDX-License-Identifier: GPL-3.0-or-later
// What a window's disk page reads of the machine it runs on.
//
// The product reads the disks through lsblk and the medium it booted from
// through the mount table and sysfs.  Tests hand a window readers of their
// own, so that the real page can show a disk that a RAID array holds, or a
// medium that none of the listed disks carries, which no stand-in for
// lsblk can make of the machine the tests run on.
#pragma once

#include "window.h"

G_BEGIN_DECLS

// As zarn_disk_probe: the disks, in lsblk's order, or null and an error.
typedef GPtrArray *(*ZarnDiskProbeFunc) (gboolean *simulated, GError **error);
// As zarn_disk_boot_media: the devices the medium rests on, or null.
typedef char **(*ZarnBootMediaFunc) (void);

// Every disk page built for window from now on reads the disks through
// probe and the boot medium through boot_media; null restores the core's
// own reader for either.
void disk_page_set_readers (ZarnWindow *window, ZarnDiskProbeFunc probe,
                            ZarnBootMediaFunc boot_media);

// Whether the disk page is still reading the machine: the disks (after
// it was built, or after block devices changed) or the plan of the disk
// just picked.  Tests wait for it to end, as a person waits for the list.
gboolean disk_page_is_reading (AdwNavigationPage *page);

G_END_DECLS
