#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command as a client of a headless Wayland compositor of its own
# (weston), inside a D-Bus session of its own, with GTK drawing in
# software: the Wayland counterpart of with-display.sh.
#
#   tests/with-wayland.sh COMMAND [ARGS...]
#
# Live sessions of current desktops are Wayland sessions; this is how the
# tests meet one without a screen.  No X server is reachable from the
# command, so nothing can fall back to X.  Exits with the command's
# status.
set -u

export GDK_BACKEND=wayland
export GSK_RENDERER=cairo
unset DISPLAY

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zarn-wayland.XXXXXX") || exit 1
chmod 700 "$tmp"
# The compositor puts its socket into the runtime directory; a private
# one keeps parallel runs apart.
export XDG_RUNTIME_DIR="$tmp"
socket=wayland-zarn

weston --backend=headless --renderer=pixman --shell=kiosk \
  --socket="$socket" --idle-time=0 --no-config \
  >"$tmp/weston.log" 2>&1 &
weston=$!
trap 'kill "$weston" 2>/dev/null; wait "$weston" 2>/dev/null; rm -rf "$tmp"' EXIT

i=0
until [ -S "$tmp/$socket" ]; do
  if ! kill -0 "$weston" 2>/dev/null || [ "$i" -ge 100 ]; then
    echo "with-wayland: weston did not start" >&2
    cat "$tmp/weston.log" >&2
    exit 1
  fi
  i=$((i + 1))
  sleep 0.1
done
export WAYLAND_DISPLAY="$socket"

dbus-run-session -- "$@"
