// SPDX-License-Identifier: GPL-3.0-or-later
// A window made ready to install without a person, for the progress
// page's tests, the screenshots and the log-flood bench: the pages
// before the progress page would have left it a disk, its plan and an
// account; and where its log view stands.
#pragma once

#include "progress-page.h"

namespace installwindow
{

// Chooses disk for window, with its plan, the account username, and
// has its progress pages run the backends of factory.
inline void
prepare (ZarnWindow *window, const ZarnDisk *disk, const char *username,
         ZarnBackendFactory factory, gpointer factory_data)
{
  zarn_window_choose_disk (window, disk, zarn_partition_plan (disk, nullptr));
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

// The end of the log (the empty line after the last newline) shows
// within the view's visible area.
inline bool
newest_line_visible (GtkTextView *view)
{
  GtkTextIter end;
  GdkRectangle visible;
  int y = 0;
  int height = 0;

  gtk_text_buffer_get_end_iter (gtk_text_view_get_buffer (view), &end);
  gtk_text_view_get_line_yrange (view, &end, &y, &height);
  gtk_text_view_get_visible_rect (view, &visible);
  return y >= visible.y && y + height <= visible.y + visible.height;
}

} // namespace installwindow
