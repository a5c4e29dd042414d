// SPDX-License-Identifier: GPL-3.0-or-later
// Stage titles and weights, command and note logging, and the runner,
// driven by test backends whose stages record their calls and fail on
// request.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "precondition.h"
#include "test-util.h"
#include "zarn-backend.h"

namespace
{

// Ids outside the seven stages, including both ends of int, must still give a usable title,
// "Working", and a weight of zero, so that looking up a bad stage neither reads past a table nor
// moves the bar.
TEST (StageTable, TitlesAndWeightsInStageOrder)
{
  const struct
  {
    int stage;
    const char *title;
    // Compared with EXPECT_EQ, so exactly: a weight changed in the stage table has to be changed
    // to the same literal here.
    double weight;
  } rows[] = {
    { ZARN_STAGE_PARTITION, "Partitioning the disk", 0.02 },
    { ZARN_STAGE_FILESYSTEMS, "Creating filesystems", 0.04 },
    { ZARN_STAGE_MOUNT, "Mounting the target", 0.01 },
    { ZARN_STAGE_COPY, "Copying the system", 0.70 },
    { ZARN_STAGE_CONFIGURE, "Configuring the system", 0.09 },
    { ZARN_STAGE_BOOTLOADER, "Installing the bootloader", 0.04 },
    { ZARN_STAGE_FINISH, "Finishing", 0.10 },
    { 7, "Working", 0.0 },
    { -1, "Working", 0.0 },
    { INT_MIN, "Working", 0.0 },
    { INT_MAX, "Working", 0.0 },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.stage);
      EXPECT_STREQ (zarn_stage_name (row.stage), row.title);
      EXPECT_EQ (zarn_stage_weight (row.stage), row.weight);
    }
}

TEST (StageTable, WeightsShareOutTheWholeBar)
{
  // Every stage moves the bar forward, and all of them together fill it,
  // give or take the rounding of their sum.
  double sum = 0.0;
  // Relies on the stage constants running from 0 without gaps up to ZARN_N_STAGES. The weights add
  // up as 0.02 + 0.04 + 0.01 + 0.70 + 0.09 + 0.04 + 0.10 = 1.
  for (int stage = 0; stage < ZARN_N_STAGES; stage++)
    {
      EXPECT_GT (zarn_stage_weight (stage), 0.0) << stage;
      sum += zarn_stage_weight (stage);
    }
  EXPECT_NEAR (sum, 1.0, 1e-9);
}

TEST (Packages, ThisBuildRemovesNone)
{
  const char *const *packages = zarn_packages_to_remove ();
  // An empty list is an array holding just its null terminator, not a null pointer. The assertion
  // ends the test here, because the next line reads the first element.
  ASSERT_NE (packages, nullptr);
  EXPECT_EQ (packages[0], nullptr);
}

// A backend whose stages record that they ran and fail on request.  The
// record is reached through user_data, which the runner never reads.
struct Recorder
{
  // Numbers of the stages that are to return FALSE; a stage not in the set succeeds.
  std::set<int> failing;
  // When set, failing stages return FALSE and leave the error unset, which makes the runner supply
  // a message of its own.
  bool fail_without_error = false;
  // Stage numbers in the order they were entered. A stage that fails is in here too, since step ()
  // records it before deciding the result.
  std::vector<int> called;
  std::vector<std::string> lines;
  // What the runner told the clean-up of the stages before it.
  gboolean finish_told_complete = -1;
  // Owned by the recorder and freed in its destructor. Tests may replace its function pointers or
  // clear its log between construction and the run.
  ZarnBackend *backend = nullptr;

  Recorder ()
  {
    // Zeroed memory leaves destroy null and the command count at 0, so members not set below hold
    // a known value.
    backend = g_new0 (ZarnBackend, 1);
    backend->name = "test";
    // The stage members are plain C function pointers, so these lambdas can capture nothing. Each
    // one finds its recorder through self and passes its own stage number on to step ().
    backend->partition
        = [] (ZarnBackend *self, const ZarnPartitionPlan *, GError **error) {
            return step (self, ZARN_STAGE_PARTITION, error);
          };
    backend->filesystems
        = [] (ZarnBackend *self, const ZarnPartitionPlan *, GError **error) {
            return step (self, ZARN_STAGE_FILESYSTEMS, error);
          };
    backend->mount
        = [] (ZarnBackend *self, const ZarnPartitionPlan *, GError **error) {
            return step (self, ZARN_STAGE_MOUNT, error);
          };
    backend->copy = [] (ZarnBackend *self, const ZarnConfig *, GError **error) {
      return step (self, ZARN_STAGE_COPY, error);
    };
    backend->configure = [] (ZarnBackend *self, const ZarnConfig *,
                             const ZarnPartitionPlan *, GError **error) {
      return step (self, ZARN_STAGE_CONFIGURE, error);
    };
    backend->bootloader
        = [] (ZarnBackend *self, const ZarnPartitionPlan *, GError **error) {
            return step (self, ZARN_STAGE_BOOTLOADER, error);
          };
    backend->finish = [] (ZarnBackend *self, GError **error) {
      return step (self, ZARN_STAGE_FINISH, error);
    };
    backend->log = [] (const char *line, gpointer user_data) {
      static_cast<Recorder *> (user_data)->lines.emplace_back (line);
    };
    // The backend points back at this very object, so a Recorder has to stay where it was built: a
    // copy would share the backend, free it a second time, and leave the stages writing to the
    // first object.
    backend->user_data = this;
  }

  // With no destroy set, zarn_backend_free () releases the zeroed record itself.
  ~Recorder () { zarn_backend_free (backend); }

  // The common body of the stages: it notes the call, for the clean-up also notes what
  // install_complete says at that moment, then succeeds or fails as the recorder was told. With
  // failing = { 3 }, stage 3 is recorded, sets "stage 3 failed" and returns FALSE, while stage 2
  // is recorded and returns TRUE.
  static gboolean step (ZarnBackend *self, int stage, GError **error)
  {
    auto *recorder = static_cast<Recorder *> (self->user_data);
    recorder->called.push_back (stage);
    if (stage == ZARN_STAGE_FINISH)
      recorder->finish_told_complete = self->install_complete;
    if (!recorder->failing.count (stage))
      return TRUE;
    // g_set_error () does nothing when error is null, so a stage fails in the same way whether or
    // not its caller wants the details.
    if (!recorder->fail_without_error)
      g_set_error (error, G_IO_ERROR, G_IO_ERROR_FAILED, "stage %d failed",
                   stage);
    return FALSE;
  }
};

// The runner only hands these to the stages; their contents do not
// matter here.
struct RunArgs
{
  ZarnConfig *cfg;
  ZarnPartitionPlan *plan;

  RunArgs ()
  {
    cfg = zarn_config_new ();
    // The runs on this zeroed plan are expected to reach the stages. The plans that the runner
    // turns away beforehand are tested in RunnerRecheck.
    plan = g_new0 (ZarnPartitionPlan, 1);
  }
  ~RunArgs ()
  {
    zarn_config_free (cfg);
    zarn_partition_plan_free (plan);
  }
};

struct RunCase
{
  const char *label;
  // Copied into the recorder's own set before the run. More than one number lets a stage and the
  // clean-up after it fail in the same run.
  std::set<int> failing;
  bool fail_without_error;
  bool with_log;
  // The exact calls expected, in order. The clean-up, stage 6, ends each list, because it runs
  // even when an earlier stage has failed.
  std::vector<int> called;
  const char *message; // null: the run succeeds
  // The stage the report must name, or -1 for a run that succeeds. When a stage and the clean-up
  // both fail, it is the earlier one.
  int failed_stage;
  // The recorder's stages log nothing themselves, so what is expected here comes from the runner.
  std::vector<std::string> lines;
};

// GoogleTest finds this overload through the parameter's namespace and uses it in failure
// messages; without it the case would be printed as raw bytes.
void
PrintTo (const RunCase &c, std::ostream *os)
{
  *os << c.label;
}

// Has to stay above run_cases, whose rows copy it: objects in one source file are initialised from
// top to bottom, and a later definition would be copied before it was filled.
const std::vector<int> every_stage = { 0, 1, 2, 3, 4, 5, 6 };

// A failure skips the remaining stages but not the clean-up, and the first error is the one
// returned. With { 3, 6 } the stages run as 0, 1, 2, 3, 6; the caller gets "stage 3 failed", and
// the clean-up's error goes to the log as a "! cleanup also failed" line. Without a log that
// second message appears nowhere, but the result is the same.
const RunCase run_cases[] = {
  { "all succeed", {}, false, true, every_stage, nullptr, -1, {} },
  { "partition fails", { 0 }, false, true, { 0, 6 }, "stage 0 failed", 0, {} },
  { "mount fails",
    { 2 },
    false,
    true,
    { 0, 1, 2, 6 },
    "stage 2 failed",
    2,
    {} },
  { "bootloader fails",
    { 5 },
    false,
    true,
    every_stage,
    "stage 5 failed",
    5,
    {} },
  { "only finish fails",
    { 6 },
    false,
    true,
    every_stage,
    "stage 6 failed",
    6,
    {} },
  { "copy and finish fail",
    { 3, 6 },
    false,
    true,
    { 0, 1, 2, 3, 6 },
    "stage 3 failed",
    3,
    { "! cleanup also failed: stage 6 failed" } },
  { "copy and finish fail, no log",
    { 3, 6 },
    false,
    false,
    { 0, 1, 2, 3, 6 },
    "stage 3 failed",
    3,
    {} },
  { "mount fails without an error",
    { 2 },
    true,
    true,
    { 0, 1, 2, 6 },
    "Mounting the target failed without giving a reason",
    2,
    {} },
  { "finish fails without an error",
    { 6 },
    true,
    true,
    every_stage,
    "Finishing failed without giving a reason",
    6,
    {} },
  { "copy and finish fail without errors",
    { 3, 6 },
    true,
    true,
    { 0, 1, 2, 3, 6 },
    "Copying the system failed without giving a reason",
    3,
    { "! cleanup also failed: Finishing failed without giving a reason" } },
};

class Runner : public testing::TestWithParam<RunCase>
{
};

TEST_P (Runner, FollowsTheResultTable)
{
  const RunCase &c = GetParam ();

  // Both entry points, which must agree.
  for (bool full : { true, false })
    {
      SCOPED_TRACE (full ? "zarn_backend_run_full" : "zarn_backend_run");
      // A new recorder for each entry point, since the calls and lines of the first run would
      // otherwise be counted in the second.
      Recorder recorder;
      recorder.failing = c.failing;
      recorder.fail_without_error = c.fail_without_error;
      if (!c.with_log)
        recorder.backend->log = nullptr;
      // Neither answer, so that only the runner's own can be seen.
      recorder.backend->install_complete = 99;
      RunArgs args;
      g_autoptr (GError) error = nullptr;
      // 99 is neither -1 nor a stage number, so a failed_stage that the runner forgot to fill in
      // cannot pass for a result.
      ZarnRunReport report = { 99, 99, 99, 99 };

      gboolean ok = full ? zarn_backend_run_full (recorder.backend, args.cfg,
                                                  args.plan, &report, &error)
                         : zarn_backend_run (recorder.backend, args.cfg,
                                             args.plan, &error);

      // Compares order as well as content, so a stage that is repeated, skipped or run too late
      // shows up here.
      EXPECT_EQ (recorder.called, c.called);
      EXPECT_EQ (recorder.lines, c.lines);
      // The clean-up knows whether it follows a complete install: every
      // stage before it succeeded, whatever becomes of itself.
      EXPECT_EQ (recorder.finish_told_complete,
                 c.failed_stage < 0 || c.failed_stage == ZARN_STAGE_FINISH);
      if (c.message == nullptr)
        {
          EXPECT_TRUE (ok);
          EXPECT_EQ (error, nullptr);
        }
      else
        {
          EXPECT_FALSE (ok);
          // Must be an assertion and not an expectation, because the next line reads through the
          // pointer.
          ASSERT_NE (error, nullptr);
          EXPECT_STREQ (error->message, c.message);
        }
      // zarn_backend_run () takes no report, so on that pass the struct still holds its 99s.
      if (full)
        {
          EXPECT_EQ (report.failed_stage, c.failed_stage);
        }
    }
}

// Runs the same table with a null error pointer. The result, the report and the logged lines must
// not depend on whether the caller asked for the error.
TEST_P (Runner, NeedsNoErrorRecordFromItsCaller)
{
  // The errors the caller does not take are released by the runner (the
  // sanitizer build would report them otherwise).
  const RunCase &c = GetParam ();
  Recorder recorder;
  recorder.failing = c.failing;
  recorder.fail_without_error = c.fail_without_error;
  if (!c.with_log)
    recorder.backend->log = nullptr;
  RunArgs args;
  ZarnRunReport report = { 99, 99, 99, 99 };

  EXPECT_EQ (zarn_backend_run_full (recorder.backend, args.cfg, args.plan,
                                    &report, nullptr),
             c.message == nullptr);
  EXPECT_EQ (report.failed_stage, c.failed_stage);
  // The line "stage 6 failed" can be logged only if the clean-up was given somewhere to put its
  // error. The runner therefore has to collect errors in a variable of its own and not pass the
  // caller's null pointer on to the stages.
  EXPECT_EQ (recorder.lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P (Cases, Runner, testing::ValuesIn (run_cases),
                          [] (const testing::TestParamInfo<RunCase> &info) {
                            // GoogleTest allows only letters, digits and underscores in these
                            // names and needs them unique, so labels with spaces and commas are
                            // converted first. Labels have to remain distinct after that
                            // conversion.
                            return testutil::test_name (info.param.label);
                          });

// As a plain TEST this belongs to the suite "Runner", while the table's cases run under
// "Cases/Runner", so the two can use different fixtures.
TEST (Runner, NullArgumentsCallNoStage)
{
  Recorder recorder;
  RunArgs args;
  g_autoptr (GError) error = nullptr;
  ZarnRunReport report = { 99, 99, 99, 99 };

  const struct
  {
    // The text of the failed check as the runner states it. The config and the plan share one
    // check, so both of their rows expect the same expression.
    const char *expression;
    ZarnBackend *backend;
    const ZarnConfig *cfg;
    const ZarnPartitionPlan *plan;
  } cases[] = {
    { "self != NULL", nullptr, args.cfg, args.plan },
    { "cfg != NULL && plan != NULL", recorder.backend, nullptr, args.plan },
    { "cfg != NULL && plan != NULL", recorder.backend, args.cfg, nullptr },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.expression);
      // The function name is part of what is expected: each entry point has to check its own
      // arguments, so that a caller of zarn_backend_run () is not told about zarn_backend_run_full
      // ().
      expect_precondition ("zarn_backend_run", c.expression, [&] {
        EXPECT_FALSE (zarn_backend_run (c.backend, c.cfg, c.plan, &error));
      });
      expect_precondition ("zarn_backend_run_full", c.expression, [&] {
        EXPECT_FALSE (
            zarn_backend_run_full (c.backend, c.cfg, c.plan, &report, &error));
      });
    }
  // Checked once, after the six rejected calls: none may have run a stage, set the error or
  // written to the report, which keeps its 99s.
  EXPECT_TRUE (recorder.called.empty ());
  EXPECT_EQ (error, nullptr);
  EXPECT_EQ (report.failed_stage, 99);
  EXPECT_EQ (report.n_commands, 99u);
  EXPECT_EQ (report.n_commands_before_finish, 99u);
  EXPECT_EQ (report.disk_changed, 99);
}

TEST (Runner, LeavesTheCommandCountAlone)
{
  Recorder recorder;
  recorder.backend->n_commands = 5;
  // The return type has to be written out. In C++ GLib's TRUE is a bool, so the lambda would
  // otherwise return bool and not convert to a function pointer that returns gboolean.
  recorder.backend->finish = [] (ZarnBackend *self, GError **) -> gboolean {
    zarn_backend_command (self, "sync");
    return TRUE;
  };
  RunArgs args;

  EXPECT_TRUE (
      zarn_backend_run (recorder.backend, args.cfg, args.plan, nullptr));
  // 5 from before the run plus the one "sync". A runner that reset the counter at its start would
  // leave 1.
  EXPECT_EQ (recorder.backend->n_commands, 6u);
}

// Which commands a run issued, told apart by the runner: those before
// the clean-up, which may have changed the disk, and all of them.  The
// stages here issue as many commands as their number, the clean-up
// three, and the count already stands at 5 before the run.
struct CountCase
{
  const char *label;
  std::set<int> failing;
  // Commands of this run alone, the clean-up's included; the 5 already counted are not part of it.
  guint32 n_commands;
  guint32 before_finish;
};

void
PrintTo (const CountCase &c, std::ostream *os)
{
  *os << c.label;
}

// A failing stage issues its commands before it fails, so they count. For "copy fails" that is 0 +
// 1 + 2 + 3 = 6 before the clean-up and 6 + 3 = 9 in all.
const CountCase count_cases[] = {
  // 0 + 1 + 2 + 3 + 4 + 5 before the clean-up, 3 in it.
  { "all succeed", {}, 18, 15 },
  // The first stage issues nothing before it fails.
  { "partition fails", { 0 }, 3, 0 },
  { "copy fails", { 3 }, 9, 6 },
  { "only finish fails", { 6 }, 18, 15 },
};

class RunReport : public testing::TestWithParam<CountCase>
{
};

TEST_P (RunReport, CountsThisRunsCommandsBeforeAndWithTheCleanUp)
{
  const CountCase &c = GetParam ();
  Recorder recorder;
  recorder.failing = c.failing;
  // A start other than zero shows whether the report takes the difference over the run: with all
  // stages succeeding the counter ends at 23, and the report must say 18.
  recorder.backend->n_commands = 5;
  // Stages issue their commands, then fail or succeed as the recorder's.
  recorder.backend->partition
      = [] (ZarnBackend *self, const ZarnPartitionPlan *, GError **error) {
          return Recorder::step (self, ZARN_STAGE_PARTITION, error);
        };
  recorder.backend->filesystems
      = [] (ZarnBackend *self, const ZarnPartitionPlan *, GError **error) {
          zarn_backend_command (self, "mkfs");
          return Recorder::step (self, ZARN_STAGE_FILESYSTEMS, error);
        };
  recorder.backend->mount
      = [] (ZarnBackend *self, const ZarnPartitionPlan *, GError **error) {
          for (int i = 0; i < 2; i++)
            zarn_backend_command (self, "mount");
          return Recorder::step (self, ZARN_STAGE_MOUNT, error);
        };
  recorder.backend->copy
      = [] (ZarnBackend *self, const ZarnConfig *, GError **error) {
          for (int i = 0; i < 3; i++)
            zarn_backend_command (self, "cp");
          return Recorder::step (self, ZARN_STAGE_COPY, error);
        };
  recorder.backend->configure = [] (ZarnBackend *self, const ZarnConfig *,
                                    const ZarnPartitionPlan *, GError **error) {
    for (int i = 0; i < 4; i++)
      zarn_backend_command (self, "chroot");
    return Recorder::step (self, ZARN_STAGE_CONFIGURE, error);
  };
  recorder.backend->bootloader
      = [] (ZarnBackend *self, const ZarnPartitionPlan *, GError **error) {
          for (int i = 0; i < 5; i++)
            zarn_backend_command (self, "grub");
          return Recorder::step (self, ZARN_STAGE_BOOTLOADER, error);
        };
  recorder.backend->finish = [] (ZarnBackend *self, GError **error) {
    for (int i = 0; i < 3; i++)
      zarn_backend_command (self, "umount");
    return Recorder::step (self, ZARN_STAGE_FINISH, error);
  };
  RunArgs args;
  ZarnRunReport report = { 99, 99, 99, 99 };

  // The result is ignored on purpose: the Runner cases cover it, and this test looks at the
  // counts, which must be filled in for failed runs too.
  zarn_backend_run_full (recorder.backend, args.cfg, args.plan, &report,
                         nullptr);

  EXPECT_EQ (report.n_commands, c.n_commands);
  EXPECT_EQ (report.n_commands_before_finish, c.before_finish);
  // Commands of the clean-up do not count as a change to the disk. When partitioning fails at
  // once, three commands are issued but none before the clean-up, so disk_changed must be false.
  EXPECT_EQ (report.disk_changed, c.before_finish > 0);
  // The backend's own count goes on from where it stood.
  EXPECT_EQ (recorder.backend->n_commands, 5 + c.n_commands);
}

INSTANTIATE_TEST_SUITE_P (Cases, RunReport, testing::ValuesIn (count_cases),
                          [] (const testing::TestParamInfo<CountCase> &info) {
                            return testutil::test_name (info.param.label);
                          });

// The runner's recheck of the plan's disk, on another machine's
// disks: /dev/vda as the plan was made for it.
struct RecheckCase
{
  const char *label;
  const char *machine_now; // lsblk's output at the run
  bool refused;
};

// The first row has a second use: the test makes every plan from its machine_now, so it must stay
// first and agree with the size given to zarn_disk_new (). Each other row differs from it in one
// respect: 32 GiB in place of 20 GiB, no disk at all, or the read-only flag.
const RecheckCase recheck_cases[] = {
  { "unchanged",
    R"({"blockdevices":[{"name":"vda", "size":21474836480, "model":null, "serial":null, "type":"disk"}]})",
    false },
  { "another disk at the path",
    R"({"blockdevices":[{"name":"vda", "size":34359738368, "model":null, "serial":null, "type":"disk"}]})",
    true },
  { "gone", R"({"blockdevices":[]})", true },
  { "write-protected since",
    R"({"blockdevices":[{"name":"vda", "size":21474836480, "model":null, "serial":null, "type":"disk", "ro":true}]})",
    true },
};

void
PrintTo (const RecheckCase &c, std::ostream *os)
{
  *os << c.label;
}

class RunnerRecheck : public testing::TestWithParam<RecheckCase>
{
};

// A refused recheck runs no stage, the clean-up neither; a passed one runs
// the stages on the release commands read at the recheck, not the plan's.
TEST_P (RunnerRecheck, DecidesWhetherAnyStageRuns)
{
  const RecheckCase &c = GetParam ();
  Recorder recorder;
  recorder.backend->partition
      = [] (ZarnBackend *self, const ZarnPartitionPlan *plan, GError **error) {
          auto *recorder = static_cast<Recorder *> (self->user_data);
          // Logs the release commands of the plan that the stage receives, which shows whether
          // that is the caller's plan or one brought up to date. The list ends with null and may
          // itself be null.
          for (char **command = plan->release; command && *command; command++)
            recorder->lines.emplace_back (*command);
          return Recorder::step (self, ZARN_STAGE_PARTITION, error);
        };
  g_autoptr (ZarnConfig) cfg = zarn_config_new ();
  g_autoptr (ZarnDisk) disk = zarn_disk_new (
      "/dev/vda", nullptr, nullptr, G_GUINT64_CONSTANT (21474836480), FALSE);
  g_autoptr (ZarnPartitionPlan) plan = nullptr;
  {
    // This inner block is the machine at planning time. Its environment is put back before the
    // second fake lsblk is set up, while the plan, declared outside, outlives it.
    testutil::FakeLsblk lsblk;
    lsblk.prints (recheck_cases[0].machine_now);
    testutil::ScopedEnv machine (lsblk.env ());
    plan = zarn_partition_plan (disk, nullptr);
  }
  ASSERT_NE (plan, nullptr);
  // Plants a command that no probe of the fake machine would yield. If the runner handed the
  // caller's plan to the stages, this text would turn up in the recorder's lines.
  const char *stale[] = { "umount /media/stale", nullptr };
  g_strfreev (plan->release);
  // The plan owns its list and frees it later, so the old one is released first and the new one is
  // a deep copy of the local array, not a pointer to it.
  plan->release = g_strdupv (const_cast<char **> (stale));

  testutil::FakeLsblk lsblk;
  lsblk.prints (c.machine_now);
  // Declared after the fake lsblk it refers to, so it is destroyed first and the environment is
  // restored before the fake goes away.
  testutil::ScopedEnv machine (lsblk.env ());
  g_autoptr (GError) error = nullptr;
  ZarnRunReport report = { 99, 99, 99, 99 };
  gboolean ok
      = zarn_backend_run_full (recorder.backend, cfg, plan, &report, &error);

  EXPECT_EQ (ok, !c.refused);
  EXPECT_EQ (zarn_error_is_refusal (error), c.refused);
  if (c.refused)
    {
      EXPECT_EQ (recorder.called, std::vector<int>{});
      EXPECT_EQ (recorder.lines, std::vector<std::string>{});
      // A refusal is reported against the first stage although that stage was never entered; the
      // empty call list above tells the two situations apart.
      EXPECT_EQ (report.failed_stage, ZARN_STAGE_PARTITION);
      EXPECT_EQ (report.n_commands, 0u);
      EXPECT_FALSE (report.disk_changed);
    }
  else
    {
      EXPECT_EQ (recorder.called.size (), size_t (ZARN_N_STAGES));
      // The disk has no device number here, so nothing is in use on it.
      EXPECT_EQ (recorder.lines, std::vector<std::string>{});
      EXPECT_EQ (report.failed_stage, -1);
    }
  // The caller's plan keeps what it was made with.
  EXPECT_STREQ (plan->release[0], "umount /media/stale");
}

INSTANTIATE_TEST_SUITE_P (Cases, RunnerRecheck,
                          testing::ValuesIn (recheck_cases),
                          [] (const testing::TestParamInfo<RecheckCase> &info) {
                            return testutil::test_name (info.param.label);
                          });

TEST (Logging, CommandsArePrefixedAndCountedNotesAreNot)
{
  Recorder recorder;
  ZarnBackend *backend = recorder.backend;

  // A command is formatted like printf, gets "$ " in front and raises the count by one.
  zarn_backend_command (backend, "mount %s %s", "/dev/sda2", "/mnt");
  zarn_backend_note (backend, "%u notes are never counted", 1u);
  // A command of several lines is still one command: one call to the log with the line breaks
  // kept, and one step of the counter.
  zarn_backend_command (backend, "cat <<'EOF'\n  | line\n  | EOF");
  zarn_backend_command (backend, "kill %%1");

  const std::vector<std::string> expected = {
    "$ mount /dev/sda2 /mnt",
    "  # 1 notes are never counted",
    "$ cat <<'EOF'\n  | line\n  | EOF",
    "$ kill %1",
  };
  EXPECT_EQ (recorder.lines, expected);
  // Four calls, of which three are commands; the note leaves the counter as it was.
  EXPECT_EQ (backend->n_commands, 3u);
}

// Counting must not depend on logging, since the run's report is built on the counter: two
// commands and a note without a log still give 2.
TEST (Logging, CommandsAreCountedWithoutALog)
{
  Recorder recorder;
  recorder.backend->log = nullptr;

  zarn_backend_command (recorder.backend, "udevadm settle");
  zarn_backend_command (recorder.backend, "sync");
  zarn_backend_note (recorder.backend, "not counted");

  EXPECT_EQ (recorder.backend->n_commands, 2u);
  EXPECT_TRUE (recorder.lines.empty ());
}

TEST (Logging, LinesReachTheLogWithItsUserData)
{
  Recorder recorder;
  // Static because the lambda becomes a plain function pointer and so cannot capture a local
  // variable.
  static gpointer seen = nullptr;
  recorder.backend->log
      = [] (const char *, gpointer user_data) { seen = user_data; };

  zarn_backend_note (recorder.backend, "hello");
  EXPECT_EQ (seen, &recorder);
}

TEST (Free, CallsDestroyOrReleasesTheRecord)
{
  static bool destroyed = false;
  auto *with_destroy = g_new0 (ZarnBackend, 1);
  // When destroy is set it takes over the whole release, the record included, so zarn_backend_free
  // () must not touch the record after calling it.
  with_destroy->destroy = [] (ZarnBackend *self) {
    destroyed = true;
    g_free (self);
  };
  zarn_backend_free (with_destroy);
  EXPECT_TRUE (destroyed);

  // Without destroy the record itself is released; the sanitizer build
  // reports it otherwise.
  zarn_backend_free (g_new0 (ZarnBackend, 1));
  // Freeing null must be accepted and do nothing.
  zarn_backend_free (nullptr);
}

} // namespace
