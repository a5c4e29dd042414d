// SPDX-License-Identifier: GPL-3.0-or-later
// What the running system uses on a disk: arrays and maps that hold it,
// and the swap and mounts that the install releases, on a small tree
// laid out like sysfs with mountinfo and /proc/swaps texts.
#include <gtest/gtest.h>

#include "in-use.h"
#include "sysfs-tree.h"
#include "zarn-disk.h"

namespace
{

using Commands = std::vector<std::string>;

class InUseTree : public SysfsTree
{
protected:
  // An NVMe target with three partitions, a SATA disk in an array, one
  // whose partition a volume group holds, and a disk nothing uses.
  void SetUp () override
  {
    SysfsTree::SetUp ();
    disk ("nvme0n1");
    dev ("nvme0n1", "259:0");
    for (int i = 1; i <= 3; i++)
      {
        std::string name = "nvme0n1p" + std::to_string (i);
        partition ("nvme0n1", name);
        dev (name, "259:" + std::to_string (i));
      }
    disk ("sda");
    dev ("sda", "8:0");
    hold ("sda", "md0");
    disk ("sdb");
    dev ("sdb", "8:16");
    partition ("sdb", "sdb1");
    dev ("sdb1", "8:17");
    hold ("sdb1", "dm-0");
    mapped ("dm-0", { "sdb1" });
    make_dir ("sys/" + dirs.at ("dm-0") + "/dm");
    write ("sys/" + dirs.at ("dm-0") + "/dm/name", "vg0-home\n");
    disk ("sdc");
    dev ("sdc", "8:32");
  }

  std::string holder (const char *device_number) const
  {
    g_autofree char *name
        = zarn_disk_holder_from (root.c_str (), device_number);
    return name ? name : "<null>";
  }

  Commands release (const std::string &mountinfo, const std::string &swaps,
                    const char *device_number = "259:0",
                    const char *disk_name = nullptr) const
  {
    g_autoptr (GError) error = nullptr;
    g_auto (GStrv) commands = zarn_disk_release_from (
        root.c_str (), mountinfo.c_str (), swaps.c_str (), device_number,
        disk_name, &error);
    EXPECT_EQ (error, nullptr) << (error ? error->message : "");
    if (commands == nullptr)
      return { "<null>" };
    return Commands (commands, commands + g_strv_length (commands));
  }
};

constexpr const char *swaps_heading
    = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
constexpr const char *live_mounts = "25 1 0:23 / / rw - overlay overlay rw\n"
                                    "26 25 0:5 / /dev rw - devtmpfs udev rw\n";

TEST_F (InUseTree, HolderOfTheDiskOrOfAPartition)
{
  mapped ("md0", { "sda" });
  struct Case
  {
    const char *number;
    const char *holder;
  };
  const Case cases[] = {
    { "8:0", "md0" },       // an array over the whole disk
    { "8:16", "vg0-home" }, // a map over a partition, by its own name
    { "8:32", "<null>" },   // nothing holds it
    { "259:0", "<null>" },  // nor partitions nothing holds
    { "8:99", "<null>" },   // no such device
    { "../8:0", "<null>" }, // no device number
  };
  for (const Case &c : cases)
    EXPECT_EQ (holder (c.number), c.holder) << c.number;
}

TEST_F (InUseTree, NothingInUseReleasesNothing)
{
  std::string other = std::string (live_mounts)
                      + "40 25 8:33 / /media/other rw - ext4 /dev/sdc1 rw\n";
  EXPECT_EQ (release (other, swaps_heading), Commands{});
  EXPECT_EQ (release (live_mounts, ""), Commands{});
  // A disk sysfs does not know has nothing of the running system's.
  EXPECT_EQ (release (live_mounts, swaps_heading, "259:99"), Commands{});
}

// Swap first (a swap file needs its file system), then every mount
// from the disk, the deepest first; a mount over one of them must go
// before it, whatever it is made from.
TEST_F (InUseTree, SwapThenMountsDeepestFirst)
{
  std::string mounts
      = std::string (live_mounts)
        + "40 25 259:2 / /media/data rw - ext4 /dev/nvme0n1p2 rw\n"
          "41 40 259:1 / /media/data/efi rw - vfat "
          "/dev/nvme0n1p1 rw\n"
          "42 41 0:60 / /media/data/efi/x rw - tmpfs tmpfs rw\n"
          "43 25 8:33 / /media/other rw - ext4 /dev/sdc1 rw\n"
          "44 25 259:2 /home /home rw - ext4 /dev/nvme0n1p2 rw\n";
  std::string swaps = std::string (swaps_heading)
                      + "/dev/nvme0n1p3                          partition\t"
                        "8388604\t\t0\t\t-2\n"
                        "/media/data/swapfile                    file\t\t"
                        "1048572\t\t0\t\t-3\n"
                        "/dev/sdc2                               partition\t"
                        "1000\t\t0\t\t-4\n";
  EXPECT_EQ (
      release (mounts, swaps),
      (Commands{ "swapoff /dev/nvme0n1p3", "swapoff /media/data/swapfile",
                 "umount /media/data/efi/x", "umount /media/data/efi",
                 "umount /media/data", "umount /home" }));
}

// btrfs mounts carry an anonymous number: its source names the device.
// Two mounts at one point: the upper one, listed later, goes first.
TEST_F (InUseTree, AnonymousNumbersAndStackedMounts)
{
  std::string mounts
      = std::string (live_mounts)
        + "40 25 0:48 / /media/a rw - btrfs /dev/nvme0n1p2 rw\n"
          "41 40 0:49 /@snap /media/a rw - btrfs /dev/nvme0n1p2 rw\n"
          "42 25 0:50 / /media/b rw - btrfs /dev/sdc1 rw\n";
  EXPECT_EQ (release (mounts, swaps_heading),
             (Commands{ "umount /media/a", "umount /media/a" }));
}

// Mount points and swap files are anyone's names: each is one shell
// word in the log, and none can end its line.
TEST_F (InUseTree, PathsAreQuotedAsOneWord)
{
  std::string mounts
      = std::string (live_mounts)
        + "40 25 259:2 / /media/ada/My\\040Data rw - ext4 /dev/nvme0n1p2 rw\n"
          "41 25 259:1 / /media/it's;rm rw - vfat /dev/nvme0n1p1 rw\n"
          "42 25 259:3 / /media/a\\012b rw - ext4 /dev/nvme0n1p3 rw\n";
  EXPECT_EQ (
      release (mounts, swaps_heading),
      (Commands{ "umount '/media/ada/My Data'", "umount $'/media/a\\012b'",
                 "umount '/media/it'\\''s;rm'" }));
}

// A swap partition is named as the commands name the disk's partitions,
// by the number sysfs gives it: the link's N-partK where the plan names
// the disk by its sequence number, the kernel's name otherwise.  Swap
// files and mount points keep their paths.
TEST_F (InUseTree, SwapPartitionIsNamedAsTheCommandsNameTheDisk)
{
  std::string mounts = std::string (live_mounts)
                       + "40 25 259:2 / /media/data rw - ext4 "
                         "/dev/nvme0n1p2 rw\n";
  std::string swaps = std::string (swaps_heading)
                      + "/dev/nvme0n1p3                          partition\t"
                        "8388604\t\t0\t\t-2\n"
                        "/media/data/swapfile                    file\t\t"
                        "1048572\t\t0\t\t-3\n";
  const struct
  {
    const char *disk_name;
    const char *swapoff;
  } cases[] = {
    { nullptr, "swapoff /dev/nvme0n1p3" },
    { "/dev/nvme0n1", "swapoff /dev/nvme0n1p3" },
    { "/dev/disk/by-diskseq/9", "swapoff /dev/disk/by-diskseq/9-part3" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.swapoff);
      EXPECT_EQ (release (mounts, swaps, "259:0", c.disk_name),
                 (Commands{ c.swapoff, "swapoff /media/data/swapfile",
                            "umount /media/data" }));
    }
}

// The number is the partition's own, not the one its name ends in.
TEST_F (InUseTree, PartitionNumberComesFromSysfs)
{
  write ("sys/" + dirs.at ("nvme0n1p3") + "/partition", "5\n");
  std::string swaps = std::string (swaps_heading)
                      + "/dev/nvme0n1p3  partition\t8388604\t0\t-2\n";
  EXPECT_EQ (release (live_mounts, swaps, "259:0", "/dev/disk/by-diskseq/9"),
             Commands{ "swapoff /dev/disk/by-diskseq/9-part5" });
}

TEST_F (InUseTree, TheRunningRootIsRefused)
{
  std::string mounts = "25 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
                       "40 25 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw\n";
  g_autoptr (GError) error = nullptr;
  g_auto (GStrv) commands = zarn_disk_release_from (
      root.c_str (), mounts.c_str (), swaps_heading, "259:0", nullptr, &error);
  EXPECT_EQ (commands, nullptr);
  ASSERT_NE (error, nullptr);
  EXPECT_TRUE (zarn_error_is_refusal (error));
  EXPECT_STREQ (error->message, "/dev/nvme0n1 holds this running system's "
                                "root file system and cannot be installed to");
}

// A disk lsblk gave no number for (another machine's, in a fixture) is
// never read against this machine's mounts.
TEST (Release, DiskWithoutNumberReleasesNothing)
{
  g_autoptr (ZarnDisk) disk = zarn_disk_new (
      "/dev/sda", nullptr, nullptr, G_GUINT64_CONSTANT (21474836480), FALSE);
  g_autoptr (GError) error = nullptr;
  g_auto (GStrv) commands = zarn_disk_release (disk, disk->path, &error);
  ASSERT_NE (commands, nullptr);
  EXPECT_EQ (commands[0], nullptr);
  EXPECT_EQ (error, nullptr);
}

} // namespace
