// SPDX-License-Identifier: GPL-3.0-or-later
// The second half of the harness: the install run from an answers file.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Everything after the probe report: answers, target, plan, dry run.
// Returns the exit status.  disks is borrowed; boot_media are the disks
// of the live medium as this system identified them (null-terminated), or
// null.
int harness_run (const char *answers, const char *target, GPtrArray *disks,
                 const char *const *boot_media);

G_END_DECLS
