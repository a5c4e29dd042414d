// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard layouts the installer offers, as xkeyboard-config names
// them: the keyboard page lists them, the live session is switched to
// them, and the pages name what the session types with by their labels.
#pragma once

#include <glib.h>

#include <array>

struct ZarnKeyboardLayout
{
  const char *layout;
  const char *variant; // "" when the layout has none, never null
  const char *label;
};

// Every row is a layout, and a variant of it, that xkeyboard-config's
// rules list: a name they do not list would give the installed system's
// X server an unknown keymap.
inline constexpr std::array<ZarnKeyboardLayout, 10> zarn_keyboard_layouts = { {
    { "us", "", "English (US)" },
    { "us", "intl", "English (US, international)" },
    { "gb", "", "English (UK)" },
    { "de", "", "German" },
    { "de", "nodeadkeys", "German (no dead keys)" },
    { "fr", "", "French" },
    { "es", "", "Spanish" },
    { "it", "", "Italian" },
    { "ch", "", "Swiss German" },
    { "us", "dvorak", "Dvorak" },
} };

// The row for a layout and variant (null or "" for none), or null when
// the table has none.
const ZarnKeyboardLayout *zarn_keyboard_layout_find (const char *layout,
                                                     const char *variant);
