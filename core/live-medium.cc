// SPDX-License-Identifier: GPL-3.0-or-later
// Finds the disks that the running live system booted from, so that they
// are never offered as install targets.
//
// The medium is not always a partition of a disk: an ISO file kept on a
// stick is mounted through a loop device, and some boot tools map the
// ISO's extent on the stick with device-mapper.  Both hide the stick
// behind a device lsblk does not list as a disk, so the reading follows
// the layers that sysfs shows down to the whole disks underneath.
#include "zarn-disk.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr const char *live_medium_mount = "/run/live/medium";
constexpr std::string_view live_medium_field = " /run/live/medium ";

// Real stacks are two or three layers deep (ISO file, stick partition,
// stick); anything deeper is taken to be a loop we failed to see.
constexpr int max_layers = 8;

// The mount of the medium as mountinfo gives it.
struct MediumMount
{
  std::string device_number; // field 2, "MAJ:MIN"
  std::string source;        // under "/dev/"
};

// Field 6 is where a mountinfo line's optional fields begin; the
// separator must leave room for the filesystem type and the source.
int
find_separator (char **fields, int n_fields)
{
  for (int i = 6; i <= n_fields - 3; i++)
    if (strcmp (fields[i], "-") == 0)
      return i;
  return -1;
}

// The first mount of the medium decides: a source outside /dev (an
// overlay, a network share) is no disk of this machine, and a later line
// for the same mount point is not read.
std::optional<MediumMount>
find_medium_mount (const char *mountinfo)
{
  for (const char *next = mountinfo; *next != '\0';)
    {
      std::string_view line (next, strcspn (next, "\n"));
      next += line.size () + (next[line.size ()] == '\n');
      // Field 4 is the mount point, between two spaces: only a line that
      // holds it so is taken apart.  Splitting all of them was most of
      // what the harness did beyond running lsblk.
      if (line.find (live_medium_field) == std::string_view::npos)
        continue;

      // Spaces inside paths are escaped as \040, so a plain split on
      // single spaces gives the fields.
      g_autofree char *copy = g_strndup (line.data (), line.size ());
      g_auto (GStrv) fields = g_strsplit (copy, " ", -1);
      int n_fields = (int)g_strv_length (fields);
      if (n_fields < 10 || strcmp (fields[4], live_medium_mount) != 0)
        continue;
      int separator = find_separator (fields, n_fields);
      if (separator < 0)
        continue;

      const char *source = fields[separator + 2];
      if (!g_str_has_prefix (source, "/dev/"))
        return std::nullopt;
      return MediumMount{ fields[2], source };
    }
  return std::nullopt;
}

std::string
in_root (std::string_view root, std::string_view path)
{
  g_autofree char *joined = g_build_filename (
      std::string (root).c_str (), std::string (path).c_str (), nullptr);
  return joined;
}

bool
exists (const std::string &path)
{
  return g_file_test (path.c_str (), G_FILE_TEST_EXISTS);
}

// The last component of a sysfs link's target: a device's entry is named
// after the device, wherever the link points.
std::optional<std::string>
link_base (const std::string &link)
{
  g_autofree char *target = g_file_read_link (link.c_str (), nullptr);
  if (target == nullptr)
    return std::nullopt;
  g_autofree char *base = g_path_get_basename (target);
  return std::string (base);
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
  if (!exists (in_root (root, std::string ("sys/class/block/") + parent)))
    return std::nullopt;
  return std::string (parent);
}

// The block device behind a device number, through /sys/dev/block.  A
// file system without one (tmpfs, btrfs's anonymous numbers) gives none.
std::optional<std::string>
device_named_by_number (std::string_view root, dev_t number)
{
  g_autofree char *link
      = g_strdup_printf ("sys/dev/block/%u:%u", major (number), minor (number));
  return link_base (in_root (root, link));
}

// The kernel keeps the backing file's device number itself, so the
// device is found even where the file's path is not visible from this
// mount namespace, or the file was deleted.  Only the running system's
// devices can be asked, and only with the right to open them.
std::optional<dev_t>
loop_device_number_from_kernel (const std::string &name)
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
  return (dev_t)info.lo_device;
}

// The device that holds a loop device's backing file, or none.
std::optional<std::string>
loop_backing_device (std::string_view root, const std::string &entry,
                     const std::string &name)
{
  // On the running system the kernel's word comes first: the path was
  // resolved in the namespace that set the loop up, which may not be
  // ours.
  if (root == "/")
    if (auto number = loop_device_number_from_kernel (name))
      return device_named_by_number (root, *number);

  g_autofree char *backing = nullptr;
  if (!g_file_get_contents ((entry + "/loop/backing_file").c_str (), &backing,
                            nullptr, nullptr))
    return std::nullopt;
  g_strchomp (backing);
  struct stat st;
  if (stat (in_root (root, backing).c_str (), &st) != 0)
    return std::nullopt;
  return device_named_by_number (root, st.st_dev);
}

std::vector<std::string>
slaves_of (const std::string &entry)
{
  std::vector<std::string> names;
  g_autoptr (GDir) dir = g_dir_open ((entry + "/slaves").c_str (), 0, nullptr);
  if (dir == nullptr)
    return names;
  while (const char *name = g_dir_read_name (dir))
    names.emplace_back (name);
  // The directory's order is the file system's: sorted, the same medium
  // is named the same way every time.
  std::sort (names.begin (), names.end ());
  return names;
}

struct Walk
{
  std::string_view root;
  std::vector<std::string> seen;
  GPtrArray *disks; // borrowed; "/dev/NAME" strings
};

void
add_disk (Walk &walk, const std::string &name)
{
  g_autofree char *path = g_strdup_printf ("/dev/%s", name.c_str ());
  for (guint i = 0; i < walk.disks->len; i++)
    if (strcmp (static_cast<char *> (walk.disks->pdata[i]), path) == 0)
      return;
  g_ptr_array_add (walk.disks, g_steal_pointer (&path));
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
      || name.find ('/') != std::string::npos)
    return false;
  for (const std::string &seen : walk.seen)
    if (seen == name)
      return true;
  walk.seen.push_back (name);

  std::string entry = in_root (walk.root, "sys/class/block/" + name);
  if (!exists (entry))
    return false;

  bool below = false;
  if (exists (entry + "/partition"))
    {
      if (auto parent = parent_of (walk.root, name.c_str ()))
        below = descend (walk, *parent, depth + 1);
    }
  else if (exists (entry + "/loop"))
    {
      if (auto device = loop_backing_device (walk.root, entry, name))
        below = descend (walk, *device, depth + 1);
    }
  else
    {
      for (const std::string &slave : slaves_of (entry))
        below = descend (walk, slave, depth + 1) || below;
    }
  if (!below)
    add_disk (walk, name);
  return true;
}

// The sysfs name of the mounted device: a plain /dev entry is named by
// the source itself, as the kernel names its devices; a path below /dev
// (a /dev/mapper link, a /dev/disk/by-label path) by the device number
// mountinfo gives.
std::optional<std::string>
device_of_mount (std::string_view root, const MediumMount &mount)
{
  std::string rest = mount.source.substr (strlen ("/dev/"));
  if (rest.find ('/') == std::string::npos)
    return rest;
  return link_base (in_root (root, "sys/dev/block/" + mount.device_number));
}

char **
strv_of (GPtrArray *paths)
{
  g_ptr_array_add (paths, nullptr);
  return reinterpret_cast<char **> (g_ptr_array_free (paths, FALSE));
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
  std::optional<MediumMount> mount = find_medium_mount (mountinfo);
  if (!mount)
    return nullptr;

  g_autofree char *name = g_path_get_basename (mount->source.c_str ());
  char *parent = resolve_parent (name, user_data);
  // No parent: the medium is a whole disk, such as /dev/sr0.
  return parent ? parent : g_strdup (mount->source.c_str ());
}

char *
zarn_disk_resolve_parent (const char *name, gpointer user_data)
{
  g_return_val_if_fail (name != NULL, nullptr);

  std::optional<std::string> parent = parent_of ("/", name);
  return parent ? g_strdup_printf ("/dev/%s", parent->c_str ()) : nullptr;
}

char **
zarn_disk_resolve_disks (const char *root, const char *name)
{
  g_return_val_if_fail (root != NULL && name != NULL, nullptr);

  g_autoptr (GPtrArray) disks = g_ptr_array_new_with_free_func (g_free);
  Walk walk{ root, {}, disks };
  descend (walk, name, 0);
  return strv_of (static_cast<GPtrArray *> (g_steal_pointer (&disks)));
}

char **
zarn_disk_boot_media_from (const char *mountinfo, const char *root)
{
  g_return_val_if_fail (root != NULL, nullptr);

  if (mountinfo == nullptr)
    return nullptr;
  std::optional<MediumMount> mount = find_medium_mount (mountinfo);
  if (!mount)
    return nullptr;

  std::optional<std::string> device = device_of_mount (root, *mount);
  g_auto (GStrv) disks
      = device ? zarn_disk_resolve_disks (root, device->c_str ()) : nullptr;
  if (disks != nullptr && disks[0] != nullptr)
    return static_cast<char **> (g_steal_pointer (&disks));

  // No disk underneath (an ISO copied into memory, a device sysfs does
  // not know): the source is all there is to name.
  char *only[] = { mount->source.data (), nullptr };
  return g_strdupv (only);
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
  g_auto (GStrv) media = zarn_disk_boot_media ();
  return media != nullptr ? g_strdup (media[0]) : nullptr;
}
