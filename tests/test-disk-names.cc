// SPDX-License-Identifier: GPL-3.0-or-later
// What the install's commands call a disk and its partitions: the link
// for the disk's sequence number where udev made one that leads to it,
// else the kernel's names.
#include <gtest/gtest.h>

#include <string>

#include "disk-names.h"
#include "diskseq-links.h"
#include "plan-private.h"
#include "zarn-plan.h"

namespace
{

struct NamingCase
{
  const char *what;
  const char *path;
  guint64 diskseq;
  const char *link; // where the link for diskseq leads; null: none
  const char *disk, *esp, *root;
};

const NamingCase naming_cases[] = {
  { "SATA disk with its link", "/dev/sda", 3, "../../sda",
    "/dev/disk/by-diskseq/3", "/dev/disk/by-diskseq/3-part1",
    "/dev/disk/by-diskseq/3-part2" },
  { "NVMe disk with its link", "/dev/nvme0n1", 12, "../../nvme0n1",
    "/dev/disk/by-diskseq/12", "/dev/disk/by-diskseq/12-part1",
    "/dev/disk/by-diskseq/12-part2" },
  { "a link written as an absolute path", "/dev/sda", 3, "/dev/sda",
    "/dev/disk/by-diskseq/3", "/dev/disk/by-diskseq/3-part1",
    "/dev/disk/by-diskseq/3-part2" },
  { "SATA disk, no link", "/dev/sda", 3, nullptr, "/dev/sda", "/dev/sda1",
    "/dev/sda2" },
  { "NVMe disk, no link", "/dev/nvme0n1", 12, nullptr, "/dev/nvme0n1",
    "/dev/nvme0n1p1", "/dev/nvme0n1p2" },
  // A udev that lags behind leaves the old disk's link to the name the
  // next disk took: it is not this disk's.
  { "the link leads to another disk", "/dev/sda", 3, "../../sdb", "/dev/sda",
    "/dev/sda1", "/dev/sda2" },
  { "the link leads to a partition", "/dev/sda", 3, "../../sda1", "/dev/sda",
    "/dev/sda1", "/dev/sda2" },
  { "no number, however the links lie", "/dev/sda", 0, "../../sda", "/dev/sda",
    "/dev/sda1", "/dev/sda2" },
};

TEST (DiskNames, ThePlanNamesTheDiskByItsLinkWhereItLeadsToTheDisk)
{
  for (const NamingCase &c : naming_cases)
    {
      SCOPED_TRACE (c.what);
      DiskseqLinks links;
      if (c.link != nullptr)
        links.add (c.diskseq, c.link);
      g_autoptr (ZarnDisk) disk = zarn_disk_new (
          c.path, "Test disk", "T1", G_GUINT64_CONSTANT (21474836480), FALSE);
      disk->diskseq = c.diskseq;

      g_autofree char *link = zarn_disk_seq_link_from (links.root (), disk);
      EXPECT_STREQ (link ? link : c.path, c.disk);
      g_autoptr (GError) error = nullptr;
      g_autoptr (ZarnPartitionPlan) plan
          = zarn_partition_plan_from (disk, links.root (), &error);
      ASSERT_NE (plan, nullptr) << error->message;
      EXPECT_STREQ (plan->disk_device, c.disk);
      EXPECT_STREQ (plan->esp_device, c.esp);
      EXPECT_STREQ (plan->root_device, c.root);
      // The plan still knows the disk by its kernel name.
      EXPECT_STREQ (plan->disk->path, c.path);

      // The script names what the commands name.
      g_autofree char *script = zarn_partition_plan_script (plan);
      std::string text (script);
      EXPECT_NE (text.find (std::string ("device: ") + c.disk + "\n"),
                 std::string::npos)
          << text;
      EXPECT_NE (text.find (std::string ("\n") + c.esp + " : size=2097152"),
                 std::string::npos)
          << text;
      EXPECT_NE (text.find (std::string ("\n") + c.root + " : type="),
                 std::string::npos)
          << text;
    }
}

// The link of another number, even one leading to the disk, is not the
// disk's: its number is what the commands check.
TEST (DiskNames, OnlyTheLinkOfTheDisksOwnNumberCounts)
{
  DiskseqLinks links;
  links.add (4, "../../sda");
  g_autoptr (ZarnDisk) disk = zarn_disk_new (
      "/dev/sda", nullptr, nullptr, G_GUINT64_CONSTANT (21474836480), FALSE);
  disk->diskseq = 3;
  g_autofree char *link = zarn_disk_seq_link_from (links.root (), disk);
  EXPECT_EQ (link, nullptr) << link;
}

TEST (DiskNames, LinkTargetIsAPathOnTheMachine)
{
  DiskseqLinks links;
  links.add (3, "../../sda");
  links.add (5, "/dev/vdb");
  const struct
  {
    const char *link, *target;
  } cases[] = {
    { "/dev/disk/by-diskseq/3", "/dev/sda" },
    { "/dev/disk/by-diskseq/5", "/dev/vdb" },
    { "/dev/disk/by-diskseq/4", nullptr },
  };
  for (const auto &c : cases)
    {
      g_autofree char *target
          = zarn_disk_link_target_from (links.root (), c.link);
      EXPECT_STREQ (target, c.target) << c.link;
    }
}

TEST (DiskNames, PartitionNames)
{
  const struct
  {
    const char *disk;
    guint number;
    const char *name;
  } cases[] = {
    { "/dev/sda", 1, "/dev/sda1" },
    { "/dev/sda", 12, "/dev/sda12" },
    { "/dev/nvme0n1", 2, "/dev/nvme0n1p2" },
    { "/dev/mmcblk0", 3, "/dev/mmcblk0p3" },
    { "/dev/disk/by-diskseq/3", 1, "/dev/disk/by-diskseq/3-part1" },
    { "/dev/disk/by-diskseq/27", 3, "/dev/disk/by-diskseq/27-part3" },
    // 0 is the disk itself.
    { "/dev/sda", 0, "/dev/sda" },
    { "/dev/disk/by-diskseq/3", 0, "/dev/disk/by-diskseq/3" },
  };
  for (const auto &c : cases)
    {
      g_autofree char *name = zarn_disk_partition_name (c.disk, c.number);
      EXPECT_STREQ (name, c.name) << c.disk << " " << c.number;
    }
}

TEST (DiskNames, TheNumberALinkNameCarries)
{
  const struct
  {
    const char *name;
    guint64 number;
  } cases[] = {
    { "/dev/disk/by-diskseq/3", 3 },
    { "/dev/disk/by-diskseq/18446744073709551615", G_MAXUINT64 },
    { "/dev/disk/by-diskseq/3-part1", 0 }, // a partition, not the disk
    { "/dev/disk/by-diskseq/0", 0 },       // the kernel gives no 0
    { "/dev/disk/by-diskseq/", 0 },
    { "/dev/disk/by-diskseq/x3", 0 },
    { "/dev/disk/by-diskseq/ 3", 0 },
    { "/dev/sda", 0 },
    { "/dev/nvme0n1", 0 },
    { nullptr, 0 },
  };
  for (const auto &c : cases)
    EXPECT_EQ (zarn_disk_name_diskseq (c.name), c.number)
        << (c.name ? c.name : "(null)");
}

} // namespace
