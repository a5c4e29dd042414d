// SPDX-License-Identifier: GPL-3.0-or-later
// A window made ready to install without a person, for the progress
// page's tests, the screenshots and the log-flood bench: the pages
// before the progress page would have left it a disk, its plan and an
// account.
#pragma once

#include "progress-page.h"

namespace installwindow
{

// Gives window disk (copied) and its plan, the account username, and
// has its progress pages run the backends of factory.
inline void
prepare (ZarnWindow *window, const ZarnDisk *disk, const char *username,
         ZarnBackendFactory factory, gpointer factory_data)
{
  zarn_window_set_disk (window, disk);
  zarn_window_set_plan (window, zarn_partition_plan (disk, nullptr));
  ZarnConfig *cfg = zarn_window_get_config (window);
  g_free (cfg->username);
  cfg->username = g_strdup (username);
  progress_page_set_backend_factory (window, factory, factory_data);
}

// Advances to the summary page, the last before the install starts,
// without running the main loop.
inline void
walk_to_summary (ZarnWindow *window)
{
  while (zarn_window_get_step (window) < ZARN_STEP_SUMMARY)
    zarn_window_next (window);
}

} // namespace installwindow
