#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The live-medium reading on the real path, through the harness's report:
# a loop device is mounted at /run/live/medium, so the harness reads the
# real mountinfo and the real sysfs links, while a fake lsblk lists that
# loop device as one of the machine's disks.
#
# It runs in a private mount namespace with its own /run, so nothing is
# left mounted outside it.  Needs root, a free loop device, the tools it
# runs (sfdisk among them) and a mount holding /run in sight; skips
# (status 77) without them, saying which.
set -euo pipefail

skip() { echo "SKIP: $*"; exit 77; }
die() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || skip "not root"
: "${ZARN_INSTALL_CLI:?}" "${ZARN_SOURCE_ROOT:?}"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
for tool in unshare findmnt losetup partx sfdisk mknod; do
  command -v "$tool" >/dev/null || skip "no $tool on PATH"
done
command -v mke2fs >/dev/null || command -v busybox >/dev/null ||
  skip "neither mke2fs nor busybox on PATH"

if [ -z "${ZARN_PRIVATE_MOUNTS:-}" ]; then
  # In a chroot "/" may be no mount point, whose propagation unshare
  # cannot change; the mounts are then checked below instead.
  propagation=private
  unshare --mount --propagation private true 2>/dev/null ||
    propagation=unchanged
  ZARN_PRIVATE_MOUNTS=1 exec unshare --mount --propagation "$propagation" \
    "$0" "$@"
fi

# Whatever is mounted on /run here must not reach the namespace we came
# from.  In a chroot whose / is no mount point, the mount holding /run
# is out of sight, and so is whether it is shared.
run_propagation=$(findmnt -n -o PROPAGATION -T /run) ||
  skip "no mount holding /run in sight (a chroot whose / is no mount point?)"
case $run_propagation in
  *shared*) die "the mount holding /run is shared; not mounting over it" ;;
esac

work=$(mktemp -d /tmp/zarn-live-XXXXXX)
# The images live in memory: the loop devices over them then rest on no
# disk, wherever /tmp is, and the reading names the loop devices.
mount -t tmpfs zarn-work "$work"
loops=()
cleanup() {
  # Unmount before detaching: a mounted loop device would only be set to
  # clear itself once the namespace goes.
  umount /run/live/medium 2>/dev/null || true
  umount "$work/stick" 2>/dev/null || true
  local i
  for ((i = ${#loops[@]} - 1; i >= 0; i--)); do
    losetup -d "${loops[i]}" 2>/dev/null || true
  done
  umount /run 2>/dev/null || true
  umount "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# meson's timeout sends SIGTERM, which would skip the EXIT trap.
trap 'exit 1' INT TERM HUP

# The kernel here may lack vfat; ext2 is everywhere, and busybox can make
# it where e2fsprogs is not installed.
make_fs() {
  if command -v mke2fs >/dev/null; then
    mke2fs -q -F -t ext2 "$1"
  else
    busybox mke2fs "$1" >/dev/null
  fi
}

# attach VAR [OPTION...] IMAGE: attaches IMAGE and stores the loop
# device's path in VAR.
attach() {
  local var=$1 loop
  shift
  loop=$(losetup --find --show "$@") || skip "no loop device can be had"
  loops+=("$loop")
  printf -v "$var" '%s' "$loop"
}

mount -t tmpfs zarn-run /run
mkdir -p /run/live/medium "$work/bin"
ln -s "$ZARN_SOURCE_ROOT/tests/fake-lsblk" "$work/bin/lsblk"

# The harness runs on a firmware of its own, the one the installer is
# for (tests/with-firmware.sh), so that its report ends the same way
# wherever this runs.
firmware="$ZARN_SOURCE_ROOT/tests/with-firmware.sh"
firmware_line='ZARN-TEST: firmware uefi secure-boot=off'

# check_report WHAT [LOOP SIZE]: runs the harness with a fake lsblk that
# lists a virtual disk and LOOP (if given) of SIZE bytes, and compares
# its output with the expected text on standard input, then the
# firmware's line.
check_report() {
  local what=$1 listed=${2:-} size=${3:-}
  {
    echo '{'
    echo '   "blockdevices": ['
    echo -n '      {"name":"vdz", "size":21474836480, "model":null, "serial":null, "type":"disk", "rm":false}'
    if [ -n "$listed" ]; then
      echo ','
      echo -n "      {\"name\":\"${listed#/dev/}\", \"size\":$size, \"model\":\"Zarn Live USB\", \"serial\":\"LIVE0001\", \"type\":\"disk\", \"rm\":true}"
    fi
    echo
    echo '   ]'
    echo '}'
  } >"$work/lsblk.json"
  { cat && echo "$firmware_line"; } >"$work/expected"

  local status=0
  bash "$firmware" uefi-off env PATH="$work/bin" LC_ALL=C.UTF-8 \
    ZARN_FAKE_LSBLK_FIXTURE="$work/lsblk.json" \
    "$ZARN_INSTALL_CLI" --list-disks >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 0 ] || die "$what: status $status: $(cat "$work/out" "$work/err")"
  [ ! -s "$work/err" ] || die "$what: stderr: $(cat "$work/err")"
  diff -u "$work/expected" "$work/out" || die "$what: report differs"
  echo "ok - $what"
}

# The report of the harness when the fake lsblk's second disk, DEVICE
# of SIZE (as the report writes sizes), carries the medium.
report_excluding() {
  cat <<EOF
    Unknown model — /dev/vdz — 21.5 GB (21474836480 bytes)
    Zarn Live USB — $1, serial LIVE0001 — $2   [live medium — excluded]
ZARN-TEST: disk /dev/vdz serial=
ZARN-TEST: disk $1 serial=LIVE0001 excluded=live-medium
ZARN-TEST: probe ok, 2 disk(s), 1 excluded, live medium $1
EOF
}

# A partitioned medium, like a USB stick: its first partition is mounted,
# and the disk that holds it is the one to exclude.
truncate -s 64M "$work/partitioned.img"
printf 'label: gpt\n,32M,U\n,,L\n' | sfdisk -q "$work/partitioned.img"
attach disk --partscan "$work/partitioned.img"
for _ in $(seq 20); do [ -b "${disk}p1" ] && break; sleep 0.1; done
# A kernel built without partition-table parsers scans nothing; partx
# reads the table itself and adds the partitions through the kernel, so
# sysfs holds real partitions either way.
[ -b "${disk}p1" ] || partx -a "$disk"
for _ in $(seq 20); do [ -b "${disk}p1" ] && break; sleep 0.1; done
[ -b "${disk}p1" ] || die "no ${disk}p1 after losetup --partscan and partx"
make_fs "${disk}p1"
mount -o ro "${disk}p1" /run/live/medium
grep -q " /run/live/medium ro[, ].* ${disk}p1 " /proc/self/mountinfo ||
  die "${disk}p1 is not in mountinfo at /run/live/medium"

check_report "partitioned medium" "$disk" 67108864 \
  < <(report_excluding "$disk" "67.1 MB (67108864 bytes)")
umount /run/live/medium

# An ISO file kept on a stick, booted through the boot loader's loopback:
# the medium is mounted from a loop device over a file on the stick's
# partition, and the stick is the disk to exclude.
mkdir "$work/stick"
mount -o rw "${disk}p1" "$work/stick"
truncate -s 8M "$work/stick/zarn.iso"
make_fs "$work/stick/zarn.iso"
attach iso "$work/stick/zarn.iso"
mount -o ro "$iso" /run/live/medium

check_report "ISO file on a stick, through a loop device" "$disk" 67108864 \
  < <(report_excluding "$disk" "67.1 MB (67108864 bytes)")
umount /run/live/medium
# The loop device holds the file open: the stick is busy until it goes.
losetup -d "$iso"
umount "$work/stick"

# An unpartitioned medium, mounted whole, like an optical disc: the mount
# source itself is the medium.
truncate -s 16M "$work/whole.img"
attach whole "$work/whole.img"
make_fs "$whole"
mount -o ro "$whole" /run/live/medium

check_report "whole medium" "$whole" 16777216 \
  < <(report_excluding "$whole" "16.8 MB (16777216 bytes)")

# A medium that lsblk does not list as a disk is still named, and nothing
# is excluded.
check_report "medium not among the disks" <<EOF
    Unknown model — /dev/vdz — 21.5 GB (21474836480 bytes)
ZARN-TEST: disk /dev/vdz serial=
ZARN-TEST: probe ok, 1 disk(s), 0 excluded, live medium $whole
EOF
umount /run/live/medium

# A medium mounted from a node whose name is not the kernel's (a link
# such as /dev/cdrom, or any name given to mount) is known by the device
# number the mount table gives, not by that name.  Here the node is called
# /dev/sda, like a disk of the simulated list, in a /dev of a namespace of
# its own, so the machine's /dev is not touched; the medium is still the
# loop device, and the simulated sda is not taken for it.
mkdir -p "$work/empty"
read -r major minor < <(stat -L -c '%t %T' "$whole")
# As above: a chroot's "/" may refuse a change of propagation, and then
# the mount holding /dev must be private already.
propagation=private
unshare --mount --propagation private true 2>/dev/null ||
  propagation=unchanged
dev_propagation=$(findmnt -n -o PROPAGATION -T /dev) ||
  skip "no mount holding /dev in sight (a chroot whose / is no mount point?)"
case $dev_propagation in
  *shared*) die "the mount holding /dev is shared; not mounting over it" ;;
esac
status=0
unshare --mount --propagation "$propagation" env \
  ZARN_MAJOR=$((16#$major)) ZARN_MINOR=$((16#$minor)) ZARN_WORK="$work" \
  ZARN_FIRMWARE="$firmware" sh -euc '
    mount -t tmpfs zarn-dev /dev
    mknod /dev/null c 1 3
    mknod /dev/sda b "$ZARN_MAJOR" "$ZARN_MINOR"
    mount -o ro /dev/sda /run/live/medium
    exec bash "$ZARN_FIRMWARE" uefi-off env -i PATH="$ZARN_WORK/empty" \
      LC_ALL=C.UTF-8 "$ZARN_INSTALL_CLI" --list-disks
  ' >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 0 ] || die "simulated disks: status $status: $(cat "$work/out" "$work/err")"
[ ! -s "$work/err" ] || die "simulated disks: stderr: $(cat "$work/err")"
tail -n 3 "$work/out" >"$work/tail"
diff -u - "$work/tail" <<EOF2 || die "simulated disks: summary differs"
ZARN-TEST: probe ok, 3 disk(s), 1 excluded, live medium $whole [SIMULATED — no lsblk on this host]
ZARN-TEST: WARNING simulated hardware; this run proves nothing about real disks
$firmware_line
EOF2
echo "ok - a medium under another name, known by its number"
