// SPDX-License-Identifier: GPL-3.0-or-later
// Welcome: what this installer does, and what it does not do yet.
#include "firmware-warning.h"
#include "page-kit.h"
#include "pages.h"

#include <array>

namespace
{

struct Limitation
{
  const char *title;
  const char *subtitle;
};

constexpr std::array<Limitation, 5> limitations = { {
    { "Install alongside another operating system",
      "Zarn takes the whole disk. It cannot write a firmware boot entry, so "
      "it would have to overwrite the shared fallback boot path." },
    { "Encrypt the disk", "cryptsetup is not part of Zarn yet." },
    { "Use LVM or RAID", "lvm2 and mdadm are not part of Zarn yet." },
    { "Let you partition the disk yourself",
      "One layout, shown in full before it is written." },
    { "Connect to a network",
      "Zarn has no network configuration tools yet. Everything is installed "
      "from this medium." },
} };

GtkWidget *
limitations_group_new (void)
{
  GtkWidget *group = page_group_new ("What this version does not do", nullptr);

  for (const Limitation &limitation : limitations)
    {
      adw_preferences_group_add (
          ADW_PREFERENCES_GROUP (group),
          page_row_new (limitation.title, limitation.subtitle));
    }

  return group;
}

} // namespace

// Beginning stores nothing; the page keeps its handler's name.
ZarnApplyResult
on_begin (ZarnWindow *window, gpointer state)
{
  return page_apply_nothing (window, state);
}

AdwNavigationPage *
welcome_page_new (ZarnWindow *window)
{
  GtkWidget *box = nullptr;
  ZarnPage *page = page_frame_new_for_step (ZARN_STEP_WELCOME, &box);

  GtkWidget *status = page_status_new (
      "drive-harddisk-symbolic", zarn_page_table[ZARN_STEP_WELCOME].heading,
      "This will erase a disk completely and install Zarn on it.\n"
      "Nothing is written until you confirm, and you will be shown exactly "
      "which disk before that happens.");
  gtk_widget_set_vexpand (status, TRUE);
  // Full size, the icon and its margins took so much height that only one
  // and a half of the rows below showed at the default size.
  gtk_widget_add_css_class (status, "compact");
  gtk_box_append (GTK_BOX (box), status);

  gtk_box_append (GTK_BOX (box),
                  page_banner_new ("Dry run — this build writes nothing to "
                                   "any device"));

  // Here the person can still restart the medium another way, or change
  // the firmware's settings, before anything is chosen.
  if (GtkWidget *warning = firmware_warning_new ())
    gtk_box_append (GTK_BOX (box), warning);

  gtk_box_append (GTK_BOX (box), limitations_group_new ());

  // Nothing here is filled in: the one thing to choose is to begin.
  page_set_first_focus_button (page);
  return ADW_NAVIGATION_PAGE (page);
}
