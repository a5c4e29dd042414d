// SPDX-License-Identifier: GPL-3.0-or-later
// Language and time zone: pages that show the one value this distribution
// supports and say why there is no other choice yet.  Neither stores
// anything; the settings keep their value.
#include "page-kit.h"
#include "pages.h"

namespace
{

struct SingleChoice
{
  guint step; // its row gives the title and the heading of the page
  const char *subtitle;
  const char *row_title;
  const char *choice;
  const char *caption;
};

// The row's subtitle is the settings' value when the page is built: the
// one choice offered is the default, and nothing here changes it.
GtkWidget *
single_choice_group_new (AdwNavigationPage *nav_page, const SingleChoice &page,
                         const char *current)
{
  const char *const choices[] = { page.choice, nullptr };
  g_autoptr (GtkStringList) model = gtk_string_list_new (choices);
  GtkWidget *row = page_combo_row_new (page.row_title, G_LIST_MODEL (model));
  adw_action_row_set_subtitle (ADW_ACTION_ROW (row), current);
  page_name_with_title (nav_page, ADW_PREFERENCES_ROW (row));

  return page_group_new (nullptr, row, nullptr);
}

AdwNavigationPage *
single_choice_page_new (const SingleChoice &page, const char *current)
{
  GtkWidget *box = nullptr;
  ZarnPage *nav_page = page_frame_new_for_step (page.step, &box);

  gtk_box_append (GTK_BOX (box),
                  page_heading_new_for_step (page.step, page.subtitle));
  gtk_box_append (
      GTK_BOX (box),
      single_choice_group_new (ADW_NAVIGATION_PAGE (nav_page), page, current));
  gtk_box_append (GTK_BOX (box), page_caption_new (page.caption));
  return ADW_NAVIGATION_PAGE (nav_page);
}

const SingleChoice language_choice = {
  ZARN_STEP_LANGUAGE,
  "The language the installed system will use.",
  "Locale",
  "C.UTF-8",
  "Zarn ships only C.UTF-8 today: its C library is built without "
  "additional locales, and its packages are built without translations. "
  "More languages need a locale package first.",
};

const SingleChoice timezone_choice = {
  ZARN_STEP_TIMEZONE,
  "The clock the installed system will keep.",
  "Zone",
  "UTC",
  "Zarn does not ship the time zone database yet, so every installed "
  "system runs on UTC. Adding the database is a packaging change, not an "
  "installer one.",
};

} // namespace

ZarnApplyResult
on_language_next (ZarnWindow *window, gpointer state)
{
  return page_apply_nothing (window, state);
}

ZarnApplyResult
on_timezone_next (ZarnWindow *window, gpointer state)
{
  return page_apply_nothing (window, state);
}

AdwNavigationPage *
language_page_new (ZarnWindow *window)
{
  return single_choice_page_new (language_choice,
                                 zarn_window_get_config (window)->locale);
}

AdwNavigationPage *
timezone_page_new (ZarnWindow *window)
{
  return single_choice_page_new (timezone_choice,
                                 zarn_window_get_config (window)->timezone);
}
