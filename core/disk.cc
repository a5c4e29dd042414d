// SPDX-License-Identifier: GPL-3.0-or-later
#include "zarn-disk.h"

#include <string.h>

// Makes, copies, compares and describes disk records, and decides whether a disk may be installed
// to. A record owns its strings, so each one is duplicated on the way in and released with the
// record. One function picks the exclusion, and both the short reason and the full refusal
// sentence are built from its answer, so they cannot disagree.
ZarnDisk *
zarn_disk_new (const char *path, const char *model, const char *serial,
               guint64 size, gboolean removable)
{
  auto *disk = g_new0 (ZarnDisk, 1);
  disk->path = g_strdup (path);
  disk->model = g_strdup (model);
  disk->serial = g_strdup (serial);
  disk->size = size;
  disk->removable = removable;
  disk->live_medium = FALSE;
  return disk;
}

// The strings set after construction, such as holder and wwn, are released here too, so they must
// come from GLib's allocator.
void
zarn_disk_free (ZarnDisk *disk)
{
  if (disk == nullptr)
    return;
  g_free (disk->path);
  g_free (disk->model);
  g_free (disk->serial);
  g_free (disk->holder);
  g_free (disk->device_number);
  g_free (disk->wwn);
  g_free (disk);
}

ZarnDisk *
zarn_disk_copy (const ZarnDisk *disk)
{
  g_return_val_if_fail (disk != NULL, nullptr);

  // The constructor takes only five values and zeroes the rest; a field it does not take must be
  // carried over below, or the copy loses it.
  ZarnDisk *copy = zarn_disk_new (disk->path, disk->model, disk->serial,
                                  disk->size, disk->removable);
  copy->live_medium = disk->live_medium;
  copy->read_only = disk->read_only;
  copy->holder = g_strdup (disk->holder);
  copy->device_number = g_strdup (disk->device_number);
  copy->diskseq = disk->diskseq;
  copy->wwn = g_strdup (disk->wwn);
  return copy;
}

gboolean
zarn_disk_same (const ZarnDisk *a, const ZarnDisk *b)
{
  g_return_val_if_fail (a != NULL && b != NULL, FALSE);

  if (g_strcmp0 (a->path, b->path) != 0)
    return FALSE;
  // The number grows with every disk the kernel attaches: two records
  // that carry one need nothing else, and two disks of one model without
  // a serial are still told apart.
  if (a->diskseq != 0 && b->diskseq != 0)
    return a->diskseq == b->diskseq;
  // A device number missing on either side does not count against a match. The strings compared
  // below are stricter: null equals only null, so a serial known on one side alone makes the disks
  // differ.
  if (a->device_number != nullptr && b->device_number != nullptr
      && strcmp (a->device_number, b->device_number) != 0)
    return FALSE;
  return g_strcmp0 (a->wwn, b->wwn) == 0
         && g_strcmp0 (a->serial, b->serial) == 0
         && g_strcmp0 (a->model, b->model) == 0 && a->size == b->size;
}

// The live medium comes first: whatever else is true of it, that is the
// reason a person needs to hear.
ZarnDiskExclusion
zarn_disk_exclusion (const ZarnDisk *disk)
{
  g_return_val_if_fail (disk != NULL, ZARN_DISK_EXCLUSION_NONE);

  if (disk->live_medium)
    return ZARN_DISK_EXCLUSION_LIVE_MEDIUM;
  if (disk->read_only)
    return ZARN_DISK_EXCLUSION_READ_ONLY;
  if (disk->holder != nullptr)
    return ZARN_DISK_EXCLUSION_HELD;
  return ZARN_DISK_EXCLUSION_NONE;
}

char *
zarn_disk_excluded_reason (const ZarnDisk *disk)
{
  g_return_val_if_fail (disk != NULL, nullptr);

  switch (zarn_disk_exclusion (disk))
    {
    case ZARN_DISK_EXCLUSION_LIVE_MEDIUM:
      return g_strdup ("live medium");
    case ZARN_DISK_EXCLUSION_READ_ONLY:
      return g_strdup ("write-protected");
    case ZARN_DISK_EXCLUSION_HELD:
      // The holder cannot be null here, because this case is chosen only when it is set.
      return g_strdup_printf ("in use by %s", disk->holder);
    case ZARN_DISK_EXCLUSION_NONE:
      break;
    }
  return nullptr;
}

char *
zarn_disk_refusal (const ZarnDisk *disk)
{
  g_return_val_if_fail (disk != NULL, nullptr);

  // The live medium needs its own sentence; the other reasons fit the pattern below, as in
  // "/dev/sda is write-protected and cannot be installed to".
  if (zarn_disk_exclusion (disk) == ZARN_DISK_EXCLUSION_LIVE_MEDIUM)
    return g_strdup_printf ("%s is the disk this live system booted from and "
                            "cannot be installed to",
                            disk->path);
  g_autofree char *reason = zarn_disk_excluded_reason (disk);
  if (reason == nullptr)
    return nullptr;
  return g_strdup_printf ("%s is %s and cannot be installed to", disk->path,
                          reason);
}

char *
zarn_format_size (guint64 size)
{
  static constexpr const char *units[] = { "kB", "MB", "GB", "TB", "PB" };
  double value = (double)size;

  if (value < 1000)
    return g_strdup_printf ("%" G_GUINT64_FORMAT " bytes", size);

  // The unit is picked before rounding, so 999950 reads "1000.0 kB".
  value /= 1000;
  unsigned divisions = 1;
  // For 1500000 the first division gives 1500 and the second 1.5, so divisions is 2 and the unit
  // MB. The bound keeps the index inside the table: sizes past the last unit stay in PB, with a
  // value of 1000 or more.
  while (value >= 1000 && divisions < G_N_ELEMENTS (units))
    {
      value /= 1000;
      divisions++;
    }
  return g_strdup_printf ("%.1f %s (%" G_GUINT64_FORMAT " bytes)", value,
                          units[divisions - 1], size);
}

char *
zarn_disk_describe (const ZarnDisk *disk)
{
  g_return_val_if_fail (disk != NULL, nullptr);

  g_autofree char *size = zarn_format_size (disk->size);
  const char *model = disk->model ? disk->model : "Unknown model";

  // A null or empty serial is left out, while only a null model gets the substitute text.
  if (disk->serial && *disk->serial)
    return g_strdup_printf ("%s — %s, serial %s — %s", model, disk->path,
                            disk->serial, size);
  return g_strdup_printf ("%s — %s — %s", model, disk->path, size);
}

// Separates a disk that was turned down from a step that broke: only these two codes in the
// ZARN_IO_ERROR domain count as a refusal, and a null error does not. Callers choose their verdict
// by it, so a stage failing with either code is also taken for a refusal.
gboolean
zarn_error_is_refusal (const GError *error)
{
  return error != nullptr
         && (g_error_matches (error, ZARN_IO_ERROR,
                              G_IO_ERROR_PERMISSION_DENIED)
             || g_error_matches (error, ZARN_IO_ERROR, G_IO_ERROR_NO_SPACE));
}
