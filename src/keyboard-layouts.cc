// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyboard-layouts.h"

#include <string.h>

// Scans the table in order for an exact, case-sensitive match on both names; the result points
// into the table, so callers never free it.
const ZarnKeyboardLayout *
zarn_keyboard_layout_find (const char *layout, const char *variant)
{
  g_return_val_if_fail (layout != nullptr, nullptr);

  if (variant == nullptr)
    variant = "";
  for (const ZarnKeyboardLayout &row : zarn_keyboard_layouts)
    if (strcmp (row.layout, layout) == 0 && strcmp (row.variant, variant) == 0)
      return &row;
  return nullptr;
}
