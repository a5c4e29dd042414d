// SPDX-License-Identifier: GPL-3.0-or-later
// What the live-medium reading and the in-use reading both take from
// mountinfo and sysfs.  Private to the core.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn
{

// One line of mountinfo.
struct Mount
{
  std::string device_number; // field 2, "MAJ:MIN"
  std::string mount_point;   // unescaped
  std::string source;        // as given to mount(2), unescaped
  // As mountinfo writes them, with \040 for a space: what the medium's
  // reading has always compared and named.
  std::string raw_mount_point;
  std::string raw_source;
};

// Null for a line that is not a well-formed mountinfo line.
std::optional<Mount> mount_parse_line (std::string_view line);
// Every well-formed line, in the table's order (the order of mounting).
std::vector<Mount> mount_table_parse (const char *mountinfo);
// Mountinfo and /proc/swaps write a space as \040, and so on.
std::string mount_unescape (std::string_view text);

// The names in a sysfs directory that begin with prefix, sorted: the
// file system's order is no order, and a device must read the same way
// every time.  Empty where the directory cannot be read.
std::vector<std::string> sorted_entries (const std::string &dir,
                                         std::string_view prefix = {});

// NAME for "/dev/NAME", a plain entry of /dev as the kernel names its
// devices; none for a path below it ("/dev/mapper/x") or no name at all.
std::optional<std::string> plain_dev_name (const std::string &path);

// A null-terminated copy for g_strfreev, the form the public readings
// hand out.
char **strv_of (const std::vector<std::string> &texts);

// path below root ("/" on the running system).
std::string in_root (std::string_view root, std::string_view path);
bool path_exists (const std::string &path);

// The kernel name of the block device numbered "MAJ:MIN" or dev, through
// /sys/dev/block; none for a number that names no block device (tmpfs,
// btrfs's anonymous numbers).
std::optional<std::string> device_named (std::string_view root,
                                         std::string_view device_number);
std::optional<std::string> device_named (std::string_view root, dev_t number);
std::string device_number_text (dev_t number);

// The kernel name of the block device a mount is made from: by its
// number first, which the kernel gives whatever name mount(2) was
// handed; by the source's name where the number names no block device
// (btrfs) and the source is a plain /dev entry.
std::optional<std::string> device_of_mount (std::string_view root,
                                            const Mount &mount);

// The mount that holds the file at path: the one whose device number is
// number, where given and found, else the deepest mount point that
// contains path.
std::optional<Mount> mount_holding (const std::vector<Mount> &mounts,
                                    std::string_view path,
                                    std::optional<dev_t> number);

} // namespace zarn
