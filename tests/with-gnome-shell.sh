#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a GNOME session of its own: GNOME Shell headless
# on Wayland with one virtual monitor, a session bus, and the system bus
# the shell asks for (private to this run, as is the user's home, where
# dconf keeps the session's settings):
#
#   tests/with-gnome-shell.sh COMMAND [ARGS...]
#
# The command gets WAYLAND_DISPLAY and GDK_BACKEND=wayland once the
# shell owns org.gnome.Shell on the session bus.  Exits with the
# command's status.
set -u

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zarn-gnome.XXXXXX") || exit 1
mkdir -m 700 "$tmp/runtime" "$tmp/home"

cat >"$tmp/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$tmp/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$tmp/system.conf" --nofork --nopidfile \
  --print-address=3 3>"$tmp/system-address" 2>"$tmp/system-bus.log" &
system_bus=$!
trap 'kill "$system_bus" 2>/dev/null; wait "$system_bus" 2>/dev/null; rm -rf "$tmp"' EXIT

i=0
until [ -s "$tmp/system-address" ]; do
  if ! kill -0 "$system_bus" 2>/dev/null || [ "$i" -ge 100 ]; then
    echo "with-gnome-shell: the system bus did not start" >&2
    cat "$tmp/system-bus.log" >&2
    exit 1
  fi
  i=$((i + 1))
  sleep 0.1
done

DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$tmp/system-address")
XDG_RUNTIME_DIR=$tmp/runtime
HOME=$tmp/home
export DBUS_SYSTEM_BUS_ADDRESS XDG_RUNTIME_DIR HOME
unset DISPLAY WAYLAND_DISPLAY
export GSK_RENDERER=cairo
ZARN_SHELL_LOG=$tmp/gnome-shell.log
export ZARN_SHELL_LOG

dbus-run-session -- sh -c '
  gnome-shell --headless --wayland --no-x11 --wayland-display zarn-shell \
    --virtual-monitor 1024x768 >"$ZARN_SHELL_LOG" 2>&1 &
  shell=$!
  i=0
  until [ -S "$XDG_RUNTIME_DIR/zarn-shell" ] &&
      gdbus call --session --dest org.freedesktop.DBus \
        --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.gnome.Shell \
        2>/dev/null | grep -q true; do
    if ! kill -0 "$shell" 2>/dev/null || [ "$i" -ge 300 ]; then
      echo "with-gnome-shell: GNOME Shell did not start" >&2
      cat "$ZARN_SHELL_LOG" >&2
      kill "$shell" 2>/dev/null
      exit 1
    fi
    i=$((i + 1))
    sleep 0.1
  done
  # A path, not a name: a client with a runtime directory of its own (the
  # screen-reader walk gives Orca one) still finds the display.
  WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/zarn-shell GDK_BACKEND=wayland "$@"
  status=$?
  kill "$shell" 2>/dev/null
  wait "$shell" 2>/dev/null
  exit "$status"
' with-gnome-shell "$@"
