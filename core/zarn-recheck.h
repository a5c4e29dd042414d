// SPDX-License-Identifier: GPL-3.0-or-later
// The recheck of a chosen disk, just before it is written.
#pragma once

#include "zarn-disk.h"

G_BEGIN_DECLS

// Looks at the machine again, as the probe does, and returns TRUE when
// the disk at chosen->path is still the one chosen and still free to
// take.  Otherwise FALSE with a refusal (zarn_error_is_refusal) whose
// message is one sentence naming the path, the disk that was chosen and
// what is there now.  Synchronous; safe on any thread.
gboolean zarn_disk_recheck (const ZarnDisk *chosen, GError **error);

G_END_DECLS
