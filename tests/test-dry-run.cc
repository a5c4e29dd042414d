// SPDX-License-Identifier: GPL-3.0-or-later
// The dry-run backend: the stages' texts, counts, progress points and
// pauses.  A complete run takes about four seconds of pauses, so one is
// recorded for the whole suite and the other tests run single stages.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "disk-names.h"
#include "diskseq-links.h"
#include "dry-run-private.h"
#include "firmware-fixture.h"
#include "plan-private.h"
#include "test-backends.h"
#include "test-util.h"
#include "zarn-backend.h"

namespace
{

// Drives the dry-run backend through its stage functions and compares what it reports with golden
// files. The progress and log callbacks append to one Recording in the order they are called, and
// that order is what later assigns each log line to a stage. The suite fixture runs everything
// once and shares the recording, the plan and the result among its tests, which only read them.
// The other tests make their own backend, call a single stage and adjust the golden lines where
// their settings differ.
constexpr const char *password = "S3cret-Pa55word";

// The finishing stage's copy of the log onto the installed system.
const std::string keep_log = "$ install -m 0600 -D "
                             "/run/zarn-install/install.log "
                             "/mnt/var/log/zarn-install.log";

struct Progress
{
  int stage;
  // Unset when the backend passed null, which is kept apart from an empty text because the last
  // point of a stage has none.
  std::optional<std::string> text;
  // Counts within one stage and starts again from 0 with the next.
  double fraction;
};

// One event of a run, in the order the backend reported it: a progress
// point or a log line.
struct Event
{
  // Tells the two kinds apart: when it is set the event is a progress point and the line stays
  // empty, otherwise the line holds the log text.
  std::optional<Progress> progress;
  std::string line;
};

// Both kinds share one list on purpose. With two separate lists, the stage a line belongs to would
// be lost.
struct Recording
{
  std::vector<Event> events;

  std::vector<std::string> lines () const
  {
    std::vector<std::string> out;
    for (const auto &e : events)
      if (!e.progress)
        out.push_back (e.line);
    return out;
  }

  std::vector<Progress> points () const
  {
    std::vector<Progress> out;
    for (const auto &e : events)
      if (e.progress)
        out.push_back (*e.progress);
    return out;
  }

  // The log lines reported while stage was the last to report progress.
  std::vector<std::string> lines_of (int stage) const
  {
    std::vector<std::string> out;
    // Log lines carry no stage number, so the last progress point decides. After a point of stage
    // 0, lines "a" and "b", a point of stage 1 and line "c", asking for stage 0 gives "a" and "b".
    // The -1 keeps lines before the first point out of every real stage.
    int current = -1;
    for (const auto &e : events)
      if (e.progress)
        current = e.progress->stage;
      else if (current == stage)
        out.push_back (e.line);
    return out;
  }
};

// Connects a backend to a recording. The callbacks are plain C function pointers and can capture
// nothing, so the recording travels as user_data; the backend only borrows it, and it must live as
// long as stages are run.
void
record (ZarnBackend *backend, Recording *recording)
{
  backend->user_data = recording;
  backend->progress = [] (int stage, const char *text, double fraction,
                          gpointer user_data) {
    // The text may be null, and building a std::string from null is undefined, so that case is
    // turned into an unset optional first.
    static_cast<Recording *> (user_data)->events.push_back (
        { Progress{ stage,
                    text ? std::optional<std::string> (text) : std::nullopt,
                    fraction },
          {} });
  };
  backend->log = [] (const char *line, gpointer user_data) {
    static_cast<Recording *> (user_data)->events.push_back (
        { std::nullopt, line });
  };
}

// The disks plan_for makes plans for, as lsblk lists them: the runner
// looks at the plan's disk again before its first command.  They are
// the simulated disks the golden runs install to, whose log names them.
constexpr const char *test_disks = R"({"blockdevices": [
  {"name":"nvme0n1", "size":2000398934016, "model":"Samsung SSD 990 PRO 2TB", "serial":"S6B0NJ0T512345", "type":"disk", "rm":false, "ro":false},
  {"name":"sda", "size":1000204886016, "model":"WDC WD10EZEX-08WN4A0", "serial":"WD-WCC6Y1234567", "type":"disk", "rm":false, "ro":false}
]})";

ZarnDisk *
test_disk (const char *path)
{
  gboolean nvme = g_str_equal (path, "/dev/nvme0n1");
  return zarn_disk_new (
      path, nvme ? "Samsung SSD 990 PRO 2TB" : "WDC WD10EZEX-08WN4A0",
      nvme ? "S6B0NJ0T512345" : "WD-WCC6Y1234567",
      nvme ? G_GUINT64_CONSTANT (2000398934016)
           : G_GUINT64_CONSTANT (1000204886016),
      FALSE);
}

ZarnPartitionPlan *
plan_for (const char *path)
{
  g_autoptr (ZarnDisk) disk = test_disk (path);
  g_autoptr (GError) error = nullptr;
  ZarnPartitionPlan *plan = zarn_partition_plan (disk, &error);
  g_assert_no_error (error);
  return plan;
}

// /dev/sda with disk sequence number 3, planned where udev made its link
// and where it made none.
ZarnPartitionPlan *
numbered_plan (bool with_link)
{
  DiskseqLinks links;
  if (with_link)
    links.add (3, "../../sda");
  g_autoptr (ZarnDisk) disk = test_disk ("/dev/sda");
  disk->diskseq = 3;
  g_autoptr (GError) error = nullptr;
  ZarnPartitionPlan *plan
      = zarn_partition_plan_from (disk, links.root (), &error);
  g_assert_no_error (error);
  return plan;
}

using testutil::count_prefix;

// The monotonic clock counts microseconds and does not jump when the system time is set.
double
seconds_since (gint64 start)
{
  return (g_get_monotonic_time () - start) / 1e6;
}

// A complete run with every setting changed, as the harness's golden run
// with every key set has them: that file holds every line the run logs.
class CompleteRun : public testing::Test
{
protected:
  // Static, because googletest makes a new fixture object for every test while the run happens
  // only once.
  static inline Recording recording;
  static inline ZarnPartitionPlan *plan = nullptr;
  static inline guint32 n_commands = 0;
  static inline gboolean result = FALSE;
  // Starts as true, and the result as FALSE, so that the success test cannot pass on values the
  // setup never wrote.
  static inline bool error_set = true;

  static void SetUpTestSuite ()
  {
    g_autoptr (ZarnConfig) cfg = zarn_config_new ();
    zarn_config_set (cfg, ZARN_SETTING_LOCALE, "en_US.UTF-8");
    zarn_config_set (cfg, ZARN_SETTING_KEYMAP, "de");
    zarn_config_set (cfg, ZARN_SETTING_KEYMAP_VARIANT, "nodeadkeys");
    zarn_config_set (cfg, ZARN_SETTING_TIMEZONE,
                     "America/Argentina/Buenos_Aires");
    zarn_config_set (cfg, ZARN_SETTING_HOSTNAME, "quoting-box");
    zarn_config_set (cfg, ZARN_SETTING_FULL_NAME,
                     "Conan O'Brien \"Coco\" $(reboot) `id`");
    zarn_config_set (cfg, ZARN_SETTING_USERNAME, "conan");
    zarn_config_set (cfg, ZARN_SETTING_PASSWORD, password);
    cfg->root_password_same = FALSE;
    plan = plan_for ("/dev/nvme0n1");
    // What was in use at the pick is gone by the run: the release that
    // is logged is the one read at the runner's recheck.
    const char *stale[] = { "umount /media/conan/STALE", nullptr };
    g_strfreev (plan->release);
    plan->release = g_strdupv (const_cast<char **> (stale));

    testutil::FakeLsblk lsblk;
    lsblk.prints (test_disks);
    testutil::ScopedEnv machine (lsblk.env ());
    g_autoptr (ZarnFirmware) firmware = firmware::recorded ();
    g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new_for (firmware);
    record (backend, &recording);
    g_autoptr (GError) error = nullptr;
    result = zarn_backend_run (backend, cfg, plan, &error);
    error_set = error != nullptr;
    n_commands = backend->n_commands;
  }

  // The plan outlives the setup because the golden file is filled in with its UUIDs.
  static void TearDownTestSuite ()
  {
    g_clear_pointer (&plan, zarn_partition_plan_free);
  }

  // Read anew for each test that needs it, with the UUIDs of this run's plan passed in, since the
  // expected lines have to name the same partitions.
  static testutil::Golden golden ()
  {
    return testutil::Golden ("dry-run-nvme-every-key.expected", plan->esp_uuid,
                             plan->root_uuid);
  }
};

// Compares three counts that must agree: the backend's own counter, the log lines starting with "$
// " and the number in the closing note. Notes start with "  # " and are not counted.
TEST_F (CompleteRun, SucceedsAndCountsEveryCommand)
{
  EXPECT_TRUE (result);
  EXPECT_FALSE (error_set);
  auto lines = recording.lines ();
  size_t commands = count_prefix (lines, "$ ");
  EXPECT_GT (commands, 0u);
  EXPECT_EQ (n_commands, commands);
  EXPECT_EQ (lines.back (), "  # dry run complete: " + std::to_string (commands)
                                + " commands logged, nothing written.");
}

TEST_F (CompleteRun, LogsWhatTheGoldenRunShows)
{
  testutil::Golden expected = golden ();
  EXPECT_EQ (recording.lines (), expected.log ());
  // And each line under the stage that the harness shows it under.
  for (int stage = 0; stage < ZARN_N_STAGES; stage++)
    {
      // The whole log can match while a line is reported under the wrong stage, so each stage is
      // compared by itself as well.
      SCOPED_TRACE (stage);
      auto lines = recording.lines_of (stage);
      EXPECT_FALSE (lines.empty ());
      EXPECT_EQ (lines, expected.log_of (zarn_stage_name (stage)));
    }
}

TEST_F (CompleteRun, StagesRunInOrderAndFractionsGrow)
{
  auto points = recording.points ();
  int stage = -1;
  double last = 0.0;
  for (size_t i = 0; i < points.size (); i++)
    {
      const Progress &p = points[i];
      SCOPED_TRACE (i);
      bool first = p.stage != stage;
      // The size is tested first so that the last point never looks past the end of the list.
      bool final = i + 1 == points.size () || points[i + 1].stage != p.stage;
      if (first)
        {
          // Since the count starts at -1, the first point has to belong to stage 0, and no stage
          // may be skipped or come back later.
          EXPECT_EQ (p.stage, stage + 1);
          EXPECT_EQ (p.fraction, 0.0);
          EXPECT_TRUE (p.text && !p.text->empty ());
        }
      else
        EXPECT_GT (p.fraction, last);
      // The last point of a stage must be 1.0 without a text. As the first must be 0.0 with one, a
      // stage needs at least two points to pass.
      if (final)
        {
          EXPECT_EQ (p.fraction, 1.0);
          EXPECT_FALSE (p.text);
        }
      else
        EXPECT_TRUE (p.text);
      stage = p.stage;
      last = p.fraction;
    }
  EXPECT_EQ (stage, ZARN_STAGE_FINISH);
}

TEST_F (CompleteRun, CopyStageReportsItsPercentages)
{
  std::vector<std::pair<std::string, double>> expected = {
    { "Measuring the system", 0.0 },
    { "Copying the system", 0.05 },
  };
  // The copy runs from 0.05 to 0.8 in eight equal steps of 0.09375, so the third is 0.05 + 3 *
  // 0.09375 = 0.33125. The percentages in the texts go up by 12 and end at 96.
  const double fractions[]
      = { 0.14375, 0.2375, 0.33125, 0.425, 0.51875, 0.6125, 0.70625, 0.8 };
  for (unsigned i = 1; i <= 8; i++)
    expected.push_back (
        { "Copying the system (" + std::to_string (12 * i) + "%)",
          fractions[i - 1] });
  expected.push_back ({ "Checking the copy", 0.95 });
  expected.push_back ({ "<null>", 1.0 });

  std::vector<std::pair<std::string, double>> seen;
  for (const auto &p : recording.points ())
    if (p.stage == ZARN_STAGE_COPY)
      seen.push_back ({ p.text.value_or ("<null>"), p.fraction });
  // Stops here when the counts differ, because the loop below indexes both lists with the same
  // number.
  ASSERT_EQ (seen.size (), expected.size ());
  for (size_t i = 0; i < seen.size (); i++)
    {
      EXPECT_EQ (seen[i].first, expected[i].first);
      // Allows for the last bits of rounding, which may differ between a computed fraction and a
      // written one.
      EXPECT_DOUBLE_EQ (seen[i].second, expected[i].second);
    }
}

TEST_F (CompleteRun, BootMenuNamesOnlyTheRootPartition)
{
  auto lines = recording.lines_of (ZARN_STAGE_BOOTLOADER);
  // A file written by the script is logged as one entry with line breaks inside, so the search for
  // the root partition covers the whole menu.
  auto menu = std::find_if (lines.begin (), lines.end (), [] (auto &l) {
    return g_str_has_prefix (l.c_str (), "$ cat >/mnt/boot/grub/grub.cfg");
  });
  ASSERT_NE (menu, lines.end ());
  EXPECT_NE (menu->find (std::string ("root=PARTUUID=") + plan->root_uuid),
             std::string::npos)
      << *menu;
  // Checks all lines of the stage, not just the menu, for the UUID of the EFI partition.
  for (const auto &line : lines)
    EXPECT_EQ (line.find (plan->esp_uuid), std::string::npos) << line;
}

// Goes through the raw events so that the progress texts are searched along with the log lines.
TEST_F (CompleteRun, NoLineHoldsThePassword)
{
  for (const auto &e : recording.events)
    {
      EXPECT_EQ (e.line.find (password), std::string::npos) << e.line;
      if (e.progress && e.progress->text)
        {
          EXPECT_EQ (e.progress->text->find (password), std::string::npos);
        }
    }
}

TEST_F (CompleteRun, RemovesNoPackagesAndNeverStartsKolt)
{
  for (const auto &line : recording.lines ())
    {
      EXPECT_EQ (line.find ("kolt remove"), std::string::npos) << line;
      EXPECT_EQ (line.find ("koltd"), std::string::npos) << line;
      EXPECT_EQ (line.find ("/run/zarn-install/kolt"), std::string::npos)
          << line;
    }
}

// The boot-loader stage says, beside the image it installs, when the
// firmware this system started from may not start it, and only then:
// the golden run's stage, with the note after the fallback path's.
TEST (DryRun, BootLoaderNotesWhereTheFirmwareMayNotStartIt)
{
  g_autoptr (ZarnPartitionPlan) plan = plan_for ("/dev/sda");

  for (const firmware::State &state : firmware::states ())
    {
      SCOPED_TRACE (state.name);
      g_autoptr (ZarnFirmware) firmware = firmware::of (state);
      g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new_for (firmware);
      Recording recording;
      record (backend, &recording);

      EXPECT_TRUE (backend->bootloader (backend, plan, nullptr));

      auto expected = testutil::Golden ("dry-run-sda.expected", plan->esp_uuid,
                                        plan->root_uuid)
                          .log_of (zarn_stage_name (ZARN_STAGE_BOOTLOADER));
      auto fallback = std::find_if (
          expected.begin (), expected.end (), [] (const std::string &line) {
            return g_str_has_prefix (line.c_str (), "  # fallback path only");
          });
      ASSERT_NE (fallback, expected.end ());
      if (!state.note.empty ())
        expected.insert (fallback + 1, state.note);
      EXPECT_EQ (recording.lines (), expected);
      EXPECT_EQ (backend->n_commands, count_prefix (expected, "$ "))
          << "a note is no command";
    }
}

TEST (DryRun, ConstructorFillsEveryStage)
{
  g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
  EXPECT_STREQ (backend->name, "dry run");
  EXPECT_TRUE (backend->partition && backend->filesystems && backend->mount
               && backend->copy && backend->configure && backend->bootloader
               && backend->finish && backend->destroy);
  // The callbacks start unset, and a caller who wants reports has to fill them in before running a
  // stage.
  EXPECT_EQ (backend->progress, nullptr);
  EXPECT_EQ (backend->log, nullptr);
  EXPECT_EQ (backend->user_data, nullptr);
  EXPECT_EQ (backend->n_commands, 0u);
}

// Between the plan and the run another disk took the path, the disk
// went, it became write-protected, or the link the plan names it by is
// gone (this machine has none): the run ends at the runner's
// recheck, before its first command and without a clean-up, whose checks
// and unmount would be about a target that was never made.
TEST (DryRun, RunOnAChangedDiskIsRefusedBeforeItsFirstCommand)
{
  struct Case
  {
    const char *machine;
    const char *message_start;
    bool by_link = false;
  };
  const Case cases[] = {
    { R"({"blockdevices": [{"name":"sda", "size":31037849600, "model":"SanDisk Ultra USB 3.0", "serial":"4C530001234567890123", "type":"disk", "rm":true, "ro":false}]})",
      "/dev/sda is no longer the disk that was chosen: WDC WD10EZEX-08WN4A0 "
      "— /dev/sda, serial WD-WCC6Y1234567 — 1.0 TB (1000204886016 bytes) "
      "was chosen, and SanDisk Ultra USB 3.0 — /dev/sda, serial "
      "4C530001234567890123 — 31.0 GB (31037849600 bytes) is there now" },
    { R"({"blockdevices": [{"name":"nvme0n1", "size":21474836480, "model":"Test disk", "type":"disk"}]})",
      "/dev/sda is no longer attached: " },
    { R"({"blockdevices": [{"name":"sda", "size":1000204886016, "model":"WDC WD10EZEX-08WN4A0", "serial":"WD-WCC6Y1234567", "type":"disk", "rm":false, "ro":true}]})",
      "/dev/sda is write-protected and cannot be installed to" },
    { R"({"blockdevices": [{"name":"sda", "size":1000204886016, "model":"WDC WD10EZEX-08WN4A0", "serial":"WD-WCC6Y1234567", "type":"disk", "rm":false, "ro":false, "disk-seq":3}]})",
      "/dev/sda cannot be written through /dev/disk/by-diskseq/3, the name "
      "the install gives it: that link is gone",
      true },
  };
  g_autofree char *link_here
      = g_file_read_link ("/dev/disk/by-diskseq/3", nullptr);
  for (const Case &c : cases)
    {
      SCOPED_TRACE (c.message_start);
      if (c.by_link && link_here != nullptr)
        continue; // this machine has a link of that number
      g_autoptr (ZarnPartitionPlan) plan = nullptr;
      if (c.by_link)
        plan = numbered_plan (true);
      else
        {
          testutil::FakeLsblk picked;
          picked.prints (test_disks);
          testutil::ScopedEnv machine (picked.env ());
          plan = plan_for ("/dev/sda");
        }
      testutil::FakeLsblk now;
      now.prints (c.machine);
      testutil::ScopedEnv machine (now.env ());
      g_autoptr (ZarnConfig) cfg = zarn_config_new ();
      zarn_config_set (cfg, ZARN_SETTING_USERNAME, "tester");
      g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
      Recording recording;
      record (backend, &recording);
      g_autoptr (GError) error = nullptr;
      ZarnRunReport report = { -1, 99, 99, TRUE };

      EXPECT_FALSE (
          zarn_backend_run_full (backend, cfg, plan, &report, &error));
      ASSERT_NE (error, nullptr);
      EXPECT_TRUE (zarn_error_is_refusal (error));
      EXPECT_TRUE (g_str_has_prefix (error->message, c.message_start))
          << error->message;
      // Not one progress point (each is followed by a pause) or line.
      EXPECT_TRUE (recording.events.empty ());
      EXPECT_EQ (backend->n_commands, 0u);
      EXPECT_EQ (report.failed_stage, ZARN_STAGE_PARTITION);
      EXPECT_EQ (report.n_commands, 0u);
      EXPECT_EQ (report.n_commands_before_finish, 0u);
      EXPECT_FALSE (report.disk_changed);
    }
}

// The disk stages' log, as the backend reports it.
Recording
disk_stages (const ZarnPartitionPlan *plan, guint32 *n_commands)
{
  g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
  Recording recording;
  record (backend, &recording);
  EXPECT_TRUE (backend->partition (backend, plan, nullptr));
  EXPECT_TRUE (backend->filesystems (backend, plan, nullptr));
  EXPECT_TRUE (backend->mount (backend, plan, nullptr));
  *n_commands = backend->n_commands;
  return recording;
}

// The disk stages of a disk named by its link: each command that writes
// to it, and each mount of its partitions, after a check of its own that
// the name still leads to a disk of number 3.
std::vector<std::string>
linked_disk_stages (const ZarnPartitionPlan *plan)
{
  const std::string esp_uuid = plan->esp_uuid, root_uuid = plan->root_uuid;
  return {
    "  # The commands below name this disk /dev/disk/by-diskseq/3, the link "
    "for its disk sequence number: WDC WD10EZEX-08WN4A0 — /dev/sda, serial "
    "WD-WCC6Y1234567 — 1.0 TB (1000204886016 bytes). A kernel name such as "
    "/dev/sda passes to whichever disk is attached next, but the kernel "
    "never gives a sequence number twice until it restarts, and each "
    "command that writes first checks the number of the disk it reaches.",
    "  # THIS is the point of no return. Everything before it was "
    "read-only; nothing after it can be undone.",
    "$ test \"$(blockdev --getdiskseq /dev/disk/by-diskseq/3)\" = 3",
    "$ udevadm lock --device=/dev/disk/by-diskseq/3 wipefs --all --force "
    "/dev/disk/by-diskseq/3",
    "$ test \"$(blockdev --getdiskseq /dev/disk/by-diskseq/3)\" = 3",
    "$ udevadm lock --device=/dev/disk/by-diskseq/3 sfdisk --wipe always "
    "--wipe-partitions always /dev/disk/by-diskseq/3 <<'EOF'",
    "  | label: gpt",
    "  | device: /dev/disk/by-diskseq/3",
    "  | unit: sectors",
    "  | /dev/disk/by-diskseq/3-part1 : size=2097152, "
    "type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid="
        + esp_uuid + ", name=\"EFI System\"",
    "  | /dev/disk/by-diskseq/3-part2 : "
    "type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, uuid="
        + root_uuid + ", name=\"Zarn root\"",
    "  | EOF",
    "$ test \"$(blockdev --getdiskseq /dev/disk/by-diskseq/3)\" = 3",
    "$ udevadm lock --device=/dev/disk/by-diskseq/3 partx --update "
    "/dev/disk/by-diskseq/3",
    "$ udevadm settle",
    "  # mkfs.vfat comes from dosfstools, which is NOT packaged yet. The "
    "real backend cannot run this line today. See GAP-ANALYSIS.md item 2.",
    "$ test \"$(blockdev --getdiskseq /dev/disk/by-diskseq/3-part1)\" = 3",
    "$ udevadm lock --device=/dev/disk/by-diskseq/3-part1 mkfs.vfat -F 32 "
    "-n ZARN_ESP /dev/disk/by-diskseq/3-part1",
    "  # mkfs.ext4 comes from e2fsprogs, which is NOT packaged yet. See "
    "GAP-ANALYSIS.md item 1.",
    "$ test \"$(blockdev --getdiskseq /dev/disk/by-diskseq/3-part2)\" = 3",
    "$ udevadm lock --device=/dev/disk/by-diskseq/3-part2 mkfs.ext4 -F -L "
    "zarn-root /dev/disk/by-diskseq/3-part2",
    "$ mkdir -p /mnt",
    "$ test \"$(blockdev --getdiskseq /dev/disk/by-diskseq/3-part2)\" = 3",
    "$ mount /dev/disk/by-diskseq/3-part2 /mnt",
    "$ mkdir -p /mnt/boot/efi",
    "$ test \"$(blockdev --getdiskseq /dev/disk/by-diskseq/3-part1)\" = 3",
    "$ mount /dev/disk/by-diskseq/3-part1 /mnt/boot/efi",
    "$ mkdir -p /mnt/proc /mnt/sys /mnt/dev /mnt/run",
    "$ mount -t proc  proc /mnt/proc",
    "$ mount --rbind /sys /mnt/sys  && mount --make-rslave /mnt/sys",
    "$ mount --rbind /dev /mnt/dev  && mount --make-rslave /mnt/dev",
    "$ mount --rbind /run /mnt/run  && mount --make-rslave /mnt/run",
  };
}

// The same disk where udev made no link: the kernel's names, the same
// checks of the number, and a note that says so in place of the first.
std::vector<std::string>
unlinked_disk_stages (const ZarnPartitionPlan *plan)
{
  std::vector<std::string> lines = linked_disk_stages (plan);
  for (std::string &line : lines)
    for (const auto &[link, kernel] :
         { std::pair{ "/dev/disk/by-diskseq/3-part", "/dev/sda" },
           std::pair{ "/dev/disk/by-diskseq/3", "/dev/sda" } })
      for (size_t at; (at = line.find (link)) != std::string::npos;)
        line.replace (at, strlen (link), kernel);
  lines.front ()
      = "  # WDC WD10EZEX-08WN4A0 — /dev/sda, serial WD-WCC6Y1234567 — 1.0 TB "
        "(1000204886016 bytes) has disk sequence number 3, but there is no "
        "link /dev/disk/by-diskseq/3 for it, so the commands below name it by "
        "its kernel names. A kernel name passes to whichever disk is "
        "attached next: each command that writes first checks that the disk "
        "it reaches has number 3.";
  return lines;
}

TEST (DryRun, ADiskWithANumberIsCheckedBeforeEveryWrite)
{
  for (bool with_link : { true, false })
    {
      SCOPED_TRACE (with_link ? "link" : "no link");
      g_autoptr (ZarnPartitionPlan) plan = numbered_plan (with_link);
      guint32 n_commands = 0;
      Recording recording = disk_stages (plan, &n_commands);
      std::vector<std::string> expected
          = with_link ? linked_disk_stages (plan) : unlinked_disk_stages (plan);
      EXPECT_EQ (recording.lines (), expected);
      EXPECT_EQ (n_commands, count_prefix (expected, "$ "));
    }
}

// The three namings' disk stages (the simulated disk's, in the golden
// run, has no number), turned back into a script as the VM's replay turns
// them.
std::string
replayed (const std::vector<std::string> &log, const std::string &dir)
{
  std::string text;
  for (const std::string &line : log)
    text += line + "\n";
  std::string log_file = dir + "/log";
  testutil::write_file (log_file, text);
  testutil::Outcome awk = testutil::run (
      { "awk", "-f", testutil::source_path ("tests/vm/log-to-script"),
        log_file });
  EXPECT_EQ (awk.status, 0) << awk.err;
  return awk.out;
}

TEST (DryRun, EveryNamingReplaysAsValidShell)
{
  testutil::ScratchDir scratch;
  std::vector<std::vector<std::string>> logs;
  for (bool with_link : { true, false })
    {
      g_autoptr (ZarnPartitionPlan) plan = numbered_plan (with_link);
      guint32 n_commands = 0;
      logs.push_back (disk_stages (plan, &n_commands).lines ());
    }
  logs.push_back (testutil::Golden ("dry-run-sda.expected").log ());
  for (const auto &log : logs)
    {
      std::string script = replayed (log, scratch.dir);
      SCOPED_TRACE (script);
      EXPECT_NE (script.find ("udevadm settle\n"), std::string::npos);
      testutil::Outcome checked = testutil::run (
          { "bash", "-n", scratch.write ("script.sh", script) });
      EXPECT_EQ (checked.status, 0) << checked.err;
    }
}

// The check stops the replay (bash -e) before the command it guards,
// where the name leads to a disk of another number; where it leads to
// the planned one, every command runs.  The tools stand in for what
// cannot run here: blockdev answers a number, udevadm writes down what
// it was asked.
TEST (DryRun, TheCheckStopsAReplayOnAnotherDisk)
{
  g_autoptr (ZarnPartitionPlan) plan = numbered_plan (true);
  guint32 n_commands = 0;
  std::vector<std::string> log
      = disk_stages (plan, &n_commands).lines_of (ZARN_STAGE_PARTITION);
  for (const char *number : { "3", "4" })
    {
      SCOPED_TRACE (number);
      testutil::ScratchDir scratch;
      std::string bin = scratch.dir + "/bin";
      ASSERT_EQ (g_mkdir (bin.c_str (), 0755), 0);
      std::string called = scratch.dir + "/udevadm-called";
      for (const auto &[tool, body] :
           { std::pair{ "blockdev", std::string ("echo ") + number },
             std::pair{ "udevadm", "echo \"$*\" >>" + called } })
        {
          std::string path = scratch.write ("bin/" + std::string (tool),
                                            "#!/bin/sh\n" + body + "\n");
          ASSERT_EQ (g_chmod (path.c_str (), 0755), 0);
        }
      std::string script
          = "replay_step () { :; }\n" + replayed (log, scratch.dir);
      testutil::Outcome run = testutil::run (
          { "bash", "-e", scratch.write ("script.sh", script) },
          { { "PATH", bin + ":/usr/bin:/bin" } });
      std::string calls = g_file_test (called.c_str (), G_FILE_TEST_EXISTS)
                              ? testutil::read_file (called)
                              : "";
      if (g_str_equal (number, "3"))
        {
          EXPECT_EQ (run.status, 0) << run.err;
          EXPECT_EQ (calls,
                     "lock --device=/dev/disk/by-diskseq/3 wipefs --all "
                     "--force /dev/disk/by-diskseq/3\n"
                     "lock --device=/dev/disk/by-diskseq/3 sfdisk --wipe "
                     "always --wipe-partitions always /dev/disk/by-diskseq/3\n"
                     "lock --device=/dev/disk/by-diskseq/3 partx --update "
                     "/dev/disk/by-diskseq/3\n"
                     "settle\n");
        }
      else
        {
          EXPECT_NE (run.status, 0);
          EXPECT_EQ (calls, "") << "a command ran on another disk";
        }
    }
}

// A stage has to work with no callbacks set and a null error pointer, and still count its
// commands.
TEST (DryRun, PausesAndCountsWithoutCallbacks)
{
  g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
  g_autoptr (ZarnPartitionPlan) plan = plan_for ("/dev/sda");

  gint64 start = g_get_monotonic_time ();
  EXPECT_TRUE (backend->partition (backend, plan, nullptr));
  // Only a lower limit of three pauses is checked, as a busy machine may take longer.
  EXPECT_GE (seconds_since (start), 3 * ZARN_DRY_RUN_PAUSE_US / 1e6);
  testutil::Golden golden ("dry-run-sda.expected");
  EXPECT_EQ (backend->n_commands,
             count_prefix (
                 golden.log_of (zarn_stage_name (ZARN_STAGE_PARTITION)), "$ "));
}

TEST (DryRun, ConfigureWithoutOptionalSettings)
{
  g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
  g_autoptr (ZarnPartitionPlan) plan = plan_for ("/dev/sda");
  g_autoptr (ZarnConfig) cfg = zarn_config_new ();
  zarn_config_set (cfg, ZARN_SETTING_USERNAME, "tester");
  g_clear_pointer (&cfg->keymap_variant, g_free);
  cfg->root_password_same = FALSE;
  Recording recording;
  record (backend, &recording);

  EXPECT_TRUE (backend->configure (backend, cfg, plan, nullptr));

  // The defaults' golden run with "tester", less its shared root
  // password: a separate one takes that place and needs no note to excuse
  // it.  A variant of null reads as the default's empty one.
  auto expected = testutil::Golden ("dry-run-sda.expected", plan->esp_uuid,
                                    plan->root_uuid)
                      .log_of (zarn_stage_name (ZARN_STAGE_CONFIGURE));
  auto shared = std::find (
      expected.begin (), expected.end (),
      "$ chroot /mnt chpasswd <<< 'root:<password>'   # same as the user's");
  ASSERT_NE (shared, expected.end ());
  ASSERT_TRUE (g_str_has_prefix ((shared - 1)->c_str (), "  # "));
  *shared = "$ chroot /mnt chpasswd <<< 'root:<root password>'";
  expected.erase (shared - 1);

  EXPECT_EQ (recording.lines (), expected);
  EXPECT_EQ (backend->n_commands, count_prefix (expected, "$ "));
  auto points = recording.points ();
  ASSERT_FALSE (points.empty ());
  EXPECT_EQ (points.back ().fraction, 1.0);
}

// The console takes kbd's keymap names, X its layout and variant: where
// the two differ, each file gets its own.
TEST (DryRun, ConsoleKeymapIsKbdsNameForTheLayout)
{
  const struct
  {
    const char *layout, *variant, *console;
  } cases[] = {
    { "us", "", "us" },           { "us", "dvorak", "dvorak" },
    { "us", "intl", "us" },       { "gb", "", "uk" },
    { "gb", "extd", "uk" },       { "ch", "", "sg" },
    { "de", "nodeadkeys", "de" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (std::string (c.layout) + "(" + c.variant + ")");
      g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
      g_autoptr (ZarnPartitionPlan) plan = plan_for ("/dev/sda");
      g_autoptr (ZarnConfig) cfg = zarn_config_new ();
      zarn_config_set (cfg, ZARN_SETTING_USERNAME, "tester");
      zarn_config_set (cfg, ZARN_SETTING_KEYMAP, c.layout);
      zarn_config_set (cfg, ZARN_SETTING_KEYMAP_VARIANT, c.variant);
      Recording recording;
      record (backend, &recording);
      ASSERT_TRUE (backend->configure (backend, cfg, plan, nullptr));

      std::string log;
      for (const std::string &line : recording.lines ())
        log += line + "\n";
      EXPECT_NE (log.find (std::string ("  | KEYMAP=") + c.console + "\n"),
                 std::string::npos)
          << log;
      EXPECT_NE (log.find (std::string ("Option \"XkbLayout\" \"") + c.layout
                           + "\"\n"),
                 std::string::npos);
      EXPECT_NE (log.find (std::string ("Option \"XkbVariant\" \"") + c.variant
                           + "\"\n"),
                 std::string::npos);
    }
}

TEST (DryRun, FinishAloneCountsWhatCameBefore)
{
  // As after an early failure: the clean-up runs on whatever count the
  // run had reached.
  g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
  backend->n_commands = 10;
  Recording recording;
  record (backend, &recording);
  g_autoptr (GError) error = nullptr;

  EXPECT_TRUE (backend->finish (backend, &error));
  EXPECT_EQ (error, nullptr);

  // The finish stage of the golden run, whose closing note counts the
  // stage's own commands on top of the ten.  No install went before, so
  // there is no installed system to keep the log on.
  auto expected = testutil::Golden ("dry-run-sda.expected")
                      .log_of (zarn_stage_name (ZARN_STAGE_FINISH));
  ASSERT_FALSE (expected.empty ());
  auto keep = std::find (expected.begin (), expected.end (), keep_log);
  ASSERT_NE (keep, expected.end ());
  expected.erase (keep);
  expected.back () = "  # dry run complete: "
                     + std::to_string (10 + count_prefix (expected, "$ "))
                     + " commands logged, nothing written.";
  EXPECT_EQ (recording.lines (), expected);
}

// The log goes onto the installed system only once there is one, right
// before the sync: the clean-up after a failure in any stage keeps
// nothing, and a finish that is told of a complete install keeps it.
TEST (DryRun, KeepsTheLogOnlyAfterEveryStageSucceeded)
{
  testutil::FakeLsblk lsblk;
  lsblk.prints (test_disks);
  testutil::ScopedEnv machine (lsblk.env ());
  g_autoptr (ZarnPartitionPlan) plan = plan_for ("/dev/sda");
  g_autoptr (ZarnConfig) cfg = zarn_config_new ();

  for (int failing = -1; failing < ZARN_STAGE_FINISH; failing++)
    {
      SCOPED_TRACE (failing < 0 ? "none" : zarn_stage_name (failing));
      g_autoptr (ZarnBackend) backend = testbackend::dry_run_new ();
      auto finish = backend->finish;
      quiet::silence_stages (backend);
      backend->finish = finish;
      if (failing >= 0)
        {
          testbackend::failure = { failing, nullptr, "stage failed" };
          testbackend::make_fail (backend);
        }
      Recording recording;
      record (backend, &recording);

      EXPECT_EQ (zarn_backend_run (backend, cfg, plan, nullptr), failing < 0);

      auto lines = recording.lines_of (ZARN_STAGE_FINISH);
      auto sync = std::find (lines.begin (), lines.end (), "$ sync");
      ASSERT_NE (sync, lines.end ());
      auto keep = std::find (lines.begin (), lines.end (), keep_log);
      if (failing < 0)
        EXPECT_EQ (keep + 1, sync);
      else
        EXPECT_EQ (keep, lines.end ());
    }
}

// A disk the running system uses is released before the point of no
// return, one counted command each, after the note that names the disk;
// the rest of the stage is the golden run's, line for line.
TEST (DryRun, ReleasesWhatIsInUseFirst)
{
  g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
  g_autoptr (ZarnPartitionPlan) plan = plan_for ("/dev/sda");
  const char *release[]
      = { "swapoff /dev/sda3", "umount '/media/ada/My Data'", nullptr };
  g_strfreev (plan->release);
  plan->release = g_strdupv (const_cast<char **> (release));
  Recording recording;
  record (backend, &recording);

  EXPECT_TRUE (backend->partition (backend, plan, nullptr));

  auto expected = testutil::Golden ("dry-run-sda.expected", plan->esp_uuid,
                                    plan->root_uuid)
                      .log_of (zarn_stage_name (ZARN_STAGE_PARTITION));
  ASSERT_TRUE (g_str_has_prefix (expected.front ().c_str (), "  # WDC "));
  expected.insert (expected.begin () + 1,
                   { "  # The running system is using this disk: its swap "
                     "is switched off and its file systems are unmounted "
                     "before anything is written.",
                     "$ swapoff /dev/sda3", "$ umount '/media/ada/My Data'" });
  EXPECT_EQ (recording.lines (), expected);
  EXPECT_EQ (backend->n_commands, count_prefix (expected, "$ "));
}

TEST (DryRun, CopyWithPackagesToRemove)
{
  g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
  g_autoptr (ZarnConfig) cfg = zarn_config_new ();
  Recording recording;
  record (backend, &recording);
  const char *const packages[] = { "zarn-live", "zarn-installer", nullptr };

  // Called directly because the backend's copy stage takes no package list; the list ends with a
  // null.
  EXPECT_TRUE (zarn_dry_run_copy_removing (backend, packages, nullptr));

  // The golden run's copy stage, whose closing note about an empty list
  // gives way to the removal through a kolt daemon of the installer's own.
  auto expected = testutil::Golden ("dry-run-sda.expected")
                      .log_of (zarn_stage_name (ZARN_STAGE_COPY));
  ASSERT_FALSE (expected.empty ());
  ASSERT_TRUE (g_str_has_prefix (expected.back ().c_str (), "  # "));
  expected.pop_back ();
  // Five commands replace the note. The config file with its line breaks is a single entry and
  // counts once. The daemon has to be started before the removal and stopped after it.
  expected.insert (
      expected.end (),
      {
          "$ mkdir -p /run/zarn-install/kolt",
          "$ cat >/run/zarn-install/kolt/config.toml <<'EOF'\n"
          "  | [daemon]\n"
          "  | sysroot      = \"/mnt\"\n"
          "  | installed-db = \"/mnt/var/lib/kolt/installed.db\"\n"
          "  | EOF",
          "$ KOLT_CONFIG_DIR=/run/zarn-install/kolt koltd &",
          "$ KOLT_CONFIG_DIR=/run/zarn-install/kolt kolt remove -y zarn-live "
          "zarn-installer",
          "$ kill %1",
      });
  EXPECT_EQ (recording.lines (), expected);
  EXPECT_EQ (backend->n_commands, count_prefix (expected, "$ "));
}

TEST (DryRun, QuotingKeepsAFullNameOneWord)
{
  // The quoted text goes between single quotes; bash must read back
  // exactly the name, whatever it holds.
  const char *names[] = {
    "Conan O'Brien",
    "''",
    "x'; touch /tmp/zarn-pwned; echo '",
    "$(reboot) `id` \"quoted\" \\ back",
    "",
  };
  for (const char *name : names)
    {
      SCOPED_TRACE (name);
      // Returns only what goes between the quotes; the caller adds the outer pair, as the next
      // line does.
      g_autofree char *body = zarn_dry_run_quote_body (name);
      // The doubled percent sign leaves '%s' for bash, whose printf then prints the name without a
      // line break, so the output can be compared as it is.
      g_autofree char *script = g_strdup_printf ("printf '%%s' '%s'", body);
      testutil::Outcome run = testutil::run ({ "bash", "-c", script });
      EXPECT_EQ (run.status, 0) << run.err;
      EXPECT_EQ (run.out, name);
    }
  // One of the names would create this file if its quote ended the string early and the rest ran
  // as a command.
  EXPECT_FALSE (g_file_test ("/tmp/zarn-pwned", G_FILE_TEST_EXISTS));
}

} // namespace
