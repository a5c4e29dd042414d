// SPDX-License-Identifier: GPL-3.0-or-later
// Live-medium detection: mountinfo text with a resolver that knows a few
// fixed partitions, mountinfo text and the layers under the medium on a
// small tree laid out like sysfs, and the real sysfs on this machine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "live-medium-private.h"
#include "precondition.h"
#include "sysfs-tree.h"
#include "zarn-disk.h"

namespace
{

char *
fixed_resolver (const char *name, gpointer user_data)
{
  if (g_strcmp0 (name, "sdb1") == 0)
    return g_strdup ("/dev/sdb");
  if (g_strcmp0 (name, "nvme0n1p2") == 0)
    return g_strdup ("/dev/nvme0n1");
  return nullptr;
}

constexpr const char *usb_line = "36 25 8:17 / /run/live/medium ro,noatime "
                                 "shared:12 - vfat /dev/sdb1 ro,fmask=0022";
constexpr const char *cdrom_line
    = "22 1 11:0 / /run/live/medium ro,noatime - iso9660 /dev/sr0 ro";

struct MountinfoCase
{
  const char *label;
  std::string text;
  const char *medium; // null: none found
};

const MountinfoCase mountinfo_cases[] = {
  { "partition of a USB stick", usb_line, "/dev/sdb" },
  { "whole optical disc, exactly 10 fields", cdrom_line, "/dev/sr0" },
  { "among other mounts, with a trailing newline",
    std::string ("25 1 0:23 / / rw - ext4 /dev/sda2 rw\n") + usb_line
        + "\n40 25 0:40 / /tmp rw shared:3 - tmpfs tmpfs rw\n",
    "/dev/sdb" },
  { "two optional fields",
    "36 25 259:2 / /run/live/medium ro shared:12 master:1 - ext4 "
    "/dev/nvme0n1p2 ro",
    "/dev/nvme0n1" },
  { "source outside /dev ends the search",
    std::string ("30 25 0:50 / /run/live/medium ro - overlay overlay ro\n")
        + usb_line,
    nullptr },
  { "network source ends the search",
    std::string ("30 25 0:50 / /run/live/medium ro - nfs4 "
                 "server:/export/live ro\n")
        + usb_line,
    nullptr },
  { "short line skipped, later line read",
    std::string ("36 25 8:17 / /run/live/medium ro - vfat /dev/sdc1\n")
        + usb_line,
    "/dev/sdb" },
  { "no separator skipped, later line read",
    std::string ("36 25 8:17 / /run/live/medium ro shared:1 vfat /dev/sdc1 "
                 "ro extra\n")
        + usb_line,
    "/dev/sdb" },
  { "separator too late to leave a source",
    "36 25 8:17 / /run/live/medium ro shared:1 x - /dev/sdc1", nullptr },
  { "separator before the optional fields is not one",
    "36 25 8:17 / /run/live/medium - vfat /dev/sdc1 x y z", nullptr },
  { "double space shifts the fields",
    "36 25 8:17 /  /run/live/medium ro shared:12 - vfat /dev/sdb1 ro",
    nullptr },
  { "other mount point with a /dev source",
    "36 25 8:17 / /media/usb ro,noatime shared:12 - vfat /dev/sdb1 ro",
    nullptr },
  { "mount point below the medium",
    "36 25 8:17 / /run/live/medium/sub ro shared:12 - vfat /dev/sdb1 ro",
    nullptr },
  { "device-mapper source stays as it is",
    "36 25 253:0 / /run/live/medium ro - ext4 /dev/mapper/live ro",
    "/dev/mapper/live" },
  { "empty text", "", nullptr },
};

TEST (BootMediumFrom, Table)
{
  for (const MountinfoCase &c : mountinfo_cases)
    {
      g_autofree char *medium = zarn_disk_boot_medium_from (
          c.text.c_str (), fixed_resolver, nullptr);
      EXPECT_STREQ (medium, c.medium) << c.label;
    }
}

// Fatal criticals are on: a warning here would abort the test.
TEST (BootMediumFrom, NullTextGivesNullQuietly)
{
  EXPECT_EQ (zarn_disk_boot_medium_from (nullptr, fixed_resolver, nullptr),
             nullptr);
}

TEST (BootMediumFrom, NullResolverIsAPrecondition)
{
  for (const char *text : { usb_line, "", static_cast<const char *> (nullptr) })
    expect_precondition (
        "zarn_disk_boot_medium_from", "resolve_parent != NULL", [text] {
          EXPECT_EQ (zarn_disk_boot_medium_from (text, nullptr, nullptr),
                     nullptr);
        });
}

struct Call
{
  int count = 0;
  std::string name;
  gpointer user_data = nullptr;
};

char *
recording_resolver (const char *name, gpointer user_data)
{
  auto *call = static_cast<Call *> (user_data);
  call->count++;
  call->name = name;
  call->user_data = user_data;
  return nullptr;
}

TEST (BootMediumFrom, ResolverGetsTheBaseNameAndTheUserData)
{
  Call call;
  g_autofree char *medium
      = zarn_disk_boot_medium_from (usb_line, recording_resolver, &call);

  EXPECT_EQ (call.count, 1);
  EXPECT_EQ (call.name, "sdb1");
  EXPECT_EQ (call.user_data, &call);
  // Nothing resolved: the source is taken to be a whole disk.
  EXPECT_STREQ (medium, "/dev/sdb1");
}

TEST (ResolveParent, UnknownName)
{
  EXPECT_EQ (zarn_disk_resolve_parent ("zarn-no-such-device", nullptr),
             nullptr);
}

bool
device_still_there (const char *name)
{
  g_autofree char *entry = g_strdup_printf ("/sys/class/block/%s", name);
  return g_file_test (entry, G_FILE_TEST_EXISTS);
}

// Checked against sysfs's own account: a partition has a "partition"
// attribute and its entry appears inside its disk's entry.
TEST (ResolveParent, EveryBlockDeviceOfThisMachine)
{
  g_autoptr (GDir) dir = g_dir_open ("/sys/class/block", 0, nullptr);
  if (dir == nullptr)
    GTEST_SKIP () << "no /sys/class/block here";

  int checked = 0;
  while (const char *name = g_dir_read_name (dir))
    {
      SCOPED_TRACE (name);
      // Everything is looked at before the device is known to be still
      // there: other tests set loop devices and their partitions up and
      // take them down meanwhile, and what is seen of a device that went
      // away between two looks proves nothing.
      g_autofree char *partition_attr
          = g_strdup_printf ("/sys/class/block/%s/partition", name);
      g_autofree char *parent = zarn_disk_resolve_parent (name, nullptr);
      bool is_partition = g_file_test (partition_attr, G_FILE_TEST_EXISTS);
      bool named_disk = parent != nullptr && g_str_has_prefix (parent, "/dev/");
      g_autofree char *inside
          = g_strdup_printf ("/sys/class/block/%s/%s",
                             named_disk ? parent + strlen ("/dev/") : "", name);
      bool inside_disk = named_disk && g_file_test (inside, G_FILE_TEST_IS_DIR);
      if (!device_still_there (name))
        continue;

      if (!is_partition)
        {
          EXPECT_EQ (parent, nullptr);
        }
      else
        {
          ASSERT_NE (parent, nullptr);
          ASSERT_TRUE (named_disk) << parent;
          EXPECT_TRUE (inside_disk) << parent;
        }
      checked++;
    }
  if (checked == 0)
    GTEST_SKIP () << "no block devices here";
}

// The disk whose sysfs entry holds a partition's entry, by sysfs's own
// account, or "" for a device that is no partition.
std::string
disk_holding (const char *name)
{
  g_autofree char *attr
      = g_strdup_printf ("/sys/class/block/%s/partition", name);
  if (!g_file_test (attr, G_FILE_TEST_EXISTS))
    return "";
  g_autofree char *up = g_strdup_printf ("/sys/class/block/%s/..", name);
  char *real = realpath (up, nullptr);
  if (real == nullptr)
    return "";
  g_autofree char *base = g_path_get_basename (real);
  free (real);
  return base;
}

std::vector<std::string>
media_below (const char *root, const char *name)
{
  g_autofree char *line = g_strdup_printf (
      "40 25 0:0 / /run/live/medium ro - iso9660 /dev/%s ro", name);
  g_auto (GStrv) media = zarn_disk_boot_media_from (line, root);
  return media ? std::vector<std::string> (media, media + g_strv_length (media))
               : std::vector<std::string>{ "<null>" };
}

class LiveMediumTree : public SysfsTree
{
protected:
  // The layers of real machines: a stick with an ISO file on its
  // partition (loop over a partition), a mapping across two disks, a
  // mapping over a partition, and a cycle no kernel would make.
  void lay_out_machine ()
  {
    disk ("sda");
    partition ("sda", "sda2");
    disk ("sdb");
    partition ("sdb", "sdb1");
    disk ("sdc");
    partition ("sdc", "sdc1");
    disk ("sr0");
    mapped ("dm-0", { "sda2", "sdb" });
    mapped ("dm-1", { "sdc1" });
    mapped ("dm-2", { "dm-3" });
    mapped ("dm-3", { "dm-2" });
    loop ("loop0", "/media/stick/zarn.iso");
    loop ("loop1", "/media/gone/zarn.iso");
    number ("7:0", "loop0");
    number ("253:0", "dm-0");
    number ("253:1", "dm-1");
    number ("253:2", "dm-2");
    number (file_number ("media/stick/zarn.iso"), "sdb1");
  }

  // The stick's file has the number of whatever file system holds the
  // tree, often an anonymous one like those the cases write for a mount
  // that names no block device; such a line must not name it by chance.
  std::string apart_from_tree (std::string text) const
  {
    struct stat st;
    EXPECT_EQ (stat (root.c_str (), &st), 0);
    std::string tree = " " + std::to_string (major (st.st_dev)) + ":"
                       + std::to_string (minor (st.st_dev)) + " ";
    for (size_t at; (at = text.find (tree)) != std::string::npos;)
      text.replace (at, tree.size (), " 0:0 ");
    return text;
  }

  // What the programs read of mountinfo text on this tree; {"<null>"}
  // where no medium is found.
  std::vector<std::string> media_of (const std::string &text) const
  {
    g_auto (GStrv) media = zarn_disk_boot_media_from (
        apart_from_tree (text).c_str (), root.c_str ());
    return media
               ? std::vector<std::string> (media, media + g_strv_length (media))
               : std::vector<std::string>{ "<null>" };
  }

  // The disks under a device, as the programs reach it: the medium
  // mounted from /dev/NAME under a number that names no block device (the
  // kernel never hands out 0:0), so that the name decides.  Where no
  // disk is found, the source is what the reading names.
  std::vector<std::string> resolve (const char *name) const
  {
    return media_below (root.c_str (), name);
  }
};

using Disks = std::vector<std::string>;

TEST_F (LiveMediumTree, ResolveDisksFollowsEveryLayer)
{
  lay_out_machine ();
  // A chain deeper than any real stack: the reading gives up on it.
  disk ("sdd");
  mapped ("dm-20", { "sdd" });
  for (int i = 19; i >= 10; i--)
    mapped ("dm-" + std::to_string (i), { "dm-" + std::to_string (i + 1) });
  mapped ("dm-9", { "dm-18" }); // three layers above a disk: followed
  // Two partitions of one disk: the disk once.
  partition ("sdc", "sdc2");
  mapped ("dm-4", { "sdc1", "sdc2" });

  struct Case
  {
    const char *name;
    Disks disks;
  };
  const Case cases[] = {
    { "sdb1", { "/dev/sdb" } },
    { "sdb", { "/dev/sdb" } },
    { "sr0", { "/dev/sr0" } },
    { "loop0", { "/dev/sdb" } },
    { "dm-0", { "/dev/sda", "/dev/sdb" } },
    { "dm-1", { "/dev/sdc" } },
    // No disk under them: the deepest device reached is named, and no
    // more than that.
    { "dm-2", { "/dev/dm-2" } },
    { "loop1", { "/dev/loop1" } },
    { "dm-10", { "/dev/dm-18" } },
    { "dm-4", { "/dev/sdc" } },
    { "dm-9", { "/dev/sdd" } },
    // Nothing found, or no device name: only the source is named.
    { "nvme9n1", { "/dev/nvme9n1" } },
    { "", { "/dev/" } },
    { "..", { "/dev/.." } },
    { "sdb/sdb1", { "/dev/sdb/sdb1" } },
    // A NUL written into the source (\000) does not cut the name to the
    // disk "sda".
    { "sda\\000x", { "/dev/sda\\000x" } },
  };
  for (const Case &c : cases)
    EXPECT_EQ (resolve (c.name), c.disks) << c.name;
}

// The ISO file can itself sit on a mapped partition: loop, mapping,
// partition, disk.
TEST_F (LiveMediumTree, ResolveDisksThroughLoopOverMapping)
{
  disk ("sdc");
  partition ("sdc", "sdc1");
  mapped ("dm-1", { "sdc1" });
  loop ("loop3", "/run/live/findiso/zarn.iso");
  number (file_number ("run/live/findiso/zarn.iso"), "dm-1");

  EXPECT_EQ (resolve ("loop3"), Disks{ "/dev/sdc" });
}

TEST_F (LiveMediumTree, BootMediaFromTheMountTable)
{
  lay_out_machine ();
  struct Case
  {
    const char *label;
    const char *line;
    Disks media; // {"<null>"}: none mounted
  };
  const Case cases[] = {
    { "ISO file through a loop device",
      "40 25 7:0 / /run/live/medium ro - iso9660 /dev/loop0 ro",
      { "/dev/sdb" } },
    { "device-mapper name, found by its number",
      "40 25 253:1 / /run/live/medium ro - iso9660 /dev/mapper/live ro",
      { "/dev/sdc" } },
    { "mapping across two disks",
      "40 25 253:0 / /run/live/medium ro - ext4 /dev/dm-0 ro",
      { "/dev/sda", "/dev/sdb" } },
    { "partition by its own name",
      "36 25 8:17 / /run/live/medium ro shared:12 - vfat /dev/sdb1 ro",
      { "/dev/sdb" } },
    { "optical disc",
      "22 1 11:0 / /run/live/medium ro - iso9660 /dev/sr0 ro",
      { "/dev/sr0" } },
    { "by-label path, found by its number",
      "40 25 253:1 / /run/live/medium ro - ext4 /dev/disk/by-label/ZARN ro",
      { "/dev/sdc" } },
    { "unknown mapping: the source is all there is",
      "40 25 253:99 / /run/live/medium ro - ext4 /dev/mapper/gone ro",
      { "/dev/mapper/gone" } },
    { "cycle: no disk reached, the source is named",
      "40 25 253:2 / /run/live/medium ro - ext4 /dev/dm-2 ro",
      { "/dev/dm-2" } },
    { "ISO file held by no disk: the loop device is named",
      "40 25 7:1 / /run/live/medium ro - iso9660 /dev/loop1 ro",
      { "/dev/loop1" } },
    { "overlay source",
      "30 25 0:50 / /run/live/medium ro - overlay overlay ro",
      { "<null>" } },
    { "no medium", "25 1 0:23 / / rw - ext4 /dev/sda2 rw", { "<null>" } },
    { "bare /dev/",
      "40 25 8:0 / /run/live/medium ro - ext4 /dev/ ro",
      { "/dev/" } },
  };
  for (const Case &c : cases)
    EXPECT_EQ (media_of (c.line), c.media) << c.label;
}

// Which lines of the table count: the medium's own, well formed, at the
// medium's mount point exactly; a line that does not is passed over and
// the lines after it are still read.
TEST_F (LiveMediumTree, BootMediaReadOnlyTheMediumsLines)
{
  lay_out_machine ();
  disk ("nvme0n1");
  partition ("nvme0n1", "nvme0n1p2");
  struct Case
  {
    const char *label;
    std::string text;
    Disks media; // {"<null>"}: none found
  };
  const Case cases[] = {
    { "among other mounts, with a trailing newline",
      std::string ("25 1 0:23 / / rw - ext4 /dev/sda2 rw\n") + usb_line
          + "\n40 25 0:40 / /tmp rw shared:3 - tmpfs tmpfs rw\n",
      { "/dev/sdb" } },
    { "two optional fields",
      "36 25 259:2 / /run/live/medium ro shared:12 master:1 - ext4 "
      "/dev/nvme0n1p2 ro",
      { "/dev/nvme0n1" } },
    { "network source, then a disk's",
      std::string ("30 25 0:50 / /run/live/medium ro - nfs4 "
                   "server:/export/live ro\n")
          + usb_line,
      { "/dev/sdb" } },
    { "short line skipped, later line read",
      std::string ("36 25 8:17 / /run/live/medium ro - vfat /dev/sdc1\n")
          + usb_line,
      { "/dev/sdb" } },
    { "no separator skipped, later line read",
      std::string ("36 25 8:17 / /run/live/medium ro shared:1 vfat /dev/sdc1 "
                   "ro extra\n")
          + usb_line,
      { "/dev/sdb" } },
    { "separator too late to leave a source",
      "36 25 8:17 / /run/live/medium ro shared:1 x - /dev/sdc1",
      { "<null>" } },
    { "separator before the optional fields is not one",
      "36 25 8:17 / /run/live/medium - vfat /dev/sdc1 x y z",
      { "<null>" } },
    { "double space shifts the fields",
      "36 25 8:17 /  /run/live/medium ro shared:12 - vfat /dev/sdb1 ro",
      { "<null>" } },
    { "other mount point with a /dev source",
      "36 25 8:17 / /media/usb ro,noatime shared:12 - vfat /dev/sdb1 ro",
      { "<null>" } },
    { "mount point below the medium",
      "36 25 8:17 / /run/live/medium/sub ro shared:12 - vfat /dev/sdb1 ro",
      { "<null>" } },
    { "empty text", "", { "<null>" } },
  };
  for (const Case &c : cases)
    EXPECT_EQ (media_of (c.text), c.media) << c.label;
}

// The layers that real machines showed and the first reading missed: a
// loop device over a device node, an ISO file on btrfs (whose device
// numbers name no block device), a source whose name is not the
// kernel's, and a medium mounted over another.
TEST_F (LiveMediumTree, BootMediaThroughTheLastLayers)
{
  lay_out_machine ();
  number ("11:0", "sr0");
  number ("8:33", "sdc1");
  loop ("loop2", "/dev/sdb1");
  number ("7:2", "loop2");
  loop ("loop4", "/media/btrfs/zarn.iso");
  number ("7:4", "loop4");
  // No file in the tree: what stands for it is the mount table alone,
  // as where btrfs gives the file a number that names no block device.
  const std::string btrfs_mounts
      = "25 1 0:23 / / rw - overlay overlay rw\n"
        "60 25 0:48 / /media/btrfs ro - btrfs /dev/sdc1 ro\n"
        "61 60 0:49 / /media/btrfs/sub ro - btrfs /dev/sda2 ro\n";

  struct Case
  {
    const char *label;
    std::string text;
    Disks media;
  };
  const Case cases[] = {
    { "loop over a partition's node",
      "40 25 7:2 / /run/live/medium ro - iso9660 /dev/loop2 ro",
      { "/dev/sdb" } },
    { "ISO file on btrfs, through the mount that holds it",
      btrfs_mounts + "40 25 7:4 / /run/live/medium ro - iso9660 /dev/loop4 ro",
      { "/dev/sdc" } },
    { "a link's name, found by its number",
      "22 1 11:0 / /run/live/medium ro - iso9660 /dev/cdrom ro",
      { "/dev/sr0" } },
    { "the number outranks the name",
      "36 25 8:33 / /run/live/medium ro - vfat /dev/sdb1 ro",
      { "/dev/sdc" } },
    { "an anonymous number: the source's name",
      "36 25 0:51 / /run/live/medium ro - btrfs /dev/sdc1 ro",
      { "/dev/sdc" } },
    { "a medium mounted over another: both",
      "36 25 8:33 / /run/live/medium ro - vfat /dev/sdc1 ro\n"
      "40 36 7:0 / /run/live/medium ro - iso9660 /dev/loop0 ro",
      { "/dev/sdc", "/dev/sdb" } },
    { "an overlay under the medium ends nothing",
      "30 25 0:50 / /run/live/medium ro - overlay overlay ro\n"
      "22 30 11:0 / /run/live/medium ro - iso9660 /dev/sr0 ro",
      { "/dev/sr0" } },
    { "two media that name nothing: both sources",
      "36 25 0:52 / /run/live/medium ro - ext4 /dev/mapper/a ro\n"
      "37 36 0:53 / /run/live/medium ro - ext4 /dev/mapper/b ro",
      { "/dev/mapper/a", "/dev/mapper/b" } },
  };
  for (const Case &c : cases)
    EXPECT_EQ (media_of (c.text), c.media) << c.label;
  // Without the mount table, the btrfs file leads nowhere: the loop
  // device is all there is.
  EXPECT_EQ (resolve ("loop4"), Disks{ "/dev/loop4" });
  EXPECT_EQ (resolve ("loop2"), Disks{ "/dev/sdb" });
}

TEST (BootMediaFrom, NullTextGivesNullQuietly)
{
  EXPECT_EQ (zarn_disk_boot_media_from (nullptr, "/"), nullptr);
}

// What the reading makes of this machine's own devices: no partition is
// ever named, and every device resolves to something of its own.
TEST (BootMediaFrom, EveryBlockDeviceOfThisMachine)
{
  g_autoptr (GDir) dir = g_dir_open ("/sys/class/block", 0, nullptr);
  if (dir == nullptr)
    GTEST_SKIP () << "no /sys/class/block here";

  struct Seen
  {
    std::string disk;
    bool listed;    // in /sys/class/block
    bool partition; // has a "partition" attribute
  };
  while (const char *name = g_dir_read_name (dir))
    {
      SCOPED_TRACE (name);
      // As above, every look comes before the device is known to be
      // still there: a loop device's partitions come and go with the
      // tests that set them up.
      std::vector<std::string> disks = media_below ("/", name);
      std::vector<Seen> seen;
      for (const std::string &disk : disks)
        {
          std::string entry
              = "/sys/class/block/" + (disk.size () > 5 ? disk.substr (5) : "");
          bool exists = g_file_test (entry.c_str (), G_FILE_TEST_EXISTS);
          bool partition = g_file_test ((entry + "/partition").c_str (),
                                        G_FILE_TEST_EXISTS);
          seen.push_back ({ disk, exists, partition });
        }
      std::string holder = disk_holding (name);
      // A partition of a plain disk resolves to that disk; one of a loop
      // device goes on to wherever the loop's file lies.
      std::string holder_loop = "/sys/class/block/" + holder + "/loop";
      bool holder_is_loop
          = !holder.empty ()
            && g_file_test (holder_loop.c_str (), G_FILE_TEST_EXISTS);
      if (!device_still_there (name))
        continue;

      ASSERT_FALSE (disks.empty ());
      for (const Seen &s : seen)
        {
          ASSERT_TRUE (g_str_has_prefix (s.disk.c_str (), "/dev/")) << s.disk;
          EXPECT_TRUE (s.listed) << s.disk;
          EXPECT_FALSE (s.partition) << s.disk;
        }
      if (!holder.empty () && !holder_is_loop)
        {
          EXPECT_EQ (disks[0], "/dev/" + holder);
        }
    }
}

// This process's mount table, read as the programs read it.  Where no
// medium is mounted here, neither reading names one.
TEST (BootMedium, NoneWhereNothingIsMountedThere)
{
  g_autofree char *mountinfo = nullptr;
  ASSERT_TRUE (g_file_get_contents ("/proc/self/mountinfo", &mountinfo, nullptr,
                                    nullptr));
  if (strstr (mountinfo, " /run/live/medium ") != nullptr)
    GTEST_SKIP () << "a live medium is mounted here";

  g_autofree char *medium = zarn_disk_boot_medium ();
  EXPECT_EQ (medium, nullptr);
  g_auto (GStrv) media = zarn_disk_boot_media ();
  EXPECT_EQ (media, nullptr);
}

// Run by tests/with-live-medium.sh, whose medium's mount source is
// ZARN_LIVE_MEDIUM_SOURCE, a /dev path that sysfs does not know: both
// readings fall back to the source itself.
TEST (LiveMediumMounted, BothReadingsNameItsSource)
{
  const char *source = g_getenv ("ZARN_LIVE_MEDIUM_SOURCE");
  if (source == nullptr)
    GTEST_SKIP () << "needs tests/with-live-medium.sh";

  g_autofree char *medium = zarn_disk_boot_medium ();
  EXPECT_STREQ (medium, source);
  g_auto (GStrv) media = zarn_disk_boot_media ();
  ASSERT_NE (media, nullptr);
  EXPECT_STREQ (media[0], source);
  EXPECT_EQ (media[1], nullptr);
}

} // namespace
