// SPDX-License-Identifier: GPL-3.0-or-later
// Summary: everything the install will do, and the typed confirmation.
#include "firmware-warning.h"
#include "off-thread.h"
#include "page-kit.h"
#include "pages.h"
#include "zarn-disk-names.h"
#include "zarn-recheck.h"

#include <initializer_list>

#include <string.h>

namespace
{

struct SummaryPage
{
  // Borrowed.
  ZarnWindow *window;
  ZarnPage *page;
  GtkWidget *box;
  GtkWidget *refusal;      // why the disk cannot be erased, or null
  AdwDialog *confirmation; // while it is open

  // Owned: the disk's short name ("sda"), which the user must type.
  char *disk_name;
  // Owned: a reference on the window's disk monitor, whose changes the
  // page looks at its disk again for.
  ZarnDiskMonitor *monitor;
  // The recheck of the disk in flight, or null; cancelled as the
  // page goes, or as block devices change again, its result then
  // touches nothing.
  GCancellable *checking;
  gboolean erase_asked; // the confirmation opens once the recheck passes
  gulong changed_id;    // on monitor
};

// The page lets go of its dialog: one that is still closing, or that the
// window closes after the page, tells it nothing more.
void
confirmation_forget (SummaryPage *state)
{
  if (state->confirmation == nullptr)
    return;
  g_signal_handlers_disconnect_by_data (state->confirmation, state);
  g_object_remove_weak_pointer (G_OBJECT (state->confirmation),
                                (gpointer *)&state->confirmation);
  state->confirmation = nullptr;
}

void
summary_page_free (SummaryPage *state)
{
  g_clear_signal_handler (&state->changed_id, state->monitor);
  g_clear_object (&state->monitor);
  confirmation_forget (state);
  off_thread_cancel (&state->checking);
  g_free (state->disk_name);
  g_free (state);
}

// The dialog the confirmation's entry is in.
AdwAlertDialog *
confirmation_of (GtkWidget *entry)
{
  return ADW_ALERT_DIALOG (
      gtk_widget_get_ancestor (entry, ADW_TYPE_ALERT_DIALOG));
}

void
on_confirm_changed (GtkEditable *entry, SummaryPage *state)
{
  AdwAlertDialog *dialog = confirmation_of (GTK_WIDGET (entry));
  // Exactly the name: no trimming, no case folding.
  gboolean matches
      = g_strcmp0 (gtk_editable_get_text (entry), state->disk_name) == 0;
  adw_alert_dialog_set_response_enabled (dialog, "erase", matches);
}

void
on_confirm_response (AdwAlertDialog *dialog, const char *response,
                     SummaryPage *state)
{
  page_finish_apply (state->page, g_strcmp0 (response, "erase") == 0);
}

// Enter after the right name erases, as the enabled button would; with
// any other text it does nothing, and "cancel" stays the default.
void
on_confirm_activate (GtkEntry *entry, SummaryPage *state)
{
  AdwAlertDialog *dialog = confirmation_of (GTK_WIDGET (entry));
  if (!adw_alert_dialog_get_response_enabled (dialog, "erase"))
    return;
  g_signal_emit_by_name (dialog, "response", "erase");
  adw_dialog_force_close (ADW_DIALOG (dialog));
}

// text, escaped, with every occurrence of each part kept on one line.
char *
unbroken_markup (const char *text, std::initializer_list<const char *> parts)
{
  g_autofree char *escaped = g_markup_escape_text (text, -1);
  g_autoptr (GString) markup = g_string_new (escaped);
  for (const char *part : parts)
    {
      g_autofree char *plain = g_markup_escape_text (part, -1);
      g_autofree char *kept
          = g_strdup_printf ("<span allow_breaks=\"false\">%s</span>", plain);
      g_string_replace (markup, plain, kept, 0);
    }
  return g_string_free (g_steal_pointer (&markup), FALSE);
}

gboolean
plan_releases (const ZarnPartitionPlan *plan)
{
  return plan->release != nullptr && plan->release[0] != nullptr;
}

// The commands, escaped, one a line, each kept on its line whole.
char *
release_markup (const char *const *release)
{
  g_autoptr (GString) markup = g_string_new (nullptr);
  for (const char *const *command = release; *command != nullptr; command++)
    {
      g_autofree char *plain = g_markup_escape_text (*command, -1);
      g_string_append_printf (
          markup, "\n<span allow_breaks=\"false\">%s</span>", plain);
    }
  return g_string_free (g_steal_pointer (&markup), FALSE);
}

// The confirmation's body.  A narrow dialog broke its lines inside
// "/dev/sda", "1.0 TB" and the name to type; the same text as markup keeps
// those whole, so the name reads as one word.  Where the running system
// uses the disk, the body also says what is released before the erase,
// one command a line, so that a mounted file system going away is no
// surprise.
char *
confirm_body_markup (const ZarnDisk *disk, const ZarnPartitionPlan *plan,
                     const char *disk_name)
{
  g_autofree char *description = zarn_disk_describe (disk);
  g_autofree char *size = zarn_format_size (disk->size);
  g_autofree char *what = g_strdup_printf (
      "Everything on this disk will be destroyed:\n\n%s", description);
  g_autofree char *quoted = g_strdup_printf ("“%s”", disk_name);
  g_autofree char *confirm
      = g_strdup_printf ("\n\nThere is no undo. Type %s to confirm.", quoted);

  g_autofree char *what_markup = unbroken_markup (what, { disk->path, size });
  g_autofree char *confirm_markup = unbroken_markup (confirm, { quoted });
  if (!plan_releases (plan))
    return g_strconcat (what_markup, confirm_markup, nullptr);

  g_autofree char *commands = release_markup (plan->release);
  return g_strconcat (what_markup,
                      "\n\nIts swap and mounted file systems are released "
                      "first:",
                      commands, confirm_markup, nullptr);
}

// The label under root whose text, as set, is text.
GtkWidget *
label_set_to (GtkWidget *root, const char *text)
{
  if (GTK_IS_LABEL (root)
      && g_strcmp0 (gtk_label_get_label (GTK_LABEL (root)), text) == 0)
    return root;
  for (GtkWidget *child = gtk_widget_get_first_child (root); child;
       child = gtk_widget_get_next_sibling (child))
    {
      GtkWidget *found = label_set_to (child, text);
      if (found != nullptr)
        return found;
    }
  return nullptr;
}

// The entry is where a screen reader arrives in the dialog.  The dialog
// itself is named by its heading; the entry is described by the whole
// body, which names the disk and then what to type, so that the person
// hears the question with the field.  The alert's labels join the dialog
// only when it is presented, so this runs then.
void
on_confirm_entry_map (GtkWidget *entry)
{
  AdwAlertDialog *dialog = confirmation_of (entry);
  GtkWidget *body
      = label_set_to (GTK_WIDGET (dialog), adw_alert_dialog_get_body (dialog));
  if (body != nullptr)
    gtk_accessible_update_relation (GTK_ACCESSIBLE (entry),
                                    GTK_ACCESSIBLE_RELATION_DESCRIBED_BY, body,
                                    nullptr, -1);
}

// Every way of closing answers first (Escape and the close button
// answer "cancel"), but the dialog may close before it answers: the
// answer still reaches the page.
void
on_confirmation_closed (AdwDialog *dialog, SummaryPage *state)
{
  if (dialog != state->confirmation)
    return;
  g_object_remove_weak_pointer (G_OBJECT (dialog),
                                (gpointer *)&state->confirmation);
  state->confirmation = nullptr;
}

// Asks for the disk's name before anything is written; the answer
// finishes the page's apply.
void
confirm_erase (SummaryPage *state, const ZarnDisk *disk,
               const ZarnPartitionPlan *plan)
{

  g_autofree char *body = confirm_body_markup (disk, plan, state->disk_name);
  auto *dialog
      = ADW_ALERT_DIALOG (adw_alert_dialog_new ("Erase this disk?", nullptr));
  adw_alert_dialog_set_body_use_markup (dialog, TRUE);
  adw_alert_dialog_set_body (dialog, body);
  // Room for the disk's line, so that it breaks at its dashes and commas.
  adw_alert_dialog_set_prefer_wide_layout (dialog, TRUE);

  GtkWidget *entry = gtk_entry_new ();
  gtk_entry_set_placeholder_text (GTK_ENTRY (entry), state->disk_name);
  g_signal_connect (entry, "changed", G_CALLBACK (on_confirm_changed), state);
  g_signal_connect (entry, "activate", G_CALLBACK (on_confirm_activate), state);
  // A screen reader would say only "text" where the name must be typed.
  g_autofree char *instruction
      = g_strdup_printf ("Type %s to confirm", state->disk_name);
  gtk_accessible_update_property (
      GTK_ACCESSIBLE (entry), GTK_ACCESSIBLE_PROPERTY_LABEL,
      "Disk name to confirm", GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, instruction,
      -1);
  g_signal_connect (entry, "map", G_CALLBACK (on_confirm_entry_map), nullptr);
  adw_alert_dialog_set_extra_child (dialog, entry);

  adw_alert_dialog_add_responses (dialog, "cancel", "Cancel", "erase",
                                  "Erase and install", nullptr);
  adw_alert_dialog_set_response_appearance (dialog, "erase",
                                            ADW_RESPONSE_DESTRUCTIVE);
  adw_alert_dialog_set_response_enabled (dialog, "erase", FALSE);
  adw_alert_dialog_set_default_response (dialog, "cancel");
  adw_alert_dialog_set_close_response (dialog, "cancel");

  g_signal_connect (dialog, "response", G_CALLBACK (on_confirm_response),
                    state);
  // One answered a moment ago may still be closing.
  confirmation_forget (state);
  state->confirmation = ADW_DIALOG (dialog);
  g_object_add_weak_pointer (G_OBJECT (dialog),
                             (gpointer *)&state->confirmation);
  g_signal_connect (dialog, "closed", G_CALLBACK (on_confirmation_closed),
                    state);
  // The dialog gives this the focus itself once it is on screen.  Taken
  // at once, the focus moved before the dialog was shown, and a screen
  // reader, told of no change afterwards, said nothing at all.
  adw_dialog_set_focus (ADW_DIALOG (dialog), entry);
  adw_dialog_present (ADW_DIALOG (dialog), GTK_WIDGET (state->page));
}

GtkWidget *
disk_group_new (const ZarnDisk *disk)
{
  g_autofree char *description = zarn_disk_describe (disk);
  GtkWidget *group
      = page_group_new ("This disk will be erased completely",
                        page_row_new ("Disk", description), nullptr);
  gtk_widget_add_css_class (group, "error");
  return group;
}

// The partitions by the kernel's names, which a person knows them by;
// the script below names them as the commands do.
GtkWidget *
partitions_group_new (const ZarnDisk *disk, const ZarnPartitionPlan *plan)
{
  g_autofree char *esp_size = zarn_format_size (plan->esp_size);
  g_autofree char *root_size = zarn_format_size (plan->root_size);
  g_autofree char *esp_device = zarn_disk_partition_name (disk->path, 1);
  g_autofree char *root_device = zarn_disk_partition_name (disk->path, 2);
  g_autofree char *esp = g_strdup_printf (
      "%s · FAT32 · mounted at /boot/efi · %s", esp_device, esp_size);
  g_autofree char *root = g_strdup_printf ("%s · ext4 · mounted at / · %s",
                                           root_device, root_size);

  return page_group_new ("New partitions",
                         page_row_new ("EFI system partition", esp),
                         page_row_new ("Zarn root", root), nullptr);
}

// Beside the partition the boot loader goes to, and so in view as the
// erase is confirmed: where the firmware may not start what is installed.
void
boot_loader_warning_append (GtkWidget *box)
{
  if (GtkWidget *warning = firmware_warning_new ())
    gtk_box_append (GTK_BOX (box), warning);
}

GtkWidget *
settings_group_new (const ZarnConfig *cfg)
{
  gboolean has_variant
      = cfg->keymap_variant != nullptr && cfg->keymap_variant[0] != '\0';
  g_autofree char *keyboard
      = has_variant
            ? g_strdup_printf ("%s (%s)", cfg->keymap, cfg->keymap_variant)
            : g_strdup (cfg->keymap);

  return page_group_new ("Settings", page_row_new ("Account", cfg->username),
                         page_row_new ("Computer name", cfg->hostname),
                         page_row_new ("Keyboard", keyboard),
                         page_row_new ("Locale", cfg->locale),
                         page_row_new ("Time zone", cfg->timezone), nullptr);
}

// A row of row_type showing text in small monospace, each line whole: a
// line broken in two (a UUID split in the middle) no longer reads as the
// line that runs.  The row scrolls sideways when the window is narrow.
GtkWidget *
commands_row_new (const char *text, GType row_type)
{
  GtkWidget *label = gtk_label_new (text);
  gtk_label_set_xalign (GTK_LABEL (label), 0.0);
  gtk_label_set_selectable (GTK_LABEL (label), TRUE);
  gtk_label_set_wrap (GTK_LABEL (label), FALSE);
  gtk_widget_add_css_class (label, "monospace");
  gtk_widget_add_css_class (label, "caption");
  // The caption's size does not reach a monospace font set by its class;
  // as text attributes both apply.
  g_autoptr (PangoAttrList) attributes = pango_attr_list_new ();
  pango_attr_list_insert (attributes, pango_attr_family_new ("monospace"));
  pango_attr_list_insert (attributes, pango_attr_scale_new (PANGO_SCALE_SMALL));
  gtk_label_set_attributes (GTK_LABEL (label), attributes);

  GtkWidget *scrolled = gtk_scrolled_window_new ();
  gtk_scrolled_window_set_policy (GTK_SCROLLED_WINDOW (scrolled),
                                  GTK_POLICY_AUTOMATIC, GTK_POLICY_NEVER);
  gtk_scrolled_window_set_child (GTK_SCROLLED_WINDOW (scrolled), label);
  // The label takes the focus itself; the row around it would be a silent
  // extra stop.
  gtk_widget_set_focusable (scrolled, FALSE);
  GtkWidget *row = GTK_WIDGET (g_object_new (row_type, nullptr));
  gtk_list_box_row_set_child (GTK_LIST_BOX_ROW (row), scrolled);
  gtk_list_box_row_set_activatable (GTK_LIST_BOX_ROW (row), FALSE);
  gtk_widget_set_focusable (row, FALSE);
  gtk_widget_set_margin_top (label, 6);
  gtk_widget_set_margin_bottom (label, 6);
  gtk_widget_set_margin_start (label, 12);
  gtk_widget_set_margin_end (label, 12);
  return row;
}

// What the running system lets go of before the erase, in the order it
// happens.  In the open, not behind an expander: a file system that is
// in use disappears.
GtkWidget *
release_group_new (const ZarnPartitionPlan *plan)
{
  g_autofree char *commands = g_strjoinv ("\n", plan->release);
  // A preferences group puts only preferences rows in its card.
  GtkWidget *group = page_group_new (
      "Released first", commands_row_new (commands, ADW_TYPE_PREFERENCES_ROW),
      nullptr);
  adw_preferences_group_set_description (
      ADW_PREFERENCES_GROUP (group),
      "The running system is using this disk. Before it is erased, its swap "
      "is switched off and its file systems are unmounted:");
  return group;
}

GtkWidget *
script_group_new (const ZarnPartitionPlan *plan)
{
  g_autofree char *script = zarn_partition_plan_script (plan);
  GtkWidget *expander = adw_expander_row_new ();
  adw_preferences_row_set_title (ADW_PREFERENCES_ROW (expander),
                                 "Exactly what will be written to the "
                                 "partition table");
  adw_expander_row_set_expanded (ADW_EXPANDER_ROW (expander), FALSE);
  // The outer row takes the focus too, and has no name of its own.
  gtk_accessible_update_property (GTK_ACCESSIBLE (expander),
                                  GTK_ACCESSIBLE_PROPERTY_LABEL,
                                  "Exactly what will be written to the "
                                  "partition table",
                                  -1);
  adw_expander_row_add_row (ADW_EXPANDER_ROW (expander),
                            commands_row_new (script, GTK_TYPE_LIST_BOX_ROW));

  return page_group_new (nullptr, expander, nullptr);
}

// The disk page reads the disks again as it comes back.  Going back frees
// this page, and the state with it.
void
on_choose_another (GtkButton *button, SummaryPage *state)
{
  zarn_window_go_back_to (state->window, ZARN_STEP_DISK);
}

GtkWidget *
refusal_new (SummaryPage *state)
{
  GtkWidget *box = gtk_box_new (GTK_ORIENTATION_VERTICAL, 12);
  GtkWidget *label = page_label_new ("", "error");
  gtk_label_set_selectable (GTK_LABEL (label), TRUE);
  gtk_box_append (GTK_BOX (box), label);
  GtkWidget *back = gtk_button_new_with_label ("Choose Another Disk");
  gtk_widget_set_halign (back, GTK_ALIGN_START);
  gtk_accessible_update_relation (GTK_ACCESSIBLE (back),
                                  GTK_ACCESSIBLE_RELATION_DESCRIBED_BY, label,
                                  nullptr, -1);
  g_signal_connect (back, "clicked", G_CALLBACK (on_choose_another), state);
  gtk_box_append (GTK_BOX (box), back);
  return box;
}

// The disk at the chosen path is not the one confirmed, or no longer free
// to take: nothing can be erased from here, and the way back is in front.
void
summary_refuse (SummaryPage *state, const char *sentence)
{
  if (state->confirmation != nullptr)
    adw_dialog_force_close (state->confirmation);
  // Whatever was asked is answered: no erase.
  page_finish_apply (state->page, FALSE);
  page_set_complete (state->page, FALSE);
  if (state->refusal == nullptr)
    {
      state->refusal = refusal_new (state);
      // Under the heading, above what the page said the erase would do.
      gtk_box_insert_child_after (GTK_BOX (state->box), state->refusal,
                                  gtk_widget_get_first_child (state->box));
    }
  GtkWidget *label = gtk_widget_get_first_child (state->refusal);
  gtk_label_set_text (GTK_LABEL (label), sentence);
  gtk_accessible_announce (GTK_ACCESSIBLE (state->page), sentence,
                           GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_HIGH);
  gtk_widget_grab_focus (gtk_widget_get_last_child (state->refusal));
}

// The disk is what was chosen after all (what held it let go).
void
summary_unrefuse (SummaryPage *state)
{
  if (state->refusal == nullptr)
    return;
  gtk_box_remove (GTK_BOX (state->box), g_steal_pointer (&state->refusal));
  page_set_complete (state->page, TRUE);
}

void
recheck_thread (GTask *task, gpointer source, gpointer data,
                GCancellable *cancellable)
{
  GError *error = nullptr;
  if (zarn_disk_recheck (static_cast<const ZarnDisk *> (data), &error))
    g_task_return_boolean (task, TRUE);
  else
    g_task_return_error (task, error);
}

gboolean summary_in_view (SummaryPage *state);

void
on_rechecked (GObject *source, GAsyncResult *result, gpointer data)
{
  auto *state = static_cast<SummaryPage *> (data);
  g_autoptr (GError) error = nullptr;
  gboolean same = g_task_propagate_boolean (G_TASK (result), &error);
  gboolean erase = state->erase_asked;
  state->erase_asked = FALSE;
  if (!summary_in_view (state))
    {
      page_finish_apply (state->page, FALSE);
      return;
    }
  if (!same)
    summary_refuse (state, error->message);
  else
    summary_unrefuse (state);
  if (erase && same)
    confirm_erase (state, zarn_window_get_disk (state->window),
                   zarn_window_get_plan (state->window));
}

// A look in flight is stale: what it read may be from before the change.
// The erase, if asked, waits for the new one.
void
recheck_start (SummaryPage *state)
{
  off_thread_run (&state->checking, recheck_thread,
                  zarn_disk_copy (zarn_window_get_disk (state->window)),
                  (GDestroyNotify)zarn_disk_free, on_rechecked, state);
}

// Once the install has begun the summary is covered, and its disk is the
// install's to change.
gboolean
summary_in_view (SummaryPage *state)
{
  return adw_navigation_view_get_visible_page (
             zarn_window_get_navigation_view (state->window))
         == ADW_NAVIGATION_PAGE (state->page);
}

void
on_block_devices_changed (ZarnDiskMonitor *monitor, SummaryPage *state)
{
  if (summary_in_view (state))
    recheck_start (state);
}

} // namespace

// The summary's button only asks: the disk is looked at, then its name
// typed, and the answer finishes the apply.
ZarnApplyResult
on_install (ZarnWindow *window, gpointer state)
{
  const ZarnDisk *disk = zarn_window_get_disk (window);
  const ZarnPartitionPlan *plan = zarn_window_get_plan (window);
  g_return_val_if_fail (disk != NULL, ZARN_APPLY_STAY);
  g_return_val_if_fail (plan != NULL, ZARN_APPLY_STAY);

  // The disk is looked at again first: minutes may have passed since it
  // was picked, and another may have taken its name.
  auto *page = static_cast<SummaryPage *> (state);
  page->erase_asked = TRUE;
  recheck_start (page);
  return ZARN_APPLY_ASKED;
}

AdwNavigationPage *
summary_page_new (ZarnWindow *window)
{
  GtkWidget *box = nullptr;
  ZarnPage *page = page_frame_new_for_step (ZARN_STEP_SUMMARY, &box);
  page_set_destructive (page);

  auto *state = g_new0 (SummaryPage, 1);
  page_set_state (page, state, (GDestroyNotify)summary_page_free);
  state->window = window;
  state->page = page;
  state->box = box;
  const ZarnDisk *disk = zarn_window_get_disk (window);
  const ZarnPartitionPlan *plan = zarn_window_get_plan (window);
  const ZarnConfig *cfg = zarn_window_get_config (window);

  if (disk == nullptr || plan == nullptr)
    {
      page_set_complete (page, FALSE);
      gtk_box_append (
          GTK_BOX (box),
          page_heading_new ("No disk selected", "Go back and choose a disk."));
      return ADW_NAVIGATION_PAGE (page);
    }

  state->disk_name = g_path_get_basename (disk->path);

  gtk_box_append (GTK_BOX (box),
                  page_heading_new_for_step (
                      ZARN_STEP_SUMMARY, "Nothing has been written yet. Check "
                                         "this, then confirm."));
  gtk_box_append (GTK_BOX (box),
                  page_banner_new ("Dry run — this build will write nothing"));
  gtk_box_append (GTK_BOX (box), disk_group_new (disk));
  if (plan_releases (plan))
    gtk_box_append (GTK_BOX (box), release_group_new (plan));
  gtk_box_append (GTK_BOX (box), partitions_group_new (disk, plan));
  boot_loader_warning_append (box);
  gtk_box_append (GTK_BOX (box), settings_group_new (cfg));
  gtk_box_append (GTK_BOX (box), script_group_new (plan));

  // Everything above is to be read; the one thing to choose is this.
  page_set_first_focus_button (page);
  state->monitor = ZARN_DISK_MONITOR (
      g_object_ref (zarn_window_get_disk_monitor (window)));
  state->changed_id = g_signal_connect (
      state->monitor, "changed", G_CALLBACK (on_block_devices_changed), state);
  return ADW_NAVIGATION_PAGE (page);
}
