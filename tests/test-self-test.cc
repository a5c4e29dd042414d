// SPDX-License-Identifier: GPL-3.0-or-later
// The self-test walk: zarn-installer --self-test as a process, and the walk
// started on a window of the test's own where the exit status alone
// would not show what it did.
#include "gui-test.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "progress-page.h"
#include "test-backends.h"
#include "zarn-build-config.h"

namespace
{

using gui::ScopedLsblk;

using testutil::Outcome;

// Runs zarn-installer --self-test on this test's display with lsblk as
// the stand-in provides it (or none).
Outcome
run_self_test (const testutil::FakeLsblk &lsblk)
{
  // A UTF-8 locale, so the em dash of the first line comes out as it is.
  testutil::Env env = testutil::utf8_env ();
  env.merge (lsblk.env ());
  return testutil::run ({ g_getenv ("ZARN_INSTALLER"), "--self-test" }, env);
}

// The lines of err that the walk wrote; GTK and D-Bus may add others.
std::vector<std::string>
verdicts (const std::string &err)
{
  std::vector<std::string> lines;
  g_auto (GStrv) all = g_strsplit (err.c_str (), "\n", -1);
  for (char **line = all; *line != nullptr; line++)
    if (g_str_has_prefix (*line, "self-test:"))
      lines.push_back (*line);
  return lines;
}

constexpr const char dry_run_line[]
    = "zarn-installer: dry run — no device will be written to.\n";

constexpr const char small_disks[] = R"({"blockdevices": [
  {"name":"sda", "size":8589934592, "model":"Small", "serial":"S1", "type":"disk", "rm":false},
  {"name":"sdb", "size":12884901887, "model":"Almost", "serial":"S2", "type":"disk", "rm":false}
]})";

constexpr const char small_then_large[] = R"({"blockdevices": [
  {"name":"sda", "size":8589934592, "model":"Small", "serial":"S1", "type":"disk", "rm":false},
  {"name":"sr0", "size":1073741312, "model":"QEMU DVD-ROM", "serial":"QM3", "type":"rom", "rm":true},
  {"name":"sdb", "size":500107862016, "model":"Large", "serial":"L1", "type":"disk", "rm":false}
]})";

// The mask of the pages before step, all seen.
std::string
mask_before (guint step)
{
  return std::to_string ((1u << step) - 1);
}

// Without lsblk the simulated disks are walked like real ones: every
// page of the table in its order, each once.
TEST (SelfTestProcess, WalksEveryPageAndPasses)
{
  Outcome run = run_self_test (testutil::FakeLsblk (false));

  std::string walked = dry_run_line;
  for (const ZarnPageRow &row : zarn_page_table)
    walked += std::string ("  reached ") + row.tag + "\n";
  walked += "self-test: all " + std::to_string (ZARN_N_STEPS)
            + " screens constructed and the install ran\n";

  EXPECT_EQ (run.status, 0) << run.err;
  EXPECT_EQ (run.out, walked);
  EXPECT_TRUE (verdicts (run.err).empty ()) << run.err;
}

struct RefusalCase
{
  const char *name;
  const char *lsblk;
  const char *verdict;
};

const RefusalCase refusal_cases[] = {
  { "every disk under 12 GiB", small_disks, "self-test: no installable disk" },
  { "lsblk printing no device array", "lsblk: unknown column: RM\n",
    "self-test: no disks: lsblk output has no device array" },
};

// Nothing is walked: the verdict comes before the first page is seen.
TEST (SelfTestProcess, FailsBeforeWalkingWithoutADisk)
{
  for (const RefusalCase &c : refusal_cases)
    {
      SCOPED_TRACE (c.name);
      testutil::FakeLsblk lsblk;
      lsblk.prints (c.lsblk);
      Outcome run = run_self_test (lsblk);

      EXPECT_EQ (run.status, 1);
      EXPECT_EQ (run.out, dry_run_line);
      EXPECT_EQ (verdicts (run.err), std::vector<std::string>{ c.verdict })
          << run.err;
    }
}

class SelfTestWalk : public gui::WindowTest
{
protected:
  void SetUp () override
  {
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    gui::WindowTest::SetUp ();
  }
};

TEST_F (SelfTestWalk, RefusesWhatIsNotAWindow)
{
  g_test_expect_message (nullptr, G_LOG_LEVEL_CRITICAL,
                         "*zarn_window_self_test*ZARN_IS_WINDOW (self)*");
  zarn_window_self_test (nullptr);
  g_test_assert_expected_messages ();
}

// The walk owns no reference on its window: closing the window stops it,
// and a closed window is no pass.  Before that, the walk has chosen the
// first disk the plan accepts and filled in the test account.
TEST_F (SelfTestWalk, ChoosesTheFirstPlannableDiskAndFailsWhenClosed)
{
  EXPECT_EXIT (
      {
        ScopedLsblk lsblk (small_then_large);
        zarn_window_self_test (window);

        const ZarnDisk *disk = zarn_window_get_disk (window);
        const ZarnConfig *cfg = zarn_window_get_config (window);
        if (disk == nullptr || g_strcmp0 (disk->path, "/dev/sdb") != 0
            || zarn_window_get_plan (window) == nullptr
            || g_strcmp0 (cfg->target_device, "/dev/sdb") != 0)
          _exit (3);
        if (g_strcmp0 (cfg->username, "tester") != 0
            || g_strcmp0 (cfg->password, ZARN_SELF_TEST_PASSWORD) != 0)
          _exit (4);

        // The pages before the keyboard seen, the keyboard page shown.
        if (!gui::wait_for ([&] { return visible_tag () == "keyboard"; }, 5000))
          _exit (5);
        gtk_window_destroy (GTK_WINDOW (window));
        _exit (6);
      },
      testing::ExitedWithCode (1),
      "self-test: window closed \\(mask " + mask_before (ZARN_STEP_KEYBOARD)
          + "\\)");
}

gboolean
fail_at_once (ZarnBackend *backend, const ZarnPartitionPlan *plan,
              GError **error)
{
  g_set_error_literal (error, G_IO_ERROR, G_IO_ERROR_FAILED, "test failure");
  return FALSE;
}

ZarnBackend *
failing_backend_new (gpointer user_data)
{
  ZarnBackend *backend = testbackend::dry_run_new ();
  backend->partition = fail_at_once;
  return backend;
}

// A failed install keeps the progress page up, and the walk waits on it
// until the tick limit: 201 ticks of 200 ms.
TEST_F (SelfTestWalk, FailedInstallTimesOutOnTheProgressPage)
{
  EXPECT_EXIT (
      {
        ScopedLsblk lsblk (small_then_large);
        progress_page_set_backend_factory (window, failing_backend_new,
                                           nullptr);
        zarn_window_self_test (window);
        gui::wait_for ([] { return false; }, 60000);
        _exit (3);
      },
      testing::ExitedWithCode (1),
      "self-test: timed out at \"progress\" \\(mask "
          + mask_before (ZARN_STEP_PROGRESS + 1) + "\\)");
}

} // namespace
