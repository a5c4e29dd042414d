# SPDX-License-Identifier: GPL-3.0-or-later
"""Key events for a GNOME session on Wayland, where xdotool cannot
reach: mutter's remote-desktop interface on the session bus takes them
from a session that lives as long as the connection that made it."""

import time

import gi

gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, Gio, GLib  # noqa: E402

BUS_NAME = "org.gnome.Mutter.RemoteDesktop"
SESSION_IFACE = "org.gnome.Mutter.RemoteDesktop.Session"
# evdev's key codes are X's less 8.
X_KEYCODE_OFFSET = 8


class MutterKeys:
    def __init__(self, timeout=20.0):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        deadline = time.monotonic() + timeout
        while not self._owned():
            if time.monotonic() > deadline:
                raise RuntimeError("%s never appeared on the session bus" % BUS_NAME)
            time.sleep(0.1)
        reply = self.bus.call_sync(BUS_NAME, "/org/gnome/Mutter/RemoteDesktop",
                                   BUS_NAME, "CreateSession", None,
                                   GLib.VariantType.new("(o)"),
                                   Gio.DBusCallFlags.NONE, 5000, None)
        self.session = reply.unpack()[0]
        self._call("Start")

    def _owned(self):
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner",
                                   GLib.Variant("(s)", (BUS_NAME,)),
                                   GLib.VariantType.new("(b)"),
                                   Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def _call(self, method, args=None):
        self.bus.call_sync(BUS_NAME, self.session, SESSION_IFACE, method, args,
                           None, Gio.DBusCallFlags.NONE, 5000, None)

    def keysym(self, keyval, pressed):
        self._call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keyval, pressed)))

    def keycode(self, x_keycode, pressed):
        self._call("NotifyKeyboardKeycode",
                   GLib.Variant("(ub)", (x_keycode - X_KEYCODE_OFFSET, pressed)))

    def key(self, combo, delay=0.06):
        """One chord in xdotool's words: "Return", "shift+Tab", "ctrl+a";
        a number that names no key symbol is an X key code."""
        names = combo.split("+")
        syms = []
        for name in names:
            name = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L",
                    "super": "Super_L"}.get(name.lower(), name)
            syms.append(name)
        if len(syms) == 1 and syms[0].isdigit() and len(syms[0]) > 1:
            self.keycode(int(syms[0]), True)
            self.keycode(int(syms[0]), False)
        else:
            vals = [Gdk.keyval_from_name(s) for s in syms]
            if Gdk.KEY_VoidSymbol in vals or 0 in vals:
                raise ValueError("no key symbol in %r" % combo)
            for v in vals:
                self.keysym(v, True)
            for v in reversed(vals):
                self.keysym(v, False)
        time.sleep(delay)

    def type_text(self, text, delay=0.04):
        for ch in text:
            v = Gdk.unicode_to_keyval(ord(ch))
            self.keysym(v, True)
            self.keysym(v, False)
            time.sleep(delay)

    def overview_active(self):
        """Whether GNOME Shell shows its overview, where no window has the
        keyboard; None when the shell does not say."""
        try:
            reply = self.bus.call_sync("org.gnome.Shell", "/org/gnome/Shell",
                                       "org.freedesktop.DBus.Properties", "Get",
                                       GLib.Variant("(ss)", ("org.gnome.Shell",
                                                             "OverviewActive")),
                                       GLib.VariantType.new("(v)"),
                                       Gio.DBusCallFlags.NONE, 5000, None)
        except GLib.Error:
            return None
        return reply.unpack()[0]

    def stop(self):
        try:
            self._call("Stop")
        except GLib.Error:
            pass
