#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Installs the same way with both programs and compares their logs:
zarn-install-cli with an answers file, and zarn-installer walked through
AT-SPI with the same choices typed and picked on its pages, each seeing
the same disks through tests/fake-lsblk.

    same-log.py --installer PROGRAM --cli PROGRAM --fake-lsblk FIXTURE
                --disk /dev/sda [--hold-install LIBRARY]
                [--layout LABEL --keymap gb ...]

The installer's log is read from its log view once the install has
ended; --hold-install holds the install until the walk has found the
view, so that a slow walk cannot miss it.  The harness's comes from the
indented lines of its report.  Each run draws its own two partition
UUIDs, so each log's pair is replaced by placeholders before the logs
are compared line for line.  Any other difference fails the test (status
1, with the differing lines on standard error): one of the programs logs
an installation that the other would not make.

It needs a display and a D-Bus session bus (tests/with-display.sh).
"""

import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile

import zarnwalk
from zarnwalk import R, S


class ChoosingWalk(zarnwalk.Walk):
    """The accessibility walk, which also picks a keyboard layout and can
    give the administrator a password of its own."""

    def choose_layout(self):
        """Picks the layout as a screen reader user does: Enter on the
        focused row opens its list, Down moves through it until the
        item read out is the one wanted, Enter takes it.  The keys go
        through AT-SPI's own key synthesis; the row offers no action and
        GTK's list takes no selection through AT-SPI."""
        label = self.opts.layout
        combo = self.find(R.COMBO_BOX, "Keyboard Layout")
        self.wait("focus on the layout row",
                  lambda: zarnwalk.has_state(combo, S.FOCUSED), timeout=5)
        key(KEY_RETURN)
        for _ in range(MAX_LAYOUTS):
            focused = self.wait("focus in the open layout list", lambda: [
                a for a in self.matches((R.LIST_ITEM,), None)
                if zarnwalk.has_state(a, S.FOCUSED)], timeout=5)[0]
            if label in texts(focused):
                break
            key(KEY_DOWN)
        else:
            raise zarnwalk.WalkError("no layout %r in the list" % label)
        key(KEY_RETURN)
        self.wait("the layout row reading %r" % label,
                  lambda: label in texts(combo, showing_only=True), timeout=5)

    def step_keyboard(self):
        if self.opts.layout:
            self.arrive("keyboard")
            self.choose_layout()
        super().step_keyboard()

    def step_user(self):
        if self.opts.admin_password is None:
            super().step_user()
            return
        o = self.opts
        self.arrive("user")
        self.fill_account()
        switch = self.admin_switch()
        self.act(switch)
        self.wait("the administrator switch off",
                  lambda: not zarnwalk.has_state(switch, S.CHECKED), timeout=5)
        self.type_into(zarnwalk.SECRET, "Administrator password", o.admin_password)
        self.type_into(zarnwalk.SECRET, "Confirm administrator password",
                       o.admin_password)
        self.press("Next")


KEY_RETURN = 0xFF0D
KEY_DOWN = 0xFF54
# More than the page offers: a list that never reaches the label ends.
MAX_LAYOUTS = 50


def key(keysym):
    zarnwalk.Atspi.generate_keyboard_event(keysym, None, zarnwalk.Atspi.KeySynthType.SYM)


texts = zarnwalk.texts


def answers_text(o):
    keys = [
        ("locale", "C.UTF-8"),
        ("keymap", o.keymap),
        ("keymap-variant", o.keymap_variant),
        ("timezone", "UTC"),
        ("hostname", o.hostname),
        ("full-name", o.full_name),
        ("username", o.username),
        ("password", o.password),
        ("root-password-same", "false" if o.admin_password is not None else "true"),
    ]
    # A key file's value keeps its backslashes only escaped.
    return "[install]\n" + "".join(
        "%s = %s\n" % (k, v.replace("\\", "\\\\")) for k, v in keys)


def harness_log(o, scratch):
    answers = os.path.join(scratch, "answers.ini")
    with open(answers, "w", encoding="utf-8") as f:
        f.write(answers_text(o))
    bin_dir = os.path.join(scratch, "bin")
    os.mkdir(bin_dir)
    run = subprocess.run([o.cli, "--answers", answers, "--target", o.disk],
                         env=zarnwalk.fake_lsblk_env(o.fake_lsblk, bin_dir),
                         capture_output=True, encoding="utf-8")
    if run.returncode != 0:
        sys.stderr.write(run.stdout + run.stderr)
        raise SystemExit("same-log: the harness ended with status %d" % run.returncode)
    return log_of_report(run.stdout)


def log_of_report(report):
    """The backend's lines from the harness's report: what follows the
    plan line, less the stage headers and the verdict, with the four
    spaces of indentation that each line was given taken off again.  A
    multi-line command's later lines went out as they are."""
    lines = report.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("ZARN-TEST: plan "))
    out = []
    for line in lines[start + 1:]:
        if line.startswith("ZARN-TEST: "):
            if not line.startswith("ZARN-TEST: dry run complete, "):
                raise SystemExit("same-log: the harness reports %r" % line)
            break
        if line.startswith("  == "):
            continue
        out.append(line[4:] if line.startswith("    ") else line)
    else:
        raise SystemExit("same-log: the harness's report has no verdict")
    return out


def set_uuids_aside(lines, disk, who):
    """Replaces the partitions' UUIDs, read from the partition table's
    here-document, by placeholders wherever they appear."""
    text = "\n".join(lines)
    found = {}
    for number, mark in (("1", "@ESP_UUID@"), ("2", "@ROOT_UUID@")):
        pattern = r"^\s*\| %sp?%s : [^\n]*uuid=([0-9a-fA-F-]{36})," % (re.escape(disk), number)
        match = re.search(pattern, text, re.M)
        if match is None:
            raise SystemExit("same-log: the %s's log gives no UUID for partition %s"
                             % (who, number))
        found[mark] = match.group(1)
    if found["@ESP_UUID@"] == found["@ROOT_UUID@"]:
        raise SystemExit("same-log: the %s gave both partitions one UUID" % who)
    for mark, uuid in found.items():
        text = text.replace(uuid, mark)
    return text.split("\n")


def installer_log(o):
    zarnwalk.join_bus()
    w = zarnwalk.walk_to_end(ChoosingWalk(o))
    if w.faults:
        raise SystemExit("same-log: the walk did not complete")
    lines = w.log_text.split("\n")
    if lines[-1] != "":
        raise SystemExit("same-log: the log's last line has no newline")
    if lines[0] != zarnwalk.LOG_HEADER:
        raise SystemExit("same-log: the log view begins %r" % lines[0])
    return lines[1:-1]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--installer", required=True)
    zarnwalk.add_page_table_option(p)
    p.add_argument("--cli", required=True)
    p.add_argument("--fake-lsblk", required=True, metavar="FIXTURE")
    p.add_argument("--disk", required=True)
    p.add_argument("--layout", help="label of the layout to pick; "
                   "the page's first when not given")
    p.add_argument("--keymap", default="us")
    p.add_argument("--keymap-variant", default="")
    zarnwalk.add_account_options(p)
    p.add_argument("--admin-password",
                   help="turn the shared administrator password off and "
                   "give this one")
    p.add_argument("--hold-install", metavar="LIBRARY",
                   help="hold the install on its progress page until the "
                   "walk has found its log (the build's install-gate)")
    p.add_argument("-v", "--verbose", action="store_true")
    o = p.parse_args()
    # What the walk itself needs, at the walk's own defaults.
    zarnwalk.defaults(o)

    with tempfile.TemporaryDirectory(prefix="zarn-same-log.") as scratch:
        harness = set_uuids_aside(harness_log(o, scratch), o.disk, "harness")
    installer = set_uuids_aside(installer_log(o), o.disk, "installer")

    if installer == harness:
        print("same-log: both programs log the same %d lines, %d of them commands"
              % (len(harness), sum(1 for line in harness if line.startswith("$ "))))
        return 0
    sys.stderr.writelines(difflib.unified_diff(
        [line + "\n" for line in harness], [line + "\n" for line in installer],
        "zarn-install-cli", "zarn-installer"))
    print("same-log: the two logs differ", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
