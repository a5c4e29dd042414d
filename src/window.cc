// SPDX-License-Identifier: GPL-3.0-or-later
// The installer window and its page flow.
#include "window.h"

#include <gudev/gudev.h>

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

  // Owned: hears block devices come and go.  Null where udev cannot be
  // reached.
  GUdevClient *udev;
  // The quiet spell after the last change, before the pages are told.
  guint block_settle_id;

  // Index of the page on top of the navigation stack.
  guint32 step;
};

enum
{
  SIGNAL_BLOCK_DEVICES_CHANGED,
  N_SIGNALS
};

static guint window_signals[N_SIGNALS];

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

// A plugged disk comes as a burst of events (the disk, then each of its
// partitions, then udev's own change events); the pages hear the burst
// once, when it has settled.
constexpr guint block_settle_ms = 300;

gboolean
on_block_settled (gpointer data)
{
  auto *self = ZARN_WINDOW (data);
  self->block_settle_id = 0;
  g_signal_emit (self, window_signals[SIGNAL_BLOCK_DEVICES_CHANGED], 0);
  return G_SOURCE_REMOVE;
}

void
on_block_uevent (GUdevClient *client, const char *action, GUdevDevice *device,
                 ZarnWindow *self)
{
  zarn_window_note_block_change (self);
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

  g_clear_handle_id (&self->block_settle_id, g_source_remove);
  if (self->udev != nullptr)
    g_signal_handlers_disconnect_by_data (self->udev, self);
  g_clear_object (&self->udev);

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

  window_signals[SIGNAL_BLOCK_DEVICES_CHANGED] = g_signal_new (
      "block-devices-changed", G_TYPE_FROM_CLASS (klass), G_SIGNAL_RUN_LAST, 0,
      nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

static void
zarn_window_init (ZarnWindow *self)
{
  // The settings come first: page builders read them.
  self->settings = zarn_config_new ();
  self->plan = nullptr;
  self->step = ZARN_STEP_WELCOME;

  // A live session runs udev but may run no udisks; udev's events are
  // what the disk page and the summary follow.
  const char *const subsystems[] = { "block", nullptr };
  self->udev = g_udev_client_new (subsystems);
  g_signal_connect (self->udev, "uevent", G_CALLBACK (on_block_uevent), self);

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
zarn_window_note_block_change (ZarnWindow *self)
{
  g_return_if_fail (ZARN_IS_WINDOW (self));

  g_clear_handle_id (&self->block_settle_id, g_source_remove);
  self->block_settle_id
      = g_timeout_add (block_settle_ms, on_block_settled, self);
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
