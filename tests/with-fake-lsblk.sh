#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command with tests/fake-lsblk first on PATH as lsblk, printing
# FIXTURE: another machine's disks.  A build machine's own disks are no
# fit for a whole install: its only disk usually holds its running root,
# which the installer refuses, as it should.
#
#   tests/with-fake-lsblk.sh FIXTURE COMMAND [ARGS...]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
fixture=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift

bin=$(mktemp -d "${TMPDIR:-/tmp}/zarn-fake-bin.XXXXXX")
trap 'rm -rf "$bin"' EXIT
ln -s "$here/fake-lsblk" "$bin/lsblk"

status=0
PATH="$bin:$PATH" ZARN_FAKE_LSBLK_FIXTURE="$fixture" "$@" || status=$?
exit "$status"
