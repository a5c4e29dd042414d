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

// Maps a partition name ("sda1") to its disk's path ("/dev/sda"), or null
// where it cannot, or where the name is already a whole disk.
typedef char *(*ZarnResolveParentFunc) (const char *name, gpointer user_data);

// The disk of the first mount at /run/live/medium in the mountinfo text,
// one layer down only: its source's parent as resolve_parent gives it
// (handed user_data), else the source itself; null where the text is
// null, holds no such mount, or its source lies outside /dev.
char *zarn_disk_boot_medium_from (const char *mountinfo,
                                  ZarnResolveParentFunc resolve_parent,
                                  gpointer user_data);
// The same for this process's mount table with zarn_disk_resolve_parent.
char *zarn_disk_boot_medium (void);
// The resolver for the running system, reading /sys/class/block; also the
// partition step of zarn_disk_boot_media's walk there.  user_data is
// ignored.
char *zarn_disk_resolve_parent (const char *name, gpointer user_data);

G_END_DECLS
