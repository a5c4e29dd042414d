// The dry-run backend: the stages' texts, counts, progress points and
// pauses.  A complete run takes about four seconds of pauses, so one is
// recorded for the whole suite and the other tests run single stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dry-run-private.h"
#include "zarn-backend.h"

namespace
{

constexpr const char *password = "S3cret-Pa55word";

struct Progress
{
  int stage;
  std::optional<std::string> text;
  double fraction;
};

// One event of a run, in the order the backend reported it: a progress
// point or a log line.
struct Event
{
  std::optional<Progress> progress;
  std::string line;
};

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
    int current = -1;
    for (const auto &e : events)
      if (e.progress)
        current = e.progress->stage;
      else if (current == stage)
        out.push_back (e.line);
    return out;
  }
};

void
record (ZarnBackend *backend, Recording *recording)
{
  backend->user_data = recording;
  backend->progress = [] (int stage, const char *text, double fraction,
                          gpointer user_data) {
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

ZarnPartitionPlan *
plan_for (const char *path)
{
  g_autoptr (ZarnDisk) disk = zarn_disk_new (
      path, "Test disk", nullptr, G_GUINT64_CONSTANT (21474836480), FALSE);
  g_autoptr (GError) error = nullptr;
  ZarnPartitionPlan *plan = zarn_partition_plan (disk, &error);
  g_assert_no_error (error);
  return plan;
}

size_t
count_prefix (const std::vector<std::string> &lines, const char *prefix)
{
  return std::count_if (lines.begin (), lines.end (), [&] (const auto &l) {
    return g_str_has_prefix (l.c_str (), prefix);
  });
}

double
seconds_since (gint64 start)
{
  return (g_get_monotonic_time () - start) / 1e6;
}

// A complete run with settings that differ from every default.
class CompleteRun : public testing::Test
{
protected:
  static inline Recording recording;
  static inline ZarnPartitionPlan *plan = nullptr;
  static inline guint32 n_commands = 0;
  static inline gboolean result = FALSE;
  static inline bool error_set = true;

  static void SetUpTestSuite ()
  {
    g_autoptr (ZarnConfig) cfg = zarn_config_new ();
    g_free (cfg->locale);
    cfg->locale = g_strdup ("en_US.UTF-8");
    g_free (cfg->keymap);
    cfg->keymap = g_strdup ("de");
    g_free (cfg->keymap_variant);
    cfg->keymap_variant = g_strdup ("nodeadkeys");
    g_free (cfg->timezone);
    cfg->timezone = g_strdup ("Europe/Berlin");
    g_free (cfg->hostname);
    cfg->hostname = g_strdup ("zarnbox");
    cfg->full_name = g_strdup ("Conan O'Brien");
    cfg->username = g_strdup ("conan");
    cfg->password = g_strdup (password);
    plan = plan_for ("/dev/nvme0n1");

    g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
    record (backend, &recording);
    g_autoptr (GError) error = nullptr;
    result = zarn_backend_run (backend, cfg, plan, &error);
    error_set = error != nullptr;
    n_commands = backend->n_commands;
  }

  static void TearDownTestSuite ()
  {
    g_clear_pointer (&plan, zarn_partition_plan_free);
  }
};

TEST_F (CompleteRun, SucceedsWithFiftyFiveCommands)
{
  EXPECT_TRUE (result);
  EXPECT_FALSE (error_set);
  EXPECT_EQ (n_commands, 55u);
  auto lines = recording.lines ();
  EXPECT_EQ (count_prefix (lines, "$ "), 55u);
  EXPECT_EQ (lines.back (),
             "  # dry run complete: 55 commands logged, nothing written.");
}

TEST_F (CompleteRun, EachStageLogsItsTally)
{
  const struct
  {
    int stage;
    size_t commands, notes, direct, points;
  } tally[] = {
    { 0, 4, 1, 6, 3 },  { 1, 2, 2, 0, 3 },  { 2, 9, 0, 0, 3 },
    { 3, 3, 3, 0, 12 }, { 4, 25, 6, 0, 6 }, { 5, 5, 4, 0, 4 },
    { 6, 7, 2, 0, 3 },
  };
  auto points = recording.points ();
  for (const auto &row : tally)
    {
      SCOPED_TRACE (row.stage);
      auto lines = recording.lines_of (row.stage);
      EXPECT_EQ (count_prefix (lines, "$ "), row.commands);
      EXPECT_EQ (count_prefix (lines, "  # "), row.notes);
      EXPECT_EQ (count_prefix (lines, "  | "), row.direct);
      EXPECT_EQ (lines.size (), row.commands + row.notes + row.direct);
      EXPECT_EQ (std::count_if (points.begin (), points.end (),
                                [&] (auto &p) { return p.stage == row.stage; }),
                 static_cast<long> (row.points));
    }
  // 34 pauses of 120 ms are the pacing of a complete run.
  EXPECT_EQ (points.size (), 34u);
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
      bool final = i + 1 == points.size () || points[i + 1].stage != p.stage;
      if (first)
        {
          EXPECT_EQ (p.stage, stage + 1);
          EXPECT_EQ (p.fraction, 0.0);
          EXPECT_TRUE (p.text && !p.text->empty ());
        }
      else
        EXPECT_GT (p.fraction, last);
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
  ASSERT_EQ (seen.size (), expected.size ());
  for (size_t i = 0; i < seen.size (); i++)
    {
      EXPECT_EQ (seen[i].first, expected[i].first);
      EXPECT_DOUBLE_EQ (seen[i].second, expected[i].second);
    }
}

TEST_F (CompleteRun, PartitionStageShowsTheScriptAsAHereDocument)
{
  auto uuid = [] (const char *u) { return std::string (u); };
  const std::vector<std::string> expected = {
    "  # THIS is the point of no return. Everything before it was "
    "read-only; nothing after it can be undone.",
    "$ wipefs --all --force /dev/nvme0n1",
    "$ sfdisk --wipe always --wipe-partitions always /dev/nvme0n1 <<'EOF'",
    "  | label: gpt",
    "  | device: /dev/nvme0n1",
    "  | unit: sectors",
    "  | /dev/nvme0n1p1 : size=2097152, "
    "type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid="
        + uuid (plan->esp_uuid) + ", name=\"EFI System\"",
    "  | /dev/nvme0n1p2 : type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, uuid="
        + uuid (plan->root_uuid) + ", name=\"Zarn root\"",
    "  | EOF",
    "$ partx --update /dev/nvme0n1",
    "$ udevadm settle",
  };
  EXPECT_EQ (recording.lines_of (ZARN_STAGE_PARTITION), expected);
}

TEST_F (CompleteRun, ConfigureStagePutsTheSettingsIntoTheCommands)
{
  auto lines = recording.lines_of (ZARN_STAGE_CONFIGURE);
  std::string root = plan->root_uuid, esp = plan->esp_uuid;
  const std::vector<std::string> expected_head = {
    "$ cat >/mnt/etc/fstab <<'EOF'\n"
    "  | PARTUUID="
        + root
        + "  /          ext4  defaults,noatime  0 1\n"
          "  | PARTUUID="
        + esp
        + "  /boot/efi  vfat  umask=0077        0 2\n"
          "  | EOF",
    "$ echo zarnbox >/mnt/etc/hostname",
    "$ echo 'LANG=en_US.UTF-8' >/mnt/etc/locale.conf",
    "  # locale is en_US.UTF-8 because glibc builds no others — "
    "GAP-ANALYSIS.md item 6.",
    "$ cat >/mnt/etc/vconsole.conf <<'EOF'\n  | KEYMAP=de\n  | EOF",
    "  # vconsole.conf is written but nothing on the target can apply it: "
    "kbd is not packaged — GAP-ANALYSIS.md item 9.",
    "$ mkdir -p /mnt/etc/X11/xorg.conf.d",
    "$ cat >/mnt/etc/X11/xorg.conf.d/00-keyboard.conf <<'EOF'\n"
    "  |   Option \"XkbLayout\" \"de\"\n"
    "  |   Option \"XkbVariant\" \"nodeadkeys\"\n"
    "  | EOF",
    "  # tzdata is not packaged, so /usr/share/zoneinfo does not exist and "
    "this link will dangle — GAP-ANALYSIS.md item 5.",
    "$ ln -sf /usr/share/zoneinfo/Europe/Berlin /mnt/etc/localtime",
    "  # ESCALATED: /etc/passwd and /etc/group are owned by "
    "zarn-filesystem, so useradd writes package-owned files. An upgrade "
    "would silently delete every account. Needs a packages/ change, not a "
    "workaround here.",
    "$ chroot /mnt useradd -m -c 'Conan O'\\''Brien' -s /usr/bin/bash conan",
    "$ chroot /mnt chpasswd <<< 'conan:<password>'",
    "  # root cannot be locked: sudo and doas are not packaged, so a locked "
    "root leaves no way to administer the machine. Setting a root password "
    "instead — GAP-ANALYSIS.md item 8.",
    "$ chroot /mnt chpasswd <<< 'root:<password>'   # same as the user's",
  };
  ASSERT_GE (lines.size (), expected_head.size ());
  EXPECT_EQ (std::vector<std::string> (lines.begin (),
                                       lines.begin () + expected_head.size ()),
             expected_head);
}

TEST_F (CompleteRun, BootMenuNamesOnlyTheRootPartition)
{
  std::string root = plan->root_uuid;
  auto lines = recording.lines_of (ZARN_STAGE_BOOTLOADER);
  auto menu = std::find_if (lines.begin (), lines.end (), [] (auto &l) {
    return g_str_has_prefix (l.c_str (), "$ cat >/mnt/boot/grub/grub.cfg");
  });
  ASSERT_NE (menu, lines.end ());
  EXPECT_EQ (*menu, "$ cat >/mnt/boot/grub/grub.cfg <<'EOF'\n"
                    "  | set default=0\n"
                    "  | set timeout=3\n"
                    "  | menuentry 'Zarn Linux' {\n"
                    "  |   search --no-floppy --part-uuid --set=root "
                        + root
                        + "\n"
                          "  |   linux /boot/vmlinuz root=PARTUUID="
                        + root
                        + " rw\n"
                          "  | }\n"
                          "  | EOF");
  for (const auto &line : lines)
    EXPECT_EQ (line.find (plan->esp_uuid), std::string::npos) << line;
}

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
  auto lines = recording.lines_of (ZARN_STAGE_COPY);
  EXPECT_EQ (lines.back (), "  # no packages to remove: the installed set "
                            "is the live set minus nothing.");
  for (const auto &line : recording.lines ())
    {
      EXPECT_EQ (line.find ("koltd"), std::string::npos) << line;
      EXPECT_EQ (line.find ("/run/zarn-install"), std::string::npos) << line;
    }
}

TEST (DryRun, ConstructorFillsEveryStage)
{
  g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
  EXPECT_STREQ (backend->name, "dry run");
  EXPECT_TRUE (backend->partition && backend->filesystems && backend->mount
               && backend->copy && backend->configure && backend->bootloader
               && backend->finish && backend->destroy);
  EXPECT_EQ (backend->progress, nullptr);
  EXPECT_EQ (backend->log, nullptr);
  EXPECT_EQ (backend->user_data, nullptr);
  EXPECT_EQ (backend->n_commands, 0u);
}

TEST (DryRun, PausesAndCountsWithoutCallbacks)
{
  g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
  g_autoptr (ZarnPartitionPlan) plan = plan_for ("/dev/sda");

  gint64 start = g_get_monotonic_time ();
  EXPECT_TRUE (backend->partition (backend, plan, nullptr));
  EXPECT_GE (seconds_since (start), 3 * ZARN_DRY_RUN_PAUSE_US / 1e6);
  EXPECT_EQ (backend->n_commands, 4u);
}

TEST (DryRun, ConfigureWithoutOptionalSettings)
{
  g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
  g_autoptr (ZarnPartitionPlan) plan = plan_for ("/dev/sda");
  g_autoptr (ZarnConfig) cfg = zarn_config_new ();
  cfg->username = g_strdup ("tester");
  g_clear_pointer (&cfg->keymap_variant, g_free);
  cfg->root_password_same = FALSE;
  Recording recording;
  record (backend, &recording);

  EXPECT_TRUE (backend->configure (backend, cfg, plan, nullptr));

  auto lines = recording.lines ();
  auto has = [&] (const std::string &line) {
    return std::find (lines.begin (), lines.end (), line) != lines.end ();
  };
  EXPECT_TRUE (has ("$ cat >/mnt/etc/X11/xorg.conf.d/00-keyboard.conf "
                    "<<'EOF'\n"
                    "  |   Option \"XkbLayout\" \"us\"\n"
                    "  |   Option \"XkbVariant\" \"\"\n"
                    "  | EOF"));
  EXPECT_TRUE (has ("$ chroot /mnt useradd -m -c '' -s /usr/bin/bash tester"));
  // A separate root password needs no excuse: no note before it.
  auto root = std::find (lines.begin (), lines.end (),
                         "$ chroot /mnt chpasswd <<< 'root:<root password>'");
  ASSERT_NE (root, lines.end ());
  EXPECT_EQ (*(root - 1), "$ chroot /mnt chpasswd <<< 'tester:<password>'");
  EXPECT_EQ (count_prefix (lines, "  # "), 5u);
  EXPECT_EQ (backend->n_commands, 25u);
  EXPECT_EQ (recording.points ().size (), 6u);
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

  const std::vector<std::string> expected = {
    "$ test -s /mnt/etc/machine-id   # non-empty, or the install failed",
    "$ test -s /mnt/etc/fstab",
    "$ test -f /mnt/boot/efi/EFI/BOOT/BOOTX64.EFI",
    "$ test -f /mnt/boot/grub/grub.cfg",
    "$ test -f /mnt/boot/vmlinuz",
    "  # these run after everything that writes them, not beside it: a "
    "check next to its own code passes for the same reasons that code does.",
    "$ sync",
    "$ umount -R /mnt",
    "  # dry run complete: 17 commands logged, nothing written.",
  };
  EXPECT_EQ (recording.lines (), expected);
}

TEST (DryRun, CopyWithPackagesToRemove)
{
  g_autoptr (ZarnBackend) backend = zarn_backend_dry_run_new ();
  g_autoptr (ZarnConfig) cfg = zarn_config_new ();
  Recording recording;
  record (backend, &recording);
  const char *const packages[] = { "zarn-live", "zarn-installer", nullptr };

  EXPECT_TRUE (zarn_dry_run_copy_removing (backend, packages, nullptr));

  auto lines = recording.lines ();
  const std::vector<std::string> tail = {
    "$ test -x /mnt/usr/sbin/init   # the busybox symlink survived the copy",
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
  };
  ASSERT_GE (lines.size (), tail.size ());
  EXPECT_EQ (
      std::vector<std::string> (lines.end () - tail.size (), lines.end ()),
      tail);
  // The note about an empty list gives way to the removal.
  EXPECT_EQ (count_prefix (lines, "  # "), 2u);
  EXPECT_EQ (backend->n_commands, 8u);
  EXPECT_EQ (recording.points ().size (), 12u);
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
      g_autofree char *body = zarn_dry_run_quote_body (name);
      g_autofree char *script = g_strdup_printf ("printf '%%s' '%s'", body);
      const char *argv[] = { "bash", "-c", script, nullptr };
      g_autofree char *out = nullptr;
      int status = 0;
      g_autoptr (GError) error = nullptr;
      ASSERT_TRUE (g_spawn_sync (nullptr, const_cast<char **> (argv), nullptr,
                                 G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                                 nullptr, &status, &error))
          << error->message;
      EXPECT_TRUE (g_spawn_check_wait_status (status, nullptr));
      EXPECT_STREQ (out, name);
    }
  EXPECT_FALSE (g_file_test ("/tmp/zarn-pwned", G_FILE_TEST_EXISTS));
}

} // namespace
