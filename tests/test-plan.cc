// SPDX-License-Identifier: GPL-3.0-or-later
// The partition plan, its two refusals and its sfdisk script.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "precondition.h"
#include "zarn-plan.h"

namespace
{

// Checks how a ZarnDisk becomes a partition plan, or a refusal, and how the plan becomes a script
// for sfdisk. Tests describe a disk with disk_new, adjust its fields where needed, and hand it to
// zarn_partition_plan, which returns either a plan or null with an error. Later tests turn the
// plan into text, have the real sfdisk write it to an image file, and free a plan to see that its
// copy still stands. The disk returned by disk_new belongs to the caller, who holds it in a
// g_autoptr.
ZarnDisk *
disk_new (const char *path, guint64 size, gboolean live_medium = FALSE)
{
  ZarnDisk *disk = zarn_disk_new (path, "Test disk", "T1", size, FALSE);
  disk->live_medium = live_medium;
  return disk;
}

// One disk and the exact error it must give. The second case is a single byte under the minimum,
// 12884901887 against 12884901888; both round to 12.9 GB, so only the byte counts in the message
// tell them apart. The last case is both too small and the live medium, and must report the live
// medium.
struct RefusalCase
{
  const char *path;
  guint64 size;
  gboolean live_medium;
  // A code in the G_IO_ERROR domain: no space for a disk that is too small, permission denied for
  // the live medium.
  int code;
  const char *message;
};

// The live medium is refused first, whatever its size.
const RefusalCase refusal_cases[] = {
  { "/dev/sda", G_GUINT64_CONSTANT (8000000000), FALSE, G_IO_ERROR_NO_SPACE,
    "/dev/sda is 8.0 GB (8000000000 bytes); Zarn needs at least 12.9 GB "
    "(12884901888 bytes)" },
  { "/dev/vdb", G_GUINT64_CONSTANT (12884901887), FALSE, G_IO_ERROR_NO_SPACE,
    "/dev/vdb is 12.9 GB (12884901887 bytes); Zarn needs at least 12.9 GB "
    "(12884901888 bytes)" },
  { "/dev/sdb", G_GUINT64_CONSTANT (31037849600), TRUE,
    G_IO_ERROR_PERMISSION_DENIED,
    "/dev/sdb is the disk this live system booted from and cannot be "
    "installed to" },
  { "/dev/sdc", G_GUINT64_CONSTANT (4000000000), TRUE,
    G_IO_ERROR_PERMISSION_DENIED,
    "/dev/sdc is the disk this live system booted from and cannot be "
    "installed to" },
};

TEST (Plan, Refusals)
{
  for (const RefusalCase &c : refusal_cases)
    {
      SCOPED_TRACE (c.message);
      g_autoptr (ZarnDisk) disk = disk_new (c.path, c.size, c.live_medium);
      g_autoptr (GError) error = nullptr;
      g_autoptr (ZarnPartitionPlan) plan = zarn_partition_plan (disk, &error);

      // A refusal gives no plan at all, not a partly filled one.
      EXPECT_EQ (plan, nullptr);
      ASSERT_NE (error, nullptr);
      EXPECT_TRUE (g_error_matches (error, G_IO_ERROR, c.code));
      EXPECT_STREQ (error->message, c.message);
      // Both codes in the table have to count as refusals.
      EXPECT_TRUE (zarn_error_is_refusal (error));
    }
}

// Write protection and an array over the disk refuse it whatever its
// size; the live medium outranks both, being what a person must hear.
TEST (Plan, RefusesWriteProtectedAndHeldDisks)
{
  struct Case
  {
    gboolean live_medium, read_only;
    // Name of the device that holds the disk, or null when none does.
    const char *holder;
    const char *message;
  };
  // The cases fix the order of the checks: live medium, then write protection, then the holder.
  // The third disk is both write-protected and held, and only the write protection is reported.
  const Case cases[] = {
    { FALSE, TRUE, nullptr,
      "/dev/vdb is write-protected and cannot be installed to" },
    { FALSE, FALSE, "md0",
      "/dev/vdb is in use by md0 and cannot be installed to" },
    { FALSE, TRUE, "md0",
      "/dev/vdb is write-protected and cannot be installed to" },
    { TRUE, TRUE, "md0",
      "/dev/vdb is the disk this live system booted from and cannot be "
      "installed to" },
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE (c.message);
      // 20 GiB is well above the minimum, so size cannot be the reason for any of these refusals.
      g_autoptr (ZarnDisk) disk = disk_new (
          "/dev/vdb", G_GUINT64_CONSTANT (21474836480), c.live_medium);
      disk->read_only = c.read_only;
      // The disk gets a heap copy of its own, as a literal could not be freed with it; g_strdup
      // gives null for null, which leaves the disk without a holder.
      disk->holder = g_strdup (c.holder);
      g_autoptr (GError) error = nullptr;
      g_autoptr (ZarnPartitionPlan) plan = zarn_partition_plan (disk, &error);
      EXPECT_EQ (plan, nullptr);
      ASSERT_NE (error, nullptr);
      EXPECT_TRUE (
          g_error_matches (error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED));
      EXPECT_TRUE (zarn_error_is_refusal (error));
      EXPECT_STREQ (error->message, c.message);
    }
}

// Another machine's disk (no device number) releases nothing: its plan
// and its log are exactly those of a blank disk.
TEST (Plan, DiskWithoutNumberHasNothingToRelease)
{
  g_autoptr (ZarnDisk) disk
      = disk_new ("/dev/sda", G_GUINT64_CONSTANT (21474836480));
  g_autoptr (GError) error = nullptr;
  g_autoptr (ZarnPartitionPlan) plan = zarn_partition_plan (disk, &error);
  ASSERT_NE (plan, nullptr);
  // A null list and an empty one both mean nothing to release; null is tested first because the
  // second test reads the list's first element.
  EXPECT_TRUE (plan->release == nullptr || plan->release[0] == nullptr);
}

// The minimum itself is accepted. Of its 12884901888 bytes the EFI partition takes 1073741824 (1
// GiB) and 2097152 (2 MiB) stay outside both partitions, which leaves 11809062912 for the root.
TEST (Plan, SmallestAcceptedDisk)
{
  g_autoptr (ZarnDisk) disk = disk_new ("/dev/sda", ZARN_MIN_DISK_SIZE);
  g_autoptr (GError) error = nullptr;
  g_autoptr (ZarnPartitionPlan) plan = zarn_partition_plan (disk, &error);

  ASSERT_NE (plan, nullptr);
  EXPECT_EQ (error, nullptr);
  EXPECT_STREQ (plan->disk_device, "/dev/sda");
  EXPECT_NE (plan->disk_device, disk->path); // a copy, not the disk's
  EXPECT_EQ (plan->esp_size, G_GUINT64_CONSTANT (1073741824));
  EXPECT_EQ (plan->root_size, G_GUINT64_CONSTANT (11809062912));
}

// A disk name ending in a digit gets a "p" before the partition number, otherwise nvme0n1 and 1
// would run together as nvme0n11; a name ending in a letter takes the number directly.
TEST (Plan, PartitionNames)
{
  struct Case
  {
    const char *disk, *esp, *root;
  };
  const Case cases[] = {
    { "/dev/sda", "/dev/sda1", "/dev/sda2" },
    { "/dev/vda", "/dev/vda1", "/dev/vda2" },
    { "/dev/nvme0n1", "/dev/nvme0n1p1", "/dev/nvme0n1p2" },
    { "/dev/mmcblk0", "/dev/mmcblk0p1", "/dev/mmcblk0p2" },
    { "/dev/loop7", "/dev/loop7p1", "/dev/loop7p2" },
  };
  for (const Case &c : cases)
    {
      g_autoptr (ZarnDisk) disk
          = disk_new (c.disk, G_GUINT64_CONSTANT (21474836480));
      g_autoptr (ZarnPartitionPlan) plan = zarn_partition_plan (disk, nullptr);
      ASSERT_NE (plan, nullptr);
      EXPECT_STREQ (plan->esp_device, c.esp);
      EXPECT_STREQ (plan->root_device, c.root);
    }
}

// Accepts only the lower-case text form: 36 characters in groups of 8, 4, 4, 4 and 12. Index 14 is
// the first digit of the third group, where a UUID carries its version.
bool
is_random_uuid (const char *uuid)
{
  if (uuid == nullptr || strlen (uuid) != 36)
    return false;
  for (int i = 0; i < 36; i++)
    {
      char c = uuid[i];
      bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
      // At the four hyphen positions anything but a hyphen fails; everywhere else anything but a
      // lower-case hex digit does.
      if (hyphen ? c != '-' : !(g_ascii_isdigit (c) || (c >= 'a' && c <= 'f')))
        return false;
    }
  return uuid[14] == '4'; // version 4
}

// Plans the same disk twice, so the identifiers must be drawn anew on each call and cannot be
// derived from the disk.
TEST (Plan, UuidsAreRandomAndDistinct)
{
  g_autoptr (ZarnDisk) disk = disk_new ("/dev/sda", ZARN_MIN_DISK_SIZE);
  g_autoptr (ZarnPartitionPlan) a = zarn_partition_plan (disk, nullptr);
  g_autoptr (ZarnPartitionPlan) b = zarn_partition_plan (disk, nullptr);
  ASSERT_NE (a, nullptr);
  ASSERT_NE (b, nullptr);

  for (const char *uuid :
       { a->esp_uuid, a->root_uuid, b->esp_uuid, b->root_uuid })
    EXPECT_TRUE (is_random_uuid (uuid)) << uuid;
  EXPECT_STRNE (a->esp_uuid, a->root_uuid);
  EXPECT_STRNE (a->esp_uuid, b->esp_uuid);
  EXPECT_STRNE (a->root_uuid, b->root_uuid);
}

TEST (Plan, ScriptText)
{
  g_autoptr (ZarnDisk) disk
      = disk_new ("/dev/nvme0n1", G_GUINT64_CONSTANT (2000398934016));
  g_autoptr (ZarnPartitionPlan) plan = zarn_partition_plan (disk, nullptr);
  ASSERT_NE (plan, nullptr);
  g_autofree char *script = zarn_partition_plan_script (plan);

  // Sizes are in 512-byte sectors: 2097152 of them make the 1 GiB EFI partition. The root line
  // gives no size, so sfdisk extends it over the space that is left. The UUIDs differ on every run
  // and are therefore spliced in from the plan.
  std::string expected
      = std::string ("label: gpt\n"
                     "device: /dev/nvme0n1\n"
                     "unit: sectors\n"
                     "\n"
                     "/dev/nvme0n1p1 : size=2097152, "
                     "type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid=")
        + plan->esp_uuid
        + ", name=\"EFI System\"\n"
          "/dev/nvme0n1p2 : type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, uuid="
        + plan->root_uuid + ", name=\"Zarn root\"\n";
  // One side is a std::string, so this compares the text and not the pointers.
  EXPECT_EQ (script, expected);
}

// The fallback is there because an ordinary user's PATH often leaves out /usr/sbin. Returns null
// when sfdisk is in neither place; otherwise the caller frees the result.
char *
find_sfdisk (void)
{
  char *sfdisk = g_find_program_in_path ("sfdisk");
  if (sfdisk == nullptr
      && g_file_test ("/usr/sbin/sfdisk", G_FILE_TEST_IS_EXECUTABLE))
    sfdisk = g_strdup ("/usr/sbin/sfdisk");
  return sfdisk;
}

// Runs sfdisk on an image file and returns what it printed, or null.
char *
run_sfdisk (const char *sfdisk, const char *image, const char *input,
            const char *option)
{
  g_autoptr (GError) error = nullptr;
  // Standard error is merged into the output, so sfdisk's own complaint appears in the failure
  // message below.
  g_autoptr (GSubprocess) process
      = g_subprocess_new (GSubprocessFlags (G_SUBPROCESS_FLAGS_STDIN_PIPE
                                            | G_SUBPROCESS_FLAGS_STDOUT_PIPE
                                            | G_SUBPROCESS_FLAGS_STDERR_MERGE),
                          &error, sfdisk, option, image, nullptr);
  EXPECT_NE (process, nullptr) << error->message;
  // The check above only records a failure. An ASSERT cannot be used in a function that returns a
  // value, so the early return is written out.
  if (process == nullptr)
    return nullptr;
  g_autofree char *output = nullptr;
  // Writes the input, closes the pipe so that sfdisk sees its end, and collects the output until
  // the process finishes.
  EXPECT_TRUE (g_subprocess_communicate_utf8 (process, input, nullptr, &output,
                                              nullptr, &error))
      << error->message;
  // An exit status means something only if the process ended by itself and not by a signal.
  EXPECT_TRUE (g_subprocess_get_if_exited (process));
  EXPECT_EQ (g_subprocess_get_exit_status (process), 0) << output;
  // Hands the buffer to the caller, who frees it; without the steal, g_autofree would release it
  // on return.
  return static_cast<char *> (g_steal_pointer (&output));
}

// The script is fed to the real sfdisk on a sparse image of the disk's
// size, and the table it wrote is read back.  On a disk of whole MiB the
// root partition is exactly the size the summary shows.
TEST (Plan, SfdiskWritesThePlannedTable)
{
  g_autofree char *sfdisk = find_sfdisk ();
  if (sfdisk == nullptr)
    GTEST_SKIP () << "no sfdisk here";
  g_autofree char *dir = g_dir_make_tmp ("zarn-plan-XXXXXX", nullptr);
  ASSERT_NE (dir, nullptr);

  // 12 GiB and 20 GiB, both whole numbers of MiB.
  for (guint64 size : { ZARN_MIN_DISK_SIZE, G_GUINT64_CONSTANT (21474836480) })
    {
      SCOPED_TRACE (size);
      // Ends in a letter, so the partitions are image1 and image2, which
      // sfdisk reads as partitions 1 and 2 of the image.
      g_autofree char *image = g_build_filename (dir, "disk.img", nullptr);
      {
        int fd = open (image, O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_GE (fd, 0);
        // Gives the file its full length without writing data, so a 20 GiB image takes next to no
        // space.
        ASSERT_EQ (ftruncate (fd, (off_t)size), 0);
        close (fd);
      }
      g_autoptr (ZarnDisk) disk = disk_new (image, size);
      g_autoptr (ZarnPartitionPlan) plan = zarn_partition_plan (disk, nullptr);
      ASSERT_NE (plan, nullptr);
      g_autofree char *script = zarn_partition_plan_script (plan);

      // The output is kept only to be freed; run_sfdisk has already checked the exit status. The
      // next call reads the table back from the image in a separate process.
      g_autofree char *written = run_sfdisk (sfdisk, image, script, "-q");
      g_autofree char *dump = run_sfdisk (sfdisk, image, "", "--dump");
      ASSERT_NE (dump, nullptr);
      // The plan holds its UUIDs in lower case but sfdisk dumps them in upper case, so they are
      // converted before comparing.
      g_autofree char *esp_uuid = g_ascii_strup (plan->esp_uuid, -1);
      g_autofree char *root_uuid = g_ascii_strup (plan->root_uuid, -1);
      // The spaces reproduce the dump's column padding and are part of the match.
      g_autofree char *esp = g_strdup_printf (
          "%s : start=        2048, size=     2097152, "
          "type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid=%s, "
          "name=\"EFI System\"\n",
          plan->esp_device, esp_uuid);
      // The root starts where the EFI partition ends: 2048 + 2097152 = 2099200. Its size is turned
      // from bytes into sectors, so on the 12 GiB disk 11809062912 becomes 23064576.
      g_autofree char *root = g_strdup_printf (
          "%s : start=     2099200, size=%12" G_GUINT64_FORMAT ", "
          "type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, uuid=%s, "
          "name=\"Zarn root\"\n",
          plan->root_device, plan->root_size / 512, root_uuid);
      EXPECT_NE (strstr (dump, esp), nullptr) << dump << "\nwanted " << esp;
      EXPECT_NE (strstr (dump, root), nullptr) << dump << "\nwanted " << root;
      // The directory can be removed after the loop only once it is empty.
      g_unlink (image);
    }
  g_rmdir (dir);
}

// A copy reads as its original did after the original has gone: every
// string, the release and the disk are its own.  A plan by hand, without
// disk or release, copies as it stands.
TEST (Plan, CopyOutlivesItsOriginal)
{
  g_autoptr (ZarnDisk) disk
      = disk_new ("/dev/nvme0n1", G_GUINT64_CONSTANT (2000398934016));
  // A value of its own, so that a copy which dropped the field would show.
  disk->diskseq = 7;
  // A plain pointer, because the plan is freed by hand halfway through; a g_autoptr would free it
  // a second time.
  ZarnPartitionPlan *plan = zarn_partition_plan (disk, nullptr);
  ASSERT_NE (plan, nullptr);
  const char *const release[]
      = { "swapoff /dev/nvme0n1p3", "umount /media/data", nullptr };
  // The plan owns its release list, so the old one is freed and the new one is a heap copy that
  // the plan can free in turn.
  g_strfreev (plan->release);
  plan->release = g_strdupv (const_cast<char **> (release));
  g_autofree char *script = zarn_partition_plan_script (plan);
  g_autofree char *described = zarn_disk_describe (plan->disk);

  g_autoptr (ZarnPartitionPlan) copy = zarn_partition_plan_copy (plan);
  ASSERT_NE (copy, nullptr);
  // Compares addresses, not text: a shared string would read the same now but dangle once the
  // original is freed.
  for (char *ZarnPartitionPlan::*field :
       { &ZarnPartitionPlan::disk_device, &ZarnPartitionPlan::esp_device,
         &ZarnPartitionPlan::root_device, &ZarnPartitionPlan::esp_uuid,
         &ZarnPartitionPlan::root_uuid })
    EXPECT_NE (copy->*field, plan->*field);
  ASSERT_NE (copy->release, nullptr);
  EXPECT_NE (copy->release, plan->release);
  EXPECT_NE (copy->release[0], plan->release[0]);
  EXPECT_NE (copy->disk, plan->disk);
  EXPECT_EQ (copy->root_size, plan->root_size);
  // From here on the copy is compared with the script and description taken earlier, and with the
  // test's own disk, none of which belong to the freed plan.
  zarn_partition_plan_free (plan);

  g_autofree char *copy_script = zarn_partition_plan_script (copy);
  EXPECT_STREQ (copy_script, script);
  EXPECT_EQ (copy->esp_size, ZARN_ESP_SIZE);
  // The amount taken off is the 1073741824 bytes of the EFI partition plus the 2097152 left
  // outside both partitions.
  EXPECT_EQ (copy->root_size, disk->size - G_GUINT64_CONSTANT (1075838976));
  // Stops on a wrong length, before the entries are read by index.
  ASSERT_EQ (g_strv_length (copy->release), 2u);
  EXPECT_STREQ (copy->release[0], release[0]);
  EXPECT_STREQ (copy->release[1], release[1]);
  ASSERT_NE (copy->disk, nullptr);
  EXPECT_TRUE (zarn_disk_same (copy->disk, disk));
  EXPECT_EQ (copy->disk->diskseq, 7u);
  g_autofree char *copy_described = zarn_disk_describe (copy->disk);
  EXPECT_STREQ (copy_described, described);

  // g_new0 zeroes every field, so apart from the device name set next all pointers are null, and
  // the copy has to keep them null.
  g_autoptr (ZarnPartitionPlan) by_hand = g_new0 (ZarnPartitionPlan, 1);
  by_hand->disk_device = g_strdup ("/dev/vda");
  g_autoptr (ZarnPartitionPlan) by_hand_copy
      = zarn_partition_plan_copy (by_hand);
  EXPECT_STREQ (by_hand_copy->disk_device, "/dev/vda");
  EXPECT_EQ (by_hand_copy->esp_device, nullptr);
  EXPECT_EQ (by_hand_copy->release, nullptr);
  EXPECT_EQ (by_hand_copy->disk, nullptr);
}

// Each call must fail its named precondition and return null. The planner leaves the error unset
// as well: a null disk is a mistake by the caller, not a refusal to report to the user.
TEST (Plan, NullArguments)
{
  expect_precondition ("zarn_partition_plan", "disk != NULL", [] {
    g_autoptr (GError) error = nullptr;
    EXPECT_EQ (zarn_partition_plan (nullptr, &error), nullptr);
    EXPECT_EQ (error, nullptr);
  });
  expect_precondition ("zarn_partition_plan_script", "plan != NULL", [] {
    EXPECT_EQ (zarn_partition_plan_script (nullptr), nullptr);
  });
  expect_precondition ("zarn_partition_plan_copy", "plan != NULL", [] {
    EXPECT_EQ (zarn_partition_plan_copy (nullptr), nullptr);
  });
  // Outside expect_precondition because freeing null is allowed.
  zarn_partition_plan_free (nullptr);
}

} // namespace
