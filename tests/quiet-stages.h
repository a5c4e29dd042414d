// SPDX-License-Identifier: GPL-3.0-or-later
// Stage operations that succeed at once and log nothing, for the test
// and benchmark backends that exercise one stage and need the others out
// of the way.
#pragma once

#include "zarn-backend.h"

namespace quiet
{

inline gboolean
plan_stage (ZarnBackend *, const ZarnPartitionPlan *, GError **)
{
  return TRUE;
}

inline gboolean
copy (ZarnBackend *, const ZarnConfig *, GError **)
{
  return TRUE;
}

inline gboolean
configure (ZarnBackend *, const ZarnConfig *, const ZarnPartitionPlan *,
           GError **)
{
  return TRUE;
}

inline gboolean
finish (ZarnBackend *, GError **)
{
  return TRUE;
}

// Replaces every stage of backend with one of the above.
inline void
silence_stages (ZarnBackend *backend)
{
  backend->partition = plan_stage;
  backend->filesystems = plan_stage;
  backend->mount = plan_stage;
  backend->copy = copy;
  backend->configure = configure;
  backend->bootloader = plan_stage;
  backend->finish = finish;
}

} // namespace quiet
