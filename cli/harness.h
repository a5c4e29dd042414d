// The second half of the harness: the install run from an answers file.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Everything after the probe report: answers, target, plan, dry run.
// Returns the exit status.  disks is borrowed; boot_medium is the live
// medium's disk as this system identified it, or null.
int harness_run (const char *answers, const char *target, GPtrArray *disks,
                 const char *boot_medium);

G_END_DECLS
