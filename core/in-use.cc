// SPDX-License-Identifier: GPL-3.0-or-later
// What the running system uses on a disk.  A live session switches on
// the swap partitions it finds and mounts what a person opens; sfdisk
// refuses a disk in that state, so the install releases it first.  An
// array or a mapping over the disk is not released: stopping it may
// break another disk, so such a disk is not offered at all.
#include "in-use.h"

#include "zarn-disk-names.h"

#include "mount-table.h"

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{

using zarn::in_root;
using zarn::Mount;
using zarn::path_exists;

// The disk's own device and each of its partitions, by number and name,
// each with its partition number (0 for the disk itself; none where
// sysfs gives none).
struct DiskDevices
{
  using Partitions = std::map<std::string, std::optional<guint>>;

  std::string name; // the disk's kernel name
  Partitions numbers;
  Partitions names;
  std::vector<std::string> entries; // sysfs directories, the disk's first
};

std::string
read_trimmed (const std::string &path)
{
  g_autofree char *text = nullptr;
  if (!g_file_get_contents (path.c_str (), &text, nullptr, nullptr))
    return {};
  return g_strstrip (text);
}

std::optional<guint>
partition_number (const std::string &dir)
{
  guint64 number = 0;
  if (!g_ascii_string_to_unsigned (read_trimmed (dir + "/partition").c_str (),
                                   10, 1, G_MAXUINT, &number, nullptr))
    return std::nullopt;
  return static_cast<guint> (number);
}

// A partition is a directory of the disk's that has a "partition" file:
// one listing of the disk's directory, one test per partition.
std::optional<DiskDevices>
disk_devices (std::string_view root, const char *device_number)
{
  std::optional<std::string> name = zarn::device_named (root, device_number);
  if (!name)
    return std::nullopt;
  DiskDevices devices;
  std::string entry
      = in_root (root, "sys/dev/block/" + std::string (device_number));
  devices.name = *name;
  devices.numbers[device_number] = 0u;
  devices.names[*name] = 0u;
  devices.entries.push_back (entry);
  // A partition is named after its disk ("sda1", "nvme0n1p1"): the
  // disk's attributes need no look.
  for (const std::string &child : zarn::sorted_entries (entry, *name))
    {
      std::string dir = entry + "/" + child;
      if (!path_exists (dir + "/partition"))
        continue;
      std::optional<guint> partition = partition_number (dir);
      devices.names[child] = partition;
      devices.entries.push_back (dir);
      std::string number = read_trimmed (dir + "/dev");
      if (!number.empty ())
        devices.numbers[number] = partition;
    }
  return devices;
}

// Device-mapper names its maps ("vg0-root"); an array is known by its
// kernel name ("md0").  A map's name is anyone's text and is shown in
// sentences and protocol lines: only visible ASCII is kept of it.
std::string
holder_name (std::string_view root, const std::string &holder)
{
  std::string mapped
      = read_trimmed (in_root (root, "sys/class/block/" + holder + "/dm/name"));
  std::string name = mapped.empty () ? holder : mapped;
  for (char &c : name)
    if (!g_ascii_isgraph (c))
      c = '_';
  return name;
}

bool
on_disk (std::string_view root, const DiskDevices &disk, const Mount &mount)
{
  if (zarn::device_named (root, mount.device_number))
    return disk.numbers.count (mount.device_number) > 0;
  std::optional<std::string> device = zarn::device_of_mount (root, mount);
  return device && disk.names.count (*device) > 0;
}

// The disk's device that a swap partition's file is: by its node's
// number, or by its name where the node cannot be asked.
const DiskDevices::Partitions::value_type *
swap_partition (std::string_view root, const DiskDevices &disk,
                const std::string &file)
{
  struct stat st;
  if (stat (in_root (root, file).c_str (), &st) == 0 && S_ISBLK (st.st_mode))
    {
      auto found = disk.numbers.find (zarn::device_number_text (st.st_rdev));
      return found != disk.numbers.end () ? &*found : nullptr;
    }
  std::optional<std::string> name = zarn::plain_dev_name (file);
  auto found = name ? disk.names.find (*name) : disk.names.end ();
  return found != disk.names.end () ? &*found : nullptr;
}

// A swap file by the mount that holds it.
bool
swap_file_on_disk (std::string_view root, const DiskDevices &disk,
                   const std::vector<Mount> &mounts, const std::string &file)
{
  struct stat st;
  bool found = stat (in_root (root, file).c_str (), &st) == 0;
  std::optional<Mount> mount = zarn::mount_holding (
      mounts, file, found ? std::optional<dev_t> (st.st_dev) : std::nullopt);
  return mount && on_disk (root, disk, *mount);
}

bool
is_plain_shell_char (char c)
{
  return g_ascii_isalnum (c) || strchr ("/._-+:@,=%", c) != nullptr;
}

// A path as one shell word: bare where that is safe, in single quotes
// where it holds spaces or quotes, and in $'...' with escapes where it
// holds control characters, which must not break the log's lines.
std::string
shell_word (const std::string &path)
{
  if (!path.empty ()
      && std::all_of (path.begin (), path.end (), is_plain_shell_char))
    return path;
  bool control = std::any_of (path.begin (), path.end (), [] (char c) {
    return (unsigned char)c < 0x20 || c == 0x7f;
  });
  if (!control)
    {
      g_autofree char *quoted = g_shell_quote (path.c_str ());
      return quoted;
    }
  std::string word = "$'";
  for (unsigned char c : path)
    {
      if (c < 0x20 || c == 0x7f || c == '\\' || c == '\'')
        {
          char escape[8];
          g_snprintf (escape, sizeof escape, "\\%03o", c);
          word += escape;
        }
      else
        word += (char)c;
    }
  return word + "'";
}

// A swap partition by the name the commands give the disk's partitions;
// a swap file by its path.
std::vector<std::string>
swapoff_commands (std::string_view root, const DiskDevices &disk,
                  const std::vector<Mount> &mounts, const char *swaps,
                  const std::string &disk_name)
{
  std::vector<std::string> commands;
  g_auto (GStrv) lines = g_strsplit (swaps != nullptr ? swaps : "", "\n", -1);
  // The first line is the table's heading.
  for (guint i = 1; lines[0] != nullptr && lines[i] != nullptr; i++)
    {
      g_auto (GStrv) fields = g_strsplit_set (lines[i], " \t", -1);
      std::vector<std::string> words;
      for (char **field = fields; *field != nullptr; field++)
        if (**field != '\0')
          words.emplace_back (*field);
      if (words.size () < 2)
        continue;
      std::string file = zarn::mount_unescape (words[0]);
      if (words[1] != "partition")
        {
          if (swap_file_on_disk (root, disk, mounts, file))
            commands.push_back ("swapoff " + shell_word (file));
          continue;
        }
      const auto *partition = swap_partition (root, disk, file);
      if (partition == nullptr)
        continue;
      if (partition->second)
        {
          g_autofree char *name = zarn_disk_partition_name (disk_name.c_str (),
                                                            *partition->second);
          file = name;
        }
      commands.push_back ("swapoff " + shell_word (file));
    }
  return commands;
}

bool
lies_below (const std::string &path, const std::string &dir)
{
  return dir == "/" ? path != "/"
                    : path.size () > dir.size ()
                          && path.compare (0, dir.size (), dir) == 0
                          && path[dir.size ()] == '/';
}

std::size_t
depth_of (const std::string &path)
{
  return path == "/" ? 0 : std::count (path.begin (), path.end (), '/');
}

// Every mount made from the disk, and every mount made over one of
// those (it would keep the lower one busy), deepest first; of two at one
// mount point, the one on top first.
std::vector<const Mount *>
mounts_to_release (std::string_view root, const DiskDevices &disk,
                   const std::vector<Mount> &mounts)
{
  std::vector<const Mount *> from_disk;
  for (const Mount &mount : mounts)
    if (on_disk (root, disk, mount))
      from_disk.push_back (&mount);

  std::vector<const Mount *> release;
  for (const Mount &mount : mounts)
    {
      bool wanted = false;
      for (const Mount *own : from_disk)
        wanted = wanted || own == &mount
                 || lies_below (mount.mount_point, own->mount_point);
      if (wanted)
        release.push_back (&mount);
    }
  std::reverse (release.begin (), release.end ());
  std::stable_sort (
      release.begin (), release.end (), [] (const Mount *a, const Mount *b) {
        return depth_of (a->mount_point) > depth_of (b->mount_point);
      });
  return release;
}

// The root of a chroot is no mount of its own in mountinfo: on the
// running system the root directory's device says where it lives.
bool
holds_running_root (std::string_view root, const DiskDevices &disk,
                    const std::vector<const Mount *> &release)
{
  for (const Mount *mount : release)
    if (mount->mount_point == "/")
      return true;
  struct stat st;
  return root == "/" && stat ("/", &st) == 0
         && disk.numbers.count (zarn::device_number_text (st.st_dev)) > 0;
}

} // namespace

char *
zarn_disk_holder_from (const char *root, const char *device_number)
{
  g_return_val_if_fail (root != NULL && device_number != NULL, nullptr);

  std::optional<DiskDevices> disk = disk_devices (root, device_number);
  if (!disk)
    return nullptr;
  for (const std::string &entry : disk->entries)
    {
      std::vector<std::string> holders
          = zarn::sorted_entries (entry + "/holders");
      if (!holders.empty ())
        return g_strdup (holder_name (root, holders.front ()).c_str ());
    }
  return nullptr;
}

char **
zarn_disk_release_from (const char *root, const char *mountinfo,
                        const char *swaps, const char *device_number,
                        const char *disk_name, GError **error)
{
  g_return_val_if_fail (root != NULL && device_number != NULL, nullptr);

  std::optional<DiskDevices> disk = disk_devices (root, device_number);
  if (!disk)
    return g_new0 (char *, 1);

  std::vector<Mount> mounts = zarn::mount_table_parse (mountinfo);
  std::vector<const Mount *> release = mounts_to_release (root, *disk, mounts);
  if (holds_running_root (root, *disk, release))
    {
      g_set_error (error, ZARN_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                   "/dev/%s holds this running system's root file system "
                   "and cannot be installed to",
                   disk->name.c_str ());
      return nullptr;
    }

  std::string name = disk_name != nullptr ? disk_name : "/dev/" + disk->name;
  std::vector<std::string> commands
      = swapoff_commands (root, *disk, mounts, swaps, name);
  for (const Mount *mount : release)
    commands.push_back ("umount " + shell_word (mount->mount_point));
  return zarn::strv_of (commands);
}

char **
zarn_disk_release (const ZarnDisk *disk, const char *disk_name, GError **error)
{
  g_return_val_if_fail (disk != NULL, nullptr);

  if (disk->device_number == nullptr)
    return g_new0 (char *, 1);
  g_autofree char *mountinfo = nullptr;
  g_autofree char *swaps = nullptr;
  g_file_get_contents ("/proc/self/mountinfo", &mountinfo, nullptr, nullptr);
  g_file_get_contents ("/proc/swaps", &swaps, nullptr, nullptr);
  return zarn_disk_release_from ("/", mountinfo, swaps, disk->device_number,
                                 disk_name, error);
}
