# SPDX-License-Identifier: GPL-3.0-or-later
"""The walk of zarn-installer from its first page to its last through
the accessibility bus alone, as a screen reader user would: every
control is found by its role and accessible name and used through its
AT-SPI action, text or value, never through the toolkit.  The pages come
in the installer's own order, read from its self-test.  With
--hold-install the install waits on its progress page until the walk has
read it (tests/install-gate.cc), so that a walk slower than the dry run
still reads all of it."""

import argparse
import os
import queue
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

from .tree import (
    Atspi, GLib, DIALOGS, INTERACTIVE_ROLES, R, S, SECRET, SWITCHES,
    action_names, ancestry, children, describe, description_of, device_in,
    has_state, in_tree,
    join_bus, library_gap_of, name_of, pump_events, role_of, same, text_of,
    walk_tree, words,
)

# The heading the progress page turns to when the install fails; the
# done page's is in the page table.
FAILED_HEADING = "The installation failed"
LOG_NAME = "Command log"
# The one line the installer writes into its log before the backend's.
LOG_HEADER = "# dry run — nothing below is executed"

START = time.monotonic()


class WalkError(Exception):
    pass


# Where the page table is when no --page-table names it: beside this
# package, where the virtual machine's host writes it for the guest.
PAGE_TABLE_BESIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                 "page-table.tsv")


def read_page_table(source=None):
    """The wizard's pages, in order, from src/page-table.h: a dict of
    dicts by tag, each with the page's title, heading and button label
    ("" for none).  source is the build's zarn-page-table program, or a
    file holding what it prints."""
    source = source or PAGE_TABLE_BESIDE
    try:
        if os.access(source, os.X_OK):
            text = subprocess.run([source], check=True, capture_output=True,
                                  text=True).stdout
        else:
            with open(source, encoding="utf-8") as f:
                text = f.read()
    except (OSError, subprocess.CalledProcessError) as e:
        raise SystemExit("walk: no page table from %s: %s" % (source, e))
    table = {}
    for line in text.splitlines():
        tag, title, heading, button = line.split("\t")
        table[tag] = {"title": title, "heading": heading, "button": button}
    return table


def ident(acc):
    """What tells one accessible from another: its path on the bus."""
    return getattr(acc, "path", None) or id(acc)


def log(opts, text):
    if opts.verbose:
        print("walk: %.1f %s" % (time.monotonic() - START, text), file=sys.stderr, flush=True)


def fake_lsblk_env(fixture, bin_dir, env=None):
    """env (or ours) with tests/fake-lsblk first on PATH as lsblk,
    printing fixture: another machine's disks."""
    env = dict(os.environ if env is None else env)
    here = os.path.dirname(os.path.abspath(__file__))
    os.symlink(os.path.join(here, "..", "..", "fake-lsblk"), os.path.join(bin_dir, "lsblk"))
    env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
    env["ZARN_FAKE_LSBLK_FIXTURE"] = os.path.abspath(fixture)
    return env


def with_display():
    """tests/with-display.sh, beside this package's directory in the
    tree or in the directory that holds both in the virtual machine."""
    here = os.path.dirname(os.path.abspath(__file__))
    for up in (os.path.join(here, "..", ".."), os.path.join(here, "..")):
        path = os.path.normpath(os.path.join(up, "with-display.sh"))
        if os.path.exists(path):
            return path
    raise WalkError("no with-display.sh near %s" % here)


class PageOrder:
    """The installer's pages in its own order: the "reached TAG" lines of
    its self-test, run beside the walk with the same disks.  The
    self-test reaches a page every fifth of a second, well ahead of any
    walk; where it is not there yet, the walk waits for its line."""

    REACHED = re.compile(r"^  reached (\S+)$")

    def __init__(self, installer, env, timeout):
        self.timeout = timeout
        env = dict(env)
        # Here the self-test only tells the order; its own test checks it
        # for leaks.  A sanitized build's leak check needs the slow
        # unwinding of every allocation, which would make it start as
        # slowly as the installer walked, beside it, on the same cores.
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        self.errors = tempfile.TemporaryFile(mode="w+", encoding="utf-8")
        # A display and a session bus of its own: on the walk's, its
        # window would take the keyboard focus from the one walked, and
        # the application's one instance per session would be the
        # walk's installer.
        self.process = subprocess.Popen(
            ["sh", with_display(), installer, "--self-test"], env=env,
            stdout=subprocess.PIPE, stderr=self.errors, encoding="utf-8",
            start_new_session=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def __iter__(self):
        while True:
            try:
                line = self.lines.get(timeout=self.timeout)
            except queue.Empty:
                raise WalkError("the self-test named no page for %d s" % self.timeout)
            if line is None:
                break
            match = self.REACHED.match(line)
            if match:
                yield match.group(1)
        if self.process.wait() != 0:
            self.errors.seek(0)
            raise WalkError("the self-test that gives the page order failed "
                            "(status %d): %s" % (self.process.returncode,
                                                  self.errors.read().strip()))

    def stop(self):
        """Ends the self-test with its display and bus, should the walk
        end first."""
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


class Walk:
    def __init__(self, opts):
        self.opts = opts
        table = read_page_table(opts.page_table)
        # Where each page is known to have come, by its visible heading;
        # the title its header bar carries; the button that takes it on.
        self.HEADINGS = {tag: row["heading"] for tag, row in table.items()}
        self.TITLES = {tag: row["title"] for tag, row in table.items()}
        self.BUTTONS = {tag: row["button"] for tag, row in table.items()}
        self.app = None
        self.process = None
        self.pages = None
        self.fake_bin = None
        self.faults = []
        self.walked = []
        # The tag of the page being walked.
        self.current = None
        self.checked_unnamed = set()
        self.gaps = set()
        self.values = []
        # The file whose creation lets a held install go on.
        self.gate = None
        # Every control the walk has used, by its path on the bus.
        self.used = set()

    # --- finding ---------------------------------------------------------

    def library_gap(self, text):
        if text not in self.gaps:
            self.gaps.add(text)
            print("walk: library: " + text, file=sys.stderr, flush=True)

    def fault(self, text):
        print("walk: FAULT: " + text, file=sys.stderr, flush=True)
        self.faults.append(text)

    def find_app(self):
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            try:
                pid = app.get_process_id()
            except GLib.Error:
                continue
            if self.process is not None and pid == self.process.pid:
                return app
            if self.process is None and name_of(app) in (
                "zarn-installer",
                "org.zarnlinux.Installer",
            ):
                return app
        return None

    def wait(self, what, probe, timeout=None):
        """Polls probe until it returns something; raises on time-out."""
        deadline = time.monotonic() + (timeout or self.opts.timeout)
        while True:
            if self.process is not None and self.process.poll() is not None:
                raise WalkError(
                    "the installer exited (status %d) while waiting for %s"
                    % (self.process.returncode, what)
                )
            pump_events()
            if self.app is not None:
                self.app.clear_cache()
            found = probe()
            if found:
                return found
            if time.monotonic() > deadline:
                raise WalkError("no %s" % what)
            time.sleep(0.1)

    def matches(self, role, name, within=None, showing_only=True):
        root = within or self.app
        found = []
        for acc in walk_tree(root, showing_only):
            if role_of(acc) not in (role if isinstance(role, tuple) else (role,)):
                continue
            if name is None or name_of(acc) == name:
                found.append(acc)
        return found

    def find(self, role, name, within=None, timeout=None):
        """The one control on screen with this role and name."""
        roles = role if isinstance(role, tuple) else (role,)
        what = "%s named %r" % ("/".join(r.value_nick for r in roles), name)
        found = self.wait(what, lambda: self.matches(role, name, within), timeout)
        if len(found) > 1:
            self.fault("%d controls are a %s" % (len(found), what))
        return found[0]

    def window(self):
        return self.wait(
            "installer window",
            lambda: [w for w in children(self.app) if has_state(w, S.SHOWING)],
        )[-1]

    def page_heading(self, text):
        """Waits for a page by its visible heading (which may be the
        header bar's title as well)."""
        return self.wait("page headed %r" % text,
                         lambda: self.matches((R.LABEL, R.HEADING), text))[0]

    def arrive(self, tag):
        """Waits for the page of this tag to show, alone: while it slides
        in, the page it covers is still in the tree, its controls named
        and working, and a control found by its name then may be the
        covered page's."""
        self.page_heading(self.HEADINGS[tag])
        return self.wait("page headed %r alone on screen" % self.HEADINGS[tag],
                         lambda: self.alone(tag))

    def page_of(self, acc, tag):
        """The navigation page around acc: the grouping named with the
        title of the page of this tag."""
        up = acc.get_parent()
        while up is not None and role_of(up) != R.APPLICATION:
            if role_of(up) == R.GROUPING and name_of(up) == self.TITLES[tag]:
                return up
            up = up.get_parent()
        return None

    def alone(self, tag):
        """The heading of the page of this tag, once no other page shares
        the navigation view with it, or None."""
        titles = set(self.TITLES.values())
        for heading in self.matches((R.LABEL, R.HEADING), self.HEADINGS[tag]):
            page = self.page_of(heading, tag)
            view = page.get_parent() if page is not None else None
            if view is None:
                continue
            if not any(role_of(c) == R.GROUPING and name_of(c) in titles
                       and not same(c, page) for c in children(view)):
                return heading
        return None

    # --- checks ------------------------------------------------------------

    def dump(self, page):
        print("--- %s page" % page, file=sys.stderr)
        for acc in walk_tree(self.app, showing_only=not self.opts.dump_all):
            depth, up = 0, acc
            while up is not None and up is not self.app:
                depth += 1
                up = up.get_parent()
            flags = [s.value_nick for s in (S.SHOWING, S.VISIBLE, S.FOCUSABLE, S.FOCUSED, S.CHECKED,
                                            S.SENSITIVE, S.EDITABLE)
                     if has_state(acc, s)]
            actions = action_names(acc) if role_of(acc) != R.LABEL else []
            print("%s%s %s %s" % ("  " * depth, describe(acc), flags, actions),
                  file=sys.stderr)

    def check_names(self, page):
        """Every control on screen that a person operates or that takes
        the keyboard focus has an accessible name."""
        if self.opts.dump:
            self.dump(page)
        for acc in walk_tree(self.app):
            role = role_of(acc)
            name = name_of(acc).strip()
            half = name.split()[: len(name.split()) // 2]
            if half and name == " ".join(half + half):
                self.fault("on the %s page a %s reads its name twice: %r"
                           % (page, acc.get_role_name(), name))
            interactive = role in INTERACTIVE_ROLES or (
                has_state(acc, S.FOCUSABLE) and role not in (R.LIST, R.LABEL)
            )
            if not interactive or name:
                continue
            gap = library_gap_of(acc, role)
            if gap is not None:
                self.library_gap(gap)
                continue
            key = (page, role)
            if key in self.checked_unnamed or not self.stays_unnamed(acc):
                continue
            self.checked_unnamed.add(key)
            self.fault("on the %s page a %s has no accessible name (in %s)"
                       % (page, acc.get_role_name(), ancestry(acc)))

    def stays_unnamed(self, acc, settle=10.0):
        """A control read while the toolkit is still building it (the
        next page's header bar, pushed as the install ends) may not have
        its name yet.  One read from a listing taken just before its page
        was covered is out of the tree by the time its name is asked,
        and GTK names nothing out of the tree.  A missing name counts
        once it is still missing on a control still in the tree, after
        the tree has had time to settle: on busy cores a page's slide
        can take seconds, so the wait is long, and it ends as soon as
        the control is named or out of the tree."""
        deadline = time.monotonic() + settle
        while time.monotonic() < deadline:
            pump_events()
            acc.clear_cache()
            if name_of(acc).strip():
                log(self.opts, "%s was unnamed only for a moment" % describe(acc))
                return False
            if not self.on_screen(acc):
                log(self.opts, "an unnamed %s was read as its page left the tree"
                    % acc.get_role_name())
                return False
            time.sleep(0.1)
        # A control still in the tree may turn out to be the library's
        # after all, once its parents are all there to tell.
        return (self.on_screen(acc)
                and library_gap_of(acc, role_of(acc)) is None)

    def on_screen(self, acc):
        return has_state(acc, S.SHOWING) and in_tree(acc)

    def check_focus(self, page, expected):
        """The control that holds the keyboard focus when the page opens."""
        if not self.opts.check_focus:
            return
        focused = self.wait(
            "focus on the %s page" % page,
            lambda: [a for a in walk_tree(self.app) if has_state(a, S.FOCUSED)],
        )
        got = focused[-1]
        log(self.opts, "%s page: focus on %s" % (page, describe(got)))
        if expected is not None and name_of(got) != expected:
            self.fault(
                "on the %s page the first focus is on %s, not on %r"
                % (page, describe(got), expected)
            )

    # --- using -------------------------------------------------------------

    def act(self, acc, preferred=("click", "activate", "toggle", "press", "select")):
        """Uses the control's own action, as a screen reader's "activate"
        does; widget actions come as "group.name"."""
        names = action_names(acc)
        for wanted in preferred:
            for i, got in enumerate(names):
                if got == wanted or got.endswith("." + wanted):
                    self.used.add(ident(acc))
                    acc.do_action(i)
                    return
        raise WalkError("%s offers no action to use (has %r)" % (describe(acc), names))

    def press(self, name, within=None):
        button = self.find(R.PUSH_BUTTON, name, within)
        self.wait(
            "%r sensitive" % name,
            lambda: has_state(button, S.SENSITIVE),
            timeout=5,
        )
        log(self.opts, "press %r" % name)
        self.act(button)

    def type_into(self, role, name, text, within=None):
        entry = self.find(role, name, within)
        if not has_state(entry, S.EDITABLE):
            raise WalkError("%s is not editable" % describe(entry))
        # What a person types replaces what the field held.
        ok = entry.set_text_contents(text)
        got = text_of(entry)
        log(self.opts, "typed %r into %s: %r, reads %r" % (text, describe(entry), ok, got))
        if not ok:
            raise WalkError("%s refused the text" % describe(entry))
        if role != SECRET and got != text:
            raise WalkError("%s holds %r after typing %r" % (describe(entry), got, text))
        return entry

    def fill_account(self):
        o = self.opts
        self.type_into(R.TEXT, "Full name", o.full_name)
        self.type_into(R.TEXT, "Username", o.username)
        self.type_into(R.TEXT, "Computer name", o.hostname)
        self.type_into(SECRET, "Password", o.password)
        self.type_into(SECRET, "Confirm password", o.password)

    def admin_switch(self):
        # The switch row and its switch both carry the name; the switch is
        # the one with an action.
        name = "Use this password for the administrator too"
        return self.wait("switch %r" % name, lambda: [
            a for a in self.matches(SWITCHES, name) if action_names(a)])[0]

    # --- pages, one step each, named after the page's tag ------------------

    def step_welcome(self):
        self.arrive("welcome")
        self.check_names("welcome")
        self.check_focus("welcome", self.BUTTONS["welcome"])
        self.press(self.BUTTONS["welcome"])

    def single_choice(self, tag, combo):
        self.arrive(tag)
        self.check_names(tag)
        self.find(R.COMBO_BOX, combo)
        self.check_focus(tag, combo)
        self.press("Next")

    def step_language(self):
        self.single_choice("language", "Language Locale")

    def step_timezone(self):
        self.single_choice("timezone", "Time zone Zone")

    def step_keyboard(self):
        self.arrive("keyboard")
        self.check_names("keyboard")
        self.find(R.COMBO_BOX, "Keyboard Layout")
        self.check_focus("keyboard", "Keyboard Layout")
        if self.opts.layout_line:
            want = self.opts.layout_line
            try:
                self.find((R.LABEL,), want)
            except WalkError:
                said = [name_of(a) for a in self.matches((R.LABEL,), None)
                        if "typing with" in name_of(a)]
                self.fault("the keyboard page says %r, not %r" % (said, want))
        self.type_into(R.TEXT, "Type here to test it", self.opts.test_text)
        self.press("Next")

    def disk_rows(self):
        return self.matches(R.RADIO_BUTTON, None)

    def read_disk_rows(self):
        """The disk rows: radio buttons, however many disks there are,
        none picked for the person.  A row is theirs to pick, and with
        none picked Next is off."""
        try:
            rows = self.wait("disk row (a radio button)", self.disk_rows)
        except WalkError:
            boxes = [name_of(b) for b in self.matches(R.CHECK_BOX, None)]
            if boxes:
                raise WalkError("the disk rows read as check boxes, not radio "
                                "buttons: %r" % boxes)
            raise
        for r in rows:
            if has_state(r, S.CHECKED) and ident(r) not in self.used:
                self.fault("the disk row %r was picked before the person "
                           "picked it" % name_of(r))
        next_button = self.find(R.PUSH_BUTTON, self.BUTTONS["disk"])
        if not any(has_state(r, S.CHECKED) for r in rows) and has_state(
                next_button, S.SENSITIVE):
            self.fault("%r is on with no disk picked" % self.BUTTONS["disk"])
        return rows

    def check_stays_picked(self, row, next_button):
        """A disk picked again stays picked, as a radio button does, and
        Next stays on.  Read once: the caller knows that the installer
        has handled the key or action that picked it again."""
        row.clear_cache()
        next_button.clear_cache()
        if not has_state(row, S.CHECKED):
            self.fault("the disk row %r was unpicked by picking it again"
                       % name_of(row))
        if not has_state(next_button, S.SENSITIVE):
            self.fault("%r went off as the picked disk was picked again"
                       % self.BUTTONS["disk"])

    def pick_again(self, row):
        next_button = self.find(R.PUSH_BUTTON, self.BUTTONS["disk"])
        self.wait("%r on once a disk is picked" % self.BUTTONS["disk"],
                  lambda: has_state(next_button, S.SENSITIVE), timeout=5)
        log(self.opts, "pick %r again" % name_of(row))
        # The action's answer comes once the installer has carried it out.
        self.act(row)
        self.check_stays_picked(row, next_button)

    def step_disk(self):
        self.arrive("disk")
        self.check_names("disk")
        rows = self.read_disk_rows()
        names = [name_of(r) for r in rows]
        if self.opts.print_disks:
            for n in names:
                print("disk: " + n, flush=True)
        if len(set(names)) != len(names):
            self.fault("two disk rows read the same: %r" % names)
        wanted = self.opts.disk
        chosen = [r for r in rows if wanted is None or wanted in words(name_of(r))]
        if not chosen:
            raise WalkError("no disk row names %s: %r" % (wanted, names))
        row = chosen[0]
        self.check_focus("disk", name_of(rows[0]))
        self.check_refusals(rows)
        self.choose_disk(row)
        self.pick_again(row)
        if self.opts.refused_disk:
            self.try_refused_disk(rows, row)
        self.disk_path = device_in(name_of(row))
        if self.disk_path is None:
            self.fault("the disk row %r does not name the device" % name_of(row))
        self.press("Next")

    def choose_disk(self, row):
        log(self.opts, "choose %r" % name_of(row))
        self.act(row)
        self.wait(
            "the disk row checked", lambda: has_state(row, S.CHECKED), timeout=5
        )

    def check_refusals(self, rows):
        """A disk that cannot be taken says why as the focus reaches its
        row, before anyone picks it: its description is the refusal, which
        names the row's device.  A disk that can be taken says nothing
        more."""
        for r in rows:
            said = description_of(r)
            device = device_in(name_of(r))
            refused = self.opts.refused_disk and device == self.opts.refused_disk
            if refused and not said:
                self.fault("the disk row %r does not say why it cannot be "
                           "taken" % name_of(r))
            if said and not (said.startswith("%s is " % device)
                             and said.endswith(" cannot be installed to")):
                self.fault("the disk row %r is described %r, not as a "
                           "refusal of %s" % (name_of(r), said, device))
            if said and not refused:
                self.fault("the disk row %r is refused: %r" % (name_of(r), said))

    def try_refused_disk(self, rows, chosen):
        """Picks the disk that cannot be taken after one that can: Next
        goes off, the refusal stays said, and the chosen disk brings Next
        back."""
        wanted = self.opts.refused_disk
        refused = [r for r in rows if device_in(name_of(r)) == wanted]
        if not refused:
            raise WalkError("no disk row names %s" % wanted)
        said = description_of(refused[0])
        self.choose_disk(refused[0])
        next_button = self.find(R.PUSH_BUTTON, "Next")
        self.wait(
            "'Next' insensitive after a refused disk",
            lambda: not has_state(next_button, S.SENSITIVE),
            timeout=5,
        )
        if description_of(refused[0]) != said:
            self.fault("the refused row is described %r once picked, %r before"
                       % (description_of(refused[0]), said))
        self.choose_disk(chosen)

    def step_user(self):
        self.arrive("user")
        self.check_names("account")
        self.check_focus("account", "Full name")
        self.fill_account()
        if not has_state(self.admin_switch(), S.CHECKED):
            self.fault("the administrator switch does not read as on")
        self.press("Next")

    def disk_name(self):
        """The short name the erase dialog asks for."""
        return self.disk_path.rsplit("/", 1)[-1] if getattr(self, "disk_path", None) else "sda"

    def step_summary(self):
        self.arrive("summary")
        self.check_names("summary")
        self.check_focus("summary", None)
        self.press(self.BUTTONS["summary"])
        dialog = self.erase_dialog()
        self.check_names("erase dialog")
        # GTK's entry takes text through AT-SPI but reads back empty, so
        # the enabled "Erase and install" is what shows the name took.
        entry = self.find(R.TEXT, "Disk name to confirm", within=dialog)
        if not entry.set_text_contents(self.disk_name()):
            raise WalkError("%s refused the text" % describe(entry))
        self.press("Erase and install", within=dialog)

    def install_ended(self):
        """The heading of the page that follows the install, once shown."""
        return [a for a in self.matches((R.LABEL, R.HEADING), None)
                if name_of(a) in (self.HEADINGS["done"], FAILED_HEADING)]

    def erase_dialog(self):
        return self.find(DIALOGS, "Erase this disk?")

    def progress_began(self):
        """The progress page's bar and log view, on screen.  A held
        install waits for the walk here; one that is not held may end
        first, and then the page is gone for good."""
        def probe():
            bars = self.matches(R.PROGRESS_BAR, None)
            logs = self.matches(R.TEXT, LOG_NAME)
            if bars and logs:
                return {"bar": bars[0], "log": logs[0]}
            if self.gate is None and self.install_ended():
                raise WalkError("the install ended before the walk found its "
                                "page; hold it with --hold-install")
            return None

        found = self.wait("the progress page's bar and log view", probe,
                          timeout=self.opts.install_timeout)
        self.bar, self.log_view = found["bar"], found["log"]

    def release_install(self):
        if self.gate is not None:
            open(self.gate, "w").close()
            log(self.opts, "install released")

    def wait_install_end(self):
        """The heading of the page that followed the install; the bar's
        value is read on the way."""
        def probe():
            try:
                self.values.append(self.bar.get_current_value())
            except (AttributeError, GLib.Error):
                pass
            return self.install_ended()

        return self.wait("end of the install", probe,
                         timeout=self.opts.install_timeout)[0]

    def step_progress(self):
        self.progress_began()
        # The toolkit names nothing off screen (a hidden control's name
        # is empty), so the names are read while the page shows: held,
        # or for an install that is not, while it still runs.
        bar_name = name_of(self.bar)
        if self.gate is not None or (has_state(self.bar, S.SHOWING)
                                     and not self.install_ended()):
            if bar_name != "Installation progress":
                self.fault("the progress bar is named %r" % bar_name)
            self.check_names("progress")
        else:
            print("walk: the install ended before the walk read its page on "
                  "screen; its names were not checked", file=sys.stderr)
        self.release_install()
        ended = self.wait_install_end()
        self.check_bar()
        self.read_log()
        if name_of(ended) != self.HEADINGS["done"]:
            raise WalkError("the installation failed")

    def check_bar(self):
        """The bar's value, read at the end and wherever the walk saw it
        on the way: ranged 0 to 1, never going back, filled."""
        try:
            bar_range = (self.bar.get_minimum_value(), self.bar.get_maximum_value())
            self.values.append(self.bar.get_current_value())
        except (AttributeError, GLib.Error):
            self.fault("the progress bar exposes no value")
            return
        if bar_range != (0.0, 1.0):
            self.fault("the progress bar's range is %r..%r" % bar_range)
        values = self.values
        if any(b < a for a, b in zip(values, values[1:])):
            self.fault("the progress bar went back: %r" % values)
        if values[-1] < 0.999:
            self.fault("the progress bar ended at %r" % values[-1])
        log(self.opts, "progress values read: %d, last %r" % (len(values), values[-1]))

    def read_log(self):
        """The log view's whole text once the install has ended: under
        the done page the view is out of the tree, but the accessible
        the walk holds still reads."""
        try:
            self.log_text = text_of(self.log_view)
        except GLib.Error as e:
            self.fault("the log view cannot be read: %s" % e.message)
            self.log_text = ""
            return
        if not self.log_text.startswith(LOG_HEADER):
            self.fault("the log view reads %r" % self.log_text[:80])
        if self.opts.print_log:
            sys.stdout.write(self.log_text)
            sys.stdout.flush()

    def step_done(self):
        self.arrive("done")
        self.check_names("done")
        self.check_focus("done", "Close the installer")
        self.find(R.PUSH_BUTTON, "Restart now")
        self.press("Close the installer")

    # --- the run -----------------------------------------------------------

    def installer_env(self):
        env = dict(os.environ)
        # The test displays turn the accessibility bridge off for speed.
        env.pop("GTK_A11Y", None)
        if self.opts.fake_lsblk:
            self.fake_bin = tempfile.TemporaryDirectory(prefix="zarn-walk.")
            env = fake_lsblk_env(self.opts.fake_lsblk, self.fake_bin.name, env)
        return env

    def held(self, env):
        """env with the install held at its start until the walk lets it
        go on, when the walk was given the gate library."""
        if not self.opts.hold_install:
            return env
        env = dict(env)
        self.gate_dir = tempfile.TemporaryDirectory(prefix="zarn-gate.")
        self.gate = os.path.join(self.gate_dir.name, "open")
        env["ZARN_INSTALL_GATE"] = self.gate
        env["LD_PRELOAD"] = os.path.abspath(self.opts.hold_install)
        # A sanitized installer wants its runtime loaded first; the gate
        # goes before it and calls nothing that the runtime watches.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        return env

    def launch(self, env):
        self.process = subprocess.Popen([self.opts.installer], env=env)
        self.app = self.wait("installer on the accessibility bus", self.find_app,
                             timeout=max(self.opts.start_timeout, self.opts.timeout))

    def run(self):
        env = self.installer_env()
        self.pages = PageOrder(self.opts.installer, env, self.opts.install_timeout)
        if self.opts.attach:
            self.app = self.wait("installer on the accessibility bus", self.find_app,
                                 timeout=max(self.opts.start_timeout, self.opts.timeout))
        else:
            self.launch(self.held(env))
        self.window()
        for tag in self.pages:
            step = getattr(self, "step_" + tag, None)
            if step is None:
                raise WalkError("the installer has a page %r that this walk "
                                "cannot complete" % tag)
            log(self.opts, "page %s" % tag)
            self.current = tag
            step()
            self.walked.append(tag)
        if self.walked[-1:] != ["done"]:
            raise WalkError("the walk ended on %r" % self.walked[-1:])
        if self.process is not None:
            self.wait_for_exit()

    def wait_for_exit(self):
        """The installer this walk started ends, and ends well, once its
        Close has been used."""
        try:
            status = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise WalkError("the installer did not end after Close")
        if status != 0:
            raise WalkError("the installer ended with status %d" % status)

    def stop(self):
        if self.pages is not None:
            self.pages.stop()
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()


def add_account_options(p):
    """The account every walk types in, with one set of defaults."""
    p.add_argument("--full-name", default="Ada Lovelace")
    p.add_argument("--username", default="ada")
    p.add_argument("--hostname", default="engine")
    p.add_argument("--password", default="analytical-1843")


def add_page_table_option(p):
    p.add_argument("--page-table", metavar="PROGRAM|FILE",
                   help="the build's tests/zarn-page-table, or a file of "
                   "what it prints (default: page-table.tsv beside the "
                   "zarnwalk package)")


def add_common_options(p):
    """What every walk takes: the installer, its pages, the disks it
    sees, the account typed in and how long to wait."""
    p.add_argument("--installer", default="zarn-installer")
    add_page_table_option(p)
    p.add_argument("--fake-lsblk", metavar="FIXTURE",
                   help="start the installer with tests/fake-lsblk printing "
                   "FIXTURE as its lsblk")
    add_account_options(p)
    p.add_argument("--timeout", type=float, default=20.0,
                   help="seconds to wait for one control")
    p.add_argument("--start-timeout", type=float, default=90.0,
                   help="seconds to wait for the installer to reach the "
                   "accessibility bus (a sanitized build starts slowly)")
    p.add_argument("--install-timeout", type=float, default=120.0)
    p.add_argument("--hold-install", metavar="LIBRARY",
                   help="preload this build's install-gate library, so "
                   "that the install waits on its progress page until the "
                   "walk has read it")
    p.add_argument("-v", "--verbose", action="store_true")


def option_parser(description):
    p = argparse.ArgumentParser(description=description)
    add_common_options(p)
    p.add_argument("--no-focus", dest="check_focus", action="store_false",
                   help="do not check where the focus starts (a compositor "
                   "without a keyboard gives the window none)")
    p.add_argument("--attach", action="store_true",
                   help="walk an installer that is already running")
    p.add_argument("--disk", help="device path of the disk to choose "
                   "(default: the first row)")
    p.add_argument("--refused-disk", metavar="PATH",
                   help="the device path of a disk that cannot be taken: "
                   "its row must say why, and picking it must turn Next "
                   "off; every other row must be free of a refusal")
    p.add_argument("--test-text", default="Grüße")
    p.add_argument("--layout-line", metavar="TEXT",
                   help="what the keyboard page must say of the layout the "
                   "session types with, as it opens")
    p.add_argument("--print-disks", action="store_true",
                   help="print the disk rows' names, one per line")
    p.add_argument("--print-log", action="store_true",
                   help="print the log view's text at the end")
    p.add_argument("--dump-all", action="store_true",
                   help="with --dump, print the parts off screen as well")
    p.add_argument("--dump", action="store_true",
                   help="print the accessible tree of every page")
    return p


def defaults(opts, description=""):
    """opts completed with the AT-SPI walk's defaults for what it lacks."""
    for key, value in vars(option_parser(description).parse_args([])).items():
        if not hasattr(opts, key):
            setattr(opts, key, value)
    return opts


def walk_to_end(walk):
    """Runs a walk to its end, its faults counted; the walk."""
    try:
        walk.run()
    except WalkError as e:
        walk.fault(str(e))
    finally:
        walk.stop()
    return walk


def run_walk(kind, opts, done):
    """Walks with a kind of Walk to the end and reports its faults; the
    exit status.  The bus is joined before the walk listens to it."""
    join_bus()
    walk = walk_to_end(kind(opts))
    if walk.faults:
        print("walk: %d fault(s)" % len(walk.faults), file=sys.stderr)
        return 1
    print("walk: " + done, flush=True)
    return 0
