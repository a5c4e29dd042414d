# SPDX-License-Identifier: GPL-3.0-or-later
"""The walk of zarn-installer by key events alone (xdotool on an X
display, mutter's remote-desktop interface in a GNOME session on
Wayland): where the focus is and which page shows are read through the
accessibility bus, but only keys drive the installer."""

import os
import subprocess
import sys
import time

from .tree import DIALOGS, R, S, device_in, has_state, name_of, role_of, walk_tree
from .walk import Walk, WalkError


def on_wayland():
    return bool(os.environ.get("WAYLAND_DISPLAY")) and not os.environ.get("DISPLAY")


class KeyboardWalk(Walk):
    mutter = None

    def mutter_keys(self):
        """The GNOME session's key source, on Wayland; None on X."""
        if self.mutter is None and on_wayland():
            from .mutter_keys import MutterKeys
            self.mutter = MutterKeys(timeout=self.opts.timeout)
        return self.mutter

    def xdotool(self, *args, capture=False):
        try:
            return subprocess.run(["xdotool", *args], check=True,
                                  capture_output=capture, text=True).stdout
        except subprocess.CalledProcessError as e:
            raise WalkError("xdotool failed: %s" % e) from e

    def key(self, *keys):
        if self.opts.verbose:
            print("walk: key " + " ".join(keys), file=sys.stderr, flush=True)
        if self.mutter_keys() is not None:
            for k in keys:
                self.mutter.key(k)
            return
        self.xdotool("key", "--delay", "60", *keys)

    def type_text(self, text):
        if self.mutter_keys() is not None:
            self.mutter.type_text(text)
            return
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
        if self.mutter_keys() is not None:
            self.leave_overview()
            return
        out = self.xdotool("search", "--sync", "--name", "^Install Zarn$",
                           capture=True).split()
        self.xdotool("windowfocus", "--sync", out[-1])

    def leave_overview(self):
        """GNOME Shell starts in its overview, and a window there has no
        keyboard: once the shell shows it, Super leaves it, as a person
        does.  The shell shows it at the end of its start-up, which may
        come after the window has mapped, so the walk waits for it rather
        than press Super before it is there."""
        window = self.window()
        try:
            self.wait("GNOME Shell's overview shown, or the window active",
                      lambda: self.mutter.overview_active() or has_state(window, S.ACTIVE))
        except WalkError:
            pass
        # A Super that comes while the shell is still busy starting is
        # lost; the overview's state says whether to press it again.
        for _ in range(4):
            if not self.mutter.overview_active():
                break
            self.key("super")
            try:
                self.wait("GNOME Shell's overview left",
                          lambda: self.mutter.overview_active() is False, timeout=5)
            except WalkError:
                pass
        self.wait("the installer's window active", lambda: has_state(window, S.ACTIVE))

    def launch(self, env):
        super().launch(env)
        self.window()
        self.focus_window()

    def forward(self):
        """Tab to the page's forward button and press it."""
        self.tab_to(self.BUTTONS[self.current])
        self.key("Return")

    def back_and_forth(self, tag, keys, refocus):
        """keys go back to the page before; refocus finds the way on
        there (the focus it comes back to, or Tab to Next); Enter comes
        forward again to a page that opens as before."""
        before = self.walked[-1]
        self.key(keys)
        self.arrive(before)
        refocus(before)
        self.key("Return")
        self.arrive(tag)

    # --- pages ---------------------------------------------------------------

    def step_welcome(self):
        self.arrive("welcome")
        self.first_focus("welcome", self.BUTTONS["welcome"])
        self.key("Return")

    def step_language(self):
        self.arrive("language")
        self.first_focus("language", "Language Locale")
        # Escape goes back, to the button that came forward.
        self.back_and_forth("language", "Escape", lambda before: self.first_focus(
            before, self.BUTTONS[before]))
        self.first_focus("language", "Language Locale")
        self.forward()

    def step_keyboard(self):
        self.arrive("keyboard")
        self.first_focus("keyboard", "Keyboard Layout")
        # The back shortcut goes back too, to where the person left the
        # page (its Next), and Next comes forward again.
        self.back_and_forth("keyboard", "alt+Left", lambda before: self.tab_to(
            self.BUTTONS[before]))
        self.first_focus("keyboard", "Keyboard Layout")
        # Open the list, go down to a layout with a variant, take it.
        self.key("Return")
        self.choose_in_list("German (no dead keys)")
        self.wait_focus("Keyboard Layout")
        self.fill("Type here to test it", "hello")
        # Enter in the last field moves on.
        self.key("Return")

    def step_disk(self):
        self.arrive("disk")
        first_row = self.read_disk_rows()[0]
        self.first_focus("disk", name_of(first_row))
        self.key("space")
        self.wait("the first disk chosen", lambda: has_state(first_row, S.CHECKED))
        next_button = self.find(R.PUSH_BUTTON, self.BUTTONS["disk"])
        self.wait("%r on once a disk is picked" % self.BUTTONS["disk"],
                  lambda: has_state(next_button, S.SENSITIVE), timeout=5)
        self.disk_path = device_in(name_of(first_row)) or "/dev/sda"
        # Space again, then Tab: the focus on Next says the installer has
        # handled the Space before it.
        self.key("space")
        self.tab_to(self.BUTTONS["disk"])
        self.check_stays_picked(first_row, next_button)
        self.key("Return")

    def step_timezone(self):
        self.arrive("timezone")
        self.first_focus("time zone", "Time zone Zone")
        self.forward()

    def step_user(self):
        self.arrive("user")
        self.first_focus("account", "Full name")
        self.type_account()

    def type_account(self):
        """Types the account from the focused first field on, and sends
        the page with Return."""
        o = self.opts
        self.type_text(o.full_name)
        self.fill("Username", o.username)
        self.fill("Computer name", o.hostname)
        self.fill("Password", o.password)
        self.fill("Confirm password", o.password)
        self.key("Return")

    def step_summary(self):
        o = self.opts
        self.arrive("summary")
        for row in ("de (nodeadkeys)", o.username, o.hostname):
            if not self.matches((R.LABEL,), row):
                shown = [name_of(a) for a in self.matches((R.LABEL,), None)]
                self.fault("the summary does not show %r: %r" % (row, shown))
        self.first_focus("summary", self.BUTTONS["summary"])
        self.key("Return")
        dialog = self.find(DIALOGS, "Erase this disk?")
        self.first_focus("erase dialog", "Disk name to confirm")
        short = self.disk_name()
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
        self.first_focus("summary after Escape",
                         self.BUTTONS["summary"])
        self.key("Return")
        self.erase_dialog()
        self.first_focus("erase dialog", "Disk name to confirm")
        self.type_text(short)
        self.key("Return")

    def step_progress(self):
        # The done page stays until Close: waiting for it races nothing.
        self.wait_install_end()

    def step_done(self):
        self.arrive("done")
        self.first_focus("done", "Close the installer")
        self.key("Return")
