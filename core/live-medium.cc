// SPDX-License-Identifier: GPL-3.0-or-later
// Finds the disks that the running live system booted from, so that they
// are never offered as install targets.
//
// The medium is not always a partition of a disk: an ISO file kept on a
// stick is mounted through a loop device, and some boot tools map the
// ISO's extent on the stick with device-mapper.  Both hide the stick
// behind a device lsblk does not list as a disk, so the reading follows
// the layers that sysfs shows down to the whole disks underneath.
#include "live-medium-private.h"

#include "mount-table.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using zarn::device_named;
using zarn::in_root;
using zarn::Mount;
using zarn::path_exists;

constexpr const char *live_medium_mount = "/run/live/medium";
constexpr std::string_view live_medium_field = " /run/live/medium ";

// Real stacks are two or three layers deep (ISO file, stick partition,
// stick); anything deeper is taken to be a loop we failed to see.
constexpr int max_layers = 8;

// Every mount at the medium's mount point, in the order they were made:
// a medium mounted over another hides it, but both are the live
// system's.  Field 4 is the mount point, between two spaces: only a line
// that holds it so is taken apart.  Splitting all of them was most of
// what the harness did beyond running lsblk, and even cutting the table
// into lines cost more than searching it whole for the field, which
// skips most of the text unread.
std::vector<Mount>
find_medium_mounts (const char *mountinfo)
{
  const std::boyer_moore_horspool_searcher field (live_medium_field.begin (),
                                                  live_medium_field.end ());
  std::vector<Mount> mounts;
  std::string_view rest (mountinfo);
  while (true)
    {
      auto found = std::search (rest.begin (), rest.end (), field);
      if (found == rest.end ())
        break;
      size_t at = found - rest.begin ();
      size_t start = rest.rfind ('\n', at);
      start = start == std::string_view::npos ? 0 : start + 1;
      size_t end = std::min (rest.find ('\n', at), rest.size ());
      auto mount = zarn::mount_parse_line (rest.substr (start, end - start));
      if (mount && mount->raw_mount_point == live_medium_mount)
        mounts.push_back (std::move (*mount));
      rest.remove_prefix (std::min (end + 1, rest.size ()));
    }
  return mounts;
}

// The first mount of the medium decides for the resolver's reading: a
// source outside /dev (an overlay, a network share) is no disk of this
// machine.
std::optional<Mount>
find_medium_mount (const char *mountinfo)
{
  std::vector<Mount> mounts = find_medium_mounts (mountinfo);
  if (mounts.empty ()
      || !g_str_has_prefix (mounts[0].raw_source.c_str (), "/dev/"))
    return std::nullopt;
  return mounts[0];
}

// A partition's sysfs entry lies inside its disk's entry; a whole disk's
// lies in the class directory "block", which is no device.
std::optional<std::string>
parent_of (std::string_view root, const char *name)
{
  std::string link = in_root (root, std::string ("sys/class/block/") + name);
  g_autofree char *target = g_file_read_link (link.c_str (), nullptr);
  if (target == nullptr)
    return std::nullopt;
  g_autofree char *dir = g_path_get_dirname (target);
  g_autofree char *parent = g_path_get_basename (dir);
  if (!path_exists (in_root (root, std::string ("sys/class/block/") + parent)))
    return std::nullopt;
  return std::string (parent);
}

// What the kernel keeps of a loop device's backing file: the device
// numbers are found even where the file's path is not visible from this
// mount namespace, or the file was deleted.  Only the running system's
// devices can be asked, and only with the right to open them.
std::optional<struct loop_info64>
loop_status_from_kernel (const std::string &name)
{
  std::string node = "/dev/" + name;
  int fd = open (node.c_str (), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  struct loop_info64 info = {};
  int status = ioctl (fd, LOOP_GET_STATUS64, &info);
  close (fd);
  if (status != 0)
    return std::nullopt;
  return info;
}

// The parent step for a tree laid out below another root; user_data is
// that root, a std::string_view.
char *
resolve_parent_below (const char *name, gpointer user_data)
{
  std::string_view root = *static_cast<const std::string_view *> (user_data);
  std::optional<std::string> parent = parent_of (root, name);
  return parent ? g_strdup_printf ("/dev/%s", parent->c_str ()) : nullptr;
}

struct Walk
{
  std::string_view root;
  const char *mountinfo; // borrowed; may be null
  std::vector<std::string> seen;
  std::vector<std::string> &disks; // borrowed; "/dev/NAME", each once
  // A partition's disk: on the running system zarn_disk_resolve_parent,
  // so that the step the programs run is the one its tests pin against
  // this machine's own sysfs.
  ZarnResolveParentFunc resolve_parent;
  gpointer resolve_data;
};

Walk
walk_below (std::string_view &root, const char *mountinfo,
            std::vector<std::string> &disks)
{
  if (root == "/")
    return { root, mountinfo, {}, disks, zarn_disk_resolve_parent, nullptr };
  return { root, mountinfo, {}, disks, resolve_parent_below, &root };
}

std::optional<std::string>
partition_parent (const Walk &walk, const std::string &name)
{
  g_autofree char *parent
      = walk.resolve_parent (name.c_str (), walk.resolve_data);
  if (parent == nullptr)
    return std::nullopt;
  std::optional<std::string> plain = zarn::plain_dev_name (parent);
  return plain;
}

// A file on a file system whose device number names no block device
// (btrfs gives every subvolume an anonymous one): the mount that holds
// the file says what it is made from.
std::optional<std::string>
device_of_file_mount (const Walk &walk, const std::string &file,
                      std::optional<dev_t> number)
{
  if (walk.mountinfo == nullptr)
    return std::nullopt;
  std::vector<Mount> mounts = zarn::mount_table_parse (walk.mountinfo);
  std::optional<Mount> mount = zarn::mount_holding (mounts, file, number);
  if (!mount || mount->raw_mount_point == live_medium_mount)
    return std::nullopt;
  return zarn::device_of_mount (walk.root, *mount);
}

// A backing file named by a plain /dev entry is that device, where the
// node itself cannot be asked (a tree laid out for a test, a node
// another namespace made).
std::optional<std::string>
device_node_name (std::string_view root, const std::string &file)
{
  std::optional<std::string> name = zarn::plain_dev_name (file);
  if (!name || !path_exists (in_root (root, "sys/class/block/" + *name)))
    return std::nullopt;
  return name;
}

std::optional<std::string>
backing_file_of (const std::string &entry)
{
  g_autofree char *backing = nullptr;
  if (!g_file_get_contents ((entry + "/loop/backing_file").c_str (), &backing,
                            nullptr, nullptr))
    return std::nullopt;
  g_strchomp (backing);
  return std::string (backing);
}

// The device that holds a loop device's backing file, or none.  A loop
// over a device node (boot tools that map the ISO's extent on a stick by
// offset) is over that device, not over devtmpfs, which holds the node.
std::optional<std::string>
loop_backing_device (const Walk &walk, const std::string &entry,
                     const std::string &name)
{
  std::optional<std::string> backing = backing_file_of (entry);
  // On the running system the kernel's word comes first: the path was
  // resolved in the namespace that set the loop up, which may not be
  // ours.
  if (walk.root == "/")
    if (auto info = loop_status_from_kernel (name))
      {
        if (info->lo_rdevice != 0)
          return device_named (walk.root, (dev_t)info->lo_rdevice);
        if (auto device = device_named (walk.root, (dev_t)info->lo_device))
          return device;
        if (backing)
          return device_of_file_mount (walk, *backing, (dev_t)info->lo_device);
        return std::nullopt;
      }

  if (!backing)
    return std::nullopt;
  struct stat st;
  if (stat (in_root (walk.root, *backing).c_str (), &st) == 0)
    {
      if (S_ISBLK (st.st_mode))
        return device_named (walk.root, st.st_rdev);
      if (auto device = device_named (walk.root, st.st_dev))
        return device;
    }
  if (auto device = device_node_name (walk.root, *backing))
    return device;
  return device_of_file_mount (walk, *backing, std::nullopt);
}

// A medium over two partitions of one disk, or two mounts over one
// device, names the disk once.
void
append_once (std::vector<std::string> &paths, const std::string &path)
{
  if (std::find (paths.begin (), paths.end (), path) == paths.end ())
    paths.push_back (path);
}

// Goes down one layer: a partition to its disk, a loop device to the
// device holding its file, a mapped (or RAID) device to every device it
// is made of; a device with none of these is a whole disk.  Where a layer
// cannot be followed (a loop over a file in memory, a chain too deep),
// the device reached is named itself: it may be what lsblk lists.  A
// device seen before counts as covered, so a cycle or a mapping over two
// partitions of one disk adds nothing twice.  False: nothing was found
// under name, not even name itself.
bool
descend (Walk &walk, const std::string &name, int depth)
{
  // Names come from sysfs and mountinfo, but one that is no device name
  // would make the entry's path another directory.
  if (depth > max_layers || name.empty () || name == "." || name == ".."
      || name.find ('/') != std::string::npos
      || name.find ('\0') != std::string::npos)
    return false;
  for (const std::string &seen : walk.seen)
    if (seen == name)
      return true;
  walk.seen.push_back (name);

  std::string entry = in_root (walk.root, "sys/class/block/" + name);
  if (!path_exists (entry))
    return false;

  bool below = false;
  if (path_exists (entry + "/partition"))
    {
      if (auto parent = partition_parent (walk, name))
        below = descend (walk, *parent, depth + 1);
    }
  else if (path_exists (entry + "/loop"))
    {
      if (auto device = loop_backing_device (walk, entry, name))
        below = descend (walk, *device, depth + 1);
    }
  else
    {
      for (const std::string &slave : zarn::sorted_entries (entry + "/slaves"))
        below = descend (walk, slave, depth + 1) || below;
    }
  if (!below)
    append_once (walk.disks, "/dev/" + name);
  return true;
}

std::vector<std::string>
resolve_disks (std::string_view root, const char *mountinfo,
               const std::string &name)
{
  std::vector<std::string> disks;
  Walk walk = walk_below (root, mountinfo, disks);
  descend (walk, name, 0);
  return disks;
}

// What the reading asks of sysfs: the device a mount is made from, and
// the whole disks ("/dev/NAME") under a device, none where none is
// found.  The programs read sysfs below a root; a caller of
// zarn_disk_boot_medium_from answers through its resolver.
struct MediumReader
{
  std::function<std::optional<std::string> (const Mount &)> device_of;
  std::function<std::vector<std::string> (const std::string &)> disks_under;
};

// Every disk under the mounts, each once, in the order met; where there
// is none (an ISO copied into memory, a device sysfs does not know), the
// sources under /dev, which are all there is to name.
std::vector<std::string>
read_media (const std::vector<Mount> &mounts, const MediumReader &reader)
{
  std::vector<std::string> disks;
  std::vector<std::string> sources;
  for (const Mount &mount : mounts)
    {
      if (g_str_has_prefix (mount.raw_source.c_str (), "/dev/"))
        sources.push_back (mount.raw_source);
      std::optional<std::string> device = reader.device_of (mount);
      if (!device)
        continue;
      for (const std::string &disk : reader.disks_under (*device))
        append_once (disks, disk);
    }
  return !disks.empty () ? disks : sources;
}

} // namespace

char *
zarn_disk_boot_medium_from (const char *mountinfo,
                            ZarnResolveParentFunc resolve_parent,
                            gpointer user_data)
{
  g_return_val_if_fail (resolve_parent != NULL, nullptr);

  if (mountinfo == nullptr)
    return nullptr;
  std::optional<Mount> mount = find_medium_mount (mountinfo);
  if (!mount)
    return nullptr;

  // The source's last component names the device; no parent means the
  // medium is a whole disk, such as /dev/sr0, which the source names.
  MediumReader reader{
    [] (const Mount &medium) -> std::optional<std::string> {
      g_autofree char *name = g_path_get_basename (medium.raw_source.c_str ());
      return std::string (name);
    },
    [&] (const std::string &name) {
      g_autofree char *parent = resolve_parent (name.c_str (), user_data);
      return parent ? std::vector<std::string>{ parent }
                    : std::vector<std::string>{};
    },
  };
  std::vector<std::string> media = read_media ({ *mount }, reader);
  return g_strdup (media.at (0).c_str ());
}

char *
zarn_disk_resolve_parent (const char *name, gpointer user_data)
{
  g_return_val_if_fail (name != NULL, nullptr);

  std::optional<std::string> parent = parent_of ("/", name);
  return parent ? g_strdup_printf ("/dev/%s", parent->c_str ()) : nullptr;
}

char **
zarn_disk_boot_media_from (const char *mountinfo, const char *root)
{
  g_return_val_if_fail (root != NULL, nullptr);

  if (mountinfo == nullptr)
    return nullptr;

  MediumReader reader{
    [root] (const Mount &mount) { return zarn::device_of_mount (root, mount); },
    [root, mountinfo] (const std::string &name) {
      return resolve_disks (root, mountinfo, name);
    },
  };
  std::vector<std::string> media
      = read_media (find_medium_mounts (mountinfo), reader);
  return media.empty () ? nullptr : zarn::strv_of (media);
}

char **
zarn_disk_boot_media (void)
{
  g_autofree char *mountinfo = nullptr;
  if (!g_file_get_contents ("/proc/self/mountinfo", &mountinfo, nullptr,
                            nullptr))
    return nullptr;
  return zarn_disk_boot_media_from (mountinfo, "/");
}

char *
zarn_disk_boot_medium (void)
{
  g_autofree char *mountinfo = nullptr;
  if (!g_file_get_contents ("/proc/self/mountinfo", &mountinfo, nullptr,
                            nullptr))
    return nullptr;
  return zarn_disk_boot_medium_from (mountinfo, zarn_disk_resolve_parent,
                                     nullptr);
}
