// SPDX-License-Identifier: GPL-3.0-or-later
// The plan on a tree laid out like the running system's, which its
// tests reach directly.
#pragma once

#include "zarn-plan.h"

G_BEGIN_DECLS

// zarn_partition_plan with root standing for "/" where udev's link for the
// disk's sequence number is read ("/" on the running system).
ZarnPartitionPlan *zarn_partition_plan_from (const ZarnDisk *disk,
                                             const char *root, GError **error);

G_END_DECLS
