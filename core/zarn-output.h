// SPDX-License-Identifier: GPL-3.0-or-later
// How both programs print: their texts are fixed UTF-8.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Makes g_print and g_printerr write their text as the UTF-8 bytes it
// is, whatever the locale.  A script on a VM's serial console matches
// the texts byte for byte, and GLib's own printing would convert them to
// the locale's character set: without locale variables that is ASCII,
// and every em dash would come out as "?".
void zarn_output_as_is (void);

G_END_DECLS
