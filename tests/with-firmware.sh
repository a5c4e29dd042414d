#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# with-firmware.sh STATE COMMAND [ARG...]: runs COMMAND on a firmware of
# the test's choosing.  The build machines and the test guests start
# without UEFI, while a run must be checked as the machines it is for
# start; so COMMAND runs in a private mount namespace whose
# /sys/firmware is a small tree, and reads it as it reads the real one.
#
#   legacy        no efi directory: started without UEFI
#   uefi-off      UEFI, SecureBoot 0
#   uefi-absent   UEFI, efivarfs mounted, no SecureBoot variable
#   uefi-on       UEFI, SecureBoot 1
#   uefi-setup-on UEFI, SecureBoot 1 and SetupMode 1 (no platform key)
#   uefi-unknown  UEFI, efivarfs not mounted (its directory empty)
#
# Needs root, or user namespaces for an unprivileged user; skips
# (status 77, saying why) without them.  Nothing is mounted outside the
# namespace.
set -euo pipefail

skip() { echo "SKIP: $*" >&2; exit 77; }
die() { echo "with-firmware.sh: $*" >&2; exit 1; }

[ $# -ge 2 ] || die "usage: with-firmware.sh STATE COMMAND [ARG...]"
state=$1
shift
case $state in
  legacy | uefi-off | uefi-absent | uefi-on | uefi-setup-on | uefi-unknown) ;;
  *) die "no such firmware state: $state" ;;
esac

# COMMAND gets the caller's PATH, which may hold nothing but a stand-in
# lsblk; the tools here are the system's.
if [ -z "${ZARN_FIRMWARE_NAMESPACE:-}" ]; then
  export ZARN_FIRMWARE_PATH=${PATH-}
fi
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

if [ -z "${ZARN_FIRMWARE_NAMESPACE:-}" ]; then
  command -v unshare >/dev/null || skip "no unshare on PATH"
  if [ "$(id -u)" = 0 ]; then
    # In a chroot "/" may be no mount point, whose propagation unshare
    # cannot change; /sys is made private below instead.
    propagation=private
    unshare --mount --propagation private true 2>/dev/null ||
      propagation=unchanged
    ZARN_FIRMWARE_NAMESPACE=1 exec unshare --mount \
      --propagation "$propagation" bash "$0" "$state" "$@"
  fi
  unshare --user --map-root-user --mount true 2>/dev/null ||
    skip "neither root nor user namespaces"
  ZARN_FIRMWARE_NAMESPACE=1 exec unshare --user --map-root-user --mount \
    bash "$0" "$state" "$@"
fi

[ -d /sys/firmware ] || skip "no /sys/firmware to mount over"
# This namespace's copy of the mount only: whatever is mounted below it
# must not reach the namespace we came from.
if mountpoint -q /sys 2>/dev/null; then
  mount --make-rprivate /sys 2>/dev/null || true
fi
case $(findmnt -n -o PROPAGATION -T /sys/firmware 2>/dev/null || echo unknown) in
  *shared*) skip "the mount holding /sys/firmware stays shared" ;;
esac
mount -t tmpfs -o mode=0755 zarn-firmware /sys/firmware ||
  skip "cannot mount over /sys/firmware"

# A variable as efivarfs shows it: the attribute word (non-volatile,
# boot-service and runtime access), then the value.
variable() {
  local octal
  octal=$(printf %03o "$2")
  printf "\\007\\000\\000\\000\\$octal" \
    >"/sys/firmware/efi/efivars/$1-8be4df61-93ca-11d2-aa0d-00e098032b8c"
}

case $state in
  legacy) ;;
  uefi-unknown) mkdir -p /sys/firmware/efi/efivars ;;
  *)
    mkdir -p /sys/firmware/efi/efivars
    # Every firmware keeps some variables; efivarfs lists them all.
    variable BootCurrent 1
    case $state in
      uefi-off) variable SecureBoot 0 && variable SetupMode 0 ;;
      uefi-on) variable SecureBoot 1 && variable SetupMode 0 ;;
      uefi-setup-on) variable SecureBoot 1 && variable SetupMode 1 ;;
    esac
    ;;
esac

PATH=$ZARN_FIRMWARE_PATH
unset ZARN_FIRMWARE_NAMESPACE ZARN_FIRMWARE_PATH
exec "$@"
