// The installer window: owns the settings, the chosen disk and its plan,
// and drives the nine pages of the wizard.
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

// Page-building helpers shared by every page.
GtkWidget *page_heading_new (const char *title, const char *subtitle);
AdwNavigationPage *page_frame_new (const char *title, const char *tag,
                                   const char *button_label,
                                   GtkWidget **out_box, GtkWidget **out_button);
// A wrapping, left-aligned label in the dimmed caption style.
// A wrapping, left-aligned label with one style class (or none).
GtkWidget *page_label_new (const char *text, const char *css_class);
GtkWidget *page_caption_new (const char *text);
// An action row of plain text (never markup: disk models may hold "&"
// or "<") whose subtitle wraps instead of being cut.
GtkWidget *page_row_new (const char *title, const char *subtitle);
// Two pill buttons side by side, centred, the second one suggested; both
// "clicked" handlers get user_data.
GtkWidget *page_button_pair_new (const char *label, GCallback on_clicked,
                                 const char *suggested_label,
                                 GCallback on_suggested_clicked,
                                 gpointer user_data);
// An alert with one "OK" response, presented over parent.
void page_show_message (GtkWidget *parent, const char *heading,
                        const char *body);

// Page builders, one per source file.
AdwNavigationPage *welcome_page_new (ZarnWindow *window);
AdwNavigationPage *language_page_new (ZarnWindow *window);
AdwNavigationPage *keyboard_page_new (ZarnWindow *window);
AdwNavigationPage *disk_page_new (ZarnWindow *window);
AdwNavigationPage *timezone_page_new (ZarnWindow *window);
AdwNavigationPage *account_page_new (ZarnWindow *window);
AdwNavigationPage *summary_page_new (ZarnWindow *window);
AdwNavigationPage *progress_page_new (ZarnWindow *window);
AdwNavigationPage *done_page_new (ZarnWindow *window);

G_END_DECLS
