#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a GNOME session of its own: GNOME Shell headless
# on Wayland with one virtual monitor, a session bus, and the system bus
# the shell asks for (private to this run, as is the user's home, where
# dconf keeps the session's settings):
#
#   tests/with-gnome-shell.sh [--x11] COMMAND [ARGS...]
#
# The command gets WAYLAND_DISPLAY and GDK_BACKEND=wayland once the
# shell owns org.gnome.Shell on the session bus.  Exits with the
# command's status.
#
# Without --x11 the session has no X server at all, so a client that
# needs one fails at once rather than slip onto X.  With --x11 the shell
# also runs Xwayland, as a desktop session does, for the clients that
# need X (Orca); the command gets its display as ZARN_SHELL_X11_DISPLAY
# and its cookie file as ZARN_SHELL_XAUTHORITY, not as DISPLAY, so that
# what it starts stays on Wayland unless it hands them on.  Xwayland
# puts its sockets in /tmp/.X11-unix, which must be writable by all
# (mode 1777); so the command then runs in a mount namespace with a /tmp
# of its own, and sees nothing of the caller's /tmp but the checkout,
# where that lies in it.  That needs root,
# or user namespaces for an unprivileged user; without them the run
# skips (status 77, saying why).  Nothing is mounted outside the
# namespace.
set -u

x11=
if [ "${1:-}" = --x11 ]; then
  x11=1
  shift
fi

if [ -n "$x11" ] && [ -z "${ZARN_SHELL_NAMESPACE:-}" ]; then
  skip() { echo "SKIP: with-gnome-shell: $*" >&2; exit 77; }
  command -v unshare >/dev/null || skip "no unshare on PATH"
  export ZARN_SHELL_NAMESPACE=1
  if [ "$(id -u)" = 0 ]; then
    # In a chroot "/" may be no mount point, whose propagation unshare
    # cannot change; /tmp's own mount is made private below instead.
    propagation=private
    unshare --mount --propagation private true 2>/dev/null ||
      propagation=unchanged
    exec unshare --mount --propagation "$propagation" sh "$0" --x11 "$@"
  fi
  unshare --user --map-root-user --mount true 2>/dev/null ||
    skip "neither root nor user namespaces for a /tmp of its own"
  exec unshare --user --map-root-user --mount sh "$0" --x11 "$@"
fi

if [ -n "$x11" ]; then
  # A checkout cloned under /tmp would vanish under the new /tmp with
  # the command and its files: it is bound back at its own path, from
  # the old /tmp held open (--no-canonicalize, or mount would read the
  # path through the new /tmp).
  top=$(cd "$(dirname "$0")/.." && pwd -P)
  exec 9</tmp
  # The mount that holds /tmp, made private in this namespace first: a
  # /tmp mounted over it must not reach the namespace we came from.
  holder=$(findmnt -n -o TARGET --target /tmp) &&
    mount --make-rprivate "$holder" &&
    mount -t tmpfs -o mode=1777 zarn-tmp /tmp &&
    mkdir -m 1777 /tmp/.X11-unix || {
    echo "with-gnome-shell: no /tmp of its own for Xwayland" >&2
    exit 1
  }
  case $top in
    /tmp/*)
      mkdir -p "$top" &&
        mount --no-canonicalize --bind "/proc/self/fd/9/${top#/tmp/}" "$top" || {
        echo "with-gnome-shell: the checkout $top is out of the new /tmp's reach" >&2
        exit 1
      }
      ;;
  esac
  exec 9<&-
  # A command that runs this script again gets a session of its own.
  unset ZARN_SHELL_NAMESPACE
  no_x11=
else
  no_x11=--no-x11
fi
export ZARN_SHELL_NO_X11=$no_x11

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
  gnome-shell --headless --wayland $ZARN_SHELL_NO_X11 --wayland-display zarn-shell \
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
  if [ -z "$ZARN_SHELL_NO_X11" ]; then
    # Said once the shell has its X11 sockets, before it owns its name;
    # the cookie file is written before that.
    display=$(sed -n "s/.*Using public X11 display \(:[0-9]*\).*/\1/p" \
      "$ZARN_SHELL_LOG" | head -n 1)
    cookie=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
    if [ -z "$display" ] || [ -z "$cookie" ]; then
      echo "with-gnome-shell: GNOME Shell started no X11 display" >&2
      cat "$ZARN_SHELL_LOG" >&2
      kill "$shell" 2>/dev/null
      exit 1
    fi
    export ZARN_SHELL_X11_DISPLAY="$display" ZARN_SHELL_XAUTHORITY="$cookie"
  fi
  # A path, not a name: a client with a runtime directory of its own (the
  # screen-reader walk gives Orca one) still finds the display.
  WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/zarn-shell GDK_BACKEND=wayland "$@"
  status=$?
  kill "$shell" 2>/dev/null
  wait "$shell" 2>/dev/null
  exit "$status"
' with-gnome-shell "$@"
