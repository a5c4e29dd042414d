// The installer window: owns the settings, the chosen disk and its plan,
// and drives the nine pages of the wizard.  The pages are built with the
// page kit (page-kit.h) by the builders in pages.h.
#pragma once

#include <adwaita.h>

#include "zarn-backend.h"
#include "zarn-config.h"
#include "zarn-disk.h"
#include "zarn-plan.h"

G_BEGIN_DECLS

#define ZARN_TYPE_WINDOW (zarn_window_get_type ())
G_DECLARE_FINAL_TYPE (ZarnWindow, zarn_window, ZARN, WINDOW,
                      AdwApplicationWindow)

enum
{
  ZARN_STEP_WELCOME,
  ZARN_STEP_LANGUAGE,
  ZARN_STEP_KEYBOARD,
  ZARN_STEP_DISK,
  ZARN_STEP_TIMEZONE,
  ZARN_STEP_USER,
  ZARN_STEP_SUMMARY,
  ZARN_STEP_PROGRESS,
  ZARN_STEP_DONE,
  ZARN_N_STEPS
};

ZarnWindow *zarn_window_new (GtkApplication *app);

// Borrowed; the window keeps ownership.
ZarnConfig *zarn_window_get_config (ZarnWindow *self);
ZarnPartitionPlan *zarn_window_get_plan (ZarnWindow *self);
ZarnDisk *zarn_window_get_disk (ZarnWindow *self);
AdwNavigationView *zarn_window_get_navigation_view (ZarnWindow *self);
guint zarn_window_get_step (ZarnWindow *self);

// Takes ownership of plan.
void zarn_window_set_plan (ZarnWindow *self, ZarnPartitionPlan *plan);
// Copies disk; the caller keeps its own.
void zarn_window_set_disk (ZarnWindow *self, const ZarnDisk *disk);

void zarn_window_next (ZarnWindow *self);
void zarn_window_rewind_to (ZarnWindow *self, guint step);

void zarn_window_self_test (ZarnWindow *self);

G_END_DECLS
