// SPDX-License-Identifier: GPL-3.0-or-later
// The installer window and its page flow.
#include "window.h"

struct _ZarnWindow
{
  AdwApplicationWindow parent_instance;

  // Borrowed: the widget tree owns it.
  AdwNavigationView *navigation_view;

  // Owned.  The chosen disk is the plan's (plan->disk); the setting that
  // names it, settings->target_device, is written from it in
  // zarn_window_choose_disk alone.  The install runs on copies of both,
  // made as it is confirmed, so nothing here is read off the main thread.
  ZarnConfig *settings;
  ZarnPartitionPlan *plan;

  // Owned: the log of the run that succeeded, or null.
  GtkTextBuffer *log;

  // Owned: the machine's disks, for the pages that show them.
  ZarnDiskMonitor *disk_monitor;

  // Index of the page on top of the navigation stack.
  guint32 step;
};

G_DEFINE_FINAL_TYPE (ZarnWindow, zarn_window, ADW_TYPE_APPLICATION_WINDOW)

namespace
{

AdwNavigationPage *
page_new (ZarnWindow *self, guint index)
{
  if (index >= zarn_page_table.size ())
    g_assert_not_reached ();
  return zarn_page_table[index].builder (self);
}

// The navigation view pops pages on its own (back button, Escape,
// Alt+Left, the swipe gesture).  Its stack always holds pages 0 to step,
// so its size after the pop tells the step the user went back to.
void
on_page_popped (AdwNavigationView *view, AdwNavigationPage *page,
                ZarnWindow *self)
{
  g_autoptr (GListModel) stack
      = adw_navigation_view_get_navigation_stack (view);
  guint n_pages = g_list_model_get_n_items (stack);

  if (n_pages > 0)
    self->step = n_pages - 1;
}

// A plan by hand names no probed disk, and the install looks at the
// plan's disk again before it writes: only a plan made for the disk
// chosen will do.
gboolean
plan_made_for (const ZarnPartitionPlan *plan, const ZarnDisk *disk)
{
  if (plan == nullptr || disk == nullptr)
    return plan == nullptr && disk == nullptr;
  return plan->disk != nullptr && zarn_disk_same (plan->disk, disk);
}

} // namespace

static void
zarn_window_dispose (GObject *object)
{
  ZarnWindow *self = ZARN_WINDOW (object);

  // Pages can outlive the window by a moment (a page popped, or one a
  // caller holds): the monitor, which they hold too, is stopped here, so
  // that no reading or change reaches a page whose window has gone.
  if (self->disk_monitor != nullptr)
    zarn_disk_monitor_stop (self->disk_monitor);
  g_clear_object (&self->disk_monitor);
  g_clear_object (&self->log);

  G_OBJECT_CLASS (zarn_window_parent_class)->dispose (object);
}

static void
zarn_window_finalize (GObject *object)
{
  ZarnWindow *self = ZARN_WINDOW (object);

  g_clear_pointer (&self->settings, zarn_config_free);
  g_clear_pointer (&self->plan, zarn_partition_plan_free);

  G_OBJECT_CLASS (zarn_window_parent_class)->finalize (object);
}

static void
zarn_window_class_init (ZarnWindowClass *klass)
{
  G_OBJECT_CLASS (klass)->dispose = zarn_window_dispose;
  G_OBJECT_CLASS (klass)->finalize = zarn_window_finalize;
}

static void
zarn_window_init (ZarnWindow *self)
{
  // The settings come first: page builders read them.
  self->settings = zarn_config_new ();
  self->plan = nullptr;
  self->step = ZARN_STEP_WELCOME;

  // Before any page: the disk page reads through it as it is built.
  self->disk_monitor = zarn_disk_monitor_new ();

  self->navigation_view = ADW_NAVIGATION_VIEW (adw_navigation_view_new ());
  g_signal_connect (self->navigation_view, "popped",
                    G_CALLBACK (on_page_popped), self);
  adw_application_window_set_content (ADW_APPLICATION_WINDOW (self),
                                      GTK_WIDGET (self->navigation_view));

  gtk_window_set_title (GTK_WINDOW (self), "Install Zarn");
  gtk_window_set_default_size (GTK_WINDOW (self), 900, 680);

  adw_navigation_view_push (self->navigation_view,
                            page_new (self, ZARN_STEP_WELCOME));
}

ZarnWindow *
zarn_window_new (GtkApplication *app)
{
  return ZARN_WINDOW (
      g_object_new (ZARN_TYPE_WINDOW, "application", app, nullptr));
}

ZarnConfig *
zarn_window_get_config (ZarnWindow *self)
{
  return self->settings;
}

ZarnPartitionPlan *
zarn_window_get_plan (ZarnWindow *self)
{
  return self->plan;
}

ZarnDisk *
zarn_window_get_disk (ZarnWindow *self)
{
  return self->plan != nullptr ? self->plan->disk : nullptr;
}

AdwNavigationView *
zarn_window_get_navigation_view (ZarnWindow *self)
{
  return self->navigation_view;
}

ZarnDiskMonitor *
zarn_window_get_disk_monitor (ZarnWindow *self)
{
  return self->disk_monitor;
}

guint
zarn_window_get_step (ZarnWindow *self)
{
  return self->step;
}

void
zarn_window_choose_disk (ZarnWindow *self, const ZarnDisk *disk,
                         ZarnPartitionPlan *plan)
{
  g_autoptr (ZarnPartitionPlan) taken = plan;
  g_return_if_fail (ZARN_IS_WINDOW (self));
  g_return_if_fail (plan_made_for (plan, disk));

  g_clear_pointer (&self->plan, zarn_partition_plan_free);
  self->plan = g_steal_pointer (&taken);

  zarn_config_set (self->settings, ZARN_SETTING_TARGET_DEVICE,
                   plan != nullptr ? plan->disk->path : nullptr);
}

void
zarn_window_keep_log (ZarnWindow *self, GtkTextBuffer *log)
{
  g_return_if_fail (ZARN_IS_WINDOW (self));
  g_return_if_fail (GTK_IS_TEXT_BUFFER (log));

  g_set_object (&self->log, log);
}

GtkTextBuffer *
zarn_window_get_log (ZarnWindow *self)
{
  return self->log;
}

void
zarn_window_next (ZarnWindow *self)
{
  g_return_if_fail (ZARN_IS_WINDOW (self));

  guint32 next = self->step + 1;
  if (next >= ZARN_N_STEPS)
    return;

  self->step = next;
  adw_navigation_view_push (self->navigation_view, page_new (self, next));
}

void
zarn_window_rewind_to (ZarnWindow *self, guint step)
{
  g_return_if_fail (ZARN_IS_WINDOW (self));
  // A step past the table is the caller's mistake, told as any other
  // precondition; the window keeps the pages it shows.
  g_return_if_fail (step < ZARN_N_STEPS);

  self->step = step;

  g_autoptr (GPtrArray) pages = g_ptr_array_new ();
  for (guint i = 0; i <= step; i++)
    g_ptr_array_add (pages, page_new (self, i));

  adw_navigation_view_replace (self->navigation_view,
                               (AdwNavigationPage **)pages->pdata,
                               (int)pages->len);
}

void
zarn_window_go_back_to (ZarnWindow *self, guint step)
{
  g_return_if_fail (ZARN_IS_WINDOW (self));
  g_return_if_fail (step <= self->step);

  g_autoptr (GListModel) stack
      = adw_navigation_view_get_navigation_stack (self->navigation_view);
  g_autoptr (AdwNavigationPage) page
      = ADW_NAVIGATION_PAGE (g_list_model_get_item (stack, step));
  adw_navigation_view_pop_to_page (self->navigation_view, page);
}
