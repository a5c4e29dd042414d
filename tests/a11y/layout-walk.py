#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The keyboard walk, with the layout checked as a person checks it: on
the keyboard page a raw key code (52, the key right of the left Shift's
neighbour, "z" on a US keyboard and "y" on a German one) typed into the
test field after choosing German, and again after choosing English (US)
once more; the line under the field names the layout in effect each time.
On the account page no warning shows, since the session types with the
layout chosen.

    layout-walk.py --installer PROGRAM [--fake-lsblk FIXTURE]

Needs tests/with-display.sh: the installer switches a plain X server's
keymap itself, and xdotool gives the key code.
"""

import argparse
import sys
import time

import zarnwalk
from zarnwalk import R, S, has_state, name_of, text_of

TEST_FIELD = "Type here to test it"
# What key code 52 gives, by the table's label of the layout in effect.
KEY_52 = {"German": "y", "English (US)": "z"}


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
        self.tab_to("Layout")
        self.key("Return")
        for _ in range(len(KEY_52) * 10):
            time.sleep(0.2)
            self.app.clear_cache()
            if self.focused_item_text() == label:
                self.key("Return")
                self.wait_focus("Layout")
                return
            self.key(way)
        raise zarnwalk.WalkError("no item %r in the open list" % label)

    def key_52_gives(self, label):
        field = self.tab_to(TEST_FIELD)
        self.key("ctrl+a", "BackSpace")
        self.wait("an empty test field", lambda: text_of(field) == "")
        # A number that names no key symbol is a key code to xdotool.
        self.xdotool("key", "52")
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
        self.first_focus("keyboard", "Layout")
        self.expect_line("You are typing with English (US).")
        # German lies below the first row, English (US) is the first.
        for label, way in (("German", "Down"), ("English (US)", "Up")):
            self.choose_layout(label, way)
            self.expect_line("You are typing with %s." % label)
            self.key_52_gives(label)
        self.shift_tab_to("Layout")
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


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    zarnwalk.add_common_options(p)
    opts = zarnwalk.defaults(p.parse_args())
    return zarnwalk.run_walk(LayoutWalk, opts,
                             "key code 52 typed with each layout chosen")


if __name__ == "__main__":
    sys.exit(main())
