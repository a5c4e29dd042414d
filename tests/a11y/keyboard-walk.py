#!/usr/bin/env python3
"""Completes zarn-installer with key events alone (xdotool on an X display),
from the welcome page to Close on the done page, and checks on the way
that each page opens with the focus on the first thing to fill in or
choose, that Enter in the last field of a complete page moves on, and
that Escape and Alt+Left go back.

    keyboard-walk.py --installer PROGRAM

It reads where the focus is and which page shows through the
accessibility interface (AT-SPI), but only keys drive the installer.
Needs tests/with-display.sh (xdotool speaks to X only).
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# No __pycache__ in the source tree.
sys.dont_write_bytecode = True

from walk import DIALOGS, R, S, Walk, WalkError, has_state, name_of, role_of  # noqa: E402
from walk import walk_tree, device_in, Atspi  # noqa: E402
from walk import add_account_options, run_walk  # noqa: E402


class KeyboardWalk(Walk):
    def xdotool(self, *args, capture=False):
        try:
            return subprocess.run(["xdotool", *args], check=True,
                                  capture_output=capture, text=True).stdout
        except subprocess.CalledProcessError as e:
            raise WalkError("xdotool failed: %s" % e) from e

    def key(self, *keys):
        log_keys = " ".join(keys)
        if self.opts.verbose:
            print("walk: key " + log_keys, file=sys.stderr, flush=True)
        self.xdotool("key", "--delay", "60", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", "40", text)

    def focused(self):
        found = [a for a in walk_tree(self.app) if has_state(a, S.FOCUSED)]
        return found[-1] if found else None

    def wait_focus(self, name, timeout=5):
        def probe():
            acc = self.focused()
            return acc if acc is not None and name_of(acc) == name else None

        try:
            return self.wait("focus on %r" % name, probe, timeout=timeout)
        except WalkError:
            acc = self.focused()
            raise WalkError(
                "the focus is on %s, not on %r"
                % (acc.get_role_name() + " " + repr(name_of(acc)) if acc else "nothing",
                   name)
            )

    def first_focus(self, page, name):
        """The focus a page opens with, checked without a key pressed."""
        try:
            self.wait_focus(name)
        except WalkError as e:
            self.fault("on the %s page %s" % (page, e))
            raise

    def tab_to(self, name, limit=12):
        for _ in range(limit):
            acc = self.focused()
            if acc is not None and name_of(acc) == name:
                return acc
            self.key("Tab")
            time.sleep(0.15)
            self.app.clear_cache()
        return self.wait_focus(name, timeout=1)

    def focused_item_text(self):
        """The text of the focused item of an open list (its items have no
        names of their own, only a label inside)."""
        acc = self.focused()
        if acc is None or role_of(acc) != R.LIST_ITEM:
            return None
        labels = [a for a in walk_tree(acc) if role_of(a) == R.LABEL]
        return name_of(labels[0]) if labels else None

    def choose_in_list(self, text, limit=15):
        for _ in range(limit):
            time.sleep(0.2)
            self.app.clear_cache()
            if self.focused_item_text() == text:
                self.key("Return")
                return
            self.key("Down")
        raise WalkError("no item %r in the open list" % text)

    def fill(self, name, text):
        self.tab_to(name)
        self.key("ctrl+a")
        self.type_text(text)

    def focus_window(self):
        out = self.xdotool("search", "--sync", "--name", "^Install Zarn$",
                           capture=True).split()
        self.xdotool("windowfocus", "--sync", out[-1])

    def run(self):
        self.launch()
        self.window()
        self.focus_window()
        o = self.opts

        self.page_heading("Install Zarn")
        self.first_focus("welcome", "Begin")
        self.key("Return")

        self.page_heading("Language")
        self.first_focus("language", "Locale")
        # Back and forth once: Escape goes back, Begin has the focus again.
        self.key("Escape")
        self.page_heading("Install Zarn")
        self.first_focus("welcome", "Begin")
        self.key("Return")
        self.first_focus("language", "Locale")
        self.tab_to("Next")
        self.key("Return")

        self.page_heading("Keyboard layout")
        self.first_focus("keyboard", "Layout")
        # The back shortcut goes back too, to where the person left the
        # page (its Next), and Next comes forward again.
        self.key("alt+Left")
        self.page_heading("Language")
        self.tab_to("Next")
        self.key("Return")
        self.first_focus("keyboard", "Layout")
        # Open the list, go down to a layout with a variant, take it.
        self.key("Return")
        self.choose_in_list("German (no dead keys)")
        self.wait_focus("Layout")
        self.fill("Type here to test it", "hello")
        # Enter in the last field moves on.
        self.key("Return")

        self.page_heading("Choose a disk")
        first_row = self.wait("disk row", self.disk_rows)[0]
        self.first_focus("disk", name_of(first_row))
        self.key("space")
        self.wait("the first disk chosen", lambda: has_state(first_row, S.CHECKED))
        self.tab_to("Next")
        self.key("Return")

        self.page_heading("Time zone")
        self.first_focus("time zone", "Zone")
        self.tab_to("Next")
        self.key("Return")

        self.page_heading("Create your account")
        self.first_focus("account", "Full name")
        self.type_text(o.full_name)
        self.fill("Username", o.username)
        self.fill("Computer name", o.hostname)
        self.fill("Password", o.password)
        self.fill("Confirm password", o.password)
        self.key("Return")

        self.page_heading("Ready to install")
        for row in ("de (nodeadkeys)", o.username, o.hostname):
            if not self.matches((R.LABEL,), row):
                shown = [name_of(a) for a in self.matches((R.LABEL,), None)]
                self.fault("the summary does not show %r: %r" % (row, shown))
        self.first_focus("summary", "Erase disk and install")
        self.key("Return")
        dialog = self.find(DIALOGS, "Erase this disk?")
        self.first_focus("erase dialog", "Disk name to confirm")
        short = (device_in(name_of(first_row)) or "/dev/sda").rsplit("/", 1)[-1]
        # A wrong name and Enter do nothing; Escape cancels; a fresh
        # dialog takes the right name and Enter erases.
        self.type_text(short.upper())
        self.key("Return")
        time.sleep(0.5)
        self.app.clear_cache()
        if not has_state(dialog, S.SHOWING):
            self.fault("Enter with a wrong disk name closed the dialog")
        self.key("Escape")
        self.wait("the dialog closed", lambda: not self.matches(DIALOGS, None))
        self.first_focus("summary after Escape", "Erase disk and install")
        self.key("Return")
        self.find(DIALOGS, "Erase this disk?")
        self.first_focus("erase dialog", "Disk name to confirm")
        self.type_text(short)
        self.key("Return")

        self.page_heading("Installing Zarn")
        self.wait("done page", lambda: self.matches((R.LABEL, R.HEADING),
                                                   "Dry run complete"),
                  timeout=o.install_timeout)
        self.first_focus("done", "Close the installer")
        self.key("Return")
        self.wait_for_exit()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--installer", default="zarn-installer")
    p.add_argument("--fake-lsblk", metavar="FIXTURE")
    add_account_options(p)
    p.add_argument("--timeout", type=float, default=20.0)
    p.add_argument("--install-timeout", type=float, default=120.0)
    p.add_argument("-v", "--verbose", action="store_true")
    opts = p.parse_args()
    opts.dump = False
    return run_walk(KeyboardWalk, opts,
                    "every page completed with the keyboard alone")

if __name__ == "__main__":
    sys.exit(main())
