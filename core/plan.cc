// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan-private.h"

#include "disk-names.h"
#include "in-use.h"

namespace
{

// What the EFI system partition takes plus 2 MiB: sfdisk starts the first
// partition 1 MiB in, and on a disk of whole MiB it ends the last one a
// MiB early, since the backup GPT needs the disk's final sectors and the
// end is aligned down to a MiB.
constexpr guint64 esp_and_overhead = G_GUINT64_CONSTANT (1075838976);

} // namespace

ZarnPartitionPlan *
zarn_partition_plan_from (const ZarnDisk *disk, const char *root,
                          GError **error)
{
  g_return_val_if_fail (disk != NULL && root != NULL, nullptr);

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

  // Decided here, once: the summary shows the names the log will use,
  // and a link that goes before the run stops it at the recheck
  // rather than changing the names under it.
  g_autofree char *name = zarn_disk_seq_link_from (root, disk);
  if (name == nullptr)
    name = g_strdup (disk->path);

  // Read when the plan is made, so that what the summary shows is what
  // the install releases.
  g_auto (GStrv) release = zarn_disk_release (disk, name, error);
  if (release == nullptr)
    return nullptr;

  auto *plan = g_new0 (ZarnPartitionPlan, 1);
  plan->esp_device = zarn_disk_partition_name (name, 1);
  plan->root_device = zarn_disk_partition_name (name, 2);
  plan->disk_device = static_cast<char *> (g_steal_pointer (&name));
  plan->esp_size = ZARN_ESP_SIZE;
  plan->esp_uuid = g_uuid_string_random ();
  plan->root_uuid = g_uuid_string_random ();
  plan->root_size = disk->size - esp_and_overhead;
  plan->release = static_cast<char **> (g_steal_pointer (&release));
  plan->disk = zarn_disk_copy (disk);
  return plan;
}

ZarnPartitionPlan *
zarn_partition_plan (const ZarnDisk *disk, GError **error)
{
  g_return_val_if_fail (disk != NULL, nullptr);

  return zarn_partition_plan_from (disk, "/", error);
}

ZarnPartitionPlan *
zarn_partition_plan_copy (const ZarnPartitionPlan *plan)
{
  g_return_val_if_fail (plan != NULL, nullptr);

  auto *copy = g_new0 (ZarnPartitionPlan, 1);
  copy->disk_device = g_strdup (plan->disk_device);
  copy->esp_device = g_strdup (plan->esp_device);
  copy->root_device = g_strdup (plan->root_device);
  copy->esp_size = plan->esp_size;
  copy->root_size = plan->root_size;
  copy->esp_uuid = g_strdup (plan->esp_uuid);
  copy->root_uuid = g_strdup (plan->root_uuid);
  copy->release = g_strdupv (plan->release);
  copy->disk = plan->disk != nullptr ? zarn_disk_copy (plan->disk) : nullptr;
  return copy;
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
