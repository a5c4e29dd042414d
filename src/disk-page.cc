// SPDX-License-Identifier: GPL-3.0-or-later
// Disk: pick the one whole disk that Zarn will erase.
#include "disk-page.h"
#include "off-thread.h"
#include "page-kit.h"
#include "pages.h"
#include "zarn-live-medium.h"
#include "zarn-probe.h"

namespace
{

struct DiskPage
{
  // Borrowed.
  ZarnWindow *window;
  ZarnPage *page;
  GtkWidget *content; // what the probe found, or that it is looking
  GtkWidget *group;
  GtkWidget *group_leader;
  GtkWidget *last_radio;
  GtkWidget *plan_radio;    // the radio whose plan is being read
  GtkWidget *removed_label; // the line that says the chosen disk went

  // Owned: a reference on the window's, which the page follows while
  // it is in view.
  ZarnDiskMonitor *monitor;
  // Owned: the group's member that is never shown (see disk_radio_new),
  // kept for the life of the page.
  GtkWidget *group_anchor;
  // Owned: a reference on the disks of the reading shown; null when the
  // probe failed or has not answered yet.  The radio buttons point into
  // it.
  GPtrArray *disks;
  // The disk picked on this page, followed across readings; null when
  // none.
  ZarnDisk *chosen;
  // What removed_label says until another disk is picked, or null.
  char *removed_note;
  // The plan's reading in flight, or null.  Cancelled as the page goes,
  // or as another disk is picked; its result then touches nothing.
  GCancellable *planning;
  // Whether a reading has been shown yet.
  gboolean answered;
  gulong read_id;    // on monitor
  gulong changed_id; // on monitor
};

void
disk_page_free (DiskPage *state)
{
  g_clear_signal_handler (&state->read_id, state->monitor);
  g_clear_signal_handler (&state->changed_id, state->monitor);
  g_clear_object (&state->monitor);
  off_thread_cancel (&state->planning);
  g_clear_pointer (&state->disks, g_ptr_array_unref);
  g_clear_pointer (&state->chosen, zarn_disk_free);
  g_clear_object (&state->group_anchor);
  g_free (state->removed_note);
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

void
disk_choice_refused (DiskPage *state, GtkWidget *radio, const GError *error)
{
  zarn_window_choose_disk (state->window, nullptr, nullptr);
  page_set_complete (state->page, FALSE);

  GtkWidget *row = gtk_widget_get_ancestor (radio, ADW_TYPE_ACTION_ROW);
  if (row != nullptr)
    {
      adw_action_row_set_subtitle (ADW_ACTION_ROW (row), error->message);
      gtk_widget_add_css_class (row, "error");
    }
  // What the row now shows is what a screen reader says after the name.
  radio_describe (radio, error->message);
}

// The plan reads what the running system uses on the disk from /proc and
// sysfs, which a failing disk can hold up.
void
plan_thread (GTask *task, gpointer source, gpointer data,
             GCancellable *cancellable)
{
  GError *error = nullptr;
  ZarnPartitionPlan *plan
      = zarn_partition_plan (static_cast<const ZarnDisk *> (data), &error);
  if (plan != nullptr)
    g_task_return_pointer (task, plan,
                           (GDestroyNotify)zarn_partition_plan_free);
  else
    g_task_return_error (task, error);
}

void
on_plan_read (GObject *source, GAsyncResult *result, gpointer data)
{
  auto *state = static_cast<DiskPage *> (data);
  GtkWidget *radio = g_steal_pointer (&state->plan_radio);
  auto *disk = static_cast<const ZarnDisk *> (
      g_object_get_data (G_OBJECT (radio), "zarn-disk"));

  g_autoptr (GError) error = nullptr;
  auto *plan = static_cast<ZarnPartitionPlan *> (
      g_task_propagate_pointer (G_TASK (result), &error));
  if (plan == nullptr)
    {
      disk_choice_refused (state, radio, error);
      return;
    }
  zarn_window_choose_disk (state->window, disk, plan);
  page_set_complete (state->page, TRUE);
}

// The plan is made on the spot so that a disk that cannot take the layout
// is marked at once rather than after Next.  Until it is read, nothing is
// chosen.
void
on_disk_selected (GtkCheckButton *button, DiskPage *state)
{
  // GTK also reports the button of the group that was switched off.
  if (!gtk_check_button_get_active (button))
    return;

  auto *disk = static_cast<const ZarnDisk *> (
      g_object_get_data (G_OBJECT (button), "zarn-disk"));
  g_return_if_fail (disk != NULL);

  if (state->chosen != disk)
    {
      g_clear_pointer (&state->chosen, zarn_disk_free);
      state->chosen = zarn_disk_copy (disk);
    }
  g_clear_pointer (&state->removed_note, g_free);
  if (state->removed_label != nullptr)
    gtk_box_remove (GTK_BOX (state->content),
                    g_steal_pointer (&state->removed_label));

  page_set_complete (state->page, FALSE);
  state->plan_radio = GTK_WIDGET (button);
  // A plan still in flight is for the pick before this one.
  off_thread_run (&state->planning, plan_thread, zarn_disk_copy (disk),
                  (GDestroyNotify)zarn_disk_free, on_plan_read, state);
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
  page_name_once (radio, description);

  g_autoptr (GSimpleActionGroup) actions = g_simple_action_group_new ();
  g_autoptr (GSimpleAction) select = g_simple_action_new ("select", nullptr);
  g_signal_connect_object (select, "activate", G_CALLBACK (on_select_activate),
                           radio, G_CONNECT_DEFAULT);
  g_action_map_add_action (G_ACTION_MAP (actions), G_ACTION (select));
  gtk_widget_insert_action_group (radio, "disk", G_ACTION_GROUP (actions));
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

// GTK makes a check button a radio button only while it shares a group
// with another: drawn as a radio, named "radio button" to a screen
// reader, and kept on when clicked again.  A lone disk, the usual laptop,
// would be a check box that can be unticked.  Every radio joins a group
// that holds one more button, never shown nor focused, so that one disk
// reads and behaves as one among several.
GtkWidget *
disk_radio_new (DiskPage *state)
{
  if (state->group_anchor == nullptr)
    state->group_anchor
        = GTK_WIDGET (g_object_ref_sink (gtk_check_button_new ()));
  GtkWidget *radio = gtk_check_button_new ();
  gtk_check_button_set_group (GTK_CHECK_BUTTON (radio),
                              GTK_CHECK_BUTTON (state->group_anchor));
  if (state->group_leader == nullptr)
    state->group_leader = radio;
  return radio;
}

GtkWidget *
disk_row_new (DiskPage *state, ZarnDisk *disk)
{
  g_autofree char *subtitle = disk_row_subtitle (disk);
  GtkWidget *row
      = page_row_new (disk->model ? disk->model : "Unknown model", subtitle);

  GtkWidget *radio = disk_radio_new (state);
  // The radios in the list's order, for finding a disk's row again.
  if (state->last_radio != nullptr)
    g_object_set_data (G_OBJECT (state->last_radio), "zarn-next-radio", radio);
  state->last_radio = radio;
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
  return page_status_new ("dialog-error-symbolic", "No disks found",
                          error->message);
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

void
content_clear (DiskPage *state)
{
  GtkWidget *child;
  while ((child = gtk_widget_get_first_child (state->content)) != nullptr)
    gtk_box_remove (GTK_BOX (state->content), child);
  state->group = nullptr;
  state->group_leader = nullptr;
  state->last_radio = nullptr;
}

void
content_add (DiskPage *state, GtkWidget *widget)
{
  gtk_box_append (GTK_BOX (state->content), widget);
}

// lsblk answers as fast as the slowest disk does; meanwhile the page says
// what it is waiting for.
GtkWidget *
looking_new (void)
{
  GtkWidget *box = gtk_box_new (GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget *spinner = gtk_spinner_new ();
  gtk_spinner_start (GTK_SPINNER (spinner));
  gtk_accessible_update_property (GTK_ACCESSIBLE (spinner),
                                  GTK_ACCESSIBLE_PROPERTY_LABEL,
                                  "Looking for disks", -1);
  gtk_box_append (GTK_BOX (box), spinner);
  GtkWidget *label = page_label_new ("Looking for disks…", "dim-label");
  gtk_widget_set_hexpand (label, TRUE);

  gtk_box_append (GTK_BOX (box), label);
  return box;
}

void
disk_list_show (DiskPage *state, const ZarnDiskReading *reading)
{
  if (reading->simulated)
    {
      content_add (state,
                   page_banner_new ("Simulated hardware — this machine has "
                                    "no lsblk, so these disks are examples"));
    }

  state->group = page_group_new ("Available disks", nullptr);
  content_add (state, state->group);

  g_autoptr (GString) caption = g_string_new (nullptr);
  guint n_rows = 0;
  if (disk_rows_add (state, caption, &n_rows) == 0)
    content_add (state, n_rows == 0 ? no_installable_disk_new ()
                                    : no_disk_can_be_taken_new ());

  const char *const *boot_media = reading->boot_media;
  if (boot_media != nullptr && boot_media[0] != nullptr
      && !any_live_medium (state->disks))
    unlisted_medium_note (caption, boot_media);

  if (caption->len > 0)
    {
      g_string_truncate (caption, caption->len - 1);
      content_add (state, page_caption_new (caption->str));
    }
}

// Whether the rows a person sees would be the same: the same disks in
// the same order, each the same attachment, marked the same.  udev
// reports much that changes nothing here (a partition table read, a file
// system mounted), and rows built again would lose the keyboard focus.
gboolean
disk_lists_alike (GPtrArray *a, GPtrArray *b)
{
  if (a == nullptr || b == nullptr || a->len != b->len)
    return FALSE;
  for (guint i = 0; i < a->len; i++)
    {
      auto *x = static_cast<const ZarnDisk *> (g_ptr_array_index (a, i));
      auto *y = static_cast<const ZarnDisk *> (g_ptr_array_index (b, i));
      if (!zarn_disk_same (x, y) || x->live_medium != y->live_medium
          || x->read_only != y->read_only || x->removable != y->removable
          || g_strcmp0 (x->holder, y->holder) != 0)
        return FALSE;
    }
  return TRUE;
}

GtkWidget *
radio_for (DiskPage *state, const ZarnDisk *disk)
{
  for (GtkWidget *radio = state->group_leader; radio != nullptr;)
    {
      auto *shown = static_cast<const ZarnDisk *> (
          g_object_get_data (G_OBJECT (radio), "zarn-disk"));
      if (zarn_disk_same (shown, disk))
        return radio;
      radio = static_cast<GtkWidget *> (
          g_object_get_data (G_OBJECT (radio), "zarn-next-radio"));
    }
  return nullptr;
}

// The person's pick stays picked while its disk is there; when it went,
// or another disk took its name, nothing is chosen and the page says so.
GtkWidget *
disk_choice_follow (DiskPage *state)
{
  if (state->chosen == nullptr)
    return nullptr;
  GtkWidget *radio = radio_for (state, state->chosen);
  if (radio != nullptr)
    {
      gtk_check_button_set_active (GTK_CHECK_BUTTON (radio), TRUE);
      return radio;
    }

  g_autofree char *description = zarn_disk_describe (state->chosen);
  g_free (state->removed_note);
  state->removed_note = g_strdup_printf (
      "The disk you chose was removed: %s. No disk is chosen now.",
      description);
  g_clear_pointer (&state->chosen, zarn_disk_free);
  zarn_window_choose_disk (state->window, nullptr, nullptr);
  page_set_complete (state->page, FALSE);
  // Said at once: the person may be anywhere on the page, or elsewhere.
  gtk_accessible_announce (GTK_ACCESSIBLE (state->page), state->removed_note,
                           GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_HIGH);
  return nullptr;
}

void
removed_line_show (DiskPage *state)
{
  if (state->removed_note == nullptr)
    return;
  state->removed_label = page_label_new (state->removed_note, "warning");
  gtk_box_prepend (GTK_BOX (state->content), state->removed_label);
}

gboolean
focus_within (GtkWidget *widget)
{
  GtkRoot *root = gtk_widget_get_root (widget);
  GtkWidget *focus = root != nullptr ? gtk_root_get_focus (root) : nullptr;
  return focus != nullptr && gtk_widget_is_ancestor (focus, widget);
}

// The first disk takes the focus once the page is in view, as it would
// have, had the list been there from the start; a list built again gives
// the focus it took back to the pick, or to the first disk.
void
disk_list_focus (DiskPage *state, gboolean had_focus, GtkWidget *preferred)
{
  GtkWidget *target = preferred != nullptr ? preferred : state->group_leader;
  if (target == nullptr)
    return;
  if (!had_focus && state->answered)
    return;
  // A page on its way in takes no focus until it is shown; it then gives
  // the focus to what it is told.
  if (!gtk_widget_get_mapped (GTK_WIDGET (state->page))
      || !gtk_widget_grab_focus (target))
    page_set_first_focus (ADW_NAVIGATION_PAGE (state->page), target);
}

void
disk_page_show (DiskPage *state, const ZarnDiskReading *reading)
{
  if (disk_lists_alike (state->disks, reading->disks))
    return;

  // GTK keeps a removed widget that held the focus referenced from the
  // page (and later reads it): let the focus go before the rows do.
  gboolean had_focus = focus_within (state->content);
  if (had_focus)
    gtk_root_set_focus (gtk_widget_get_root (state->content), nullptr);
  off_thread_cancel (&state->planning);
  state->plan_radio = nullptr;
  state->removed_label = nullptr;
  content_clear (state);
  g_clear_pointer (&state->disks, g_ptr_array_unref);
  if (reading->disks != nullptr)
    state->disks = g_ptr_array_ref (reading->disks);
  else
    {
      // Nothing listed, nothing to take; the pick is looked for again
      // when the disks can be read.
      zarn_window_choose_disk (state->window, nullptr, nullptr);
      page_set_complete (state->page, FALSE);
      content_add (state, probe_failure_new (reading->error));
      page_content_changed (ADW_NAVIGATION_PAGE (state->page));
      return;
    }
  disk_list_show (state, reading);
  page_content_changed (ADW_NAVIGATION_PAGE (state->page));
  GtkWidget *kept = disk_choice_follow (state);
  removed_line_show (state);
  disk_list_focus (state, had_focus, kept);
}

gboolean
page_in_view (DiskPage *state)
{
  return adw_navigation_view_get_visible_page (
             zarn_window_get_navigation_view (state->window))
         == ADW_NAVIGATION_PAGE (state->page);
}

// Only the page in view follows the machine: under the pages after it the
// pick is the window's, which the install reads and which a reading must
// not replace.  The first reading is shown wherever the page is.
void
on_disks_read (ZarnDiskMonitor *monitor, DiskPage *state)
{
  if (state->answered && !page_in_view (state))
    return;
  disk_page_show (state, zarn_disk_monitor_get_latest (monitor));
  state->answered = TRUE;
}

// A change heard under the pages after this one is read when it is back
// in view; one heard before the first answer makes that answer stale.
void
on_block_devices_changed (ZarnDiskMonitor *monitor, DiskPage *state)
{
  if (page_in_view (state) || !state->answered)
    zarn_disk_monitor_read (monitor);
}

// Back in view, the page reads the disks again: what it shows was read
// before the pages after it, and the disks may have changed since,
// whether or not udev said so.  Just built, it is reading already.
void
on_disk_page_shown (ZarnWindow *window, gpointer data)
{
  auto *state = static_cast<DiskPage *> (data);
  if (!zarn_disk_monitor_is_reading (state->monitor))
    zarn_disk_monitor_read (state->monitor);
}

} // namespace

// Choosing a disk stored it already, with its plan.
ZarnApplyResult
on_disk_next (ZarnWindow *window, gpointer state)
{
  return zarn_window_get_plan (window) != nullptr ? ZARN_APPLY_NEXT
                                                  : ZARN_APPLY_STAY;
}

AdwNavigationPage *
disk_page_new (ZarnWindow *window)
{
  GtkWidget *box = nullptr;
  ZarnPage *page = page_frame_new_for_step (ZARN_STEP_DISK, &box);

  auto *state = g_new0 (DiskPage, 1);
  page_set_state (page, state, (GDestroyNotify)disk_page_free);
  state->window = window;
  state->page = page;
  page_set_complete (page, FALSE);

  gtk_box_append (GTK_BOX (box),
                  page_heading_new_for_step (
                      ZARN_STEP_DISK, "Everything on the disk you choose will "
                                      "be erased. Zarn will use the whole of "
                                      "it."));

  state->content = gtk_box_new (GTK_ORIENTATION_VERTICAL, 18);
  gtk_box_append (GTK_BOX (box), state->content);
  content_add (state, looking_new ());

  // Every page built reads the disks afresh: the reading the monitor
  // holds may be from a page built long before.
  state->monitor = ZARN_DISK_MONITOR (
      g_object_ref (zarn_window_get_disk_monitor (window)));
  state->read_id = g_signal_connect (state->monitor, "read",
                                     G_CALLBACK (on_disks_read), state);
  state->changed_id = g_signal_connect (
      state->monitor, "changed", G_CALLBACK (on_block_devices_changed), state);
  page_set_shown (page, on_disk_page_shown);
  zarn_disk_monitor_read (state->monitor);
  return ADW_NAVIGATION_PAGE (page);
}

gboolean
disk_page_is_reading (AdwNavigationPage *page)
{
  g_return_val_if_fail (ZARN_IS_PAGE (page), FALSE);
  auto *state = static_cast<DiskPage *> (page_get_state (ZARN_PAGE (page)));
  g_return_val_if_fail (state != NULL, FALSE);
  return zarn_disk_monitor_is_reading (state->monitor)
         || state->planning != nullptr;
}
