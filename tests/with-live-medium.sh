#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command where the live medium appears to be mounted, as on the
# live system: a private mount namespace gets a tmpfs at /run/live/medium
# whose mount source reads /dev/zarn-live, so the live-medium detection
# names that device.  A fake lsblk listing a disk "zarn-live" then shows
# a machine whose disk carries the medium.  The command finds that source
# in ZARN_LIVE_MEDIUM_SOURCE.
#
#   tests/with-live-medium.sh COMMAND [ARGS...]
#
# Needs the right to create mount namespaces (root, as in tools/devroot);
# without it the command is not run and the status is 77, which meson
# reports as a skipped test.
set -u

# Mounts made below must stay in the new namespace: make its mounts
# private, or, inside a chroot where / is no mount point, insist that
# the mount holding /run already is.
if unshare --mount --propagation private true 2>/dev/null; then
  propagation=private
elif unshare --mount --propagation unchanged true 2>/dev/null; then
  propagation=unchanged
else
  echo "with-live-medium: cannot create a mount namespace; skipped" >&2
  exit 77
fi

exec unshare --mount --propagation "$propagation" sh -c '
  set -e
  # In a chroot whose / is no mount point, the mount holding /run is out
  # of sight, and so is whether a mount over it would reach outside.
  if ! shared=$(findmnt -n -o PROPAGATION --target /run); then
    echo "with-live-medium: no mount holding /run in sight (a chroot whose / is no mount point?); skipped" >&2
    exit 77
  fi
  case "$shared" in
    *shared*) echo "with-live-medium: /run is a shared mount; skipped" >&2
              exit 77 ;;
  esac
  mount -t tmpfs -o mode=0755 zarn-run /run
  mkdir -p /run/live/medium
  mount -t tmpfs -o ro /dev/zarn-live /run/live/medium
  export ZARN_LIVE_MEDIUM_SOURCE=/dev/zarn-live
  exec "$@"
' with-live-medium "$@"
