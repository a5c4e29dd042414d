// SPDX-License-Identifier: GPL-3.0-or-later
// What the progress page (progress-page.cc) and its failure view
// (failure-view.cc) share: the page's state and the log's heights.
#pragma once

#include "log-pump.h"
#include "window.h"

// The page state is shared by the page, the worker and every message the
// worker queues, and reference counted, because a message may reach the
// main loop after the page is gone.  The last reference is always dropped
// on the main thread: the worker hands its own to the completion.
//
// The worker reads the backend and its own copies of the settings and
// the plan, made as the install is confirmed, and nothing of the window:
// the pages may change the window's settings or choose another disk, and
// the window may close and go, while the run reads on.
struct ProgressPage
{
  gatomicrefcount ref_count;

  // Borrowed, on the main thread alone: the page lives in it.  A weak
  // pointer, null once the window has gone, so that a completion after
  // that touches nothing of it.
  ZarnWindow *window;

  // Borrowed widgets.  All null once the page is gone, so a late message
  // touches nothing.
  GtkWidget *heading; // "This will take a few minutes."
  GtkProgressBar *progress_bar;
  GtkLabel *stage_label;
  GtkLabel *step_label;
  GtkWidget *log_scroller; // the log view's scrolled window
  GtkTextView *log_view;
  GtkTextBuffer *log_buffer;
  AdwExpanderRow *commands_expander;
  GtkBox *content_box;
  AdwStatusPage *failure_status; // the failure view's message, or null

  // Owned: what the worker runs, and on what.  Never changed once the
  // worker has started.
  ZarnBackend *backend;
  ZarnConfig *cfg;
  ZarnPartitionPlan *plan;
  // Owned: carries the log lines from the worker to log_buffer, and then
  // the completion.
  ZarnLogPump *log;

  // Written by the worker before it queues the completion, which is the
  // only reader.
  gboolean ok;
  GError *error; // owned
  int failed_stage;
  gboolean disk_changed;

  // Main thread: the height the failure view's icon takes, while it is
  // hidden for want of room; 0 while it shows.
  int failure_icon_room;
};

// Heights of the log view while the install runs and under the failure
// view, where the message above it needs the room.
constexpr int progress_log_min_height = 260;
constexpr int progress_log_min_height_failed = 120;

// Gives the log whatever height the window leaves it, once laid out.
void progress_page_fill_log_later (ProgressPage *page);

// Scrolls the log, through its view's vertical adjustment, to its end.
void progress_page_log_to_end (GtkAdjustment *log_adjustment);

// failure-view.cc: turns the page, whose run failed, into the failure
// view.
void progress_page_show_failure (ProgressPage *page);

// failure-view.cc: lacking is the height that the log is short of its
// minimum (negative when there is room to spare).  Gives up room, or
// takes it back, and says whether it did, so that the page can measure
// again.
gboolean progress_page_fit_failure (ProgressPage *page, int lacking);
