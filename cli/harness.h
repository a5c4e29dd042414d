// The harness's line protocol and its two halves: the probe report
// (main.cc) and the install run from an answers file (run.cc).
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Prints "ZARN-TEST: <text>" and flushes, so a VM's serial console
// carries every verdict even if the process dies right after.
void say (const char *format, ...) G_GNUC_PRINTF (1, 2);
G_NORETURN void fail (const char *step, const char *message);
G_NORETURN void refuse (const char *step, const char *message);

// Everything after the probe report: answers, target, plan, dry run.
// Returns the exit status.  disks is borrowed.
int harness_run (const char *answers, const char *target, GPtrArray *disks);

G_END_DECLS
