// SPDX-License-Identifier: GPL-3.0-or-later
#include "zarn-plan.h"

#include <string.h>

namespace
{

// What the EFI system partition takes plus 2 MiB: sfdisk starts the first
// partition 1 MiB in, and on a disk of whole MiB it ends the last one a
// MiB early, since the backup GPT needs the disk's final sectors and the
// end is aligned down to a MiB.
constexpr guint64 esp_and_overhead = G_GUINT64_CONSTANT (1075838976);

} // namespace

ZarnPartitionPlan *
zarn_partition_plan (const ZarnDisk *disk, GError **error)
{
  g_return_val_if_fail (disk != NULL, nullptr);

  // The live medium, a write-protected disk and one an array or a
  // mapping holds: no layout can make them installable.
  if (g_autofree char *refusal = zarn_disk_refusal (disk))
    {
      g_set_error_literal (error, ZARN_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                           refusal);
      return nullptr;
    }
  if (disk->size < ZARN_MIN_DISK_SIZE)
    {
      g_autofree char *have = zarn_format_size (disk->size);
      g_autofree char *need = zarn_format_size (ZARN_MIN_DISK_SIZE);
      g_set_error (error, ZARN_IO_ERROR, G_IO_ERROR_NO_SPACE,
                   "%s is %s; Zarn needs at least %s", disk->path, have, need);
      return nullptr;
    }

  // Read when the plan is made, so that what the summary shows is what
  // the install releases.
  g_auto (GStrv) release = zarn_disk_release (disk, error);
  if (release == nullptr)
    return nullptr;

  // /dev/sda1, but /dev/nvme0n1p1: the kernel inserts a "p" after a
  // name that already ends in a digit.
  const char *path = disk->path;
  size_t len = strlen (path);
  const char *sep = (len > 0 && g_ascii_isdigit (path[len - 1])) ? "p" : "";

  auto *plan = g_new0 (ZarnPartitionPlan, 1);
  plan->disk_device = g_strdup (path);
  plan->esp_device = g_strdup_printf ("%s%s%u", path, sep, 1u);
  plan->root_device = g_strdup_printf ("%s%s%u", path, sep, 2u);
  plan->esp_size = ZARN_ESP_SIZE;
  plan->esp_uuid = g_uuid_string_random ();
  plan->root_uuid = g_uuid_string_random ();
  plan->root_size = disk->size - esp_and_overhead;
  plan->release = static_cast<char **> (g_steal_pointer (&release));
  plan->disk = zarn_disk_copy (disk);
  return plan;
}

void
zarn_partition_plan_free (ZarnPartitionPlan *plan)
{
  if (plan == nullptr)
    return;
  g_free (plan->disk_device);
  g_free (plan->esp_device);
  g_free (plan->root_device);
  g_free (plan->esp_uuid);
  g_free (plan->root_uuid);
  g_strfreev (plan->release);
  zarn_disk_free (plan->disk);
  g_free (plan);
}

char *
zarn_partition_plan_script (const ZarnPartitionPlan *plan)
{
  g_return_val_if_fail (plan != NULL, nullptr);

  return g_strdup_printf (
      "label: gpt\n"
      "device: %s\n"
      "unit: sectors\n"
      "\n"
      "%s : size=%" G_GUINT64_FORMAT ", "
      "type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid=%s, "
      "name=\"EFI System\"\n"
      "%s : type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, uuid=%s, "
      "name=\"Zarn root\"\n",
      plan->disk_device, plan->esp_device, plan->esp_size >> 9, plan->esp_uuid,
      plan->root_device, plan->root_uuid);
}
