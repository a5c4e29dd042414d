// SPDX-License-Identifier: GPL-3.0-or-later
// The "ZARN-TEST: " line protocol that a test script reads off a VM's
// serial console, and the verdicts that end the harness.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Sends every text the harness prints out as the UTF-8 bytes it is, and
// GLib's debug log to standard error.  Called first, before any output.
void protocol_init (void);

// Prints "ZARN-TEST: <text>" and flushes, so a VM's serial console
// carries every verdict even if the process dies right after.
void say (const char *format, ...) G_GNUC_PRINTF (1, 2);
G_NORETURN void fail (const char *step, const char *message);
G_NORETURN void refuse (const char *step, const char *message);

G_END_DECLS
