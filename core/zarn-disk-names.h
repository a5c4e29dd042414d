// SPDX-License-Identifier: GPL-3.0-or-later
// What the install's commands call a disk and its partitions.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Partition number of the disk that the commands call disk_name, and
// the disk itself for 0: "/dev/sda1" and "/dev/nvme0n1p1" for kernel
// names, "/dev/disk/by-diskseq/3-part1" for the disk sequence number's
// link.
char *zarn_disk_partition_name (const char *disk_name, guint number);

G_END_DECLS
