// SPDX-License-Identifier: GPL-3.0-or-later
// The name the install's commands give a disk.  A kernel name passes to
// whichever disk is attached next; the kernel gives a disk sequence
// number once until it restarts, and udev links each number to its
// disk.  Private to the core.
#pragma once

#include "zarn-disk-names.h"
#include "zarn-disk.h"

G_BEGIN_DECLS

// Where udev puts its link for each disk sequence number N, N-partK for
// the disk's partitions.
#define ZARN_DISKSEQ_LINK_DIR "/dev/disk/by-diskseq/"

// Where the link at path (a path on the machine, read below root: "/"
// on the running system) leads, as a path on the machine, or null where
// there is no link.
char *zarn_disk_link_target_from (const char *root, const char *link);

// "/dev/disk/by-diskseq/N" where the disk has a sequence number N and
// the link for it below root leads to disk->path; else null.
char *zarn_disk_seq_link_from (const char *root, const ZarnDisk *disk);

// The disk sequence number a name of the disk's link carries
// ("/dev/disk/by-diskseq/3" gives 3), or 0 for any other name.
guint64 zarn_disk_name_diskseq (const char *disk_name);

G_END_DECLS
