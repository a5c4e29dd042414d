// Live-medium detection: mountinfo text with a resolver that knows a few
// fixed partitions, and the real sysfs resolver on this machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "precondition.h"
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
      g_autofree char *partition_attr
          = g_strdup_printf ("/sys/class/block/%s/partition", name);
      g_autofree char *parent = zarn_disk_resolve_parent (name, nullptr);

      if (!g_file_test (partition_attr, G_FILE_TEST_EXISTS))
        {
          EXPECT_EQ (parent, nullptr);
        }
      else
        {
          ASSERT_NE (parent, nullptr);
          ASSERT_TRUE (g_str_has_prefix (parent, "/dev/"));
          g_autofree char *inside = g_strdup_printf (
              "/sys/class/block/%s/%s", parent + strlen ("/dev/"), name);
          EXPECT_TRUE (g_file_test (inside, G_FILE_TEST_IS_DIR)) << parent;
        }
      checked++;
    }
  if (checked == 0)
    GTEST_SKIP () << "no block devices here";
}

} // namespace
