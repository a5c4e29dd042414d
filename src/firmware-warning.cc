// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware's warning, shared by the welcome page and the summary.
#include "firmware-warning.h"

#include "page-kit.h"

namespace
{

// Set by tests alone; the pages are built on the main thread.
ZarnFirmwareReadFunc reader = zarn_firmware_read;

struct Warning
{
  const char *title;
  const char *subtitle;
};

constexpr Warning legacy
    = { "This computer did not start the installer through UEFI",
        "The installed system starts only through UEFI, so this computer may "
        "not start it. Restart and choose this medium's UEFI entry in the "
        "firmware's boot menu, or turn off legacy (BIOS or CSM) booting in "
        "the firmware's settings." };
constexpr Warning secure_boot
    = { "Secure Boot is on",
        "Zarn's boot loader is not signed yet, so the firmware will refuse "
        "to start the installed system. Turn Secure Boot off in the "
        "firmware's settings before you start it." };
constexpr Warning unknown
    = { "The installer could not tell whether Secure Boot is on",
        "Zarn's boot loader is not signed yet: if Secure Boot is on, the "
        "firmware will refuse to start the installed system. Check the "
        "firmware's settings, and turn Secure Boot off if it is on." };

const Warning *
warning_for (const ZarnFirmware *firmware)
{
  switch (zarn_firmware_warning (firmware))
    {
    case ZARN_FIRMWARE_WARNING_LEGACY:
      return &legacy;
    case ZARN_FIRMWARE_WARNING_SECURE_BOOT:
      return &secure_boot;
    case ZARN_FIRMWARE_WARNING_UNKNOWN:
      return &unknown;
    case ZARN_FIRMWARE_WARNING_NONE:
      break;
    }
  return nullptr;
}

} // namespace

void
firmware_warning_set_reader (ZarnFirmwareReadFunc read)
{
  reader = read != nullptr ? read : zarn_firmware_read;
}

GtkWidget *
firmware_warning_new (void)
{
  g_autoptr (ZarnFirmware) firmware = reader ();
  const Warning *warning = warning_for (firmware);
  if (warning == nullptr)
    return nullptr;

  // A row reads as one sentence pair to a screen reader, title first;
  // the icon only repeats it to the eye.
  GtkWidget *row = page_row_new (warning->title, warning->subtitle);
  GtkWidget *icon = gtk_image_new_from_icon_name ("dialog-warning-symbolic");
  gtk_accessible_update_property (GTK_ACCESSIBLE (icon),
                                  GTK_ACCESSIBLE_PROPERTY_LABEL, "Warning", -1);
  adw_action_row_add_prefix (ADW_ACTION_ROW (row), icon);

  GtkWidget *group
      = page_group_new ("The installed system may not start", row, nullptr);
  gtk_widget_add_css_class (group, "warning");
  return group;
}
