// SPDX-License-Identifier: GPL-3.0-or-later
// Disk: pick the one whole disk that Zarn will erase.
#include "page-kit.h"
#include "pages.h"

namespace
{

struct DiskPage
{
  // Borrowed.
  ZarnWindow *window;
  GtkWidget *next_button;
  GtkWidget *group;
  GtkWidget *group_leader;

  // Owned; null when the probe failed.  The radio buttons point into it.
  GPtrArray *disks;
};

void
on_disk_page_destroy (GtkWidget *box, DiskPage *state)
{
  g_clear_pointer (&state->disks, g_ptr_array_unref);
  g_free (state);
}

// The plan is made on the spot so that a disk that cannot take the layout
// is marked at once rather than after Next.
void
on_disk_selected (GtkCheckButton *button, DiskPage *state)
{
  // GTK also reports the button of the group that was switched off.
  if (!gtk_check_button_get_active (button))
    return;

  auto *disk = static_cast<const ZarnDisk *> (
      g_object_get_data (G_OBJECT (button), "zarn-disk"));
  g_return_if_fail (disk != NULL);

  g_autoptr (GError) error = nullptr;
  ZarnPartitionPlan *plan = zarn_partition_plan (disk, &error);
  if (plan != nullptr)
    {
      zarn_window_set_disk (state->window, disk);
      zarn_window_set_plan (state->window, plan);
      gtk_widget_set_sensitive (state->next_button, TRUE);
      return;
    }

  zarn_window_set_disk (state->window, nullptr);
  zarn_window_set_plan (state->window, nullptr);
  gtk_widget_set_sensitive (state->next_button, FALSE);

  GtkWidget *row
      = gtk_widget_get_ancestor (GTK_WIDGET (button), ADW_TYPE_ACTION_ROW);
  if (row != nullptr)
    {
      adw_action_row_set_subtitle (ADW_ACTION_ROW (row), error->message);
      gtk_widget_add_css_class (row, "error");
    }
  // What the row now shows is what a screen reader says after the name.
  gtk_accessible_update_property (GTK_ACCESSIBLE (button),
                                  GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                  error->message, -1);
}

void
on_select_activate (GSimpleAction *action, GVariant *parameter,
                    GtkCheckButton *radio)
{
  gtk_check_button_set_active (radio, TRUE);
}

// A radio button offers assistive technology no action of its own, and
// its row's title is the model alone, which cannot tell two disks of one
// model apart.  Name it as every message names a disk, and let a screen
// reader pick it through a "disk.select" action.
void
disk_radio_make_accessible (GtkWidget *radio, const ZarnDisk *disk)
{
  g_autofree char *description = zarn_disk_describe (disk);
  // The row labels it with its title; the whole description replaces it.
  gtk_accessible_reset_relation (GTK_ACCESSIBLE (radio),
                                 GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property (
      GTK_ACCESSIBLE (radio), GTK_ACCESSIBLE_PROPERTY_LABEL, description, -1);

  g_autoptr (GSimpleActionGroup) actions = g_simple_action_group_new ();
  g_autoptr (GSimpleAction) select = g_simple_action_new ("select", nullptr);
  g_signal_connect_object (select, "activate", G_CALLBACK (on_select_activate),
                           radio, G_CONNECT_DEFAULT);
  g_action_map_add_action (G_ACTION_MAP (actions), G_ACTION (select));
  gtk_widget_insert_action_group (radio, "disk", G_ACTION_GROUP (actions));
}

void
on_disk_next (GtkButton *button, DiskPage *state)
{
  if (zarn_window_get_plan (state->window) != nullptr)
    zarn_window_next (state->window);
}

GtkWidget *
disk_row_new (DiskPage *state, ZarnDisk *disk)
{
  g_autofree char *size = zarn_format_size (disk->size);
  g_autofree char *subtitle
      = (disk->serial != nullptr && disk->serial[0] != '\0')
            ? g_strdup_printf ("%s · %s · serial %s", disk->path, size,
                               disk->serial)
            : g_strdup_printf ("%s · %s", disk->path, size);

  GtkWidget *row
      = page_row_new (disk->model ? disk->model : "Unknown model", subtitle);

  GtkWidget *radio = gtk_check_button_new ();
  if (state->group_leader == nullptr)
    state->group_leader = radio;
  else
    gtk_check_button_set_group (GTK_CHECK_BUTTON (radio),
                                GTK_CHECK_BUTTON (state->group_leader));
  g_object_set_data (G_OBJECT (radio), "zarn-disk", disk);
  g_signal_connect (radio, "toggled", G_CALLBACK (on_disk_selected), state);
  adw_action_row_add_prefix (ADW_ACTION_ROW (row), radio);
  adw_action_row_set_activatable_widget (ADW_ACTION_ROW (row), radio);
  // One stop per disk for the keyboard, on the radio button, which a
  // screen reader announces with its name and whether it is chosen; the
  // row would be a second, silent stop.
  gtk_widget_set_focusable (row, FALSE);
  disk_radio_make_accessible (radio, disk);

  // Usually the stick this installer runs from is the live medium and has
  // no row; another removable disk may be wanted, but deserves a look.
  if (disk->removable)
    gtk_widget_add_css_class (row, "warning");

  return row;
}

GtkWidget *
probe_failure_new (const GError *error)
{
  GtkWidget *status = adw_status_page_new ();
  adw_status_page_set_icon_name (ADW_STATUS_PAGE (status),
                                 "dialog-error-symbolic");
  adw_status_page_set_title (ADW_STATUS_PAGE (status), "No disks found");
  adw_status_page_set_description (ADW_STATUS_PAGE (status), error->message);
  page_status_unscroll (status);
  return status;
}

GtkWidget *
no_installable_disk_new (void)
{
  return page_label_new ("No disk on this machine can be installed to. The "
                         "only disk found is the one this installer is "
                         "running from.",
                         "error");
}

// Adds a row per installable disk and returns how many were added; the
// live medium is named in the caption instead.
guint
disk_rows_add (DiskPage *state, GString *caption)
{
  guint n_rows = 0;

  for (guint i = 0; i < state->disks->len; i++)
    {
      auto *disk
          = static_cast<ZarnDisk *> (g_ptr_array_index (state->disks, i));
      if (disk->live_medium)
        {
          g_autofree char *description = zarn_disk_describe (disk);
          g_string_append_printf (caption,
                                  "%s is not shown: it is the medium this "
                                  "installer booted from.\n",
                                  description);
          continue;
        }
      adw_preferences_group_add (ADW_PREFERENCES_GROUP (state->group),
                                 disk_row_new (state, disk));
      n_rows++;
    }

  return n_rows;
}

} // namespace

AdwNavigationPage *
disk_page_new (ZarnWindow *window)
{
  GtkWidget *box = nullptr;
  GtkWidget *button = nullptr;
  AdwNavigationPage *page
      = page_frame_new_for_step (ZARN_STEP_DISK, &box, &button);

  auto *state = g_new0 (DiskPage, 1);
  state->window = window;
  state->next_button = button;
  gtk_widget_set_sensitive (button, FALSE);

  gtk_box_append (GTK_BOX (box),
                  page_heading_new ("Choose a disk",
                                    "Everything on the disk you choose will "
                                    "be erased. Zarn will use the whole of "
                                    "it."));
  g_signal_connect (box, "destroy", G_CALLBACK (on_disk_page_destroy), state);

  gboolean simulated = FALSE;
  g_autoptr (GError) error = nullptr;
  state->disks = zarn_disk_probe (&simulated, &error);
  if (state->disks == nullptr)
    {
      gtk_box_append (GTK_BOX (box), probe_failure_new (error));
      return page;
    }

  if (simulated)
    {
      AdwBanner *banner = ADW_BANNER (
          adw_banner_new ("Simulated hardware — this machine has no lsblk, "
                          "so these disks are examples"));
      adw_banner_set_revealed (banner, TRUE);
      gtk_box_append (GTK_BOX (box), GTK_WIDGET (banner));
    }

  state->group = adw_preferences_group_new ();
  adw_preferences_group_set_title (ADW_PREFERENCES_GROUP (state->group),
                                   "Available disks");
  gtk_box_append (GTK_BOX (box), state->group);

  g_autoptr (GString) caption = g_string_new (nullptr);
  if (disk_rows_add (state, caption) == 0)
    gtk_box_append (GTK_BOX (box), no_installable_disk_new ());

  if (caption->len > 0)
    {
      g_string_truncate (caption, caption->len - 1);
      gtk_box_append (GTK_BOX (box), page_caption_new (caption->str));
    }

  g_signal_connect (button, "clicked", G_CALLBACK (on_disk_next), state);
  return page;
}
