// SPDX-License-Identifier: GPL-3.0-or-later
// The install backend: seven stages, run in a fixed order by
// zarn_backend_run, reporting through two callbacks.
#pragma once

#include "zarn-config.h"
#include "zarn-plan.h"

G_BEGIN_DECLS

typedef enum
{
  ZARN_STAGE_PARTITION,
  ZARN_STAGE_FILESYSTEMS,
  ZARN_STAGE_MOUNT,
  ZARN_STAGE_COPY,
  ZARN_STAGE_CONFIGURE,
  ZARN_STAGE_BOOTLOADER,
  ZARN_STAGE_FINISH,
} ZarnStage;

#define ZARN_N_STAGES 7
// The progress bar sums the stages' weights up to the count, so a stage
// added to the enumeration alone would be left out of it.
static_assert (ZARN_N_STAGES == ZARN_STAGE_FINISH + 1,
               "ZARN_N_STAGES counts the stages of ZarnStage");
#define ZARN_DRY_RUN_PAUSE_US 120000

typedef void (*ZarnProgressFunc) (int stage, const char *text, double fraction,
                                  gpointer user_data);
typedef void (*ZarnLogFunc) (const char *line, gpointer user_data);

typedef struct _ZarnBackend ZarnBackend;

struct _ZarnBackend
{
  const char *name; // borrowed, static

  gboolean (*partition) (ZarnBackend *self, const ZarnPartitionPlan *plan,
                         GError **error);
  gboolean (*filesystems) (ZarnBackend *self, const ZarnPartitionPlan *plan,
                           GError **error);
  gboolean (*mount) (ZarnBackend *self, const ZarnPartitionPlan *plan,
                     GError **error);
  gboolean (*copy) (ZarnBackend *self, const ZarnConfig *cfg, GError **error);
  gboolean (*configure) (ZarnBackend *self, const ZarnConfig *cfg,
                         const ZarnPartitionPlan *plan, GError **error);
  gboolean (*bootloader) (ZarnBackend *self, const ZarnPartitionPlan *plan,
                          GError **error);
  gboolean (*finish) (ZarnBackend *self, GError **error);
  void (*destroy) (ZarnBackend *self);

  // Set by whoever runs the backend, before the run.
  ZarnProgressFunc progress;
  ZarnLogFunc log;
  gpointer user_data;

  guint32 n_commands;

  // Set by the runner just before finish: whether stages 0 to 5 all
  // succeeded.  Finish keeps the install's log on the installed system
  // only then, never in the clean-up after a failed run.
  gboolean install_complete;
};

// Where a real backend writes its log as it runs: the log a person sees,
// placeholders and all, never a password.  The finishing stage copies it,
// as it stands then, onto the installed system.
#define ZARN_INSTALL_LOG_PATH "/run/zarn-install/install.log"

const char *zarn_stage_name (int stage);
double zarn_stage_weight (int stage);
const char *const *zarn_packages_to_remove (void);

void zarn_backend_command (ZarnBackend *self, const char *format, ...)
    G_GNUC_PRINTF (2, 3);
void zarn_backend_note (ZarnBackend *self, const char *format, ...)
    G_GNUC_PRINTF (2, 3);

// Runs the stages in order and the clean-up after them; TRUE when the
// installation succeeded.
//
// Before the first stage the runner looks at the plan's disk again
// (zarn_disk_recheck_release) and runs the stages with the release
// commands read at that moment.  A disk that changed, went or is no
// longer free, or whose link the plan names it by has gone or leads
// elsewhere, ends the run there with the recheck's refusal
// (zarn_error_is_refusal): no stage runs, the clean-up neither.
gboolean zarn_backend_run (ZarnBackend *self, const ZarnConfig *cfg,
                           const ZarnPartitionPlan *plan, GError **error);

// What a run did, as the runner saw it, so that whoever shows the run
// need not work it out from the lines it logged.
typedef struct
{
  // The first of stages 0 to 5 that failed, ZARN_STAGE_FINISH when only
  // the clean-up failed, or -1 when the run succeeded.
  int failed_stage;
  // Commands issued during this run, the clean-up's included.
  guint32 n_commands;
  // Commands issued before the clean-up began.  The clean-up only checks,
  // syncs and unmounts, so only these can have changed the disk.
  guint32 n_commands_before_finish;
  // n_commands_before_finish is not 0: the disk may have been changed.
  gboolean disk_changed;
} ZarnRunReport;

// As zarn_backend_run, and also fills report (which may be null).  On a
// precondition failure report is left as it was.  A run refused at the
// recheck reports the partition stage, no commands and an unchanged
// disk.
gboolean zarn_backend_run_full (ZarnBackend *self, const ZarnConfig *cfg,
                                const ZarnPartitionPlan *plan,
                                ZarnRunReport *report, GError **error);
void zarn_backend_free (ZarnBackend *self);

G_DEFINE_AUTOPTR_CLEANUP_FUNC (ZarnBackend, zarn_backend_free)

G_END_DECLS
