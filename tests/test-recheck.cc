// SPDX-License-Identifier: GPL-3.0-or-later
// A disk's identity and the recheck of a chosen disk, on lsblk's
// JSON as the probe asks for it and a small tree laid out like sysfs.
#include <gtest/gtest.h>

#include "probe-private.h"
#include "recheck-private.h"
#include "sysfs-tree.h"
#include "test-util.h"
#include "zarn-disk.h"

#include <string>
#include <vector>

namespace
{

using Commands = std::vector<std::string>;

// One lsblk object for the probe's columns; an empty text is null.
std::string
lsblk_object (const std::string &name, const std::string &serial, guint64 size,
              guint64 diskseq, const std::string &number,
              const std::string &model = "WDC WD10EZEX-08WN4A0",
              bool read_only = false, const std::string &wwn = "")
{
  auto text = [] (const std::string &value) {
    return value.empty () ? std::string ("null") : "\"" + value + "\"";
  };
  return "{\"name\":\"" + name + "\", \"size\":" + std::to_string (size)
         + ", \"model\":" + text (model) + ", \"serial\":" + text (serial)
         + ", \"type\":\"disk\", \"rm\":false, \"ro\":"
         + (read_only ? "true" : "false") + ", \"maj:min\":" + text (number)
         + ", \"wwn\":" + text (wwn) + ", \"disk-seq\":"
         + (diskseq ? std::to_string (diskseq) : std::string ("null")) + "}";
}

std::string
lsblk_json (const std::vector<std::string> &objects)
{
  std::string json = "{\"blockdevices\": [";
  for (size_t i = 0; i < objects.size (); i++)
    json += (i ? ",\n" : "\n") + objects[i];
  return json + "\n]}\n";
}

constexpr guint64 terabyte = G_GUINT64_CONSTANT (1000204886016);
constexpr const char *live_mounts = "25 1 0:23 / / rw - overlay overlay rw\n"
                                    "26 25 0:5 / /dev rw - devtmpfs udev rw\n";
constexpr const char *swaps_heading
    = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";

const std::string picked_sda
    = lsblk_object ("sda", "WD-WCC6Y1234567", terabyte, 7, "8:0");
const std::string nvme = lsblk_object ("nvme0n1", "S6B0NJ0T512345",
                                       G_GUINT64_CONSTANT (2000398934016), 3,
                                       "259:0", "Samsung SSD 990 PRO 2TB");

class Recheck : public SysfsTree
{
protected:
  void SetUp () override
  {
    SysfsTree::SetUp ();
    disk ("sda");
    dev ("sda", "8:0");
    partition ("sda", "sda1");
    dev ("sda1", "8:1");
    disk ("nvme0n1");
    dev ("nvme0n1", "259:0");
  }

  // The disk as the probe gave it at the pick.
  ZarnDisk *pick (const std::string &object) const
  {
    g_autoptr (GPtrArray) disks = zarn_disk_parse_lsblk (
        lsblk_json ({ object }).c_str (), nullptr, nullptr);
    EXPECT_NE (disks, nullptr);
    return disks ? zarn_disk_copy (
                       static_cast<const ZarnDisk *> (disks->pdata[0]))
                 : nullptr;
  }

  struct Rechecked
  {
    gboolean same;
    std::string message; // empty when the recheck passed
    bool refusal;
    Commands release;
  };

  Rechecked recheck_disk (const ZarnDisk *chosen, const std::string &json,
                          const std::string &mountinfo = live_mounts,
                          const char *const *boot_media = nullptr,
                          const char *disk_name = nullptr,
                          const char *swaps = swaps_heading) const
  {
    g_autoptr (GError) error = nullptr;
    g_auto (GStrv) release = nullptr;
    Rechecked result;
    result.same = zarn_disk_recheck_from (
        chosen, disk_name, json.c_str (), TRUE, boot_media, root.c_str (),
        mountinfo.c_str (), swaps, &release, &error);
    EXPECT_EQ (result.same, error == nullptr);
    result.message = error ? error->message : "";
    result.refusal = zarn_error_is_refusal (error);
    if (release != nullptr)
      result.release = Commands (release, release + g_strv_length (release));
    else
      EXPECT_FALSE (result.same) << "a passed recheck gives its release";
    return result;
  }
};

TEST_F (Recheck, UnchangedDiskPassesAndReleasesNothing)
{
  g_autoptr (ZarnDisk) chosen = pick (picked_sda);
  Rechecked result = recheck_disk (chosen, lsblk_json ({ nvme, picked_sda }));
  EXPECT_TRUE (result.same) << result.message;
  EXPECT_EQ (result.release, Commands{});
}

// A partition that a desktop mounted after the pick, and swap switched
// on since: what is released is read at the recheck, not at the pick.
TEST_F (Recheck, MountMadeAfterThePickIsReleased)
{
  g_autoptr (ZarnDisk) chosen = pick (picked_sda);
  std::string mounts
      = std::string (live_mounts)
        + "40 25 8:1 / /media/live/DATA rw - ext4 /dev/sda1 rw\n";
  Rechecked result = recheck_disk (chosen, lsblk_json ({ picked_sda }), mounts);
  ASSERT_TRUE (result.same) << result.message;
  EXPECT_EQ (result.release, Commands{ "umount /media/live/DATA" });
}

// A disk unplugged and another plugged in takes the freed name; the
// sentence names the path, the disk chosen and the disk there now.
TEST_F (Recheck, AnotherDiskAtThePathIsRefused)
{
  g_autoptr (ZarnDisk) chosen = pick (picked_sda);
  std::string other = lsblk_object ("sda", "4C530001234567890123",
                                    G_GUINT64_CONSTANT (31037849600), 8, "8:0",
                                    "SanDisk Ultra USB 3.0");
  Rechecked result = recheck_disk (chosen, lsblk_json ({ other }));
  EXPECT_FALSE (result.same);
  EXPECT_TRUE (result.refusal);
  EXPECT_EQ (result.message,
             "/dev/sda is no longer the disk that was chosen: "
             "WDC WD10EZEX-08WN4A0 — /dev/sda, serial WD-WCC6Y1234567 — "
             "1.0 TB (1000204886016 bytes) was chosen, and SanDisk Ultra USB "
             "3.0 — /dev/sda, serial 4C530001234567890123 — 31.0 GB "
             "(31037849600 bytes) is there now");
}

// Two disks of one model and size, replugged: only the kernel's disk
// sequence number tells them apart, with a serial or without one (some
// USB bridges report none), and the sentence shows the numbers.
TEST_F (Recheck, ReplugOfTheSameModelAndSizeIsRefused)
{
  struct Case
  {
    const char *serial_then;
    const char *serial_now;
    const char *described;
  };
  const Case cases[] = {
    { "WD-WCC6Y1234567", "WD-WCC6Y7654321",
      "WDC WD10EZEX-08WN4A0 — /dev/sda, serial WD-WCC6Y1234567 — 1.0 TB "
      "(1000204886016 bytes) was chosen, and WDC WD10EZEX-08WN4A0 — "
      "/dev/sda, serial WD-WCC6Y7654321 — 1.0 TB (1000204886016 bytes) is "
      "there now" },
    { "", "",
      "WDC WD10EZEX-08WN4A0 — /dev/sda — 1.0 TB (1000204886016 bytes), disk "
      "sequence number 7 was chosen, and WDC WD10EZEX-08WN4A0 — /dev/sda — "
      "1.0 TB (1000204886016 bytes), disk sequence number 9 is there now" },
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE (c.described);
      g_autoptr (ZarnDisk) chosen
          = pick (lsblk_object ("sda", c.serial_then, terabyte, 7, "8:0"));
      std::string now = lsblk_object ("sda", c.serial_now, terabyte, 9, "8:0");
      Rechecked result = recheck_disk (chosen, lsblk_json ({ now }));
      EXPECT_FALSE (result.same);
      EXPECT_TRUE (result.refusal);
      EXPECT_EQ (result.message,
                 std::string ("/dev/sda is no longer the disk that was "
                              "chosen: ")
                     + c.described);
    }
}

TEST_F (Recheck, DiskGoneIsRefused)
{
  g_autoptr (ZarnDisk) chosen = pick (picked_sda);
  const char *gone = "/dev/sda is no longer attached: WDC WD10EZEX-08WN4A0 — "
                     "/dev/sda, serial WD-WCC6Y1234567 — 1.0 TB "
                     "(1000204886016 bytes) was chosen, and no disk is there "
                     "now";
  // Another disk still there, and no disk left at all.
  for (const std::string &json :
       { lsblk_json ({ nvme }), std::string ("{\"blockdevices\": []}") })
    {
      Rechecked result = recheck_disk (chosen, json);
      EXPECT_FALSE (result.same);
      EXPECT_TRUE (result.refusal);
      EXPECT_EQ (result.message, gone);
    }
}

// A plan that names the disk by its sequence number's link: the recheck
// and the log must mean one disk, so the link must still be there, lead
// to the chosen disk, and the disk still have the number.  What it
// releases is named as the log names the disk.
TEST_F (Recheck, ThePlansLinkMustStillLeadToTheDisk)
{
  g_autoptr (ZarnDisk) chosen = pick (picked_sda);
  const std::string sentence = "/dev/sda cannot be written through "
                               "/dev/disk/by-diskseq/7, the name the install "
                               "gives it: ";
  const std::string unnumbered
      = lsblk_object ("sda", "WD-WCC6Y1234567", terabyte, 0, "8:0");
  const struct
  {
    const char *what;
    const char *target; // of the link; null: none
    std::string now;
    const char *why; // null: the recheck passes
  } cases[] = {
    { "the link leads to the disk", "../../sda", picked_sda, nullptr },
    { "the link is gone", nullptr, picked_sda, "that link is gone" },
    { "the link leads elsewhere", "../../nvme0n1", picked_sda,
      "that link now leads to /dev/nvme0n1" },
    { "the disk reports no number now", "../../sda", unnumbered,
      "/dev/sda now has no disk sequence number" },
  };
  const std::string swaps
      = std::string (swaps_heading) + "/dev/sda1  partition\t1000\t0\t-2\n";
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.what);
      make_dir ("dev/disk/by-diskseq");
      unlink (path ("dev/disk/by-diskseq/7").c_str ());
      if (c.target != nullptr)
        link (c.target, "dev/disk/by-diskseq/7");

      Rechecked result
          = recheck_disk (chosen, lsblk_json ({ nvme, c.now }), live_mounts,
                          nullptr, "/dev/disk/by-diskseq/7", swaps.c_str ());
      if (c.why == nullptr)
        {
          EXPECT_TRUE (result.same) << result.message;
          EXPECT_EQ (result.release,
                     Commands{ "swapoff /dev/disk/by-diskseq/7-part1" });
          continue;
        }
      EXPECT_FALSE (result.same);
      EXPECT_TRUE (result.refusal);
      EXPECT_EQ (result.message, sentence + c.why);
    }
}

// A plan made where there was no link names the disk by its kernel
// name: no link is asked for (the log checks the number itself).
TEST_F (Recheck, KernelNamesNeedNoLink)
{
  g_autoptr (ZarnDisk) chosen = pick (picked_sda);
  for (const char *disk_name : { (const char *)nullptr, "/dev/sda" })
    {
      Rechecked result = recheck_disk (chosen, lsblk_json ({ picked_sda }),
                                       live_mounts, nullptr, disk_name);
      EXPECT_TRUE (result.same) << result.message;
    }
}

// lsblk's output unreadable: the disk is not taken on trust.
TEST_F (Recheck, UnreadableListingIsRefused)
{
  g_autoptr (ZarnDisk) chosen = pick (picked_sda);
  Rechecked result = recheck_disk (chosen, "lsblk: unknown column: DISK-SEQ");
  EXPECT_FALSE (result.same);
  EXPECT_TRUE (result.refusal);
  EXPECT_EQ (result.message.rfind ("/dev/sda could not be looked at again", 0),
             0u)
      << result.message;
}

// The same disk, no longer free to take: the plan's own sentence.
TEST_F (Recheck, SameDiskNoLongerFreeIsRefused)
{
  g_autoptr (ZarnDisk) chosen = pick (picked_sda);
  std::string protected_sda
      = lsblk_object ("sda", "WD-WCC6Y1234567", terabyte, 7, "8:0",
                      "WDC WD10EZEX-08WN4A0", true);

  Rechecked written = recheck_disk (chosen, lsblk_json ({ protected_sda }));
  EXPECT_TRUE (written.refusal);
  EXPECT_EQ (written.message,
             "/dev/sda is write-protected and cannot be installed to");

  const char *media[] = { "/dev/sda", nullptr };
  Rechecked medium
      = recheck_disk (chosen, lsblk_json ({ picked_sda }), live_mounts, media);
  EXPECT_TRUE (medium.refusal);
  EXPECT_EQ (medium.message, "/dev/sda is the disk this live system booted "
                             "from and cannot be installed to");

  mapped ("md0", { "sda1" });
  hold ("sda1", "md0");
  Rechecked held = recheck_disk (chosen, lsblk_json ({ picked_sda }));
  EXPECT_TRUE (held.refusal);
  EXPECT_EQ (held.message, "/dev/sda is in use by md0 and cannot be "
                           "installed to");
}

// The running system's root mounted from the disk since the pick.
TEST_F (Recheck, RunningRootOnTheDiskIsRefused)
{
  g_autoptr (ZarnDisk) chosen = pick (picked_sda);
  Rechecked result = recheck_disk (chosen, lsblk_json ({ picked_sda }),
                                   "25 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
  EXPECT_FALSE (result.same);
  EXPECT_TRUE (result.refusal);
  EXPECT_EQ (result.message, "/dev/sda holds this running system's root file "
                             "system and cannot be installed to");
}

// An lsblk too old for the DISK-SEQ column: the number is read from
// sysfs by the device number instead, and only then (where lsblk was
// asked, its null means the kernel gives none).
TEST_F (Recheck, OlderLsblkTakesTheNumberFromSysfs)
{
  write ("sys/" + dirs.at ("sda") + "/diskseq", "23\n");
  for (bool read_diskseq : { true, false })
    {
      g_autoptr (GPtrArray) disks = zarn_disk_parse_lsblk (
          lsblk_json ({ lsblk_object ("sda", "WD-1", terabyte, 0, "8:0"),
                        lsblk_object ("sdz", "WD-2", terabyte, 0, "") })
              .c_str (),
          nullptr, nullptr);
      ASSERT_NE (disks, nullptr);
      zarn_probe_mark (disks, root.c_str (), read_diskseq);
      EXPECT_EQ (static_cast<ZarnDisk *> (disks->pdata[0])->diskseq,
                 read_diskseq ? 23u : 0u);
      EXPECT_EQ (static_cast<ZarnDisk *> (disks->pdata[1])->diskseq, 0u);
    }
}

// On the running system: lsblk as PATH finds it.  Where there is none
// the probe showed the simulated disks, and the recheck finds them again;
// a disk that lsblk listed is not found among them.
TEST (RecheckRunning, LooksAtWhatLsblkListsNow)
{
  g_autoptr (ZarnDisk) listed = nullptr;
  {
    testutil::FakeLsblk lsblk;
    lsblk.prints_fixture ("lsblk-virtual.json");
    testutil::ScopedEnv machine (lsblk.env ());
    gboolean simulated = TRUE;
    g_autoptr (GPtrArray) disks = zarn_disk_probe (&simulated, nullptr);
    ASSERT_NE (disks, nullptr);
    ASSERT_FALSE (simulated);
    // /dev/vda, which the simulated disks do not have.
    listed = zarn_disk_copy (static_cast<ZarnDisk *> (disks->pdata[1]));
    ASSERT_STREQ (listed->path, "/dev/vda");
    g_autoptr (GError) error = nullptr;
    EXPECT_TRUE (zarn_disk_recheck (listed, &error))
        << (error ? error->message : "");
  }
  {
    testutil::FakeLsblk lsblk;
    lsblk.prints_fixture ("lsblk-no-disks.json");
    testutil::ScopedEnv machine (lsblk.env ());
    g_autoptr (GError) error = nullptr;
    EXPECT_FALSE (zarn_disk_recheck (listed, &error));
    EXPECT_TRUE (zarn_error_is_refusal (error));
    EXPECT_TRUE (
        g_str_has_prefix (error->message, "/dev/vda is no longer attached: "))
        << (error ? error->message : "");
  }

  testutil::FakeLsblk none (false);
  testutil::ScopedEnv no_lsblk (none.env ());
  g_autoptr (GPtrArray) simulated = zarn_disk_probe (nullptr, nullptr);
  ASSERT_NE (simulated, nullptr);
  g_autoptr (GError) error = nullptr;
  g_auto (GStrv) release = nullptr;
  EXPECT_TRUE (zarn_disk_recheck_release (
      static_cast<ZarnDisk *> (simulated->pdata[1]), nullptr, &release, &error))
      << (error ? error->message : "");
  ASSERT_NE (release, nullptr);
  EXPECT_EQ (release[0], nullptr);
  EXPECT_FALSE (zarn_disk_recheck (listed, &error));
  EXPECT_TRUE (zarn_error_is_refusal (error));
  EXPECT_TRUE (
      g_str_has_prefix (error->message, "/dev/vda is no longer attached: "))
      << error->message;
}

struct SameCase
{
  const char *what;
  const char *path;
  guint64 diskseq;
  const char *number;
  const char *wwn;
  const char *serial;
  const char *model;
  guint64 size;
  gboolean same;
};

ZarnDisk *
disk_of (const SameCase &c)
{
  ZarnDisk *disk = zarn_disk_new (c.path, c.model, c.serial, c.size, FALSE);
  disk->diskseq = c.diskseq;
  disk->device_number = g_strdup (c.number);
  disk->wwn = g_strdup (c.wwn);
  return disk;
}

// Each case against one disk: /dev/sda, number 5, 8:0, WWN, serial,
// model and size given.
TEST (DiskSame, AttachmentDecides)
{
  const SameCase base
      = { "", "/dev/sda", 5, "8:0", "0x50014ee", "WD-123", "WDC", 1000, TRUE };
  const SameCase cases[] = {
    { "itself", "/dev/sda", 5, "8:0", "0x50014ee", "WD-123", "WDC", 1000,
      TRUE },
    { "another path", "/dev/sdb", 5, "8:0", "0x50014ee", "WD-123", "WDC", 1000,
      FALSE },
    { "another attachment", "/dev/sda", 6, "8:0", "0x50014ee", "WD-123", "WDC",
      1000, FALSE },
    // The number decides where both have one: the rest is the same disk
    // as the kernel reports it again.
    { "same number, serial read differently", "/dev/sda", 5, "8:0", "0x50014ee",
      "WD-124", "WDC", 1000, TRUE },
    { "no number: the rest decides", "/dev/sda", 0, "8:0", "0x50014ee",
      "WD-123", "WDC", 1000, TRUE },
    { "no number, another device number", "/dev/sda", 0, "8:16", "0x50014ee",
      "WD-123", "WDC", 1000, FALSE },
    { "no number, no device number", "/dev/sda", 0, nullptr, "0x50014ee",
      "WD-123", "WDC", 1000, TRUE },
    { "no number, another WWN", "/dev/sda", 0, "8:0", "0x50014ef", "WD-123",
      "WDC", 1000, FALSE },
    { "no number, WWN gone", "/dev/sda", 0, "8:0", nullptr, "WD-123", "WDC",
      1000, FALSE },
    { "no number, another serial", "/dev/sda", 0, "8:0", "0x50014ee", "WD-124",
      "WDC", 1000, FALSE },
    { "no number, no serial", "/dev/sda", 0, "8:0", "0x50014ee", nullptr, "WDC",
      1000, FALSE },
    { "no number, another model", "/dev/sda", 0, "8:0", "0x50014ee", "WD-123",
      "WDC2", 1000, FALSE },
    { "no number, another size", "/dev/sda", 0, "8:0", "0x50014ee", "WD-123",
      "WDC", 2000, FALSE },
  };
  g_autoptr (ZarnDisk) a = disk_of (base);
  for (const SameCase &c : cases)
    {
      g_autoptr (ZarnDisk) b = disk_of (c);
      EXPECT_EQ (zarn_disk_same (a, b), c.same) << c.what;
      EXPECT_EQ (zarn_disk_same (b, a), c.same) << c.what << ", turned round";
    }
}

TEST (DiskSame, CopyKeepsTheIdentity)
{
  g_autoptr (ZarnDisk) disk = disk_of (
      { "", "/dev/sda", 42, "8:0", "0x50014ee", "WD-1", "WDC", 1, TRUE });
  g_autoptr (ZarnDisk) copy = zarn_disk_copy (disk);
  EXPECT_EQ (copy->diskseq, 42u);
  EXPECT_STREQ (copy->wwn, "0x50014ee");
  EXPECT_NE (copy->wwn, disk->wwn);
  EXPECT_TRUE (zarn_disk_same (disk, copy));
}

} // namespace
