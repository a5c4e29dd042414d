// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's pages, one row each, in page order.  The steps, the
// builders' declarations, the window's page factory, the self-test's tags
// and the tests' page lists are all read from this one list, so that a
// page is named once: adding a page is adding its row here and writing
// its builder.
//
// The list names the window's type without its header, so that the window
// can include it and the builders need nothing from the window to be
// listed.
#pragma once

#include <adwaita.h>

#include <array>

G_BEGIN_DECLS

typedef struct _ZarnWindow ZarnWindow;

// ROW (STEP, tag, title, heading, button label or nullptr, builder,
// apply), page by page.  The tag is set on the page and read back by the
// self-test and the walks; the title is the header bar's and names the
// page's group, which a screen reader says with its first control; the
// heading is the large text at the top of the page, by which the walks
// know the page has come; the button is the only one in its bottom bar,
// and a page without one moves on by itself or not at all.  The button calls
// apply, and moves on when apply says so.
#define ZARN_PAGES(ROW)                                                        \
  ROW (WELCOME, "welcome", "Welcome", "Install Zarn", "Begin",                 \
       welcome_page_new, on_begin)                                             \
  ROW (LANGUAGE, "language", "Language", "Language", "Next",                   \
       language_page_new, on_language_next)                                    \
  ROW (KEYBOARD, "keyboard", "Keyboard", "Keyboard layout", "Next",            \
       keyboard_page_new, on_keyboard_next)                                    \
  ROW (DISK, "disk", "Disk", "Choose a disk", "Next", disk_page_new,           \
       on_disk_next)                                                           \
  ROW (TIMEZONE, "timezone", "Time zone", "Time zone", "Next",                 \
       timezone_page_new, on_timezone_next)                                    \
  ROW (USER, "user", "Account", "Create your account", "Next",                 \
       account_page_new, on_account_next)                                      \
  ROW (SUMMARY, "summary", "Summary", "Ready to install",                      \
       "Erase disk and install", summary_page_new, on_install)                 \
  ROW (PROGRESS, "progress", "Installing", "Installing Zarn", nullptr,         \
       progress_page_new, page_apply_nothing)                                  \
  ROW (DONE, "done", "Done", "Dry run complete", nullptr, done_page_new,       \
       page_apply_nothing)

// ZARN_STEP_WELCOME is 0, each row the next; ZARN_N_STEPS counts them.
#define ZARN_PAGE_STEP(step, tag, title, heading, button, builder, apply)      \
  ZARN_STEP_##step,
enum
{
  ZARN_PAGES (ZARN_PAGE_STEP) ZARN_N_STEPS
};
#undef ZARN_PAGE_STEP

// A builder takes the window and returns a new page, framed by
// page_frame_new_for_step with its own row.
typedef AdwNavigationPage *(*ZarnPageBuilder) (ZarnWindow *window);

// What a page's apply did with the page's choice.
typedef enum
{
  // Nothing stored: the choice cannot be taken, and the page says why.
  ZARN_APPLY_STAY,
  // Stored: the wizard moves on.
  ZARN_APPLY_NEXT,
  // The page asked first (the erase is confirmed in a dialog): it answers
  // with page_finish_apply, and until then its button does nothing.
  ZARN_APPLY_ASKED,
} ZarnApplyResult;

// What a page's button does before the wizard moves on: it stores the
// page's choice, which the page holds in state (page_set_state), into the
// window's settings.
typedef ZarnApplyResult (*ZarnPageApply) (ZarnWindow *window, gpointer state);

#define ZARN_PAGE_BUILDER(step, tag, title, heading, button, builder, apply)   \
  AdwNavigationPage *builder (ZarnWindow *window);                             \
  ZarnApplyResult apply (ZarnWindow *window, gpointer state);
ZARN_PAGES (ZARN_PAGE_BUILDER)
#undef ZARN_PAGE_BUILDER

typedef struct
{
  guint step;
  const char *tag;
  const char *title;
  const char *heading;
  const char *button_label; // null: no bottom bar
  ZarnPageBuilder builder;
  ZarnPageApply apply; // page_apply_nothing without a button
} ZarnPageRow;

// The apply of a page whose button stores nothing, or that has none.
ZarnApplyResult page_apply_nothing (ZarnWindow *window, gpointer state);

G_END_DECLS

// The rows, indexed by step.
#define ZARN_PAGE_ROW(step, tag, title, heading, button, builder, apply)       \
  ZarnPageRow{ ZARN_STEP_##step, tag, title, heading, button, builder, apply },
inline constexpr std::array<ZarnPageRow, ZARN_N_STEPS> zarn_page_table
    = { ZARN_PAGES (ZARN_PAGE_ROW) };
#undef ZARN_PAGE_ROW
