// SPDX-License-Identifier: GPL-3.0-or-later
// Watching the layout the session types with: what GTK reads back for
// the display's keyboard, named as the pages name it, and a watch that
// tells a page whenever that may have changed.
#pragma once

#include <gtk/gtk.h>

#include "keyboard-layouts.h"

G_BEGIN_DECLS

// GTK's name of the layout the display's keyboard types with now (what
// xkeyboard-config calls it, such as "German"), or null when GTK reports
// none.
char *zarn_live_keyboard_active_name (GdkDisplay *display);

// What the pages call the layout the display types with now: the table's
// label, or xkeyboard-config's own name for a layout the table lacks;
// null when GTK reports none.  row, if given, is set to the table's row,
// or null.
char *zarn_live_keyboard_in_effect (GdkDisplay *display,
                                    const ZarnKeyboardLayout **row);

// Calls func (data) whenever the layout widget's display types with may
// have changed, or the session's way of switching it (session-keyboard.h)
// is found, until widget is destroyed.  data must outlive widget.
typedef void (*ZarnLayoutChanged) (gpointer data);
void zarn_layout_watch (GtkWidget *widget, ZarnLayoutChanged func,
                        gpointer data);

G_END_DECLS
