// SPDX-License-Identifier: GPL-3.0-or-later
// Backends for the tests and benches: the dry run with one stage made
// to fail, or with its first stage flooding the log.  The factories
// match ZarnBackendFactory (src/progress-page.h), so that a window's
// real progress page runs them; the harness's second build uses the
// failing stages directly (tests/inject-failure.cc).
#pragma once

#include <gio/gio.h>

#include <cstring>
#include <string>

#include "quiet-stages.h"
#include "zarn-dry-run.h"

namespace testbackend
{

// The dry run for the firmware the golden runs were recorded on (UEFI,
// Secure Boot off), whatever started the machine the tests run on.
inline ZarnBackend *
dry_run_new ()
{
  g_autoptr (ZarnFirmware) firmware
      = zarn_firmware_new (TRUE, ZARN_SECURE_BOOT_OFF);
  return zarn_backend_dry_run_new_for (firmware);
}

// How the failing stage fails.  Set before the backend runs; the stage
// only reads it.
struct Failure
{
  int stage;
  const char *command; // issued before failing, or null for none
  const char *message; // the error's message, or null for no error record
};

inline Failure failure = { ZARN_STAGE_FINISH, nullptr, nullptr };

inline gboolean
fail_now (ZarnBackend *backend, GError **error)
{
  if (failure.command != nullptr)
    zarn_backend_command (backend, "%s", failure.command);
  if (failure.message != nullptr)
    g_set_error_literal (error, G_IO_ERROR, G_IO_ERROR_FAILED, failure.message);
  return FALSE;
}

inline gboolean
fail_plan_stage (ZarnBackend *backend, const ZarnPartitionPlan *,
                 GError **error)
{
  return fail_now (backend, error);
}

inline gboolean
fail_copy (ZarnBackend *backend, const ZarnConfig *, GError **error)
{
  return fail_now (backend, error);
}

inline gboolean
fail_configure (ZarnBackend *backend, const ZarnConfig *,
                const ZarnPartitionPlan *, GError **error)
{
  return fail_now (backend, error);
}

// Replaces the stage of `failure` in backend with one that fails so.
inline void
make_fail (ZarnBackend *backend)
{
  switch (failure.stage)
    {
    case ZARN_STAGE_PARTITION:
      backend->partition = fail_plan_stage;
      break;
    case ZARN_STAGE_FILESYSTEMS:
      backend->filesystems = fail_plan_stage;
      break;
    case ZARN_STAGE_MOUNT:
      backend->mount = fail_plan_stage;
      break;
    case ZARN_STAGE_COPY:
      backend->copy = fail_copy;
      break;
    case ZARN_STAGE_CONFIGURE:
      backend->configure = fail_configure;
      break;
    case ZARN_STAGE_BOOTLOADER:
      backend->bootloader = fail_plan_stage;
      break;
    default:
      backend->finish = fail_now;
      break;
    }
}

// The dry run, failing as `failure` says.
inline ZarnBackend *
failing_new (gpointer)
{
  ZarnBackend *backend = dry_run_new ();
  make_fail (backend);
  return backend;
}

// The flood: flood_lines lines of flood_line_length characters, logged
// as fast as the worker can.
inline guint flood_lines = 0;
constexpr gsize flood_line_length = 80;

// Line i of the flood, numbered so that order can be checked.
inline std::string
flood_line (guint i)
{
  char head[32];
  g_snprintf (head, sizeof head, "$ flood line %07u ", i);
  std::string line = head;
  line.resize (flood_line_length, 'x');
  return line;
}

inline gboolean
flood (ZarnBackend *backend, const ZarnPartitionPlan *, GError **)
{
  for (guint i = 0; i < flood_lines; i++)
    backend->log (flood_line (i).c_str (), backend->user_data);
  return TRUE;
}

// A backend named "log flood" whose first stage is the flood and whose
// other stages do nothing.
inline ZarnBackend *
flooding_new (gpointer)
{
  ZarnBackend *backend = dry_run_new ();
  backend->name = "log flood";
  quiet::silence_stages (backend);
  backend->partition = flood;
  return backend;
}

// A run held at a stage until release_held_runs (): at its clean-up, so
// that it does not end, and its done page does not cover the log, before
// whoever watches the page has seen what it came for; or at its start,
// while the test changes what the run must not read.  hold_runs () shuts
// the gate again for the next run.
inline GMutex held_lock;
inline GCond held_released;
inline gboolean held_open = FALSE;

inline void
hold_runs (void)
{
  g_mutex_lock (&held_lock);
  held_open = FALSE;
  g_mutex_unlock (&held_lock);
}

inline void
release_held_runs (void)
{
  g_mutex_lock (&held_lock);
  held_open = TRUE;
  g_cond_broadcast (&held_released);
  g_mutex_unlock (&held_lock);
}

// On the worker: returns once release_held_runs () has opened the gate.
inline void
held_wait (void)
{
  g_mutex_lock (&held_lock);
  while (!held_open)
    g_cond_wait (&held_released, &held_lock);
  g_mutex_unlock (&held_lock);
}

inline gboolean
held_finish (ZarnBackend *, GError **)
{
  held_wait ();
  return TRUE;
}

// The dry run held at its clean-up.
inline ZarnBackend *
held_at_finish_new (gpointer)
{
  ZarnBackend *backend = dry_run_new ();
  backend->finish = held_finish;
  return backend;
}

// The dry run's own partition stage, run once the gate opens; set before
// the worker starts.
inline gboolean (*dry_run_partition) (ZarnBackend *, const ZarnPartitionPlan *,
                                      GError **)
    = nullptr;

inline gboolean
held_partition (ZarnBackend *backend, const ZarnPartitionPlan *plan,
                GError **error)
{
  held_wait ();
  return dry_run_partition (backend, plan, error);
}

// The dry run held before its first stage: the second look at the
// plan's disk is done, and no stage has run yet.
inline ZarnBackend *
held_at_start_new (gpointer)
{
  ZarnBackend *backend = dry_run_new ();
  dry_run_partition = backend->partition;
  backend->partition = held_partition;
  return backend;
}

// The flood, its run held at the clean-up.
inline ZarnBackend *
held_flooding_new (gpointer data)
{
  ZarnBackend *backend = flooding_new (data);
  backend->finish = held_finish;
  return backend;
}

} // namespace testbackend
