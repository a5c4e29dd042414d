#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The keyboard walk, with the layout checked as a person checks it: on
the keyboard page a raw key code (52, the key right of the left Shift's
neighbour, "z" on a US keyboard and "y" on a German one) typed into the
test field after choosing German, and again after choosing English (US)
once more; the line under the field names the layout in effect each time.
On the account page no warning shows, since the session types with the
layout chosen.

    layout-walk.py --installer PROGRAM [--fake-lsblk FIXTURE] [--gnome]

Under tests/with-display.sh the installer switches the plain X server's
keymap itself, and xdotool gives the key code.  With --gnome, under
tests/with-gnome-shell.sh, the choice must reach the session's input
sources (the chosen one first, the user's others kept), and the page
must say what GTK then reports for the keyboard, whatever the shell did
with it: the walk reads that through a GTK client of its own on the same
display, and the key code, given through mutter's remote-desktop
interface, must type what that layout types.
"""

import argparse
import sys
import time

import zarnwalk
from zarnwalk import R, S, has_state, name_of, text_of

TEST_FIELD = "Type here to test it"
# What key code 52 gives, by the table's label of the layout in effect.
KEY_52 = {"German": "y", "English (US)": "z", "French": "w"}
# What the walk's own GTK client may read back, by xkeyboard-config's
# name, to the table's label.
LABELS = {"English (US)": "English (US)", "German": "German", "French": "French"}
# The user's input sources before the installer starts.
USER_SOURCES = [("xkb", "us"), ("xkb", "fr")]
SOURCE_OF = {"German": ("xkb", "de"), "English (US)": ("xkb", "us"),
             "German (no dead keys)": ("xkb", "de+nodeadkeys")}


class LayoutWalk(zarnwalk.KeyboardWalk):
    def in_effect_line(self):
        lines = [name_of(a) for a in self.matches((R.LABEL,), None)
                 if name_of(a).startswith(("You are typing", "This desktop",
                                           "The installer cannot tell"))]
        return lines[0] if len(lines) == 1 else None

    def expect_line(self, text):
        def probe():
            self.app.clear_cache()
            return self.in_effect_line() == text

        try:
            self.wait("the line %r" % text, probe)
        except zarnwalk.WalkError:
            self.fault("the keyboard page says %r, not %r"
                       % (self.in_effect_line(), text))

    def choose_layout(self, label, way):
        self.tab_to("Keyboard Layout")
        self.key("Return")
        for _ in range(len(KEY_52) * 10):
            time.sleep(0.2)
            self.app.clear_cache()
            if self.focused_item_text() == label:
                self.key("Return")
                self.wait_focus("Keyboard Layout")
                return
            self.key(way)
        raise zarnwalk.WalkError("no item %r in the open list" % label)

    def key_52_gives(self, label):
        field = self.tab_to(TEST_FIELD)
        self.key("ctrl+a", "BackSpace")
        self.wait("an empty test field", lambda: text_of(field) == "")
        # A number that names no key symbol is a key code.
        self.key("52")
        want = KEY_52[label]
        try:
            self.wait("%r in the test field" % want,
                      lambda: text_of(field) != "")
        except zarnwalk.WalkError:
            pass
        got = text_of(field)
        print("layout: %s, key code 52 gives %r" % (label, got), flush=True)
        if got != want:
            self.fault("with %s chosen key code 52 gives %r, not %r"
                       % (label, got, want))

    def step_keyboard(self):
        self.arrive("keyboard")
        self.first_focus("keyboard", "Keyboard Layout")
        self.expect_line("You are typing with English (US).")
        # German lies below the first row, English (US) is the first.
        for label, way in (("German", "Down"), ("English (US)", "Up")):
            self.choose_layout(label, way)
            self.expect_line("You are typing with %s." % label)
            self.key_52_gives(label)
        self.shift_tab_to("Keyboard Layout")
        super().step_keyboard()

    def shift_tab_to(self, name, limit=12):
        for _ in range(limit):
            acc = self.focused()
            if acc is not None and name_of(acc) == name:
                return acc
            self.key("shift+Tab")
            self.app.clear_cache()
        return self.wait_focus(name, timeout=1)

    def step_user(self):
        self.arrive("user")
        warnings = [name_of(a) for a in self.matches((R.LABEL,), None)
                    if name_of(a).startswith("You are typing with")]
        if warnings:
            self.fault("the account page warns %r while the session types "
                       "with the layout chosen" % warnings)
        super().step_user()


class GnomeLayoutWalk(LayoutWalk):
    """The same under GNOME Shell, where the shell owns the keymap and
    only the focused window learns which of its layouts is in effect: the
    installer's own field tells what it types with, and the page's line
    must say the same."""

    def __init__(self, opts):
        super().__init__(opts)
        from gi.repository import Gio, GLib
        self.GLib = GLib
        self.input_sources = Gio.Settings.new("org.gnome.desktop.input-sources")
        self.input_sources.set_value("sources", GLib.Variant("a(ss)", USER_SOURCES))
        self.input_sources.set_value("mru-sources", GLib.Variant("a(ss)", USER_SOURCES))
        Gio.Settings.sync()

    def sources(self, key):
        self.GLib.MainContext.default().iteration(False)
        return [tuple(x) for x in self.input_sources.get_value(key).unpack()]

    def check_sources(self, label):
        want = [SOURCE_OF[label]] + [s for s in USER_SOURCES if s != SOURCE_OF[label]]
        for key in ("sources", "mru-sources"):
            try:
                self.wait("the input sources' %s reading %r" % (key, want),
                          lambda: self.sources(key) == want)
            except zarnwalk.WalkError:
                self.fault("%s reads %r after choosing %s, not %r"
                           % (key, self.sources(key), label, want))

    def typed_with(self):
        """The layout the installer's field types key code 52 with."""
        field = self.tab_to(TEST_FIELD)
        self.key("ctrl+a", "BackSpace")
        self.wait("an empty test field", lambda: text_of(field) == "")
        self.key("52")
        self.wait("a character in the test field", lambda: text_of(field) != "")
        got = text_of(field)
        layouts = [l for l, c in KEY_52.items() if c == got]
        return layouts[0] if layouts else "the layout that types %r" % got

    def step_keyboard(self):
        self.arrive("keyboard")
        self.first_focus("keyboard", "Keyboard Layout")
        for label, way in (("German", "Down"), ("English (US)", "Up")):
            self.choose_layout(label, way)
            self.check_sources(label)
            typed = self.typed_with()
            if typed == label:
                want = "You are typing with %s." % label
            else:
                want = ("You are typing with %s, not %s: the desktop kept its "
                        "own layout." % (typed, label))
            self.app.clear_cache()
            print("gnome: %s chosen, key code 52 types with %s, the page says %r"
                  % (label, typed, self.in_effect_line()), flush=True)
            self.expect_line(want)
        self.shift_tab_to("Keyboard Layout")
        zarnwalk.KeyboardWalk.step_keyboard(self)
        self.check_sources("German (no dead keys)")

    def step_user(self):
        self.arrive("user")
        field = self.wait_focus("Full name")
        self.key("52")
        self.wait("a character in the full name", lambda: text_of(field) != "")
        got = text_of(field)
        self.key("ctrl+a", "BackSpace")
        warned = [name_of(a) for a in self.matches((R.LABEL,), None)
                  if name_of(a).startswith("You are typing with")]
        print("gnome: on the account page key code 52 gives %r; it warns %r"
              % (got, warned), flush=True)
        # German without dead keys types "y" there too.
        if bool(warned) != (got != "y"):
            self.fault("key code 52 gives %r with German (no dead keys) "
                       "chosen, and the account page warns %r" % (got, warned))
        zarnwalk.KeyboardWalk.step_user(self)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    zarnwalk.add_common_options(p)
    p.add_argument("--gnome", action="store_true",
                   help="walk in a GNOME session (tests/with-gnome-shell.sh)")
    opts = zarnwalk.defaults(p.parse_args())
    kind = GnomeLayoutWalk if opts.gnome else LayoutWalk
    return zarnwalk.run_walk(kind, opts,
                             "key code 52 typed with each layout chosen")


if __name__ == "__main__":
    sys.exit(main())
