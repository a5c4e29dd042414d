#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on a virtual X display of its own, inside a D-Bus
# session of its own, with GTK drawing in software:
#
#   tests/with-display.sh COMMAND [ARGS...]
#
# Xvfb picks a free display number itself and reports it on a file
# descriptor, so several of these can start at the same time without
# racing for a number.  Exits with the command's status.
#
# When Xvfb does not start or the command fails, Xvfb's log is kept in
# ZARN_DISPLAY_LOGS (meson points it at meson-logs), or else TMPDIR or
# /tmp, and printed with where it lies: it is what tells a display lost
# from a program's own fault.
set -u

export GDK_BACKEND=x11
export GSK_RENDERER=cairo
# The accessibility bus adds nothing the tests look at.
export GTK_A11Y=none
unset DISPLAY WAYLAND_DISPLAY

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zarn-display.XXXXXX") || exit 1
# The accessibility bus puts its socket in the runtime directory, or else
# in HOME, named after the display number alone.  HOME is every run's,
# and a number is free again once its Xvfb has ended: the bus of a run
# that ended on this number, going after this one's came, would take
# this one's socket with it.
mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR="$tmp/runtime"
# An X server resets when its last client leaves, and drops every client
# still connecting then.  A walk's start has such last clients, each
# gone in a moment (the accessibility library looking for its bus, then
# the bus launcher leaving its address) just as the installer connects.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!

keep_log() {
  dir=${ZARN_DISPLAY_LOGS:-${TMPDIR:-/tmp}}
  mkdir -p "$dir" 2>/dev/null
  kept=$(mktemp "$dir/xvfb.XXXXXX.log") && cp "$tmp/xvfb.log" "$kept" || kept=
  echo "with-display: $1; Xvfb's log${kept:+, kept in $kept}:" >&2
  sed 's/^/  /' "$tmp/xvfb.log" >&2
}

finish() {
  status=$?
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  [ "$status" = 0 ] || keep_log "status $status on display ${DISPLAY:-(none)}"
  rm -rf "$tmp"
}
trap finish EXIT
# A shell that a signal ends runs no EXIT trap by itself: the walks end
# the self-test beside them with SIGTERM.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

i=0
until [ -s "$tmp/display" ]; do
  if ! kill -0 "$xvfb" 2>/dev/null || [ "$i" -ge 100 ]; then
    echo "with-display: Xvfb did not start" >&2
    exit 1
  fi
  i=$((i + 1))
  sleep 0.1
done
DISPLAY=:$(cat "$tmp/display")
export DISPLAY

dbus-run-session -- "$@"
