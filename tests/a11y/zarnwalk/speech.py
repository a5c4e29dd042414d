# SPDX-License-Identifier: GPL-3.0-or-later
"""Orca, GNOME's screen reader from Debian's package, run in the walk's
session: it speaks through speech-dispatcher's dummy output module, and
what it speaks is read from its debug output, which writes down every
utterance as it goes to the speech server."""

import codecs
import fcntl
import json
import os
import pty
import pwd
import re
import signal
import subprocess
import sys
import threading
import time
import tty

# One utterance in Orca's debug output: its text (later lines of a
# multi-line text indented by 18 spaces), then the voice it goes out in.
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: \{[^\n]*\})?\n", re.S)
CONTINUED = re.compile(r"\n {18}")
# Written as Orca stops what it is saying, to say something new: what
# it said before is cut short for a person, though written whole here.
INTERRUPTED = re.compile(r"DEFAULT: Interrupting presentation\n")
# Written once Orca listens to the accessibility bus.
LISTENING = "ORCA: Starting Atspi main event loop"
# What Orca prints, and then ends, when it finds another Orca of the
# same user.
OTHER_ORCA = "Another screen reader process is already running"
# Held by the walk whose Orca runs, so that walks of one user take
# turns instead of starting two Orcas that each see the other and end.
LOCK_NAME = os.path.join(".cache", "zarn-screen-reader-walk.lock")

SPEECHD_CONF = """\
LogLevel 3
LogDir "{log_dir}"
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
LanguageDefaultModule "en" "dummy"
# No sound server here: what the module plays goes to ALSA's null sink.
AudioOutputMethod "alsa"
AudioALSADevice "null"
"""


# Orca's own settings: the keys it echoes would read as words spoken for
# the control a key moved to.
ORCA_SETTINGS = {
    "general": {"enableKeyEcho": False},
    "profiles": {"default": {"profile": ["Default", "default"],
                             "pronunciations": {}, "keybindings": {}}},
    "pronunciations": {},
    "keybindings": {},
}


class ReaderError(Exception):
    pass


def x_display():
    """The X display Orca starts on, and its cookie file (or None): the
    walk's own display under X, GNOME Shell's Xwayland in a GNOME
    session on Wayland (tests/with-gnome-shell.sh --x11 names it).  Orca
    reads the installer over the accessibility bus whatever the display,
    but it reads and sets its modifier keys through X, and starts
    nowhere without one; the installer stays on Wayland."""
    shell_display = os.environ.get("ZARN_SHELL_X11_DISPLAY")
    if shell_display:
        return shell_display, os.environ.get("ZARN_SHELL_XAUTHORITY")
    if os.environ.get("DISPLAY"):
        return os.environ["DISPLAY"], os.environ.get("XAUTHORITY")
    raise ReaderError("no X display for Orca: under GNOME Shell run the walk "
                      "with tests/with-gnome-shell.sh --x11")


def _wait_for(what, probe, timeout):
    deadline = time.monotonic() + timeout
    while not probe():
        if time.monotonic() > deadline:
            raise ReaderError("no %s after %d s" % (what, timeout))
        time.sleep(0.05)


def other_orcas():
    """Orca's own test for another instance: a process of this user
    named orca.  Each as "PID (command line)"."""
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                           capture_output=True, text=True).stdout.split()
    described = []
    for pid in found:
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        described.append("%s (%s)" % (pid, command))
    return described


def _alone(deadline):
    """Waits until no other Orca of this user runs, until deadline; says
    once whom it waits for.  Another person's Orca is theirs to end."""
    told = False
    while True:
        others = other_orcas()
        if not others:
            return
        if time.monotonic() > deadline:
            raise ReaderError(
                "another Orca of this user is running: %s.  Orca runs once per "
                "user, so the walk cannot start its own; run it when that one "
                "has ended" % ", ".join(others))
        if not told:
            print("walk: waiting for another Orca of this user to end: %s"
                  % ", ".join(others), file=sys.stderr, flush=True)
            told = True
        time.sleep(0.5)


def _open_lock():
    """The lock file in the user's home as the password database gives
    it: a walk in a GNOME session has a HOME (and a /tmp) of its own,
    and must still take turns with the walks outside it.  A home it
    cannot write (root's, in a user namespace) leaves only HOME."""
    try:
        homes = [pwd.getpwuid(os.getuid()).pw_dir]
    except KeyError:
        homes = []
    homes.append(os.path.expanduser("~"))
    for home in homes:
        path = os.path.join(home, LOCK_NAME)
        try:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            return open(path, "a")
        except OSError as e:
            error = e
    raise ReaderError("no lock file for the walk: %s" % error)


def _take_turn(deadline):
    """The lock that lets one walk of this user run Orca at a time, as
    an open file; waits for it until deadline."""
    lock = _open_lock()
    told = False
    while True:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return lock
        except BlockingIOError:
            pass
        if time.monotonic() > deadline:
            lock.close()
            raise ReaderError("another screen-reader walk of this user held %s "
                              "all the time this walk could wait" % lock.name)
        if not told:
            print("walk: waiting for another screen-reader walk to end", file=sys.stderr,
                  flush=True)
            told = True
        time.sleep(0.5)


class Orca:
    """The screen reader and its speech server, in a home of their own
    under scratch.  Orca writes its debug output to a terminal, which
    it flushes line by line (to a file it would write in blocks, and
    the last words of a page could wait there for the next)."""

    def __init__(self, scratch, verbose=False, wait_other=300, debug_copy=None):
        self.verbose = verbose
        self.debug_copy = debug_copy
        self.orca = None
        self.speechd = None
        self.turn = None
        self.utterances = []
        # For each time Orca cut its speech short, how many utterances
        # it had said by then.
        self.interruptions = []
        self.listening = False
        self.lock = threading.Lock()
        home = os.path.join(scratch, "home")
        run = os.path.join(scratch, "run")
        conf = os.path.join(scratch, "speechd")
        for d in (home, run, conf):
            os.makedirs(d, mode=0o700, exist_ok=True)
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF.format(log_dir=scratch))
        display, cookie = x_display()
        self.env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        DISPLAY=display)
        if cookie:
            self.env["XAUTHORITY"] = cookie
        socket = os.path.join(run, "speech-dispatcher", "speechd.sock")
        os.makedirs(os.path.dirname(socket), mode=0o700)
        self.log = open(os.path.join(scratch, "orca.log"), "w")
        self.speechd = subprocess.Popen(
            ["speech-dispatcher", "--run-single", "--timeout", "0",
             "--communication-method", "unix_socket", "--socket-path", socket,
             "--config-dir", conf],
            env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        _wait_for("speech-dispatcher socket", lambda: os.path.exists(socket)
                  or self.speechd.poll() is not None, 20)
        if self.speechd.poll() is not None:
            raise ReaderError("speech-dispatcher ended with status %d"
                              % self.speechd.returncode)
        prefs = os.path.join(self.env["XDG_DATA_HOME"], "orca")
        os.makedirs(prefs)
        with open(os.path.join(prefs, "user-settings.conf"), "w") as f:
            json.dump(ORCA_SETTINGS, f)
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.wait_other = wait_other

    def start(self, timeout=60):
        """Starts Orca, once no other Orca of this user runs, and waits
        until it listens to the accessibility bus, having said that it is
        on.  Another Orca that starts in between makes this one end at
        once; then it waits again."""
        began = time.monotonic()
        deadline = began + self.wait_other
        self.turn = _take_turn(deadline)
        while True:
            _alone(deadline)
            waited = time.monotonic() - began
            if waited >= 1:
                # Part of the walk's time that is not the installer's.
                print("walk: waited %.0f s for another Orca to end" % waited,
                      file=sys.stderr, flush=True)
            log_start = os.path.getsize(self.log.name)
            self.orca = subprocess.Popen(
                ["orca", "--debug-file", os.ttyname(self.slave)],
                env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
            _wait_for("word from Orca", lambda: self.listening
                      or self.orca.poll() is not None, timeout)
            if self.orca.poll() is None:
                return
            with open(self.log.name, encoding="utf-8", errors="replace") as f:
                f.seek(log_start)
                said = f.read()
            if OTHER_ORCA not in said or time.monotonic() > deadline:
                raise ReaderError("Orca ended with status %d: %s"
                                  % (self.orca.returncode, said.strip()[-300:]))

    def _read(self):
        pending = ""
        decoder = codecs.getincrementaldecoder("utf-8")("replace")
        copy = open(self.debug_copy, "wb", buffering=0) if self.debug_copy else None
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            if copy is not None:
                copy.write(chunk)
            pending += decoder.decode(chunk)
            if LISTENING in pending:
                self.listening = True
            spoken = list(SPOKEN.finditer(pending))
            end = spoken[-1].end() if spoken else 0
            # Keep what may still be the start of an utterance.
            cut = pending.rfind("\n", end)
            keep_from = max(end, pending.rfind("SPEECH OUTPUT: '", end))
            if keep_from == end and cut >= 0:
                keep_from = cut + 1
            cuts = [m for m in INTERRUPTED.finditer(pending) if m.start() < keep_from]
            for match in sorted(spoken + cuts, key=lambda m: m.start()):
                with self.lock:
                    if match.re is INTERRUPTED:
                        self.interruptions.append(len(self.utterances))
                        continue
                    text = CONTINUED.sub("\n", match.group(1))
                    self.utterances.append(text)
                if self.verbose:
                    print("orca: %r" % text, flush=True)
            pending = pending[keep_from:]

    def mark(self):
        with self.lock:
            return len(self.utterances)

    def since(self, mark):
        with self.lock:
            return list(self.utterances[mark:])

    def cut_between(self, first, last):
        """Whether Orca cut its speech short after utterance first was
        said and before utterance last (indices from mark 0)."""
        with self.lock:
            return any(first < n <= last for n in self.interruptions)

    def wait(self, mark, done, timeout):
        """What Orca said from mark on, once done says that is enough or
        timeout seconds have passed."""
        deadline = time.monotonic() + timeout
        while True:
            spoken = self.since(mark)
            if done(spoken) or time.monotonic() > deadline:
                return spoken
            if self.orca.poll() is not None:
                raise ReaderError("Orca ended with status %d" % self.orca.returncode)
            time.sleep(0.05)

    def stop(self):
        for process in (self.orca, self.speechd):
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        os.close(self.slave)
        os.close(self.master)
        self.log.close()
        if self.turn is not None:
            self.turn.close()
