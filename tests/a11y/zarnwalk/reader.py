# SPDX-License-Identifier: GPL-3.0-or-later
"""The walk of zarn-installer as a blind person makes it: Orca running,
key events alone (the keyboard walk's: xdotool on X, mutter in a GNOME
session), and every check made on what Orca actually spoke.  Where the focus is comes from the accessibility bus, only to
know which name Orca should have said."""

import tempfile

from .keys import KeyboardWalk
from .speech import Orca, ReaderError
from .tree import Atspi, S, device_in, has_state, name_of
from .walk import WalkError, ident

# More Tabs than any page has controls: a cycle that never comes back
# ends here.
MAX_CYCLE = 16
# Keys that leave the focus on nothing, one after another, before a
# cycle gives up.
LOST_KEYS = 3
# Seconds to wait, once the expected name is heard, for what Orca says
# right after it.
TRAILING = 0.5


def joined(spoken):
    return " / ".join(spoken)


class ScreenReaderWalk(KeyboardWalk):
    def __init__(self, opts):
        super().__init__(opts)
        self.orca = None
        self.key_mark = 0
        self.scratch = tempfile.TemporaryDirectory(prefix="zarn-reader.")
        self.focus_events = []
        self.focus_listener = Atspi.EventListener.new(self.on_focus)
        self.focus_listener.register("object:state-changed:focused")

    def on_focus(self, event):
        if event.detail1 == 1:
            self.focus_events.append(event.source)

    # --- Orca ----------------------------------------------------------------

    def launch(self, env):
        """The installer first, then Orca, turned on over its window as a
        person turns it on in the live session.  The toolkit sends a new
        window's first events (the window active, the focus on its first
        control) before it has put those objects on the bus; a reader
        already running asks after them, finds nothing and drops them,
        and the window stays silent until the next key.  Orca starts only
        once the bus shows the window active and a control focused, and
        says at once where the focus is."""
        super().launch(env)
        self.wait("the installer's window active with a control focused",
                  lambda: has_state(self.window(), S.ACTIVE) and self.focused(),
                  timeout=self.opts.timeout)
        try:
            self.orca = Orca(self.scratch.name, self.opts.verbose,
                             wait_other=self.opts.reader_wait,
                             debug_copy=self.opts.orca_debug)
            self.orca.start()
        except ReaderError as e:
            raise WalkError("the screen reader did not start: %s" % e) from e

    def key(self, *keys):
        # Under GNOME a key leaves the overview before Orca starts.
        if self.orca is not None:
            self.key_mark = self.orca.mark()
        super().key(*keys)

    def heard(self, what, spoken):
        """Prints what Orca said for one thing done, page by page."""
        print("  %s: %s" % (what, joined(repr(s) for s in spoken) or "(silence)"),
              flush=True)

    def listen(self, mark, name, timeout=None):
        """What Orca said from mark on: until it has said name, or for the
        whole time-out when it does not."""
        try:
            spoken = self.orca.wait(mark, lambda spoken: name and name in joined(spoken),
                                    timeout or self.opts.speech_timeout)
            # The words that follow at once belong to the same key.
            return self.orca.wait(mark, lambda later: False, TRAILING)
        except ReaderError as e:
            raise WalkError(str(e)) from e

    def arrival_timeout(self):
        return max(self.opts.speech_timeout, self.opts.timeout)

    # --- the checks -----------------------------------------------------------

    def announced(self, tag, first):
        """On the page's arrival Orca speaks its title or heading, then the
        control that has the focus, by its name (which may hold the
        title), and does not cut the title short to say the control."""
        self.arrive(tag)
        print("== %s" % tag, flush=True)
        mark = self.key_mark
        self.wait_focus(first, timeout=self.opts.timeout)
        # A page always speaks: the wait is as long as for a control.
        spoken = self.listen(mark, first, timeout=self.arrival_timeout())
        self.heard("arrival", spoken)
        # The window's own title, said as it opens, is not the page's.
        said = [(mark + i, s) for i, s in enumerate(spoken) if s != "Install Zarn frame"]
        text = joined(s for _, s in said)
        names = (self.TITLES[tag], self.HEADINGS[tag])
        if not any(t in text for t in names):
            self.fault("on the %s page's arrival Orca spoke neither its title %r nor "
                       "its heading %r: %r" % (tag, self.TITLES[tag], self.HEADINGS[tag], spoken))
        if first not in text:
            self.fault("on the %s page's arrival Orca did not speak the focused %r: %r"
                       % (tag, first, spoken))
            return
        # Where each is said: the utterance, and the place in the words.
        starts, at = [], 0
        for n, s in said:
            starts.append((n, at))
            at += len(s) + len(" / ")
        def utterance(place):
            return max(n for n, start in starts if start <= place)
        control = text.find(first)
        before = [(place, t) for t in names
                  for place in range(len(text)) if text.startswith(t, place) and place <= control]
        if not before and any(t in text for t in names):
            title = min((text.find(t), t) for t in names if t in text)[1]
            self.fault("on the %s page's arrival Orca spoke %r only before the "
                       "page's %r: %r" % (tag, first, title, spoken))
        elif before and all(self.orca.cut_between(utterance(place), utterance(control))
                            for place, _ in before):
            self.fault("on the %s page's arrival Orca cut the page's %r short to "
                       "speak %r: %r" % (tag, before[-1][1], first, spoken))

    def moved(self, before):
        """The control the focus moved to after a key, or None: the one a
        focus event named, else the one the tree says is focused."""
        try:
            self.wait("a focus event", lambda: len(self.focus_events) > before,
                      timeout=self.opts.focus_timeout)
            acc = self.focus_events[-1]
            if has_state(acc, S.FOCUSED):
                return acc
        except WalkError:
            pass
        self.app.clear_cache()
        return self.focused()

    def cycle(self, page):
        """Tab goes round every control of the page and comes back to the
        first, Shift+Tab the other way; each key speaks a named control."""
        start = self.focused()
        if start is None:
            self.fault("on the %s page nothing has the focus" % page)
            return
        for direction in ("Tab", "shift+Tab"):
            lost = 0
            for _ in range(MAX_CYCLE):
                before = len(self.focus_events)
                self.key(direction)
                mark = self.key_mark
                acc = self.moved(before)
                name = name_of(acc) if acc is not None else ""
                spoken = self.listen(mark, name, timeout=None if acc is not None else 1.0)
                self.heard("%s to %s" % (direction, repr(name) if acc is not None
                                         else "nothing"), spoken)
                if acc is None:
                    lost += 1
                    if lost == 1:
                        self.fault("on the %s page %s leaves the focus on nothing"
                                   % (page, direction))
                    if lost == LOST_KEYS:
                        # Keys into nothing only say that again.
                        break
                    continue
                lost = 0
                if not name:
                    self.fault("on the %s page %s reaches a %s without a name"
                               % (page, direction, acc.get_role_name()))
                elif not spoken:
                    self.fault("on the %s page %s to %r is silent" % (page, direction, name))
                elif name not in joined(spoken):
                    self.fault("on the %s page %s to %r speaks %r, not its name"
                               % (page, direction, name, spoken))
                if ident(acc) == ident(start):
                    break
            else:
                self.fault("on the %s page %s never comes back to %r"
                           % (page, direction, name_of(start)))

    def erase_dialog_announced(self):
        """As the erase dialog opens Orca speaks its heading, the disk it
        names and the instruction to type the name, then the entry."""
        mark = self.key_mark
        self.erase_dialog()
        self.wait_focus("Disk name to confirm", timeout=self.opts.timeout)
        spoken = self.listen(mark, "Disk name to confirm", timeout=self.arrival_timeout())
        print("== erase dialog", flush=True)
        self.heard("opening", spoken)
        text = joined(spoken)
        wanted = [("its heading", "Erase this disk?"),
                  ("the disk", self.disk_path),
                  ("the instruction", "Type “%s” to confirm" % self.disk_name()),
                  ("the entry", "Disk name to confirm")]
        at = 0
        for what, words in wanted:
            found = text.find(words, at)
            if found < 0:
                self.fault("as the erase dialog opens Orca does not speak %s, %r%s: %r"
                           % (what, words, " after the above" if at else "", spoken))
                return
            at = found + len(words)

    # --- pages ------------------------------------------------------------------

    def step_welcome(self):
        self.announced("welcome", self.BUTTONS["welcome"])
        self.cycle("welcome")
        self.tab_to(self.BUTTONS["welcome"])
        self.key("Return")

    def step_language(self):
        self.announced("language", "Language Locale")
        self.cycle("language")
        self.forward()

    def step_keyboard(self):
        self.announced("keyboard", "Keyboard Layout")
        self.cycle("keyboard")
        self.forward()

    def step_disk(self):
        first_row = self.wait("disk row", self.disk_rows)[0]
        self.disk_path = device_in(name_of(first_row)) or "/dev/sda"
        self.announced("disk", name_of(first_row))
        self.cycle("disk")
        self.tab_to(name_of(first_row))
        self.key("space")
        self.wait("the first disk chosen", lambda: has_state(first_row, S.CHECKED))
        self.forward()

    def step_timezone(self):
        self.announced("timezone", "Time zone Zone")
        self.cycle("timezone")
        self.forward()

    def step_user(self):
        self.announced("user", "Full name")
        self.cycle("user")
        self.tab_to("Full name")
        self.type_account()

    def step_summary(self):
        self.announced("summary", self.BUTTONS["summary"])
        self.cycle("summary")
        self.tab_to(self.BUTTONS["summary"])
        self.key("Return")
        self.erase_dialog_announced()
        self.cycle("erase dialog")
        self.tab_to("Disk name to confirm")
        self.type_text(self.disk_name())
        self.key("Return")

    def step_progress(self):
        mark = self.key_mark
        self.wait_install_end()
        # Orca speaks a page only while it shows: a page the install has
        # already covered is rightly not presented, so what it said here
        # is printed, and its checks are the other pages'.
        print("== progress", flush=True)
        self.heard("while installing", [
            s for s in self.orca.since(mark) if self.HEADINGS["done"] not in s])

    def step_done(self):
        self.announced("done", "Close the installer")
        self.cycle("done")
        self.tab_to("Close the installer")
        self.key("Return")

    def stop(self):
        super().stop()
        if self.orca is not None:
            self.orca.stop()
        self.scratch.cleanup()


def add_reader_options(p):
    p.add_argument("--speech-timeout", type=float, default=10.0,
                   help="seconds of silence after a key that count as silence")
    p.add_argument("--focus-timeout", type=float, default=2.0,
                   help="seconds to wait for the focus to move after a key")
    p.add_argument("--reader-wait", type=float, default=300.0,
                   help="seconds to wait for another Orca of this user, or "
                   "another screen-reader walk, to end")
    p.add_argument("--orca-debug", metavar="FILE",
                   help="copy Orca's debug output to FILE")
