// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the reading of the mount table for the live medium's disk, both
// as the programs run it (by device number, down through a small tree
// laid out like sysfs: a partition, a loop device over a partition's
// node and a mapping over two disks) and with a parent resolver given
// by the caller.  The tree and the resolver are fixed, so every result
// can be compared with a second, independent reading of the same rules;
// the resolver also checks how it is called.
#include "fuzz-check.h"
#include "live-medium-private.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace
{

using zarn_fuzz::starts_with;

constexpr std::string_view live_mount_point = "/run/live/medium";

struct ResolverLog
{
  static constexpr guint32 tag = 0x5a41524e;
  guint32 magic = tag;
  int calls = 0;
  std::string name;
};

// "sdb1" -> "/dev/sdb", "nvme0n1p2" -> "/dev/nvme0n1"; a name without a
// partition number is taken to be a whole disk (null).
std::optional<std::string>
parent_of (std::string_view name)
{
  size_t digits = name.find_last_not_of ("0123456789");
  if (digits == std::string_view::npos || digits + 1 == name.size ())
    return std::nullopt;
  std::string_view disk = name.substr (0, digits + 1);
  if (disk.size () >= 2 && disk.back () == 'p'
      && g_ascii_isdigit (disk[disk.size () - 2]))
    disk.remove_suffix (1);
  return "/dev/" + std::string (disk);
}

char *
resolve_by_name (const char *name, gpointer user_data)
{
  auto *log = static_cast<ResolverLog *> (user_data);
  FUZZ_CHECK (log != nullptr && log->magic == ResolverLog::tag);
  FUZZ_CHECK (name != nullptr);
  log->calls++;
  log->name = name;
  auto parent = parent_of (name);
  return parent ? g_strdup (parent->c_str ()) : nullptr;
}

char *
resolve_nothing (const char *name, gpointer user_data)
{
  auto *log = static_cast<ResolverLog *> (user_data);
  FUZZ_CHECK (log != nullptr && log->magic == ResolverLog::tag);
  FUZZ_CHECK (name != nullptr);
  log->calls++;
  log->name = name;
  return nullptr;
}

std::vector<std::string_view>
split (std::string_view s, char sep)
{
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;)
    {
      size_t at = s.find (sep, start);
      out.push_back (s.substr (start, at == std::string_view::npos
                                          ? std::string_view::npos
                                          : at - start));
      if (at == std::string_view::npos)
        return out;
      start = at + 1;
    }
}

// The mount source of the first qualifying line, or nothing.
std::optional<std::string>
expected_source (std::string_view text)
{
  for (auto line : split (text, '\n'))
    {
      auto fields = split (line, ' ');
      size_t n = fields.size ();
      if (n < 10 || fields[4] != live_mount_point)
        continue;
      for (size_t i = 6; i <= n - 3; i++)
        if (fields[i] == "-")
          return std::string (fields[i + 2]);
    }
  return std::nullopt;
}

// The tree: what each block device is called by number, and the whole
// disks underneath each.
const std::map<std::string, std::string> tree_numbers = {
  { "8:0", "sda" },  { "8:16", "sdb" },   { "8:17", "sdb1" },
  { "11:0", "sr0" }, { "253:0", "dm-0" }, { "7:0", "loop0" },
};
const std::map<std::string, std::vector<std::string>> tree_disks = {
  { "sda", { "/dev/sda" } },
  { "sdb", { "/dev/sdb" } },
  { "sdb1", { "/dev/sdb" } },
  { "sr0", { "/dev/sr0" } },
  { "dm-0", { "/dev/sda", "/dev/sdb" } },
  { "loop0", { "/dev/sdb" } },
};

void
make_link (const std::string &target, const std::string &link)
{
  FUZZ_CHECK (symlink (target.c_str (), link.c_str ()) == 0);
}

void
make_dir (const std::string &dir)
{
  FUZZ_CHECK (g_mkdir_with_parents (dir.c_str (), 0755) == 0);
}

std::string tree_root;

void
remove_tree ()
{
  g_autofree char *quoted = g_shell_quote (tree_root.c_str ());
  g_autofree char *command = g_strdup_printf ("rm -rf %s", quoted);
  if (system (command) != 0)
    std::fprintf (stderr, "could not remove %s\n", tree_root.c_str ());
}

// Every device has its directory under sys/devices (a partition's inside
// its disk's), a link in sys/class/block and one in sys/dev/block.
const std::string &
lay_out_tree ()
{
  if (!tree_root.empty ())
    return tree_root;
  g_autofree char *dir = g_dir_make_tmp ("zarn-fuzz-sysfs-XXXXXX", nullptr);
  FUZZ_CHECK (dir != nullptr);
  tree_root = dir;
  std::atexit (remove_tree);
  const std::map<std::string, std::string> dirs = {
    { "sda", "devices/pci0000:00/block/sda" },
    { "sdb", "devices/pci0000:00/block/sdb" },
    { "sdb1", "devices/pci0000:00/block/sdb/sdb1" },
    { "sr0", "devices/pci0000:00/block/sr0" },
    { "dm-0", "devices/virtual/block/dm-0" },
    { "loop0", "devices/virtual/block/loop0" },
  };
  std::string sys = tree_root + "/sys/";
  make_dir (sys + "class/block");
  make_dir (sys + "dev/block");
  for (const auto &[name, path] : dirs)
    {
      make_dir (sys + path);
      make_link ("../../" + path, sys + "class/block/" + name);
    }
  for (const auto &[number, name] : tree_numbers)
    make_link ("../../" + dirs.at (name), sys + "dev/block/" + number);
  FUZZ_CHECK (g_file_set_contents (
      (sys + dirs.at ("sdb1") + "/partition").c_str (), "1\n", -1, nullptr));
  make_dir (sys + dirs.at ("dm-0") + "/slaves");
  for (const char *slave : { "sda", "sdb1" })
    make_link ("../../" + std::string (slave),
               sys + dirs.at ("dm-0") + "/slaves/" + slave);
  make_dir (sys + dirs.at ("loop0") + "/loop");
  FUZZ_CHECK (g_file_set_contents (
      (sys + dirs.at ("loop0") + "/loop/backing_file").c_str (), "/dev/sdb1\n",
      -1, nullptr));
  return tree_root;
}

// Mountinfo writes a space as \040: a backslash and three octal digits.
std::string
unescaped (std::string_view field)
{
  std::string out;
  for (size_t i = 0; i < field.size (); i++)
    {
      if (field[i] == '\\' && i + 3 < field.size ()
          && std::all_of (field.begin () + i + 1, field.begin () + i + 4,
                          [] (char c) { return c >= '0' && c <= '7'; }))
        {
          out += (char)(((field[i + 1] - '0') << 6)
                        | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
          i += 3;
        }
      else
        out += field[i];
    }
  return out;
}

// What the programs must make of the text on the tree: every mount at the
// medium's mount point, its device by number or else by a plain /dev
// name, the disks under each once; where none, every /dev source.
std::optional<std::vector<std::string>>
expected_media (std::string_view text)
{
  std::vector<std::string> disks, sources;
  for (auto line : split (text, '\n'))
    {
      auto fields = split (line, ' ');
      size_t n = fields.size ();
      if (n < 10 || fields[4] != live_mount_point)
        continue;
      size_t separator = 0;
      for (size_t i = 6; i <= n - 3 && separator == 0; i++)
        if (fields[i] == "-")
          separator = i;
      if (separator == 0)
        continue;
      std::string_view raw_source = fields[separator + 2];
      if (starts_with (raw_source, "/dev/"))
        sources.emplace_back (raw_source);
      // By number first; else by the source's name where it is a /dev
      // path (one the tree does not hold finds nothing).
      std::string source = unescaped (raw_source);
      std::string name;
      auto number = tree_numbers.find (std::string (fields[2]));
      if (number != tree_numbers.end ())
        name = number->second;
      else if (starts_with (source, "/dev/"))
        name = source.substr (std::strlen ("/dev/"));
      auto under = tree_disks.find (name);
      if (under == tree_disks.end ())
        continue;
      for (const std::string &disk : under->second)
        if (std::find (disks.begin (), disks.end (), disk) == disks.end ())
          disks.push_back (disk);
    }
  if (!disks.empty ())
    return disks;
  if (!sources.empty ())
    return sources;
  return std::nullopt;
}

void
check_programs_reading (const std::string &text)
{
  g_auto (GStrv) got
      = zarn_disk_boot_media_from (text.c_str (), lay_out_tree ().c_str ());
  auto want = expected_media (text);
  FUZZ_CHECK ((got != nullptr) == want.has_value ());
  if (!got)
    return;
  FUZZ_CHECK (g_strv_length (got) == want->size ());
  for (size_t i = 0; i < want->size (); i++)
    FUZZ_CHECK ((*want)[i] == got[i]);
}

void
check_reading (const std::string &text, ZarnResolveParentFunc resolve,
               bool resolver_maps)
{
  ResolverLog log;
  g_autofree char *got
      = zarn_disk_boot_medium_from (text.c_str (), resolve, &log);

  auto source = expected_source (text);
  std::optional<std::string> want;
  std::optional<std::string> asked;
  if (source && starts_with (*source, "/dev/"))
    {
      g_autofree char *base = g_path_get_basename (source->c_str ());
      asked = base;
      auto parent = resolver_maps ? parent_of (base) : std::nullopt;
      want = parent ? *parent : *source;
    }

  // Whatever comes back is a device node: the disks it is compared with
  // all have paths under "/dev/".
  FUZZ_CHECK (got == nullptr || starts_with (got, "/dev/"));
  FUZZ_CHECK ((got != nullptr) == want.has_value ());
  if (got)
    FUZZ_CHECK (*want == got);

  // The resolver is asked once at most, about the last component of the
  // source (it checked the user data itself).
  FUZZ_CHECK (log.calls <= 1);
  FUZZ_CHECK ((log.calls == 1) == asked.has_value ());
  if (asked)
    FUZZ_CHECK (log.name == *asked);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  std::string text = zarn_fuzz::as_c_text (data, size);
  check_reading (text, resolve_by_name, true);
  check_reading (text, resolve_nothing, false);
  check_programs_reading (text);
  return 0;
}
