// SPDX-License-Identifier: GPL-3.0-or-later
// Watching the layout the session types with.
#include "layout-watch.h"

#include "keyboard-rules.h"
#include "session-keyboard.h"

namespace
{

struct LayoutWatch
{
  ZarnLayoutChanged func;
  gpointer data;
  // Borrowed: the seat holds the device, the display the session.
  GdkDevice *device;
  ZarnSessionKeyboard *session;
};

void
on_switched (LayoutWatch *watch)
{
  watch->func (watch->data);
}

// The watched widget goes first: no switch may reach what it shows
// after it is gone.
void
on_watched_destroy (GtkWidget *widget, LayoutWatch *watch)
{
  if (watch->device != nullptr)
    g_signal_handlers_disconnect_by_data (watch->device, watch);
  g_signal_handlers_disconnect_by_data (watch->session, watch);
  g_signal_handlers_disconnect_by_data (widget, watch);
  g_free (watch);
}

} // namespace

char *
zarn_live_keyboard_active_name (GdkDisplay *display)
{
  GdkDevice *keyboard = zarn_live_keyboard_device (display);
  if (keyboard == nullptr)
    return nullptr;

  g_auto (GStrv) names = gdk_device_get_layout_names (keyboard);
  int active = gdk_device_get_active_layout_index (keyboard);
  if (names == nullptr || active < 0
      || static_cast<guint> (active) >= g_strv_length (names))
    return nullptr;
  return g_strdup (names[active]);
}

char *
zarn_live_keyboard_in_effect (GdkDisplay *display,
                              const ZarnKeyboardLayout **row)
{
  g_autofree char *name = zarn_live_keyboard_active_name (display);
  const ZarnKeyboardLayout *found
      = name != nullptr ? zarn_keyboard_layout_for_name (name) : nullptr;
  if (row != nullptr)
    *row = found;
  if (found != nullptr)
    return g_strdup (found->label);
  return g_steal_pointer (&name);
}

void
zarn_layout_watch (GtkWidget *widget, ZarnLayoutChanged func, gpointer data)
{
  g_return_if_fail (GTK_IS_WIDGET (widget));
  g_return_if_fail (func != nullptr);

  GdkDisplay *display = gtk_widget_get_display (widget);
  auto *watch = g_new0 (LayoutWatch, 1);
  watch->func = func;
  watch->data = data;
  watch->session = zarn_session_keyboard_get (display);
  watch->device = zarn_live_keyboard_device (display);
  g_signal_connect_swapped (watch->session, "way-changed",
                            G_CALLBACK (on_switched), watch);
  // A new keymap comes as "changed" on X and as new layout names on
  // Wayland; a switch between the keymap's layouts only moves the index.
  if (watch->device != nullptr)
    for (const char *signal :
         { "changed", "notify::layout-names", "notify::active-layout-index" })
      g_signal_connect_swapped (watch->device, signal, G_CALLBACK (on_switched),
                                watch);
  g_signal_connect (widget, "destroy", G_CALLBACK (on_watched_destroy), watch);
}
