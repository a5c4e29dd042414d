// SPDX-License-Identifier: GPL-3.0-or-later
// Walks the installer as a person would and saves a picture of every
// page, for the documentation:
//
//   tests/with-display.sh zarn-screenshots DIRECTORY
//
// and then of the failure view, at the default size and again at 1024x768
// and 800x600 (in subdirectories of those names), the summary in the
// dark style (dark/), and two pictures with the text at twice its size
// (large-text/).  The disks are the simulated examples (no lsblk on
// PATH), so the pictures come out the same on every machine.
// tools/screenshots runs it.
#include "firmware-pages.h"
#include "gui-test.h"
#include "install-window.h"
#include "progress-page.h"
#include "test-backends.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

std::string directory;
ZarnWindow *window = nullptr;

// Where this walk's pictures go under directory ("" or "800x600/"), its
// window size (0 keeps the default), and which pictures it takes (all of
// them when empty).
std::string subdirectory;
int window_width = 0;
int window_height = 0;
std::vector<std::string> only;

// Lets layout and drawing catch up with the last change.
void
settle (void)
{
  gui::wait_for ([] { return false; }, 400);
}

AdwNavigationPage *
page_of (ZarnWindow *walked)
{
  return adw_navigation_view_get_visible_page (
      zarn_window_get_navigation_view (walked));
}

GtkWidget *
page (void)
{
  return GTK_WIDGET (page_of (window));
}

GtkWidget *
page_button (void)
{
  std::vector<GtkWidget *> buttons
      = gui::find_all (page (), GTK_TYPE_BUTTON, [] (GtkWidget *w) {
          return gtk_widget_has_css_class (w, "pill");
        });
  return buttons.empty () ? nullptr : buttons[0];
}

// Renders the whole window as it is on screen into NAME.png.
bool
shoot (const char *name)
{
  // The disk page reads the disks, and a picked disk's plan, on a thread:
  // the picture, or the walk on past it, waits as a person would.
  gui::wait_for_probe (GTK_WIDGET (window));
  if (!only.empty ()
      && std::find (only.begin (), only.end (), name) == only.end ())
    return true;
  settle ();
  GtkWidget *widget = GTK_WIDGET (window);
  int width = gtk_widget_get_width (widget);
  int height = gtk_widget_get_height (widget);

  g_autoptr (GdkPaintable) paintable = gtk_widget_paintable_new (widget);
  GtkSnapshot *snapshot = gtk_snapshot_new ();
  gdk_paintable_snapshot (paintable, GDK_SNAPSHOT (snapshot), width, height);
  g_autoptr (GskRenderNode) node = gtk_snapshot_free_to_node (snapshot);
  if (node == nullptr)
    return false;

  GskRenderer *renderer = gtk_native_get_renderer (GTK_NATIVE (window));
  graphene_rect_t bounds;
  graphene_rect_init (&bounds, 0, 0, float (width), float (height));
  g_autoptr (GdkTexture) texture
      = gsk_renderer_render_texture (renderer, node, &bounds);
  g_autofree char *folder
      = g_build_filename (directory.c_str (), subdirectory.c_str (), nullptr);
  g_mkdir_with_parents (folder, 0755);
  g_autofree char *file = g_strdup_printf ("%s/%s.png", folder, name);
  if (!gdk_texture_save_to_png (texture, file))
    return false;
  g_print ("%s\n", file);
  return true;
}

ZarnBackend *
dry_run_for_uefi (gpointer)
{
  return testbackend::dry_run_new ();
}

ZarnWindow *
sized_window_new (void)
{
  ZarnWindow *made = gui::window_new ();
  // The log as on the machines the installer is for, whatever started
  // this one.
  progress_page_set_backend_factory (made, dry_run_for_uefi, nullptr);
  if (window_width > 0)
    gtk_window_set_default_size (GTK_WINDOW (made), window_width,
                                 window_height);
  return made;
}

// Disks that cannot be taken: a card whose write-protect switch is on
// and a disk in a RAID array, beside one that can and the live medium.
// Built here, as what holds a disk is read from sysfs.
GPtrArray *
unusable_disks_probe (gboolean *simulated, GError **error)
{
  GPtrArray *disks
      = g_ptr_array_new_with_free_func ((GDestroyNotify)zarn_disk_free);
  g_ptr_array_add (disks,
                   zarn_disk_new ("/dev/nvme0n1", "Samsung SSD 990 PRO 2TB",
                                  "S6B0NJ0T512345",
                                  G_GUINT64_CONSTANT (2000398934016), FALSE));
  ZarnDisk *held
      = zarn_disk_new ("/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
                       G_GUINT64_CONSTANT (1000204886016), FALSE);
  held->holder = g_strdup ("md0");
  g_ptr_array_add (disks, held);
  ZarnDisk *card = zarn_disk_new ("/dev/mmcblk0", "SD Card", "0x1234abcd",
                                  G_GUINT64_CONSTANT (63864569856), TRUE);
  card->read_only = TRUE;
  g_ptr_array_add (disks, card);
  ZarnDisk *medium = zarn_disk_new ("/dev/sdb", "SanDisk Ultra USB 3.0",
                                    "4C530001234567890123",
                                    G_GUINT64_CONSTANT (31037849600), TRUE);
  medium->live_medium = TRUE;
  g_ptr_array_add (disks, medium);
  *simulated = FALSE;
  return disks;
}

char **
unusable_disks_boot_media (void)
{
  return g_strsplit ("/dev/sdb", " ", -1);
}

// A third window, on the disk page with disks that cannot be taken, one
// of them picked and refused.
bool
shoot_unusable_disks (void)
{
  window = sized_window_new ();
  zarn_disk_monitor_set_readers (zarn_window_get_disk_monitor (window),
                                 unusable_disks_probe,
                                 unusable_disks_boot_media);
  zarn_window_rewind_to (window, ZARN_STEP_DISK);
  gui::wait_for_probe (GTK_WIDGET (window));
  adw_action_row_activate (ADW_ACTION_ROW (gui::find_row (page (), "SD Card")));
  return shoot ("04-disk-unusable");
}

// A fourth window, on the summary of a disk the running system uses, and
// its erase confirmation.
bool
shoot_release (void)
{
  // The erase looks at its disk again before the dialog opens: on the
  // simulated disks, which hold the one pictured.
  gui::ScopedLsblk no_lsblk;
  window = sized_window_new ();
  zarn_disk_monitor_set_readers (zarn_window_get_disk_monitor (window),
                                 unusable_disks_probe,
                                 unusable_disks_boot_media);
  g_autoptr (ZarnDisk) disk = zarn_disk_new (
      "/dev/nvme0n1", "Samsung SSD 990 PRO 2TB", "S6B0NJ0T512345",
      G_GUINT64_CONSTANT (2000398934016), FALSE);
  installwindow::prepare (window, disk, "ada", nullptr, nullptr);
  const char *release[] = { "swapoff /dev/nvme0n1p3", "umount /media/ada/data",
                            "umount /home", nullptr };
  zarn_window_get_plan (window)->release = g_strdupv ((char **)release);
  zarn_window_rewind_to (window, ZARN_STEP_SUMMARY);
  gui::flush ();
  if (!shoot ("07-summary-release"))
    return false;

  gui::click (page_button ());
  auto dialog = [&] {
    return adw_application_window_get_visible_dialog (
        ADW_APPLICATION_WINDOW (window));
  };
  if (!gui::wait_for ([&] { return dialog () != nullptr; }, 5000))
    return false;
  gui::type_text (gui::find_one (GTK_WIDGET (dialog ()), GTK_TYPE_ENTRY),
                  "nvme0n1");
  bool shot = shoot ("09-confirm-release");
  adw_dialog_force_close (dialog ());
  return shot;
}

// Scrolls the page so that widget is in view.
void
scroll_into_view (GtkWidget *widget)
{
  auto *scrolled = GTK_SCROLLED_WINDOW (
      gtk_widget_get_ancestor (widget, GTK_TYPE_SCROLLED_WINDOW));
  GtkWidget *content = gtk_scrolled_window_get_child (scrolled);
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds (widget, content, &bounds))
    return;
  GtkAdjustment *adjustment = gtk_scrolled_window_get_vadjustment (scrolled);
  double bottom = bounds.origin.y + bounds.size.height
                  - gtk_adjustment_get_page_size (adjustment);
  if (bottom > gtk_adjustment_get_value (adjustment))
    gtk_adjustment_set_value (adjustment, bottom + 12);
}

// A window for each warning of the firmware: its welcome page, and its
// summary scrolled to the warning beside the boot loader.
bool
shoot_firmware_warnings (void)
{
  const struct
  {
    const char *state;
    const char *welcome, *summary;
  } shots[] = {
    { "legacy", "01-welcome-legacy", "07-summary-legacy" },
    { "uefi-on", "01-welcome-secure-boot", "07-summary-secure-boot" },
    { "uefi-unknown", "01-welcome-secure-boot-unknown",
      "07-summary-secure-boot-unknown" },
  };
  for (const auto &shot : shots)
    {
      firmware::ScopedFirmware shown (firmware::state (shot.state));
      window = sized_window_new ();
      gui::flush ();
      bool ok = shoot (shot.welcome);
      g_autoptr (ZarnDisk) disk = zarn_disk_new (
          "/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
          G_GUINT64_CONSTANT (1000204886016), FALSE);
      installwindow::prepare (window, disk, "ada", nullptr, nullptr);
      zarn_window_rewind_to (window, ZARN_STEP_SUMMARY);
      settle ();
      GtkWidget *row = nullptr;
      for (const firmware::Words *words : firmware::warned ())
        if (g_str_equal (words->state, shot.state))
          row = gui::find_row (page (), words->title);
      ok = ok && row != nullptr;
      if (ok)
        {
          scroll_into_view (row);
          ok = shoot (shot.summary);
        }
      gtk_window_destroy (GTK_WINDOW (window));
      if (!ok)
        return false;
    }
  return true;
}

// A second window, straight onto the progress page with a failing run.
bool
shoot_failure (void)
{
  window = sized_window_new ();
  g_autoptr (ZarnDisk) disk
      = zarn_disk_new ("/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
                       G_GUINT64_CONSTANT (1000204886016), FALSE);
  // The copy stage fails after the disk was partitioned, so the picture
  // shows the stage, the reason, the text for a changed disk and the log.
  testbackend::failure
      = { ZARN_STAGE_COPY, "cp -a /run/live/rootfs/. /mnt/",
          "cp: error writing '/mnt/usr/lib/libLLVM.so.19.1': No space left "
          "on device" };
  installwindow::prepare (window, disk, "ada", testbackend::failing_new,
                          nullptr);
  zarn_window_rewind_to (window, ZARN_STEP_PROGRESS);

  if (!gui::wait_for (
          [] {
            return !gui::find_all (page (), ADW_TYPE_STATUS_PAGE).empty ();
          },
          60000))
    return false;
  return shoot ("12-failure");
}

// Presses the visible page's button, which takes the walk on.
bool
press_on (void)
{
  gui::click (page_button ());
  return true;
}

// Each page as a person meets it: filled in, pictured, and left.  A page
// whose visit does not press on moves on by itself.
bool
visit_welcome (void)
{
  return shoot ("01-welcome") && press_on ();
}

bool
visit_language (void)
{
  return shoot ("02-language") && press_on ();
}

bool
visit_keyboard (void)
{
  adw_combo_row_set_selected (ADW_COMBO_ROW (gui::find_row (page (), "Layout")),
                              4);
  gui::type_text (gui::find_row (page (), "Type here to test it"), "Grüße");
  return shoot ("03-keyboard") && press_on ();
}

bool
visit_disk (void)
{
  gui::wait_for_probe (GTK_WIDGET (window));
  adw_action_row_activate (
      ADW_ACTION_ROW (gui::find_row (page (), "WDC WD10EZEX-08WN4A0")));
  return shoot ("04-disk") && press_on ();
}

bool
visit_timezone (void)
{
  return shoot ("05-timezone") && press_on ();
}

bool
visit_user (void)
{
  gui::type_text (gui::find_row (page (), "Full name"), "Ada Lovelace");
  gui::type_text (gui::find_row (page (), "Username"), "ada");
  gui::type_text (gui::find_row (page (), "Password"), "analytical-1843");
  gui::type_text (gui::find_row (page (), "Confirm password"),
                  "analytical-1843");
  adw_switch_row_set_active (
      ADW_SWITCH_ROW (gui::find_row (page (), "Use this password for the "
                                              "administrator too")),
      FALSE);
  gui::type_text (gui::find_row (page (), "Administrator password"),
                  "engine-no-2");
  gui::type_text (gui::find_row (page (), "Confirm administrator password"),
                  "engine-no-2");
  return shoot ("06-account") && press_on ();
}

bool
visit_summary (void)
{
  if (!shoot ("07-summary"))
    return false;
  GtkWidget *expander = gui::find_row (
      page (), "Exactly what will be written to the partition table");
  adw_expander_row_set_expanded (ADW_EXPANDER_ROW (expander), TRUE);
  settle ();
  auto *scrolled = GTK_SCROLLED_WINDOW (
      gtk_widget_get_ancestor (expander, GTK_TYPE_SCROLLED_WINDOW));
  GtkAdjustment *adjustment = gtk_scrolled_window_get_vadjustment (scrolled);
  gtk_adjustment_set_value (adjustment, gtk_adjustment_get_upper (adjustment));
  if (!shoot ("08-summary-script"))
    return false;

  press_on ();
  auto dialog = [&] {
    return adw_application_window_get_visible_dialog (
        ADW_APPLICATION_WINDOW (window));
  };
  if (!gui::wait_for ([&] { return dialog () != nullptr; }, 5000))
    return false;
  GtkWidget *entry = gui::find_one (GTK_WIDGET (dialog ()), GTK_TYPE_ENTRY);
  gui::type_text (entry, "sda");
  if (!shoot ("09-confirm"))
    return false;
  gui::click (gui::find_button (GTK_WIDGET (dialog ()), "Erase and install"));
  return true;
}

bool
visit_progress (void)
{
  // Lets the log fill in a little before the picture.
  gui::wait_for ([] { return false; }, 2500);
  return shoot ("10-progress");
}

bool
visit_done (void)
{
  return shoot ("11-done");
}

// The visits by page tag; the walk goes through the page table, so a page
// without a visit here stops it by name.
const struct
{
  const char *tag;
  bool (*visit) (void);
} visits[] = {
  { "welcome", visit_welcome },   { "language", visit_language },
  { "keyboard", visit_keyboard }, { "disk", visit_disk },
  { "timezone", visit_timezone }, { "user", visit_user },
  { "summary", visit_summary },   { "progress", visit_progress },
  { "done", visit_done },
};

bool
walk (void)
{
  window = sized_window_new ();
  AdwNavigationView *view = zarn_window_get_navigation_view (window);
  auto tag = [&] {
    const char *t = adw_navigation_page_get_tag (
        adw_navigation_view_get_visible_page (view));
    return std::string (t ? t : "");
  };

  for (const ZarnPageRow &row : zarn_page_table)
    {
      // The install takes a while to reach the done page.
      if (!gui::wait_for ([&] { return tag () == row.tag; }, 120000))
        return false;
      auto visit = std::find_if (
          std::begin (visits), std::end (visits),
          [&] (const auto &v) { return g_str_equal (v.tag, row.tag); });
      if (visit == std::end (visits))
        {
          g_printerr ("screenshots: no visit of the \"%s\" page\n", row.tag);
          return false;
        }
      if (!visit->visit ())
        return false;
    }
  return true;
}

} // namespace

int
main (int argc, char *argv[])
{
  if (argc != 2)
    {
      g_printerr ("usage: %s DIRECTORY\n", argv[0]);
      return 2;
    }
  directory = argv[1];

  if (!gui::start ())
    return 1;

  // Every page at the default size, then at the small sizes installers
  // often meet, then one page in the dark style.
  struct Run
  {
    const char *subdirectory;
    int width, height;
    bool dark;
    std::vector<std::string> only;
    double text_scale; // GNOME's text scaling; 0 leaves the default
  };
  const Run runs[] = {
    { "", 0, 0, false, {} },
    { "1024x768", 1024, 768, false, {} },
    { "800x600", 800, 600, false, {} },
    { "dark", 0, 0, true, { "07-summary" } },
    { "large-text", 1024, 768, false, { "06-account", "09-confirm" }, 2.0 },
  };
  int default_dpi = 0;
  g_object_get (gtk_settings_get_default (), "gtk-xft-dpi", &default_dpi,
                nullptr);

  bool ok = true;
  for (const Run &run : runs)
    {
      subdirectory = run.subdirectory;
      window_width = run.width;
      window_height = run.height;
      only = run.only;
      adw_style_manager_set_color_scheme (adw_style_manager_get_default (),
                                          run.dark ? ADW_COLOR_SCHEME_FORCE_DARK
                                                   : ADW_COLOR_SCHEME_DEFAULT);
      // As GNOME sets it: 96 dots per inch times the factor, in 1024ths.
      g_object_set (gtk_settings_get_default (), "gtk-xft-dpi",
                    run.text_scale > 0 ? int (96 * 1024 * run.text_scale)
                                       : default_dpi,
                    nullptr);
      {
        gui::ScopedLsblk no_lsblk;
        ok = walk ();
      }
      if (!ok)
        g_printerr ("screenshots: the walk stopped on the \"%s\" page\n",
                    adw_navigation_page_get_tag (page_of (window)));
      gtk_window_destroy (GTK_WINDOW (window));
      if (ok && only.empty ())
        {
          // The run looks at its disk again before it starts: on the
          // simulated disks, as the walk's, it finds the one it pictures.
          gui::ScopedLsblk no_lsblk;
          ok = shoot_failure ();
          if (!ok)
            g_printerr ("screenshots: no failure view to picture\n");
          gtk_window_destroy (GTK_WINDOW (window));
        }
      if (ok && subdirectory == "800x600")
        {
          ok = shoot_unusable_disks ();
          if (!ok)
            g_printerr ("screenshots: no unusable disks to picture\n");
          gtk_window_destroy (GTK_WINDOW (window));
        }
      if (ok && subdirectory == "800x600")
        {
          ok = shoot_firmware_warnings ();
          if (!ok)
            g_printerr ("screenshots: no firmware warning to picture\n");
        }
      if (ok && subdirectory == "800x600")
        {
          ok = shoot_release ();
          if (!ok)
            g_printerr ("screenshots: no release to picture\n");
          gtk_window_destroy (GTK_WINDOW (window));
        }
      if (!ok)
        break;
    }
  gui::stop ();
  return ok ? 0 : 1;
}
