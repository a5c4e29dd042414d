// SPDX-License-Identifier: GPL-3.0-or-later
// Disk: pick the one whole disk that Zarn will erase.
#include "disk-page.h"
#include "page-kit.h"
#include "pages.h"

namespace
{

const char readers_key[] = "zarn-disk-page-readers";

struct DiskReaders
{
  ZarnDiskProbeFunc probe;
  ZarnBootMediaFunc boot_media;
};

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

// What a screen reader says after the radio button's name.  The row has
// the radio described by its subtitle label, which takes precedence over
// a description and, as a label's text is its name, reads as nothing.
void
radio_describe (GtkWidget *radio, const char *description)
{
  gtk_accessible_reset_relation (GTK_ACCESSIBLE (radio),
                                 GTK_ACCESSIBLE_RELATION_DESCRIBED_BY);
  gtk_accessible_update_property (GTK_ACCESSIBLE (radio),
                                  GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                  description, -1);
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
  radio_describe (GTK_WIDGET (button), error->message);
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

// Path, size and serial, and why the disk cannot be taken where it
// cannot: the row says so before anyone picks it.
char *
disk_row_subtitle (const ZarnDisk *disk)
{
  g_autofree char *size = zarn_format_size (disk->size);
  g_autoptr (GString) subtitle = g_string_new (nullptr);
  g_string_printf (subtitle, "%s · %s", disk->path, size);
  if (disk->serial != nullptr && disk->serial[0] != '\0')
    g_string_append_printf (subtitle, " · serial %s", disk->serial);

  g_autofree char *reason = zarn_disk_excluded_reason (disk);
  if (reason != nullptr)
    g_string_append_printf (subtitle, " · %s", reason);
  return g_string_free (g_steal_pointer (&subtitle), FALSE);
}

GtkWidget *
disk_row_new (DiskPage *state, ZarnDisk *disk)
{
  g_autofree char *subtitle = disk_row_subtitle (disk);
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

  // A disk that cannot be taken stays focusable and can be picked, which
  // the plan refuses: a screen reader hears why as the focus reaches it,
  // as a sighted person reads it in the subtitle.
  g_autofree char *refusal = zarn_disk_refusal (disk);
  if (refusal != nullptr)
    radio_describe (radio, refusal);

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

GtkWidget *
no_disk_can_be_taken_new (void)
{
  return page_label_new ("No disk on this machine can be installed to. Each "
                         "disk listed says why.",
                         "error");
}

// The caption's line for a disk that has a row but cannot be taken, or
// null for a disk that can.  The reason is the core's, as in the row.
char *
excluded_note (const ZarnDisk *disk)
{
  g_autofree char *reason = zarn_disk_excluded_reason (disk);
  if (reason == nullptr)
    return nullptr;

  g_autofree char *description = zarn_disk_describe (disk);
  // What holds a disk can be stopped; a write-protected disk stays so.
  return g_strdup_printf ("%s is %s: nothing can be installed to it%s.",
                          description, reason,
                          disk->read_only ? "" : " while that is running");
}

// "a", "a and b", "a, b and c".
char *
join_as_list (const char *const *items)
{
  g_autoptr (GString) text = g_string_new (nullptr);
  guint n = g_strv_length (const_cast<char **> (items));
  for (guint i = 0; i < n; i++)
    {
      if (i > 0)
        g_string_append (text, i + 1 == n ? " and " : ", ");
      g_string_append (text, items[i]);
    }
  return g_string_free (g_steal_pointer (&text), FALSE);
}

// The medium was found, on none of the listed disks: a copy in memory, or
// a layer the reading cannot follow.  Any of the disks may still be it.
void
unlisted_medium_note (GString *caption, const char *const *boot_media)
{
  g_autofree char *media = join_as_list (boot_media);
  gboolean several = g_strv_length (const_cast<char **> (boot_media)) > 1;
  g_string_append_printf (caption,
                          "This installer booted from %s, which %s none of "
                          "the disks listed: make sure the disk you choose "
                          "is not the one it runs from.\n",
                          media, several ? "are" : "is");
}

// Adds a row per disk but the live medium and returns how many rows can be
// taken.  The caption names the live medium, which has no row, and every
// disk whose row cannot be taken, with the reason, in the list's order.
guint
disk_rows_add (DiskPage *state, GString *caption, guint *n_rows)
{
  guint n_usable = 0;
  *n_rows = 0;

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
      (*n_rows)++;

      g_autofree char *note = excluded_note (disk);
      if (note != nullptr)
        g_string_append_printf (caption, "%s\n", note);
      else
        n_usable++;
    }

  return n_usable;
}

gboolean
any_live_medium (GPtrArray *disks)
{
  for (guint i = 0; i < disks->len; i++)
    if (static_cast<ZarnDisk *> (g_ptr_array_index (disks, i))->live_medium)
      return TRUE;
  return FALSE;
}

const DiskReaders *
disk_readers_for (ZarnWindow *window)
{
  static const DiskReaders core_readers
      = { zarn_disk_probe, zarn_disk_boot_media };
  auto *set = static_cast<const DiskReaders *> (
      g_object_get_data (G_OBJECT (window), readers_key));
  return set != nullptr ? set : &core_readers;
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

  const DiskReaders *readers = disk_readers_for (window);
  gboolean simulated = FALSE;
  g_autoptr (GError) error = nullptr;
  state->disks = readers->probe (&simulated, &error);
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
  guint n_rows = 0;
  if (disk_rows_add (state, caption, &n_rows) == 0)
    gtk_box_append (GTK_BOX (box), n_rows == 0 ? no_installable_disk_new ()
                                               : no_disk_can_be_taken_new ());

  g_auto (GStrv) boot_media = readers->boot_media ();
  if (boot_media != nullptr && boot_media[0] != nullptr
      && !any_live_medium (state->disks))
    unlisted_medium_note (caption, boot_media);

  if (caption->len > 0)
    {
      g_string_truncate (caption, caption->len - 1);
      gtk_box_append (GTK_BOX (box), page_caption_new (caption->str));
    }

  g_signal_connect (button, "clicked", G_CALLBACK (on_disk_next), state);
  return page;
}

void
disk_page_set_readers (ZarnWindow *window, ZarnDiskProbeFunc probe,
                       ZarnBootMediaFunc boot_media)
{
  g_return_if_fail (ZARN_IS_WINDOW (window));

  auto *readers = g_new0 (DiskReaders, 1);
  readers->probe = probe != nullptr ? probe : zarn_disk_probe;
  readers->boot_media
      = boot_media != nullptr ? boot_media : zarn_disk_boot_media;
  g_object_set_data_full (G_OBJECT (window), readers_key, readers, g_free);
}
