// SPDX-License-Identifier: GPL-3.0-or-later
// Link-time stand-ins that make zarn-install-cli reach the two verdicts
// that no input can reach: a plan that fails for a reason other than a
// refusal, and a dry run that fails.  Linked into a second build of the
// harness (-Wl,--wrap), used by the memory check only.
//
//   ZARN_INJECT=plan  zarn_partition_plan fails with G_IO_ERROR_FAILED
//   ZARN_INJECT=run   the dry run's configure stage fails
#include "test-backends.h"

extern "C"
{
  ZarnPartitionPlan *__real_zarn_partition_plan (const ZarnDisk *disk,
                                                 GError **error);
  ZarnBackend *__real_zarn_backend_dry_run_new (void);
  ZarnPartitionPlan *__wrap_zarn_partition_plan (const ZarnDisk *disk,
                                                 GError **error);
  ZarnBackend *__wrap_zarn_backend_dry_run_new (void);
}

namespace
{

bool
injecting (const char *what)
{
  return g_strcmp0 (g_getenv ("ZARN_INJECT"), what) == 0;
}

} // namespace

ZarnPartitionPlan *
__wrap_zarn_partition_plan (const ZarnDisk *disk, GError **error)
{
  if (!injecting ("plan"))
    return __real_zarn_partition_plan (disk, error);
  g_set_error_literal (error, G_IO_ERROR, G_IO_ERROR_FAILED,
                       "injected failure of the plan");
  return nullptr;
}

ZarnBackend *
__wrap_zarn_backend_dry_run_new (void)
{
  ZarnBackend *backend = __real_zarn_backend_dry_run_new ();
  if (injecting ("run"))
    {
      testbackend::failure = { ZARN_STAGE_CONFIGURE, nullptr,
                               "injected failure of the configure stage" };
      testbackend::make_fail (backend);
    }
  return backend;
}
