#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Walks zarn-installer from the welcome page to the done page through the
desktop's accessibility interface (AT-SPI) alone, as a screen reader user
would: every control is found by its role and accessible name and used
through its AT-SPI action, text or value, never through the toolkit.

    walk.py [--installer PROGRAM] [--disk /dev/sda] [--username ada] ...

It needs a display and a D-Bus session bus from which the accessibility
bus can be started (tests/with-display.sh or tests/with-wayland.sh).  It
starts the installer itself, or with --attach uses one already running,
and takes the order of the pages from the installer's self-test.  It
fails (status 1, one line per fault on standard error) when a page
cannot be completed this way, when a control that takes input or focus
has no accessible name, or when the progress bar does not expose its
value.  --print-disks and --print-log print what it read from the disk
rows and the log view, so that a run against real disks can be checked
afterwards.
"""

import sys

import zarnwalk


def main():
    opts = zarnwalk.option_parser(__doc__.split("\n\n")[0]).parse_args()
    return zarnwalk.run_walk(zarnwalk.Walk, opts, "every page completed through AT-SPI")


if __name__ == "__main__":
    sys.exit(main())
