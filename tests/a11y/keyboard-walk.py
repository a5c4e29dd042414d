#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Completes zarn-installer with key events alone (xdotool on an X display),
from the welcome page to Close on the done page, and checks on the way
that each page opens with the focus on the first thing to fill in or
choose, that Enter in the last field of a complete page moves on, and
that Escape and Alt+Left go back.

    keyboard-walk.py --installer PROGRAM [--fake-lsblk FIXTURE]

It reads where the focus is and which page shows through the
accessibility interface (AT-SPI), but only keys drive the installer.
Needs tests/with-display.sh (xdotool speaks to X only).
"""

import argparse
import sys

import zarnwalk


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    zarnwalk.add_common_options(p)
    opts = zarnwalk.defaults(p.parse_args())
    return zarnwalk.run_walk(zarnwalk.KeyboardWalk, opts,
                             "every page completed with the keyboard alone")


if __name__ == "__main__":
    sys.exit(main())
