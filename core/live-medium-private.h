// SPDX-License-Identifier: GPL-3.0-or-later
// The live-medium reading on given texts and trees, which its tests and
// fuzzers reach directly.
#pragma once

#include "zarn-live-medium.h"

G_BEGIN_DECLS

// zarn_disk_boot_media for mountinfo text, with root standing for "/"
// wherever sysfs or a loop device's backing file is read ("/" on the
// running system).
char **zarn_disk_boot_media_from (const char *mountinfo, const char *root);

G_END_DECLS
