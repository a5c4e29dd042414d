// SPDX-License-Identifier: GPL-3.0-or-later
// Switching the session's keyboard: asking the desktop, or the X server,
// to type with a layout of the table, without a blocking call on the
// main thread, and giving the person's own input sources back whatever
// ends the program.
#pragma once

#include <gtk/gtk.h>

#include "keyboard-layouts.h"

G_BEGIN_DECLS

// How this session lets a program change the layout it types with.
enum ZarnLiveKeyboardWay
{
  // The session bus has not said yet whether GNOME Shell runs.
  ZARN_LIVE_KEYBOARD_ASKING,
  // GNOME Shell switches its keymap from the user's input sources.
  ZARN_LIVE_KEYBOARD_GNOME,
  // A plain X server takes a new keymap from any client.
  ZARN_LIVE_KEYBOARD_XKB,
  // Any other Wayland compositor: only it chooses the keymap.
  ZARN_LIVE_KEYBOARD_NONE,
};

// The display's session, made on first use and kept with the display.
// It emits "way-changed" when zarn_live_keyboard_way's answer changes:
// once the bus has answered, and when GNOME Shell comes or goes.
#define ZARN_TYPE_SESSION_KEYBOARD (zarn_session_keyboard_get_type ())
G_DECLARE_FINAL_TYPE (ZarnSessionKeyboard, zarn_session_keyboard, ZARN,
                      SESSION_KEYBOARD, GObject)

ZarnSessionKeyboard *zarn_session_keyboard_get (GdkDisplay *display);

ZarnLiveKeyboardWay zarn_live_keyboard_way (GdkDisplay *display);

// The keyboard GTK reads the layout of, or null where the display has
// none.  Its "changed" signal and its layout properties tell of a switch.
GdkDevice *zarn_live_keyboard_device (GdkDisplay *display);

// Asks the session to type with layout from now on.  Under GNOME the
// layout becomes the current input source, the user's others kept; under
// X the server's keymap is replaced, on a thread of its own.  Asked
// before the bus has answered, the switch waits for the answer.  Spawns
// nothing and waits for nothing.  False, with error set, when the
// session cannot be asked; a later failure is logged.
gboolean zarn_live_keyboard_apply (GdkDisplay *display,
                                   const ZarnKeyboardLayout *layout,
                                   GError **error);

// The program is ending: every input source the person had is put back
// now, should a switch have left them out for a moment, and the settings
// are written out before this returns.
void zarn_live_keyboard_put_back (GdkDisplay *display);

G_END_DECLS
