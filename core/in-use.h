// SPDX-License-Identifier: GPL-3.0-or-later
// What the running system uses on a disk: what holds it, and what must
// be released before it is written.  Private to the core.
#pragma once

#include "zarn-disk.h"

G_BEGIN_DECLS

// The first array, volume group or mapping that holds the disk numbered
// device_number ("MAJ:MIN") or one of its partitions: its mapped name
// where it has one ("vg0-root"), else its kernel name ("md0").  Null
// where nothing holds it.  root stands for "/" in sysfs reads.
char *zarn_disk_holder_from (const char *root, const char *device_number);

// The commands that free the disk numbered device_number from the
// running system before it is written: swapoff for every swap area on it
// (partitions, and files on its file systems), then umount for every
// file system mounted from it, the deepest mount point first.  A swap
// partition is named as the commands name the disk's partitions
// (zarn_disk_partition_name of disk_name, by the number sysfs gives it;
// null disk_name: the kernel's names).  An empty array where nothing is
// in use.  Fails with G_IO_ERROR_PERMISSION_DENIED where the disk holds
// the running system's own root, which cannot be released.  mountinfo
// and swaps are the texts of /proc/self/mountinfo and /proc/swaps; root
// stands for "/" in sysfs reads.
char **zarn_disk_release_from (const char *root, const char *mountinfo,
                               const char *swaps, const char *device_number,
                               const char *disk_name, GError **error);
// The same on the running system, for a probed disk; an empty array for
// a disk without a device number.
char **zarn_disk_release (const ZarnDisk *disk, const char *disk_name,
                          GError **error);

G_END_DECLS
