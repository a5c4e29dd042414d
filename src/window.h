// SPDX-License-Identifier: GPL-3.0-or-later
// The installer window: owns the settings, the chosen disk and its plan,
// and drives the pages of the wizard in the order of the page table
// (page-table.h), which also gives the steps.
#pragma once

#include <adwaita.h>

#include "zarn-backend.h"
#include "zarn-config.h"
#include "zarn-disk.h"
#include "zarn-plan.h"

#include "disk-monitor.h"
#include "page-table.h"

G_BEGIN_DECLS

#define ZARN_TYPE_WINDOW (zarn_window_get_type ())
G_DECLARE_FINAL_TYPE (ZarnWindow, zarn_window, ZARN, WINDOW,
                      AdwApplicationWindow)

ZarnWindow *zarn_window_new (GtkApplication *app);

// Borrowed; the window keeps ownership.
ZarnConfig *zarn_window_get_config (ZarnWindow *self);
ZarnPartitionPlan *zarn_window_get_plan (ZarnWindow *self);
// The chosen disk: the plan's copy of it, or null while none is chosen.
ZarnDisk *zarn_window_get_disk (ZarnWindow *self);
AdwNavigationView *zarn_window_get_navigation_view (ZarnWindow *self);
// The machine's disks, which the pages that show them follow.  Borrowed.
ZarnDiskMonitor *zarn_window_get_disk_monitor (ZarnWindow *self);
guint zarn_window_get_step (ZarnWindow *self);

// Chooses disk with the plan made for it, which the window takes over
// (the caller keeps its disk), or, given two nulls, nothing.  The held
// plan is freed, and the settings' target_device names the chosen disk,
// or is null once none is.  A plan made for another disk, or one
// without the other, is refused (the plan is freed, nothing changes).
void zarn_window_choose_disk (ZarnWindow *self, const ZarnDisk *disk,
                              ZarnPartitionPlan *plan);

// The log of the run that succeeded, which the done page offers to save.
// The window keeps a reference of its own; get returns it borrowed, or
// null before any run has succeeded.
void zarn_window_keep_log (ZarnWindow *self, GtkTextBuffer *log);
GtkTextBuffer *zarn_window_get_log (ZarnWindow *self);

void zarn_window_next (ZarnWindow *self);
void zarn_window_rewind_to (ZarnWindow *self, guint step);
// Goes back to the page of step, below the one in view, as a person
// going back to it would: the pages above it go, and it is shown again.
void zarn_window_go_back_to (ZarnWindow *self, guint step);

void zarn_window_self_test (ZarnWindow *self);

G_END_DECLS
