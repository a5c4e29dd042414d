// SPDX-License-Identifier: GPL-3.0-or-later
// Internals of the dry-run backend that its tests reach directly.
#pragma once

#include "zarn-dry-run.h"

G_BEGIN_DECLS

// The copy stage with an explicit package-removal list.  The backend's
// own copy stage passes zarn_packages_to_remove (); the tests pass a
// non-empty list, so that the branch this build never takes still runs.
gboolean zarn_dry_run_copy_removing (ZarnBackend *self,
                                     const char *const *packages,
                                     GError **error);

// The inside of a single-quoted shell word for text: each ' becomes '\''
// (close the quotes, an escaped quote, reopen).
char *zarn_dry_run_quote_body (const char *text);

G_END_DECLS
