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
set -u

export GDK_BACKEND=x11
export GSK_RENDERER=cairo
# The accessibility bus adds nothing the tests look at.
export GTK_A11Y=none
unset WAYLAND_DISPLAY

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zarn-display.XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
  3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$tmp"' EXIT

i=0
until [ -s "$tmp/display" ]; do
  if ! kill -0 "$xvfb" 2>/dev/null || [ "$i" -ge 100 ]; then
    echo "with-display: Xvfb did not start" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
  fi
  i=$((i + 1))
  sleep 0.1
done
DISPLAY=:$(cat "$tmp/display")
export DISPLAY

dbus-run-session -- "$@"
