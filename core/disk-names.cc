// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk-names.h"

#include <string.h>

// Finds the udev link for a disk's sequence number and builds partition names from either kind of
// disk name. A link is handed out only after it has been read back below root and found to lead to
// the disk's own path, so a missing or stale link gives null. Partition naming parses the disk
// name alone and never touches the file system.
char *
zarn_disk_link_target_from (const char *root, const char *link)
{
  g_return_val_if_fail (root != NULL && link != NULL, nullptr);

  g_autofree char *in_root = g_build_filename (root, link, nullptr);
  g_autofree char *target = g_file_read_link (in_root, nullptr);
  if (target == nullptr)
    return nullptr;
  // udev writes its links relative to their directory ("../../sda").
  g_autofree char *dir = g_path_get_dirname (link);
  // Resolved without root, so "../../sda" read in /dev/disk/by-diskseq gives /dev/sda whatever
  // root is.
  return g_canonicalize_filename (target, dir);
}

char *
zarn_disk_seq_link_from (const char *root, const ZarnDisk *disk)
{
  g_return_val_if_fail (root != NULL && disk != NULL, nullptr);

  if (disk->diskseq == 0 || disk->path == nullptr)
    return nullptr;
  g_autofree char *link = g_strdup_printf (
      ZARN_DISKSEQ_LINK_DIR "%" G_GUINT64_FORMAT, disk->diskseq);
  g_autofree char *target = zarn_disk_link_target_from (root, link);
  if (target == nullptr || strcmp (target, disk->path) != 0)
    return nullptr;
  return static_cast<char *> (g_steal_pointer (&link));
}

guint64
zarn_disk_name_diskseq (const char *disk_name)
{
  if (disk_name == nullptr
      || !g_str_has_prefix (disk_name, ZARN_DISKSEQ_LINK_DIR))
    return 0;
  guint64 number = 0;
  // The whole remainder must be a decimal number from 1 up: "3-part1" gives 0, so a partition's
  // link is not taken for a disk's.
  if (!g_ascii_string_to_unsigned (disk_name + strlen (ZARN_DISKSEQ_LINK_DIR),
                                   10, 1, G_MAXUINT64, &number, nullptr))
    return 0;
  return number;
}

// The link's partitions are N-partK; the kernel puts a "p" between a
// name that ends in a digit and the number (/dev/nvme0n1p1, /dev/sda1).
char *
zarn_disk_partition_name (const char *disk_name, guint number)
{
  g_return_val_if_fail (disk_name != NULL, nullptr);

  if (number == 0)
    return g_strdup (disk_name);
  if (zarn_disk_name_diskseq (disk_name) != 0)
    return g_strdup_printf ("%s-part%u", disk_name, number);
  size_t len = strlen (disk_name);
  const char *sep
      = (len > 0 && g_ascii_isdigit (disk_name[len - 1])) ? "p" : "";
  return g_strdup_printf ("%s%s%u", disk_name, sep, number);
}
