// SPDX-License-Identifier: GPL-3.0-or-later
#include "zarn-backend.h"

#include "recheck-private.h"

#include <array>

namespace
{

struct StageInfo
{
  const char *title;
  double weight;
};

// The weights are each stage's share of one progress bar; the copy
// dominates because it is the only stage that moves real data.
constexpr auto stages = std::to_array<StageInfo> ({
    { "Partitioning the disk", 0.02 },
    { "Creating filesystems", 0.04 },
    { "Mounting the target", 0.01 },
    { "Copying the system", 0.70 },
    { "Configuring the system", 0.09 },
    { "Installing the bootloader", 0.04 },
    { "Finishing", 0.10 },
});
// Sized by its rows, not by the count: an array of ZARN_N_STAGES would
// take a row too few without a word, and leave a stage nameless and
// weightless.
static_assert (stages.size () == ZARN_N_STAGES,
               "one row per stage in the stage table");

constexpr StageInfo unknown_stage = { "Working", 0.0 };

const StageInfo &
stage_info (int stage)
{
  // Unsigned, so that a negative number falls out of range too.
  auto index = static_cast<unsigned> (stage);
  return index < stages.size () ? stages[index] : unknown_stage;
}

void log_formatted (ZarnBackend *self, const char *prefix, const char *format,
                    va_list args) G_GNUC_PRINTF (3, 0);

void
log_formatted (ZarnBackend *self, const char *prefix, const char *format,
               va_list args)
{
  g_autofree char *text = g_strdup_vprintf (format, args);
  if (self->log == nullptr)
    return;
  g_autofree char *line = g_strconcat (prefix, text, nullptr);
  self->log (line, self->user_data);
}

// A stage that breaks its contract by failing without an error must not
// leave the caller with a failure it cannot describe.
void
ensure_error (GError **error, int stage)
{
  if (*error == nullptr)
    g_set_error (error, ZARN_IO_ERROR, G_IO_ERROR_FAILED,
                 "%s failed without giving a reason", zarn_stage_name (stage));
}

gboolean
run_stage (ZarnBackend *self, int stage, const ZarnConfig *cfg,
           const ZarnPartitionPlan *plan, GError **error)
{
  switch (stage)
    {
    case ZARN_STAGE_PARTITION:
      return self->partition (self, plan, error);
    case ZARN_STAGE_FILESYSTEMS:
      return self->filesystems (self, plan, error);
    case ZARN_STAGE_MOUNT:
      return self->mount (self, plan, error);
    case ZARN_STAGE_COPY:
      return self->copy (self, cfg, error);
    case ZARN_STAGE_CONFIGURE:
      return self->configure (self, cfg, plan, error);
    case ZARN_STAGE_BOOTLOADER:
      return self->bootloader (self, plan, error);
    default:
      g_assert_not_reached ();
    }
}

// Stages 0 to 5 in order, stopping at the first failure.  Returns the
// number of the stage that failed, or -1.
int
run_install_stages (ZarnBackend *self, const ZarnConfig *cfg,
                    const ZarnPartitionPlan *plan, GError **error)
{
  for (int stage = ZARN_STAGE_PARTITION; stage <= ZARN_STAGE_BOOTLOADER;
       stage++)
    if (!run_stage (self, stage, cfg, plan, error))
      {
        ensure_error (error, stage);
        return stage;
      }
  return -1;
}

// The recheck, just before the first command: the disk at the path
// may have been replaced, or mounted, since the plan was made, and the
// link the plan names it by may have gone.  On
// success run_plan is the plan with the release read now (release owns
// it); on a refusal nothing has been issued.
gboolean
recheck_plan_disk (const ZarnPartitionPlan *plan, ZarnPartitionPlan *run_plan,
                   char ***release, GError **error)
{
  *run_plan = *plan;
  if (plan->disk == nullptr)
    return TRUE;
  if (!zarn_disk_recheck_release (plan->disk, plan->disk_device, release,
                                  error))
    return FALSE;
  run_plan->release = *release;
  return TRUE;
}

} // namespace

const char *
zarn_stage_name (int stage)
{
  return stage_info (stage).title;
}

double
zarn_stage_weight (int stage)
{
  return stage_info (stage).weight;
}

const char *const *
zarn_packages_to_remove (void)
{
  // Empty in this build: the installed set is the live set.
  static constexpr const char *packages[] = { nullptr };
  return packages;
}

void
zarn_backend_command (ZarnBackend *self, const char *format, ...)
{
  g_return_if_fail (self != NULL);

  // Counted whether or not anyone listens: the count is the run's own
  // record of what it would have executed.
  self->n_commands++;
  va_list args;
  va_start (args, format);
  log_formatted (self, "$ ", format, args);
  va_end (args);
}

void
zarn_backend_note (ZarnBackend *self, const char *format, ...)
{
  g_return_if_fail (self != NULL);

  va_list args;
  va_start (args, format);
  log_formatted (self, "  # ", format, args);
  va_end (args);
}

gboolean
zarn_backend_run_full (ZarnBackend *self, const ZarnConfig *cfg,
                       const ZarnPartitionPlan *plan, ZarnRunReport *report,
                       GError **error)
{
  g_return_val_if_fail (self != NULL, FALSE);
  g_return_val_if_fail (cfg != NULL && plan != NULL, FALSE);

  // Local records, so that the result table can be decided whether or
  // not the caller wants the error.
  g_autoptr (GError) stage_error = nullptr;
  g_autoptr (GError) finish_error = nullptr;
  // The count is never reset, so this run's share is what it adds.
  guint32 commands_at_start = self->n_commands;

  // A disk refused at the recheck was never touched: nothing was
  // mounted or written, so there is nothing to check or unmount, and a
  // clean-up would log commands for a target that never existed.
  ZarnPartitionPlan run_plan;
  g_auto (GStrv) release = nullptr;
  if (!recheck_plan_disk (plan, &run_plan, &release, error))
    {
      if (report != nullptr)
        *report = { ZARN_STAGE_PARTITION, 0, 0, FALSE };
      return FALSE;
    }

  int failed = run_install_stages (self, cfg, &run_plan, &stage_error);
  guint32 commands_before_finish = self->n_commands - commands_at_start;

  // The clean-up runs after every run, so a failed installation still
  // ends with its checks and its unmount.
  self->install_complete = failed < 0;
  if (!self->finish (self, &finish_error))
    ensure_error (&finish_error, ZARN_STAGE_FINISH);

  if (failed < 0 && finish_error != nullptr)
    {
      failed = ZARN_STAGE_FINISH;
      g_propagate_error (error, g_steal_pointer (&finish_error));
    }
  else if (failed >= 0)
    {
      // The first failure is the one to report; a clean-up failure on
      // top of it is only worth a line in the log.
      if (finish_error != nullptr && self->log != nullptr)
        {
          g_autofree char *line = g_strdup_printf ("! cleanup also failed: %s",
                                                   finish_error->message);
          self->log (line, self->user_data);
        }
      g_propagate_error (error, g_steal_pointer (&stage_error));
    }

  if (report != nullptr)
    {
      report->failed_stage = failed;
      report->n_commands = self->n_commands - commands_at_start;
      report->n_commands_before_finish = commands_before_finish;
      report->disk_changed = commands_before_finish > 0;
    }
  return failed < 0;
}

gboolean
zarn_backend_run (ZarnBackend *self, const ZarnConfig *cfg,
                  const ZarnPartitionPlan *plan, GError **error)
{
  // Checked here as well, so that a critical names this function.
  g_return_val_if_fail (self != NULL, FALSE);
  g_return_val_if_fail (cfg != NULL && plan != NULL, FALSE);

  return zarn_backend_run_full (self, cfg, plan, nullptr, error);
}

void
zarn_backend_free (ZarnBackend *self)
{
  if (self == nullptr)
    return;
  if (self->destroy != nullptr)
    self->destroy (self);
  else
    g_free (self);
}
