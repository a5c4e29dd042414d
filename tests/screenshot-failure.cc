// Pictures the progress page's failure view, for the documentation:
//
//   tests/with-display.sh zarn-screenshot-failure FILE.png
//
// The run is the dry run with its copy stage failing after the disk was
// partitioned, so the picture shows the stage, the reason, the text for a
// changed disk and the log open below.
#include <adwaita.h>

#include "progress-page.h"

namespace
{

gboolean
fail_copy (ZarnBackend *backend, const ZarnConfig *cfg, GError **error)
{
  zarn_backend_command (backend, "cp -a /run/live/rootfs/. /mnt/");
  g_set_error_literal (error, G_IO_ERROR, G_IO_ERROR_NO_SPACE,
                       "cp: error writing '/mnt/usr/lib/libLLVM.so.19.1': "
                       "No space left on device");
  return FALSE;
}

ZarnBackend *
failing_backend_new (gpointer user_data)
{
  ZarnBackend *backend = zarn_backend_dry_run_new ();
  backend->copy = fail_copy;
  return backend;
}

// Runs the main loop until done() holds or timeout_ms pass.
template <typename Done>
bool
wait_for (Done done, guint timeout_ms)
{
  gint64 deadline = g_get_monotonic_time () + gint64 (timeout_ms) * 1000;
  // Wakes the loop now and then, so the deadline is seen.
  guint tick = g_timeout_add (
      20, [] (gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool met = done ();
  while (!met && g_get_monotonic_time () < deadline)
    {
      g_main_context_iteration (nullptr, TRUE);
      met = done ();
    }
  g_source_remove (tick);
  return met;
}

bool
has_status_page (GtkWidget *widget)
{
  if (ADW_IS_STATUS_PAGE (widget))
    return true;
  for (GtkWidget *child = gtk_widget_get_first_child (widget); child;
       child = gtk_widget_get_next_sibling (child))
    if (has_status_page (child))
      return true;
  return false;
}

// Renders the whole window as it is on screen.
bool
shoot (GtkWidget *window, const char *file)
{
  int width = gtk_widget_get_width (window);
  int height = gtk_widget_get_height (window);
  g_autoptr (GdkPaintable) paintable = gtk_widget_paintable_new (window);
  GtkSnapshot *snapshot = gtk_snapshot_new ();
  gdk_paintable_snapshot (paintable, GDK_SNAPSHOT (snapshot), width, height);
  g_autoptr (GskRenderNode) node = gtk_snapshot_free_to_node (snapshot);
  if (node == nullptr)
    return false;

  GskRenderer *renderer = gtk_native_get_renderer (GTK_NATIVE (window));
  graphene_rect_t bounds
      = GRAPHENE_RECT_INIT (0, 0, float (width), float (height));
  g_autoptr (GdkTexture) texture
      = gsk_renderer_render_texture (renderer, node, &bounds);
  return gdk_texture_save_to_png (texture, file);
}

} // namespace

int
main (int argc, char *argv[])
{
  if (argc != 2)
    {
      g_printerr ("usage: %s FILE.png\n", argv[0]);
      return 2;
    }

  adw_init ();
  g_object_set (gtk_settings_get_default (), "gtk-enable-animations", FALSE,
                nullptr);

  ZarnWindow *window = zarn_window_new (nullptr);
  gtk_window_present (GTK_WINDOW (window));
  g_autoptr (ZarnDisk) disk = zarn_disk_new (
      "/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
      G_GUINT64_CONSTANT (1000204886016), FALSE);
  zarn_window_set_disk (window, disk);
  zarn_window_set_plan (window, zarn_partition_plan (disk, nullptr));
  ZarnConfig *cfg = zarn_window_get_config (window);
  cfg->username = g_strdup ("ada");
  progress_page_set_backend_factory (window, failing_backend_new, nullptr);
  zarn_window_rewind_to (window, ZARN_STEP_PROGRESS);

  GtkWidget *page = GTK_WIDGET (adw_navigation_view_get_visible_page (
      zarn_window_get_navigation_view (window)));
  bool ok = wait_for ([&] { return has_status_page (page); }, 60000);
  // Layout and drawing catch up with the failure view.
  wait_for ([] { return false; }, 400);
  ok = ok && shoot (GTK_WIDGET (window), argv[1]);
  if (!ok)
    g_printerr ("screenshot-failure: no failure view to picture\n");

  gtk_window_destroy (GTK_WINDOW (window));
  wait_for ([] { return false; }, 200);
  return ok ? 0 : 1;
}
