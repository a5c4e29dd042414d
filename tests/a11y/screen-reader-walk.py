#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Completes zarn-installer as a blind person would: GNOME's screen
reader, Orca, running and speaking through speech-dispatcher's dummy
output, and key events alone (xdotool on an X display, mutter's
remote-desktop interface in a GNOME session on Wayland), from the
welcome page to Close on the done page.  Orca is turned on over the installer's
first page, as a person turns it on in the live session.  Every check is
made on what Orca spoke, read from its debug output:

- on each page's arrival (the first page's as Orca comes on), the page's
  title or heading, then the focused control by its name (which may hold
  the title), the title not cut short to speak the control;
- on every Tab and Shift+Tab round the page, a named control, never
  silence, and the focus never on nothing;
- as the erase dialog opens, its heading, the disk it names and the
  instruction to type the name, then the entry.

It prints, page by page, what Orca said, and fails (status 1, one line
per fault on standard error) on any of these not heard.

    screen-reader-walk.py --installer PROGRAM [--fake-lsblk FIXTURE]

Runs under tests/with-display.sh, or inside GNOME Shell under
tests/with-gnome-shell.sh --x11: the installer on Wayland, Orca on the
shell's Xwayland, which it needs for its modifier keys.  Orca runs once
per user: the walk waits for another Orca of the same user, or another
of these walks, to end (--reader-wait seconds), and fails saying whose
it is if it does not; it never ends another Orca.
"""

import argparse
import sys

import zarnwalk


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    zarnwalk.add_common_options(p)
    zarnwalk.add_reader_options(p)
    opts = zarnwalk.defaults(p.parse_args())
    return zarnwalk.run_walk(zarnwalk.ScreenReaderWalk, opts,
                             "every page completed and heard through the screen reader")


if __name__ == "__main__":
    sys.exit(main())
