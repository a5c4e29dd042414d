// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard of the running session: switching it to a layout of the
// table, and reading back what GTK says it types with.
#pragma once

#include <gtk/gtk.h>

#include "keyboard-layouts.h"

// How this session lets a program change the layout it types with.
enum ZarnLiveKeyboardWay
{
  // GNOME Shell switches its keymap from the user's input sources.
  ZARN_LIVE_KEYBOARD_GNOME,
  // A plain X server takes a new keymap from any client.
  ZARN_LIVE_KEYBOARD_XKB,
  // Any other Wayland compositor: only it chooses the keymap.
  ZARN_LIVE_KEYBOARD_NONE,
};

ZarnLiveKeyboardWay zarn_live_keyboard_way (GdkDisplay *display);

// Asks the session to type with layout from now on.  Under GNOME the
// layout becomes the current input source, the user's others kept; under
// X the server's keymap is replaced.  Spawns nothing.  False, with error
// set, when the session cannot be asked or refused.
gboolean zarn_live_keyboard_apply (GdkDisplay *display,
                                   const ZarnKeyboardLayout *layout,
                                   GError **error);

// The keyboard GTK reads the layout of, or null where the display has
// none.  Its "changed" signal and its layout properties tell of a switch.
GdkDevice *zarn_live_keyboard_device (GdkDisplay *display);

// GTK's name of the layout the display's keyboard types with now (what
// xkeyboard-config calls it, such as "German"), or null when GTK reports
// none.
char *zarn_live_keyboard_active_name (GdkDisplay *display);

// The table's row for a layout as xkeyboard-config's description names
// it (its rules file evdev.xml), or null for a layout the table lacks.
const ZarnKeyboardLayout *zarn_keyboard_layout_for_name (const char *name);

// What the pages call the layout the display types with now: the table's
// label, or xkeyboard-config's own name for a layout the table lacks;
// null when GTK reports none.  row, if given, is set to the table's row,
// or null.
char *zarn_live_keyboard_in_effect (GdkDisplay *display,
                                    const ZarnKeyboardLayout **row);

// Calls func with data whenever the display's keyboard switches layout;
// gives the handler ids to disconnect from the device.
struct ZarnLayoutWatch
{
  GdkDevice *device; // borrowed: the seat holds it
  gulong handlers[3];
};
void zarn_layout_watch_start (ZarnLayoutWatch *watch, GdkDisplay *display,
                              GCallback func, gpointer data);
void zarn_layout_watch_stop (ZarnLayoutWatch *watch);
