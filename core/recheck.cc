// SPDX-License-Identifier: GPL-3.0-or-later
// The recheck of a chosen disk.  Minutes may pass between the pick
// and the erase, and a disk unplugged in that time frees its name for
// the next one plugged in: what is erased must be what was confirmed.
#include "recheck-private.h"

#include "disk-names.h"
#include "in-use.h"
#include "probe-private.h"

#include "zarn-live-medium.h"
#include "zarn-values.h"

#include <string.h>

namespace
{

const ZarnDisk *
disk_at (GPtrArray *disks, const char *path)
{
  for (guint i = 0; disks != nullptr && i < disks->len; i++)
    {
      auto *disk = static_cast<const ZarnDisk *> (disks->pdata[i]);
      if (strcmp (disk->path, path) == 0)
        return disk;
    }
  return nullptr;
}

void
refuse (GError **error, char *sentence)
{
  g_set_error_literal (error, ZARN_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                       sentence);
  g_free (sentence);
}

// Two disks of one model, size and serial tell apart only by the
// attachment, which the description does not show.
char *
describe_attachment (const ZarnDisk *disk, const ZarnDisk *other)
{
  g_autofree char *text = zarn_disk_describe (disk);
  g_autofree char *other_text = zarn_disk_describe (other);
  if (strcmp (text, other_text) != 0 || disk->diskseq == 0)
    return static_cast<char *> (g_steal_pointer (&text));
  return g_strdup_printf ("%s, disk sequence number %" G_GUINT64_FORMAT, text,
                          disk->diskseq);
}

// Where the commands name the disk by its sequence number's link, the
// link must still lead to the disk, and the disk still have the number:
// otherwise the recheck and the log would mean two disks.  Kernel names
// need no link; the commands check the number themselves.
gboolean
name_still_leads (const ZarnDisk *now, const char *disk_name, const char *root,
                  GError **error)
{
  guint64 named = zarn_disk_name_diskseq (disk_name);
  if (named == 0)
    return TRUE;
  g_autofree char *target = zarn_disk_link_target_from (root, disk_name);
  g_autofree char *why = nullptr;
  if (target == nullptr)
    why = g_strdup ("that link is gone");
  else if (strcmp (target, now->path) != 0)
    {
      g_autofree char *shown = zarn_value_escape_line (target);
      why = g_strdup_printf ("that link now leads to %s", shown);
    }
  else if (now->diskseq != named)
    why = now->diskseq == 0
              ? g_strdup_printf ("%s now has no disk sequence number",
                                 now->path)
              : g_strdup_printf (
                    "%s now has disk sequence number %" G_GUINT64_FORMAT,
                    now->path, now->diskseq);
  if (why == nullptr)
    return TRUE;
  refuse (error, g_strdup_printf ("%s cannot be written through %s, the name "
                                  "the install gives it: %s",
                                  now->path, disk_name, why));
  return FALSE;
}

// Compares what is at the chosen path now with the pick; on a disk
// still free to take, reads what the running system uses on it.
gboolean
recheck_among (const ZarnDisk *chosen, const char *disk_name, GPtrArray *disks,
               const char *root, const char *mountinfo, const char *swaps,
               char ***release, GError **error)
{
  const ZarnDisk *now = disk_at (disks, chosen->path);
  if (now == nullptr)
    {
      g_autofree char *was = zarn_disk_describe (chosen);
      refuse (error, g_strdup_printf ("%s is no longer attached: %s was "
                                      "chosen, and no disk is there now",
                                      chosen->path, was));
      return FALSE;
    }
  if (!zarn_disk_same (chosen, now))
    {
      g_autofree char *was = describe_attachment (chosen, now);
      g_autofree char *is = describe_attachment (now, chosen);
      refuse (error, g_strdup_printf ("%s is no longer the disk that was "
                                      "chosen: %s was chosen, and %s is "
                                      "there now",
                                      chosen->path, was, is));
      return FALSE;
    }
  if (char *refusal = zarn_disk_refusal (now))
    {
      refuse (error, refusal);
      return FALSE;
    }
  if (!name_still_leads (now, disk_name, root, error))
    return FALSE;

  g_auto (GStrv) commands = nullptr;
  if (now->device_number == nullptr)
    commands = g_new0 (char *, 1);
  else
    commands = zarn_disk_release_from (root, mountinfo, swaps,
                                       now->device_number, disk_name, error);
  if (commands == nullptr)
    return FALSE;
  if (release != nullptr)
    *release = static_cast<char **> (g_steal_pointer (&commands));
  return TRUE;
}

// lsblk that lists no disk at all lists none at the chosen path either;
// output that cannot be read at all says nothing, and the disk is not
// taken on trust.
GPtrArray *
disks_now (const char *json, const char *const *boot_media, const char *root,
           gboolean read_diskseq, const ZarnDisk *chosen, GError **error)
{
  g_autoptr (GError) scan_error = nullptr;
  GPtrArray *disks
      = zarn_disk_parse_lsblk_media (json, boot_media, &scan_error);
  if (disks != nullptr)
    {
      zarn_probe_mark (disks, root, read_diskseq);
      return disks;
    }
  if (g_error_matches (scan_error, ZARN_IO_ERROR, G_IO_ERROR_NOT_FOUND))
    return g_ptr_array_new_with_free_func ((GDestroyNotify)zarn_disk_free);
  refuse (error, g_strdup_printf ("%s could not be looked at again before "
                                  "it is written: %s",
                                  chosen->path, scan_error->message));
  return nullptr;
}

} // namespace

gboolean
zarn_disk_recheck_from (const ZarnDisk *chosen, const char *disk_name,
                        const char *lsblk_json, gboolean diskseq_asked,
                        const char *const *boot_media, const char *root,
                        const char *mountinfo, const char *swaps,
                        char ***release, GError **error)
{
  g_return_val_if_fail (chosen != NULL && chosen->path != NULL, FALSE);
  g_return_val_if_fail (lsblk_json != NULL && root != NULL, FALSE);

  if (disk_name == nullptr)
    disk_name = chosen->path;
  g_autoptr (GPtrArray) disks
      = disks_now (lsblk_json, boot_media, root, !diskseq_asked, chosen, error);
  if (disks == nullptr)
    return FALSE;
  return recheck_among (chosen, disk_name, disks, root, mountinfo, swaps,
                        release, error);
}

gboolean
zarn_disk_recheck_release (const ZarnDisk *chosen, const char *disk_name,
                           char ***release, GError **error)
{
  g_return_val_if_fail (chosen != NULL && chosen->path != NULL, FALSE);

  if (disk_name == nullptr)
    disk_name = chosen->path;
  g_autofree char *mountinfo = nullptr;
  g_autofree char *swaps = nullptr;
  g_file_get_contents ("/proc/self/mountinfo", &mountinfo, nullptr, nullptr);
  g_file_get_contents ("/proc/swaps", &swaps, nullptr, nullptr);

  // Where the probe could not use lsblk it showed the simulated disks,
  // and it shows them again: they are looked at as the probe gives them.
  gboolean diskseq_asked = FALSE;
  g_autofree char *json
      = mountinfo != nullptr ? zarn_probe_run_lsblk (&diskseq_asked) : nullptr;
  if (json == nullptr)
    {
      g_autoptr (GPtrArray) disks = zarn_disk_probe (nullptr, error);
      if (disks == nullptr)
        return FALSE;
      return recheck_among (chosen, disk_name, disks, "/", mountinfo, swaps,
                            release, error);
    }
  g_auto (GStrv) boot_media = zarn_disk_boot_media ();
  return zarn_disk_recheck_from (chosen, disk_name, json, diskseq_asked,
                                 boot_media, "/", mountinfo, swaps, release,
                                 error);
}

gboolean
zarn_disk_recheck (const ZarnDisk *chosen, GError **error)
{
  g_return_val_if_fail (chosen != NULL && chosen->path != NULL, FALSE);

  return zarn_disk_recheck_release (chosen, nullptr, nullptr, error);
}
