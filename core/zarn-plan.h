// SPDX-License-Identifier: GPL-3.0-or-later
// The one partition layout: a 1 GiB EFI system partition and a root
// partition filling the rest of a GPT disk.
#pragma once

#include "zarn-disk.h"

G_BEGIN_DECLS

#define ZARN_MIN_DISK_SIZE G_GUINT64_CONSTANT (12884901888)
#define ZARN_ESP_SIZE G_GUINT64_CONSTANT (1073741824)

typedef struct
{
  // All strings owned.  What the commands call the disk and its two
  // partitions: the link for the disk's sequence number where udev made
  // one when the plan was made, else the kernel's names.  Texts for a
  // person name the disk by disk->path.
  char *disk_device;
  char *esp_device;
  char *root_device;
  guint64 esp_size;
  guint64 root_size;
  char *esp_uuid;
  char *root_uuid;
  // Owned; null-terminated, null or empty where nothing is in use: the
  // commands that free the disk from the running system, in order.
  char **release;
  // Owned: the disk as it was when the plan was made, which the runner
  // looks at again before anything is written.  Null in a plan made by
  // hand, which names no probed disk.
  ZarnDisk *disk;
} ZarnPartitionPlan;

ZarnPartitionPlan *zarn_partition_plan (const ZarnDisk *disk, GError **error);
// A copy that owns its strings, its release and its disk: an install
// that runs on it reads nothing that the original's owner frees.
ZarnPartitionPlan *zarn_partition_plan_copy (const ZarnPartitionPlan *plan);
void zarn_partition_plan_free (ZarnPartitionPlan *plan);
char *zarn_partition_plan_script (const ZarnPartitionPlan *plan);

G_DEFINE_AUTOPTR_CLEANUP_FUNC (ZarnPartitionPlan, zarn_partition_plan_free)

G_END_DECLS
