// SPDX-License-Identifier: GPL-3.0-or-later
// Reading xkeyboard-config's rules: the names its description of every
// layout gives the keymap's groups, which are the names GTK reports for
// the layout a keyboard types with.  The rules are read once, on first
// use: they are a file of the system, which does not change while the
// installer runs, and parsing it takes longer than a frame.
#pragma once

#include "keyboard-layouts.h"

// What the rules (evdev.xml) call row, such as "German (no dead keys)",
// or null where they do not list it.
const char *zarn_keyboard_layout_description (const ZarnKeyboardLayout *row);

// The table's row for a layout as the rules name it, or null for a
// layout the table lacks.
const ZarnKeyboardLayout *zarn_keyboard_layout_for_name (const char *name);
