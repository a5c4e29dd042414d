#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A layout chosen, then the installer ended at once: every input source
the person had must still be in their list.

    sources-way-out.py --installer PROGRAM --way WAY [--fake-lsblk FIXTURE]

Under tests/with-gnome-shell.sh, with the person's sources us and fr,
the walk chooses German on the keyboard page with keys (through mutter's
remote-desktop interface) and ends the installer as soon as it sees the
list cut to German alone, or 0.5 s after the choice should it not see
it: GNOME Shell switches only to a list cut so, and the moment the list
stays cut is the one every way out must cover.  The ways:

    close-button    the window's Close button, through AT-SPI
    window-manager  the shell's own close, Alt+F4
    sigterm, sigint, sighup   the signal

The installer must end on its own, with status 0 (a caught signal ends
it as a closed window does), and leave us and fr in sources and in
mru-sources.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Gdk", "4.0")
from gi.repository import Gdk  # noqa: E402

import zarnwalk  # noqa: E402
from zarnwalk import R  # noqa: E402

USER_SOURCES = [("xkb", "us"), ("xkb", "fr")]
CHOSEN = ("xkb", "de")
# From the choice to the end, at most.
END_WITHIN = 0.5
SIGNALS = {"sigterm": signal.SIGTERM, "sigint": signal.SIGINT,
           "sighup": signal.SIGHUP}
WAYS = ["close-button", "window-manager"] + sorted(SIGNALS)


class WayOutWalk(zarnwalk.KeyboardWalk):
    held_shell = None

    def __init__(self, opts):
        super().__init__(opts)
        from gi.repository import Gio, GLib
        self.settings = Gio.Settings.new("org.gnome.desktop.input-sources")
        for key in ("sources", "mru-sources"):
            self.settings.set_value(key, GLib.Variant("a(ss)", USER_SOURCES))
        Gio.Settings.sync()

    def sources(self, key="sources"):
        return [tuple(x) for x in self.settings.get_value(key).unpack()]

    def shell_pid(self):
        from gi.repository import Gio, GLib
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus",
                              "GetConnectionUnixProcessID",
                              GLib.Variant("(s)", ("org.gnome.Shell",)),
                              GLib.VariantType.new("(u)"),
                              Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def hold_shell(self, pid):
        os.kill(pid, signal.SIGSTOP)
        self.held_shell = pid

    def release_shell(self):
        if self.held_shell is not None:
            os.kill(self.held_shell, signal.SIGCONT)
            self.held_shell = None

    def stop(self):
        self.release_shell()
        super().stop()

    def move_in_list_to(self, text, limit=15):
        for _ in range(limit):
            time.sleep(0.2)
            self.app.clear_cache()
            if self.focused_item_text() == text:
                return
            self.key("Down")
        raise zarnwalk.WalkError("no item %r in the open list" % text)

    def end(self, way, close):
        if way == "close-button":
            self.act(close)
        elif way == "window-manager":
            # The list's popup holds the keyboard until it has gone, and
            # the shell's close is for the window.
            self.wait_focus("Keyboard Layout", timeout=END_WITHIN)
            self.key("alt+F4")
        else:
            self.process.send_signal(SIGNALS[way])

    def run(self):
        env = self.installer_env()
        self.launch(env)
        self.current = "welcome"
        self.step_welcome()
        self.current = "language"
        self.arrive("language")
        self.first_focus("language", "Language Locale")
        self.forward()
        self.current = "keyboard"
        self.arrive("keyboard")
        self.first_focus("keyboard", "Keyboard Layout")
        # Found before the choice, so that the end comes at once after it.
        close = None
        if self.opts.way == "close-button":
            close = self.find(R.PUSH_BUTTON, "Close", within=self.window())
        self.key("Return")
        self.move_in_list_to("German")
        # The choice comes with the key's press; the list is cut, and put
        # back once the shell has switched, sooner than a key's release.
        # The shell puts an end to the moment as soon as it has switched,
        # within milliseconds: held still the moment the list is seen
        # cut, it leaves it cut for as long as the way out takes.  Its own
        # close needs it running.
        shell = self.shell_pid() if self.opts.way != "window-manager" else None
        chosen = time.monotonic()
        self.mutter.keysym(Gdk.KEY_Return, True)
        while time.monotonic() - chosen < END_WITHIN:
            if self.sources() == [CHOSEN]:
                if shell is not None:
                    self.hold_shell(shell)
                break
            time.sleep(0.0002)
        # The key's release goes through the shell: once it runs again.
        if self.held_shell is None:
            self.mutter.keysym(Gdk.KEY_Return, False)
        at_end = self.sources()
        self.end(self.opts.way, close)
        ended = time.monotonic() - chosen
        print("way out: %s %.0f ms after the choice, the list then %r"
              % (self.opts.way, ended * 1000, at_end), flush=True)
        # Alt+F4 waits for the installer to close its list first, with the
        # shell running: that row checks what is left, not the moment, and
        # may take as long as the installer takes.
        if ended > END_WITHIN and self.opts.way != "window-manager":
            raise zarnwalk.WalkError("the end came %.0f ms after the choice, "
                                     "not within %.0f ms"
                                     % (ended * 1000, END_WITHIN * 1000))
        try:
            status = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise zarnwalk.WalkError("the installer did not end after %s"
                                     % self.opts.way)
        finally:
            if self.held_shell is not None:
                self.release_shell()
                self.mutter.keysym(Gdk.KEY_Return, False)
        if status != 0:
            self.fault("the installer ended with status %d after %s"
                       % (status, self.opts.way))
        for key in ("sources", "mru-sources"):
            left = self.sources(key)
            print("way out: %s reads %r" % (key, left), flush=True)
            lost = [s for s in USER_SOURCES if s not in left]
            if lost:
                self.fault("%s lost %r after %s" % (key, lost, self.opts.way))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    zarnwalk.add_common_options(p)
    p.add_argument("--way", choices=WAYS, required=True)
    opts = zarnwalk.defaults(p.parse_args())
    return zarnwalk.run_walk(WayOutWalk, opts,
                             "every source kept after %s" % opts.way)


if __name__ == "__main__":
    sys.exit(main())
