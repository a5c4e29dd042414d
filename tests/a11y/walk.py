#!/usr/bin/env python3
"""Walks zarn-installer from the welcome page to the done page through the
desktop's accessibility interface (AT-SPI) alone, as a screen reader user
would: every control is found by its role and accessible name and used
through its AT-SPI action, text or value, never through the toolkit.

    walk.py [--installer PROGRAM] [--disk /dev/sda] [--username ada] ...

It needs a display and a D-Bus session bus from which the accessibility
bus can be started (tests/with-display.sh or tests/with-wayland.sh).  It
starts the installer itself, or with --attach uses one already running.
It fails (status 1, one line per fault on standard error) when a page
cannot be completed this way, when a control that takes input or focus
has no accessible name, or when the progress bar does not expose its
value.  --print-disks and --print-log print what it read from the disk
rows and the log view, so that a run against real disks can be checked
afterwards.
"""

import argparse
import faulthandler
import os
import signal
import subprocess
import sys
import tempfile
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# get_action_name is the call every libatspi in use has; its newer
# spelling is missing from some.
warnings.filterwarnings("ignore", category=DeprecationWarning)
# A walk that dies inside a library says where, instead of ending with a
# bare status.
faulthandler.enable()

R = Atspi.Role
S = Atspi.StateType

# Roles a person operates; each needs a name a screen reader can speak.
INTERACTIVE_ROLES = {
    R.PUSH_BUTTON,
    R.TOGGLE_BUTTON,
    R.CHECK_BOX,
    R.RADIO_BUTTON,
    R.COMBO_BOX,
    R.ENTRY,
    R.PASSWORD_TEXT,
    R.SPIN_BUTTON,
    R.SLIDER,
    R.LINK,
    R.MENU_ITEM,
    R.SWITCH if hasattr(R, "SWITCH") else R.TOGGLE_BUTTON,
}


# GTK exposes a password field as plain text; older toolkits as password.
SECRET = (R.PASSWORD_TEXT, R.TEXT)
DIALOGS = (R.DIALOG, R.ALERT)
# The headings of the two pages that can follow the install.
END_HEADINGS = ("Dry run complete", "The installation failed")
SWITCHES = (R.CHECK_BOX, R.TOGGLE_BUTTON) + ((R.SWITCH,) if hasattr(R, "SWITCH") else ())


START = time.monotonic()


class WalkError(Exception):
    pass


def log(opts, text):
    if opts.verbose:
        print("walk: %.1f %s" % (time.monotonic() - START, text), file=sys.stderr, flush=True)


def name_of(acc):
    try:
        return acc.get_name() or ""
    except gi.repository.GLib.Error:
        return ""


def role_of(acc):
    try:
        return acc.get_role()
    except gi.repository.GLib.Error:
        return R.INVALID


def states(acc):
    try:
        return acc.get_state_set()
    except gi.repository.GLib.Error:
        return None


def has_state(acc, state):
    s = states(acc)
    return s is not None and s.contains(state)


def children(acc):
    try:
        n = acc.get_child_count()
    except gi.repository.GLib.Error:
        return
    for i in range(n):
        try:
            child = acc.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        if child is not None:
            yield child


def walk_tree(acc, showing_only=True):
    """Every accessible under acc (acc included), depth first; with
    showing_only, subtrees that are not on screen are left out."""
    stack = [acc]
    while stack:
        node = stack.pop()
        if showing_only and node is not acc and not has_state(node, S.SHOWING):
            continue
        yield node
        stack.extend(reversed(list(children(node))))


def action_names(acc, limit=32):
    """The names of acc's actions.  Asked one by one: GTK 4.18 leaks the
    list it builds to answer the count of a widget's own actions."""
    names = []
    for i in range(limit):
        try:
            name = acc.get_action_name(i)
        except gi.repository.GLib.Error:
            break
        if not name:
            break
        names.append(name)
    return names


def words(text):
    return [w.strip(",;()") for w in text.split()]


def device_in(text):
    """The device path that a disk's name holds, or None."""
    return next((w for w in words(text) if w.startswith("/dev/")), None)


def inside(acc, role):
    """Some parent of acc has this role; a parent that has gone from the
    bus ends the way up."""
    try:
        up = acc.get_parent()
        while up is not None:
            if role_of(up) == role:
                return True
            up = up.get_parent()
    except gi.repository.GLib.Error:
        pass
    return False


def ancestry(acc):
    """Where acc stands, from its parent up to the window."""
    chain = []
    up = acc.get_parent()
    while up is not None and role_of(up) != R.APPLICATION:
        chain.append(describe(up))
        up = up.get_parent()
    return " < ".join(chain) or "nothing"


def pump_events():
    """Hands the walk what the bus has brought in: events, replies."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def library_gap_of(acc, role):
    """What the toolkit leaves unnamed on its own, in words, or None."""
    if role == R.LIST_ITEM and inside(acc, R.COMBO_BOX):
        # The combo row's popover list: libadwaita's, not ours.
        return "a combo row's list item has no name"
    if role == R.SCROLL_PANE and (inside(acc, R.DIALOG) or inside(acc, R.ALERT)):
        return "a dialog's scrolled window is a focusable scroll pane without a name"
    if role == R.PANEL:
        # An expander row's inner list of rows.
        return "an expander row's inner list is a focusable panel without a name"
    return None


def describe(acc):
    return "%s %r" % (acc.get_role_name(), name_of(acc))


class Walk:
    def __init__(self, opts):
        self.opts = opts
        self.app = None
        self.process = None
        self.faults = []
        self.checked_unnamed = set()
        self.gaps = set()
        # What the progress page announces, as a screen reader hears it:
        # the bar's value changes and the lines added to the log.
        self.heard = {}
        self.values = []
        self.listener = Atspi.EventListener.new(self.on_event)
        for event in ("object:property-change:accessible-value",
                      "object:value-changed", "object:text-changed:insert"):
            self.listener.register(event)

    def on_event(self, event):
        source = event.source
        role = role_of(source)
        if role == R.PROGRESS_BAR:
            self.heard["bar"] = source
            try:
                self.values.append(source.get_current_value())
            except gi.repository.GLib.Error:
                pass
        elif role == R.TEXT and name_of(source) == "Command log":
            self.heard["log"] = source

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
            except gi.repository.GLib.Error:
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

    def stays_unnamed(self, acc, settle=2.0):
        """A control read while the toolkit is still building it (the
        next page's header bar, pushed as the install ends) may not have
        its name yet.  A missing name counts once it is still missing,
        on a control still on screen, after the tree has had time to
        settle."""
        deadline = time.monotonic() + settle
        while time.monotonic() < deadline:
            time.sleep(0.1)
            pump_events()
            acc.clear_cache()
            if not has_state(acc, S.SHOWING) or name_of(acc).strip():
                log(self.opts, "%s was unnamed only for a moment" % describe(acc))
                return False
        # A page going off screen takes its controls out of the tree,
        # though they may still read as showing; a control back in the
        # tree may turn out to be the library's after all.
        return (inside(acc, R.APPLICATION)
                and library_gap_of(acc, role_of(acc)) is None)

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
        got = Atspi.Text.get_text(entry, 0, -1)
        log(self.opts, "typed %r into %s: %r, reads %r" % (text, describe(entry), ok, got))
        if not ok:
            raise WalkError("%s refused the text" % describe(entry))
        if role != SECRET and got != text:
            raise WalkError("%s holds %r after typing %r" % (describe(entry), got, text))
        return entry

    # --- pages -------------------------------------------------------------

    def welcome(self):
        self.page_heading("Install Zarn")
        self.check_names("welcome")
        self.check_focus("welcome", "Begin")
        self.press("Begin")

    def single_choice(self, page, heading, combo):
        self.page_heading(heading)
        self.check_names(page)
        self.find(R.COMBO_BOX, combo)
        self.check_focus(page, combo)
        self.press("Next")

    def keyboard(self):
        self.page_heading("Keyboard layout")
        self.check_names("keyboard")
        self.find(R.COMBO_BOX, "Layout")
        self.check_focus("keyboard", "Layout")
        self.type_into(R.TEXT, "Type here to test it", self.opts.test_text)
        self.press("Next")

    def disk_rows(self):
        return self.matches(R.RADIO_BUTTON, None)

    def disk(self):
        self.page_heading("Choose a disk")
        self.check_names("disk")
        rows = self.wait("disk row (a radio button)", self.disk_rows)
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
        log(self.opts, "choose %r" % name_of(row))
        self.act(row)
        self.wait(
            "the disk row checked", lambda: has_state(row, S.CHECKED), timeout=5
        )
        self.disk_path = device_in(name_of(row))
        if self.disk_path is None:
            self.fault("the disk row %r does not name the device" % name_of(row))
        self.press("Next")

    def account(self):
        self.page_heading("Create your account")
        self.check_names("account")
        self.check_focus("account", "Full name")
        o = self.opts
        self.type_into(R.TEXT, "Full name", o.full_name)
        self.type_into(R.TEXT, "Username", o.username)
        self.type_into(R.TEXT, "Computer name", o.hostname)
        self.type_into(SECRET, "Password", o.password)
        self.type_into(SECRET, "Confirm password", o.password)
        # The switch row and its switch both carry the name; the switch is
        # the one with an action.
        name = "Use this password for the administrator too"
        switches = self.wait("switch %r" % name, lambda: [
            a for a in self.matches(SWITCHES, name) if action_names(a)])
        if not has_state(switches[0], S.CHECKED):
            self.fault("the administrator switch does not read as on")
        self.press("Next")

    def summary(self):
        self.page_heading("Ready to install")
        self.check_names("summary")
        self.check_focus("summary", None)
        self.press("Erase disk and install")
        dialog = self.find(DIALOGS, "Erase this disk?")
        name = self.disk_path.rsplit("/", 1)[-1] if self.disk_path else "sda"
        self.check_names("erase dialog")
        # GTK's entry takes text through AT-SPI but reads back empty, so
        # the enabled "Erase and install" is what shows the name took.
        entry = self.find(R.TEXT, "Disk name to confirm", within=dialog)
        if not entry.set_text_contents(name):
            raise WalkError("%s refused the text" % describe(entry))
        self.press("Erase and install", within=dialog)

    def install_ended(self):
        """The heading of the page that follows the install, once shown."""
        return [a for a in self.matches((R.LABEL, R.HEADING), None)
                if name_of(a) in END_HEADINGS]

    def progress(self):
        # The page lasts only as long as the dry run, which a slow build
        # (under a sanitizer, sharing the CPUs with other tests) may end
        # before the walk has read the page once.  The toolkit takes an
        # off-screen page out of the tree, so the bar and the log are
        # looked for in one pass with the end, from what the walk has
        # heard of them or on screen.
        def scan():
            if len(self.heard) == 2:
                return dict(self.heard), None
            found, ended = dict(self.heard), None
            for acc in walk_tree(self.app):
                role = role_of(acc)
                if role == R.PROGRESS_BAR:
                    found["bar"] = acc
                elif role == R.TEXT and name_of(acc) == "Command log":
                    found["log"] = acc
                elif role in (R.LABEL, R.HEADING) and name_of(acc) in END_HEADINGS:
                    ended = acc
            return (found, ended) if len(found) == 2 or ended else None

        found, ended = self.wait("progress bar and log view", scan)
        self.log_view = found.get("log")
        if len(found) == 2:
            self.check_progress_page(found["bar"])
            ended = self.wait("end of the install", self.read_bar,
                              timeout=self.opts.install_timeout)[0]
            self.check_bar_values()
        else:
            print("walk: the install ended before the walk could read its "
                  "page; its bar and names were not checked%s"
                  % ("" if self.log_view else ", nor its log"), file=sys.stderr)
        if self.log_view is not None:
            self.read_log()
        if name_of(ended) != "Dry run complete":
            raise WalkError("the installation failed")

    def check_progress_page(self, bar):
        """The bar's name, range and value, and the page's names, while
        the page shows; off screen the toolkit names nothing."""
        self.bar = bar
        try:
            self.bar_range = (bar.get_minimum_value(), bar.get_maximum_value())
            self.seen = self.values + [bar.get_current_value()]
        except (AttributeError, gi.repository.GLib.Error):
            raise WalkError("the progress bar exposes no value")
        bar_name = name_of(bar)
        if self.install_ended():
            log(self.opts, "the install ended while its page was read; "
                "its names were not checked")
            return
        if bar_name != "Installation progress":
            self.fault("the progress bar is named %r" % bar_name)
        self.check_names("progress")

    def read_bar(self):
        """Polled until the install ends: the bar's value, and the end."""
        try:
            self.seen.append(self.bar.get_current_value())
        except gi.repository.GLib.Error:
            pass
        return self.install_ended()

    def check_bar_values(self):
        if self.bar_range != (0.0, 1.0):
            self.fault("the progress bar's range is %r..%r" % self.bar_range)
        for values in (self.seen, self.values):
            if any(b < a for a, b in zip(values, values[1:])):
                self.fault("the progress bar went back: %r" % values)
        if max(self.seen + self.values, default=0.0) <= 0.0:
            self.fault("the progress bar never exposed a value above 0")
        log(self.opts, "progress values read: %d, last %r"
            % (len(self.seen), self.seen[-1]))

    def read_log(self):
        # Under the done page the log view is off screen, out of the
        # tree, but the accessible the walk holds can still be read.
        try:
            text = Atspi.Text.get_text(self.log_view, 0, -1)
        except gi.repository.GLib.Error as e:
            self.fault("the log view cannot be read: %s" % e.message)
            return
        if not text.startswith("# "):
            self.fault("the log view reads %r" % text[:80])
        if self.opts.print_log:
            sys.stdout.write(text)
            sys.stdout.flush()

    def done(self):
        self.page_heading("Dry run complete")
        self.check_names("done")
        self.check_focus("done", "Close the installer")
        self.find(R.PUSH_BUTTON, "Restart now")
        self.press("Close the installer")

    def launch(self):
        env = dict(os.environ)
        # The test displays turn the accessibility bridge off for speed.
        env.pop("GTK_A11Y", None)
        if self.opts.fake_lsblk:
            # Another machine's disks, as tests/fake-lsblk prints them.
            self.fake_bin = tempfile.TemporaryDirectory(prefix="zarn-walk.")
            here = os.path.dirname(os.path.abspath(__file__))
            os.symlink(os.path.join(here, "..", "fake-lsblk"),
                       os.path.join(self.fake_bin.name, "lsblk"))
            env["PATH"] = self.fake_bin.name + os.pathsep + env.get("PATH", "")
            env["ZARN_FAKE_LSBLK_FIXTURE"] = os.path.abspath(self.opts.fake_lsblk)
        self.process = subprocess.Popen([self.opts.installer], env=env)
        self.app = self.wait("installer on the accessibility bus", self.find_app)

    def run(self):
        if self.opts.attach:
            self.app = self.wait("installer on the accessibility bus", self.find_app)
        else:
            self.launch()
        self.window()
        steps = [
            self.welcome,
            lambda: self.single_choice("language", "Language", "Locale"),
            self.keyboard,
            self.disk,
            lambda: self.single_choice("time zone", "Time zone", "Zone"),
            self.account,
            self.summary,
            self.progress,
            self.done,
        ]
        for step in steps:
            step()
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


def join_bus():
    """Joins the accessibility bus, waiting as long for an answer as a
    slow installer needs.  libatspi gives a call 0.8 s by default; an
    installer under a sanitizer, sharing the CPUs with other tests, can
    take longer, and every reader here turns a failed call into an empty
    name or no children, which would read as a fault of the installer."""
    Atspi.init()
    Atspi.set_timeout(15000, 30000)


def run_walk(kind, opts, done):
    """Walks with a kind of Walk to the end and reports its faults; the
    exit status.  The bus is joined before the walk listens to it."""
    join_bus()
    walk = kind(opts)
    try:
        walk.run()
    except WalkError as e:
        walk.fault(str(e))
    finally:
        walk.stop()
    if walk.faults:
        print("walk: %d fault(s)" % len(walk.faults), file=sys.stderr)
        return 1
    print("walk: " + done, flush=True)
    return 0


def option_parser():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--installer", default="zarn-installer")
    p.add_argument("--fake-lsblk", metavar="FIXTURE",
                   help="start the installer with tests/fake-lsblk printing "
                   "FIXTURE as its lsblk")
    p.add_argument("--no-focus", dest="check_focus", action="store_false",
                   help="do not check where the focus starts (a compositor "
                   "without a keyboard gives the window none)")
    p.add_argument("--attach", action="store_true",
                   help="walk an installer that is already running")
    p.add_argument("--disk", help="device path of the disk to choose "
                   "(default: the first row)")
    add_account_options(p)
    p.add_argument("--test-text", default="Grüße")
    p.add_argument("--print-disks", action="store_true",
                   help="print the disk rows' names, one per line")
    p.add_argument("--print-log", action="store_true",
                   help="print the log view's text at the end")
    p.add_argument("--timeout", type=float, default=20.0,
                   help="seconds to wait for one control")
    p.add_argument("--install-timeout", type=float, default=120.0)
    p.add_argument("-v", "--verbose", action="store_true")
    p.add_argument("--dump-all", action="store_true",
                   help="with --dump, print the parts off screen as well")
    p.add_argument("--dump", action="store_true",
                   help="print the accessible tree of every page")
    return p


def main():
    return run_walk(Walk, option_parser().parse_args(),
                    "every page completed through AT-SPI")


if __name__ == "__main__":
    sys.exit(main())
