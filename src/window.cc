// SPDX-License-Identifier: GPL-3.0-or-later
// The installer window and its page flow.
#include "window.h"

struct _ZarnWindow
{
  AdwApplicationWindow parent_instance;

  // Borrowed: the widget tree owns it.
  AdwNavigationView *navigation_view;

  // Owned.  The install worker reads settings and plan without a lock
  // and holds a reference on the window while it runs, so they are only
  // released in finalize, never in dispose.
  ZarnConfig *settings;
  ZarnPartitionPlan *plan;
  ZarnDisk *disk;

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

} // namespace

static void
zarn_window_finalize (GObject *object)
{
  ZarnWindow *self = ZARN_WINDOW (object);

  g_clear_pointer (&self->settings, zarn_config_free);
  g_clear_pointer (&self->plan, zarn_partition_plan_free);
  g_clear_pointer (&self->disk, zarn_disk_free);

  G_OBJECT_CLASS (zarn_window_parent_class)->finalize (object);
}

static void
zarn_window_class_init (ZarnWindowClass *klass)
{
  G_OBJECT_CLASS (klass)->finalize = zarn_window_finalize;
}

static void
zarn_window_init (ZarnWindow *self)
{
  // The settings come first: page builders read them.
  self->settings = zarn_config_new ();
  self->plan = nullptr;
  self->disk = nullptr;
  self->step = ZARN_STEP_WELCOME;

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
  return self->disk;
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
zarn_window_set_plan (ZarnWindow *self, ZarnPartitionPlan *plan)
{
  g_clear_pointer (&self->plan, zarn_partition_plan_free);
  self->plan = plan;
}

void
zarn_window_set_disk (ZarnWindow *self, const ZarnDisk *disk)
{
  g_clear_pointer (&self->disk, zarn_disk_free);
  if (disk == nullptr)
    return;

  self->disk = zarn_disk_copy (disk);

  g_free (self->settings->target_device);
  self->settings->target_device = g_strdup (disk->path);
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
