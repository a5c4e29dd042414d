// SPDX-License-Identifier: GPL-3.0-or-later
// Rules for the settings values that the command script inserts as they
// stand: locale, keymap, keymap variant, time zone and full name.  The
// graphical installer offers these from fixed tables; the harness reads
// them from a file, so it checks them before anything is run.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// One or more ASCII letters, digits, ".", "_", "-" or "@".
gboolean zarn_value_is_locale (const char *value);
// One or more ASCII letters, digits, "_" or "-".
gboolean zarn_value_is_keymap (const char *value);
// As a keymap, but null and "" (no variant) pass too.
gboolean zarn_value_is_keymap_variant (const char *value);
// One or more "/"-separated components of ASCII letters, digits, "_",
// "+" or "-"; none of them empty, ".", or "..".
gboolean zarn_value_is_timezone (const char *value);
// Valid UTF-8 without control characters, the Unicode line and
// paragraph separators or ":"; null and "" (none) pass.  The full name
// becomes a field of /etc/passwd through useradd -c, which refuses the
// field separator ":", a newline and every other control character.
gboolean zarn_value_is_full_name (const char *value);
// The rule both programs apply to a full name: zarn_value_is_full_name,
// and at most ZARN_FULL_NAME_MAX characters, as useradd writes no entry
// longer than about 32 KiB.  False, with a fixed sentence that the caller
// does not free, when it fails.
#define ZARN_FULL_NAME_MAX 1000
gboolean zarn_validate_full_name (const char *value, const char **message);

// A copy of text fit for one line of output: control characters, the
// Unicode line and paragraph separators and bytes that are not UTF-8 are
// written as escapes ("\n", "\x1b", "\u2028"); everything else is kept.
char *zarn_value_escape_line (const char *text);

G_END_DECLS
