// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of `zarn-install-cli --list-disks`: the least a program can
// do that must run lsblk as a child, as the probe does.  It runs the same
// command with the same spawn flags, prints what lsblk printed and ends.
// Built as the harness is (C++, GLib), so that the difference between the
// two is what the harness does beyond this.
#include <glib.h>

#include <cstdio>

int
main (void)
{
  const char *argv[] = { "lsblk",
                         "-J",
                         "-b",
                         "-d",
                         "-n",
                         "-o",
                         "NAME,SIZE,MODEL,SERIAL,TYPE,RM,RO,MAJ:MIN,WWN,DISK-SEQ",
                         nullptr };
  g_autofree char *output = nullptr;
  int wait_status = 0;
  if (!g_spawn_sync (
          nullptr, const_cast<char **> (argv), nullptr,
          GSpawnFlags (G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, &output, nullptr, &wait_status, nullptr))
    return 1;
  fputs (output, stdout);
  return g_spawn_check_wait_status (wait_status, nullptr) ? 0 : 1;
}
