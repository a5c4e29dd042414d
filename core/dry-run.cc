// SPDX-License-Identifier: GPL-3.0-or-later
// The dry-run backend: walks the seven stages with short pauses and logs
// every command a real installation would execute, with notes on what
// the distribution still lacks.  It writes and executes nothing.
#include "disk-names.h"
#include "dry-run-private.h"

#include "zarn-firmware.h"
#include "zarn-values.h"

#include <cmath>
#include <initializer_list>
#include <type_traits>

namespace
{

// The backend with what it writes the boot loader for.
struct DryRun
{
  ZarnBackend backend;    // first, so that the record is the backend
  ZarnFirmware *firmware; // owned
};
static_assert (std::is_standard_layout_v<DryRun>);

const ZarnFirmware *
firmware_of (ZarnBackend *self)
{
  return reinterpret_cast<DryRun *> (self)->firmware;
}

// Where the target's root is mounted, where the live system's root is,
// and kolt's scratch configuration when packages are removed.
constexpr const char *target = "/mnt";
constexpr const char *live_root = "/run/live/rootfs";
constexpr const char *kolt_dir = "/run/zarn-install/kolt";

// Reports a progress point and then pauses, whether or not anyone
// listens: the pauses are the dry run's pacing, so that a person can
// follow it.
void
progress_point (ZarnBackend *self, int stage, const char *text, double fraction)
{
  // The callback is optional. Each stage ends with a null text at fraction 1.0, so a listener has
  // to accept a point that carries no words.
  if (self->progress != nullptr)
    self->progress (stage, text, fraction, self->user_data);
  g_usleep (ZARN_DRY_RUN_PAUSE_US);
}

// Lines handed straight to the log: neither commands nor notes.
void
log_direct (ZarnBackend *self, const char *line)
{
  if (self->log != nullptr)
    self->log (line, self->user_data);
}

// The disk sequence number that every command writing to the plan's
// disk checks first, or 0 where the disk has none.
guint64
checked_diskseq (const ZarnPartitionPlan *plan)
{
  guint64 named = zarn_disk_name_diskseq (plan->disk_device);
  if (named != 0)
    return named;
  return plan->disk != nullptr ? plan->disk->diskseq : 0;
}

// The check that device still leads to the disk of the plan's number, a
// command of its own: the log is replayed under bash -e, which stops on
// a command that fails but not on the failing left side of an "&&".
// blockdev opens the device the name leads to now and asks the kernel
// for that disk's number, so a stale link to a new disk fails too.
void
check_diskseq (ZarnBackend *self, const ZarnPartitionPlan *plan,
               const char *device)
{
  guint64 number = checked_diskseq (plan);
  if (number != 0)
    zarn_backend_command (
        self, "test \"$(blockdev --getdiskseq %s)\" = %" G_GUINT64_FORMAT,
        device, number);
}

void write_command (ZarnBackend *self, const ZarnPartitionPlan *plan,
                    const char *device, const char *format, ...)
    G_GNUC_PRINTF (4, 5);

// A command that writes to device, after the check, under udev's lock of
// the device's disk: udev probes no disk that another process holds
// locked, so it reads none half-written.  The lock is held only while
// the command runs.
void
write_command (ZarnBackend *self, const ZarnPartitionPlan *plan,
               const char *device, const char *format, ...)
{
  va_list args;
  va_start (args, format);
  g_autofree char *command = g_strdup_vprintf (format, args);
  va_end (args);
  check_diskseq (self, plan, device);
  zarn_backend_command (self, "udevadm lock --device=%s %s", device, command);
}

// The disk's own words (its model and serial) go into a note: escaped,
// so that they can neither end the note's line nor begin a command.
char *
described (const ZarnPartitionPlan *plan)
{
  g_autofree char *text = plan->disk != nullptr
                              ? zarn_disk_describe (plan->disk)
                              : g_strdup (plan->disk_device);
  return zarn_value_escape_line (text);
}

// Which disk the commands below mean, and how they make sure of it.
void
note_naming (ZarnBackend *self, const ZarnPartitionPlan *plan)
{
  g_autofree char *disk = described (plan);
  guint64 number = checked_diskseq (plan);
  const char *kernel
      = plan->disk != nullptr ? plan->disk->path : plan->disk_device;
  g_autofree char *kernel_shown = zarn_value_escape_line (kernel);
  if (zarn_disk_name_diskseq (plan->disk_device) != 0)
    zarn_backend_note (
        self,
        "The commands below name this disk %s, the link for its disk "
        "sequence number: %s. A kernel name such as %s passes to whichever "
        "disk is attached next, but the kernel never gives a sequence number "
        "twice until it restarts, and each command that writes first checks "
        "the number of the disk it reaches.",
        plan->disk_device, disk, kernel_shown);
  else if (number != 0)
    zarn_backend_note (
        self,
        "%s has disk sequence number %" G_GUINT64_FORMAT ", but there is no "
        "link " ZARN_DISKSEQ_LINK_DIR "%" G_GUINT64_FORMAT " for it, so the "
        "commands below name it by its kernel names. A kernel name passes to "
        "whichever disk is attached next: each command that writes first "
        "checks that the disk it reaches has number %" G_GUINT64_FORMAT ".",
        disk, number, number, number);
  else
    zarn_backend_note (self,
                       "%s has no disk sequence number, so the commands "
                       "below name it by its kernel names.",
                       disk);
}

gboolean
releases (const ZarnPartitionPlan *plan)
{
  return plan->release != nullptr && plan->release[0] != nullptr;
}

// What the running system uses on the disk goes before anything is
// written: sfdisk refuses a disk with mounted or swapping partitions.
void
release_disk (ZarnBackend *self, const ZarnPartitionPlan *plan)
{
  zarn_backend_note (self, "The running system is using this disk: its swap "
                           "is switched off and its file systems are "
                           "unmounted before anything is written.");
  for (char **command = plan->release; *command != nullptr; command++)
    zarn_backend_command (self, "%s", *command);
}

gboolean
dry_run_partition (ZarnBackend *self, const ZarnPartitionPlan *plan,
                   GError **error)
{
  const char *disk = plan->disk_device;

  progress_point (self, ZARN_STAGE_PARTITION,
                  releases (plan) ? "Releasing the disk"
                                  : "Writing the partition table",
                  0.0);
  note_naming (self, plan);
  if (releases (plan))
    {
      release_disk (self, plan);
      progress_point (self, ZARN_STAGE_PARTITION, "Writing the partition table",
                      0.0);
    }
  zarn_backend_note (self, "THIS is the point of no return. Everything "
                           "before it was read-only; nothing after it can "
                           "be undone.");
  write_command (self, plan, disk, "wipefs --all --force %s", disk);

  g_autofree char *script = zarn_partition_plan_script (plan);
  write_command (self, plan, disk,
                 "sfdisk --wipe always --wipe-partitions always %s <<'EOF'",
                 disk);
  if (self->log != nullptr)
    {
      g_auto (GStrv) lines = g_strsplit (script, "\n", -1);
      for (char **line = lines; *line != nullptr; line++)
        if (**line != '\0')
          {
            g_autofree char *shown = g_strdup_printf ("  | %s", *line);
            log_direct (self, shown);
          }
      log_direct (self, "  | EOF");
    }

  progress_point (self, ZARN_STAGE_PARTITION, "Re-reading the partition table",
                  0.6);
  write_command (self, plan, disk, "partx --update %s", disk);
  // Outside any lock: udev makes no partition link while the disk is
  // locked, and the next commands need those links.
  zarn_backend_command (self, "udevadm settle");
  progress_point (self, ZARN_STAGE_PARTITION, nullptr, 1.0);
  return TRUE;
}

gboolean
dry_run_filesystems (ZarnBackend *self, const ZarnPartitionPlan *plan,
                     GError **error)
{
  progress_point (self, ZARN_STAGE_FILESYSTEMS,
                  "Creating the EFI system partition", 0.0);
  zarn_backend_note (self, "mkfs.vfat comes from dosfstools, which is NOT "
                           "packaged yet. The real backend cannot run this "
                           "line today. See GAP-ANALYSIS.md item 2.");
  write_command (self, plan, plan->esp_device, "mkfs.vfat -F 32 -n ZARN_ESP %s",
                 plan->esp_device);

  progress_point (self, ZARN_STAGE_FILESYSTEMS, "Creating the root filesystem",
                  0.5);
  zarn_backend_note (self, "mkfs.ext4 comes from e2fsprogs, which is NOT "
                           "packaged yet. See GAP-ANALYSIS.md item 1.");
  write_command (self, plan, plan->root_device, "mkfs.ext4 -F -L zarn-root %s",
                 plan->root_device);
  progress_point (self, ZARN_STAGE_FILESYSTEMS, nullptr, 1.0);
  return TRUE;
}

gboolean
dry_run_mount (ZarnBackend *self, const ZarnPartitionPlan *plan, GError **error)
{
  progress_point (self, ZARN_STAGE_MOUNT, "Mounting the target", 0.0);
  zarn_backend_command (self, "mkdir -p %s", target);
  // A mount writes nothing to the disk until the file system is used:
  // checked, but not locked.
  check_diskseq (self, plan, plan->root_device);
  zarn_backend_command (self, "mount %s %s", plan->root_device, target);
  zarn_backend_command (self, "mkdir -p %s/boot/efi", target);
  check_diskseq (self, plan, plan->esp_device);
  zarn_backend_command (self, "mount %s %s/boot/efi", plan->esp_device, target);

  progress_point (self, ZARN_STAGE_MOUNT, "Mounting the kernel filesystems",
                  0.5);
  zarn_backend_command (self, "mkdir -p %s/proc %s/sys %s/dev %s/run", target,
                        target, target, target);
  zarn_backend_command (self, "mount -t proc  proc %s/proc", target);
  zarn_backend_command (self,
                        "mount --rbind /sys %s/sys  && mount --make-rslave "
                        "%s/sys",
                        target, target);
  zarn_backend_command (self,
                        "mount --rbind /dev %s/dev  && mount --make-rslave "
                        "%s/dev",
                        target, target);
  zarn_backend_command (self,
                        "mount --rbind /run %s/run  && mount --make-rslave "
                        "%s/run",
                        target, target);
  progress_point (self, ZARN_STAGE_MOUNT, nullptr, 1.0);
  return TRUE;
}

// Expects a null-terminated list with at least one name, which the caller has checked. The names
// end up on one command line: "a" and "b" give "kolt remove -y a b". The cast is there because
// g_strjoinv takes a non-const array, though it does not modify it.
void
remove_packages (ZarnBackend *self, const char *const *packages)
{
  g_autofree char *names = g_strjoinv (" ", const_cast<char **> (packages));

  // kolt removes through its daemon, pointed at the target's root and
  // package database by a scratch configuration.
  zarn_backend_command (self, "mkdir -p %s", kolt_dir);
  // The configuration must exist before koltd starts, because it is what points the daemon at the
  // target instead of the running system. The here-document is passed as a single command, with
  // the "  | " marks matching how the partition script is shown.
  zarn_backend_command (self,
                        "cat >%s/config.toml <<'EOF'\n"
                        "  | [daemon]\n"
                        "  | sysroot      = \"%s\"\n"
                        "  | installed-db = \"%s/var/lib/kolt/installed.db\"\n"
                        "  | EOF",
                        kolt_dir, target, target);
  zarn_backend_command (self, "KOLT_CONFIG_DIR=%s koltd &", kolt_dir);
  zarn_backend_command (self, "KOLT_CONFIG_DIR=%s kolt remove -y %s", kolt_dir,
                        names);
  // The doubled percent sign prints as one, giving "kill %1", the shell's name for its first
  // background job. That is the koltd started above with "&", so these commands belong to one
  // shell session.
  zarn_backend_command (self, "kill %%1");
}

// The stage signature carries the configuration, but the copy does not depend on it. Only the
// removal list is chosen here, and the shared function does the rest.
gboolean
dry_run_copy (ZarnBackend *self, const ZarnConfig *cfg, GError **error)
{
  return zarn_dry_run_copy_removing (self, zarn_packages_to_remove (), error);
}

// Both entries use partition UUIDs from the plan, so they still match if the disk gets another
// device name at the next boot. The last column has the root checked first and the EFI partition
// after it. FAT stores no Unix permissions, so umask=0077 is what keeps its files to root.
void
write_fstab (ZarnBackend *self, const ZarnPartitionPlan *plan)
{
  zarn_backend_command (
      self,
      "cat >%s/etc/fstab <<'EOF'\n"
      "  | PARTUUID=%s  /          ext4  defaults,noatime  0 1\n"
      "  | PARTUUID=%s  /boot/efi  vfat  umask=0077        0 2\n"
      "  | EOF",
      target, plan->root_uuid, plan->esp_uuid);
}

void
write_hostname_and_locale (ZarnBackend *self, const ZarnConfig *cfg)
{
  zarn_backend_command (self, "echo %s >%s/etc/hostname", cfg->hostname,
                        target);
  zarn_backend_command (self, "echo 'LANG=%s' >%s/etc/locale.conf", cfg->locale,
                        target);
  zarn_backend_note (self,
                     "locale is %s because glibc builds no others — "
                     "GAP-ANALYSIS.md item 6.",
                     cfg->locale);
}

// The console's keymaps are kbd's, whose names are mostly X's layouts
// but not always: kbd has no "gb" or "ch" map, and Dvorak is a map of
// its own where X makes it a variant of "us".
struct ConsoleKeymap
{
  const char *layout;
  const char *variant; // null: any variant
  const char *keymap;
};

constexpr ConsoleKeymap console_keymaps[] = {
  { "us", "dvorak", "dvorak" },
  { "gb", nullptr, "uk" },
  { "ch", nullptr, "sg" },
};

const char *
console_keymap (const ZarnConfig *cfg)
{
  const char *variant
      = cfg->keymap_variant != nullptr ? cfg->keymap_variant : "";
  for (const ConsoleKeymap &row : console_keymaps)
    if (g_str_equal (row.layout, cfg->keymap)
        && (row.variant == nullptr || g_str_equal (row.variant, variant)))
      return row.keymap;
  return cfg->keymap;
}

void
write_keyboard (ZarnBackend *self, const ZarnConfig *cfg)
{
  zarn_backend_command (self,
                        "cat >%s/etc/vconsole.conf <<'EOF'\n"
                        "  | KEYMAP=%s\n"
                        "  | EOF",
                        target, console_keymap (cfg));
  zarn_backend_note (self, "vconsole.conf is written but nothing on the "
                           "target can apply it: kbd is not packaged — "
                           "GAP-ANALYSIS.md item 9.");
  zarn_backend_command (self, "mkdir -p %s/etc/X11/xorg.conf.d", target);
  // X.Org takes options only inside a section; an InputClass that
  // matches keyboards is how a system-wide layout is given.
  zarn_backend_command (self,
                        "cat >%s/etc/X11/xorg.conf.d/00-keyboard.conf <<'EOF'\n"
                        "  | Section \"InputClass\"\n"
                        "  |   Identifier \"system-keyboard\"\n"
                        "  |   MatchIsKeyboard \"on\"\n"
                        "  |   Option \"XkbLayout\" \"%s\"\n"
                        "  |   Option \"XkbVariant\" \"%s\"\n"
                        "  | EndSection\n"
                        "  | EOF",
                        target, cfg->keymap,
                        cfg->keymap_variant != nullptr ? cfg->keymap_variant
                                                       : "");
}

void
link_timezone (ZarnBackend *self, const ZarnConfig *cfg)
{
  zarn_backend_note (self, "tzdata is not packaged, so /usr/share/zoneinfo "
                           "does not exist and this link will dangle — "
                           "GAP-ANALYSIS.md item 5.");
  // The link's own text has no /mnt in front, because it is to be followed from inside the
  // installed system. With the time zone "UTC" the command is "ln -sf /usr/share/zoneinfo/UTC
  // /mnt/etc/localtime". The -f replaces a link that the copy may have brought along.
  zarn_backend_command (self, "ln -sf /usr/share/zoneinfo/%s %s/etc/localtime",
                        cfg->timezone, target);
}

void
set_root_password (ZarnBackend *self, const ZarnConfig *cfg)
{
  // A separate root password gets its own command and ends here. Otherwise the note below explains
  // why root gets a password at all. Both branches log a fixed placeholder, so neither reads the
  // password from the configuration.
  if (!cfg->root_password_same)
    {
      zarn_backend_command (
          self, "chroot %s chpasswd <<< 'root:<root password>'", target);
      return;
    }
  zarn_backend_note (self, "root cannot be locked: sudo and doas are not "
                           "packaged, so a locked root leaves no way to "
                           "administer the machine. Setting a root "
                           "password instead — GAP-ANALYSIS.md item 8.");
  zarn_backend_command (self,
                        "chroot %s chpasswd <<< 'root:<password>'   "
                        "# same as the user's",
                        target);
}

void
create_account (ZarnBackend *self, const ZarnConfig *cfg)
{
  zarn_backend_note (self, "ESCALATED: /etc/passwd and /etc/group are owned "
                           "by zarn-filesystem, so useradd writes "
                           "package-owned files. An upgrade would silently "
                           "delete every account. Needs a packages/ change, "
                           "not a workaround here.");
  // The full name is free text inside single quotes; the user name has
  // passed its rule and goes in as it stands.
  g_autofree char *full_name = zarn_dry_run_quote_body (
      cfg->full_name != nullptr ? cfg->full_name : "");
  // The account has to exist before chpasswd can set its password, so this order matters. A full
  // name of O'Brien is logged as 'O'\''Brien', which the shell reads back as one word, and a
  // missing name becomes ''.
  zarn_backend_command (self,
                        "chroot %s useradd -m -c '%s' -s /usr/bin/bash %s",
                        target, full_name, cfg->username);
  // The password never enters the log: a placeholder stands in for it.
  zarn_backend_command (self, "chroot %s chpasswd <<< '%s:<password>'", target,
                        cfg->username);
  set_root_password (self, cfg);
}

// Rebuilds caches and restores file modes that the installed programs rely on. The tools run
// through chroot so that they use the target's own libraries and write to the target's paths,
// which requires the copied system and the kernel mounts to be in place.
void
run_fixups (ZarnBackend *self)
{
  zarn_backend_command (self, "chroot %s /usr/sbin/ldconfig", target);
  // Mode 4755 is the setuid bit plus rwxr-xr-x. These programs need root's rights even when an
  // ordinary user starts them, for instance to change a password. The loop logs one chmod per
  // program.
  for (const char *program :
       { "/usr/bin/passwd", "/usr/bin/chage", "/usr/bin/newgrp",
         "/usr/bin/gpasswd", "/usr/bin/su" })
    zarn_backend_command (self, "chmod 4755 %s%s", target, program);
  zarn_backend_command (self,
                        "chroot %s /usr/bin/glib-compile-schemas "
                        "/usr/share/glib-2.0/schemas",
                        target);
  zarn_backend_command (
      self, "chroot %s /usr/bin/gdk-pixbuf-query-loaders --update-cache",
      target);
  zarn_backend_command (
      self, "chroot %s /usr/bin/update-mime-database /usr/share/mime", target);
  zarn_backend_command (self, "chroot %s /usr/bin/fc-cache -f", target);
  zarn_backend_command (self,
                        "chroot %s /usr/bin/gtk4-update-icon-cache -f -t "
                        "/usr/share/icons/hicolor",
                        target);
}

void
write_machine_id (ZarnBackend *self)
{
  // Sixteen random bytes printed in hexadecimal give 32 digits once tr has removed the spaces and
  // the newline, which is the form a machine-id takes. The value stays in the shell variable id
  // for the printf below, so both commands must run in the same shell.
  zarn_backend_command (self,
                        "id=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \\n')");
  zarn_backend_command (
      self,
      "rm -f %s/etc/machine-id   # 0444 from the image; cannot be written in "
      "place",
      target);
  zarn_backend_command (self, "printf '%%s\\n' \"$id\" >%s/etc/machine-id",
                        target);
  // The redirection creates a new file with the shell's default mode, so the read-only mode is set
  // again once the content is in.
  zarn_backend_command (self, "chmod 0444 %s/etc/machine-id", target);
  zarn_backend_note (self, "machine-id is generated here because zarn-live's "
                           "rc, which used to do it on first boot, has just "
                           "been removed from the target. Asserted non-empty "
                           "in the finish stage.");
}

gboolean
dry_run_configure (ZarnBackend *self, const ZarnConfig *cfg,
                   const ZarnPartitionPlan *plan, GError **error)
{
  progress_point (self, ZARN_STAGE_CONFIGURE, "Writing the filesystem table",
                  0.0);
  write_fstab (self, plan);

  progress_point (self, ZARN_STAGE_CONFIGURE, "Setting the hostname and locale",
                  0.25);
  write_hostname_and_locale (self, cfg);
  write_keyboard (self, cfg);

  progress_point (self, ZARN_STAGE_CONFIGURE, "Setting the time zone", 0.45);
  link_timezone (self, cfg);

  progress_point (self, ZARN_STAGE_CONFIGURE, "Creating the user account", 0.6);
  create_account (self, cfg);

  progress_point (self, ZARN_STAGE_CONFIGURE, "Running the post-install fixups",
                  0.8);
  run_fixups (self);
  write_machine_id (self);
  progress_point (self, ZARN_STAGE_CONFIGURE, nullptr, 1.0);
  return TRUE;
}

// Where the firmware that started this system may not start the image
// just installed, the log says so beside it: a log read later, or
// replayed, still tells why the disk does not start.
void
note_firmware (ZarnBackend *self, const ZarnFirmware *firmware)
{
  switch (zarn_firmware_warning (firmware))
    {
    case ZARN_FIRMWARE_WARNING_LEGACY:
      zarn_backend_note (self, "this system was not started through UEFI, "
                               "and BOOTX64.EFI starts only through UEFI: a "
                               "machine left in legacy (BIOS/CSM) mode will "
                               "not start it. Start the medium through UEFI "
                               "to be sure.");
      break;
    case ZARN_FIRMWARE_WARNING_SECURE_BOOT:
      zarn_backend_note (self, "Secure Boot is on and BOOTX64.EFI is not "
                               "signed: the firmware will refuse to start it "
                               "until Secure Boot is turned off in its "
                               "settings.");
      break;
    case ZARN_FIRMWARE_WARNING_UNKNOWN:
      zarn_backend_note (self, "Secure Boot's state could not be read from "
                               "efivarfs: if it is on, the firmware will "
                               "refuse to start BOOTX64.EFI, which is not "
                               "signed.");
      break;
    case ZARN_FIRMWARE_WARNING_NONE:
      break;
    }
}

gboolean
dry_run_bootloader (ZarnBackend *self, const ZarnPartitionPlan *plan,
                    GError **error)
{
  progress_point (self, ZARN_STAGE_BOOTLOADER, "Building the EFI binary", 0.0);
  zarn_backend_note (self, "no initramfs on the target: root=PARTUUID= is "
                           "resolved by the kernel's GPT parser. EFI_PARTITION "
                           "is the symbol that decides it.");
  zarn_backend_note (self, "grub-mkimage rather than grub-install: "
                           "grub-install wants efibootmgr for the NVRAM entry "
                           "and it is not packaged — GAP-ANALYSIS.md item 7.");
  // The prefix "(,gpt2)" is the root partition of the disk that the
  // firmware loaded the image from: a bare /boot/grub would name the EFI
  // system partition, and this GRUB can search by no partition UUID.
  zarn_backend_command (
      self,
      "chroot %s /usr/bin/grub-mkimage \\\n"
      "  |   -O x86_64-efi -o /tmp/BOOTX64.EFI -p '(,gpt2)/boot/grub' \\\n"
      "  |   part_gpt fat ext2 search search_fs_uuid \\\n"
      "  |   configfile normal linux boot echo test true \\\n"
      "  |   loadenv minicmd reboot halt gzio all_video video \\\n"
      "  |   video_fb efi_gop terminal",
      target);

  progress_point (self, ZARN_STAGE_BOOTLOADER,
                  "Installing to the EFI system partition", 0.5);
  zarn_backend_command (self,
                        "mkdir -p %s/boot/efi/EFI/BOOT "
                        "%s/boot/grub/x86_64-efi",
                        target, target);
  zarn_backend_command (self,
                        "cp %s/tmp/BOOTX64.EFI "
                        "%s/boot/efi/EFI/BOOT/BOOTX64.EFI",
                        target, target);
  zarn_backend_command (self,
                        "cp %s/usr/lib/grub/x86_64-efi/*.mod "
                        "%s/boot/grub/x86_64-efi/",
                        target, target);
  zarn_backend_note (self, "fallback path only (\\EFI\\BOOT\\BOOTX64.EFI). No "
                           "NVRAM entry, and this would overwrite another OS "
                           "using the same path — which is why v1 refuses to "
                           "dual-boot.");
  note_firmware (self, firmware_of (self));

  progress_point (self, ZARN_STAGE_BOOTLOADER, "Writing the boot menu", 0.8);
  // GRUB's root is already the partition that the image's prefix names;
  // the kernel finds its own by the PARTUUID.
  zarn_backend_command (self,
                        "cat >%s/boot/grub/grub.cfg <<'EOF'\n"
                        "  | set default=0\n"
                        "  | set timeout=3\n"
                        "  | menuentry 'Zarn Linux' {\n"
                        "  |   linux /boot/vmlinuz root=PARTUUID=%s rw\n"
                        "  | }\n"
                        "  | EOF",
                        target, plan->root_uuid);
  zarn_backend_note (self, "no initrd line: there is no initramfs and none "
                           "is needed.");
  progress_point (self, ZARN_STAGE_BOOTLOADER, nullptr, 1.0);
  return TRUE;
}

// The checks come before the unmount because the files they look at are reachable below /mnt only
// while the target is mounted. "test -s" also demands that a file has content, while the kernel is
// only tested for being there.
gboolean
dry_run_finish (ZarnBackend *self, GError **error)
{
  progress_point (self, ZARN_STAGE_FINISH, "Checking the result", 0.0);
  zarn_backend_command (
      self, "test -s %s/etc/machine-id   # non-empty, or the install failed",
      target);
  zarn_backend_command (self, "test -s %s/etc/fstab", target);
  // An empty EFI binary or boot menu is what a failed build leaves.
  zarn_backend_command (self, "test -s %s/boot/efi/EFI/BOOT/BOOTX64.EFI",
                        target);
  zarn_backend_command (self, "test -s %s/boot/grub/grub.cfg", target);
  zarn_backend_command (self, "test -f %s/boot/vmlinuz", target);
  zarn_backend_note (self, "these run after everything that writes them, not "
                           "beside it: a check next to its own code passes "
                           "for the same reasons that code does.");

  progress_point (self, ZARN_STAGE_FINISH, "Unmounting", 0.4);
  zarn_backend_command (self, "sync");
  // The -R takes down everything mounted below /mnt along with it: the EFI partition, proc, and
  // the bound sys, dev and run trees. Without it the root would be busy.
  zarn_backend_command (self, "umount -R %s", target);
  // Read after the unmount, so the count includes it.
  zarn_backend_note (self,
                     "dry run complete: %u commands logged, nothing written.",
                     self->n_commands);
  progress_point (self, ZARN_STAGE_FINISH, nullptr, 1.0);
  return TRUE;
}

void
dry_run_destroy (ZarnBackend *self)
{
  auto *dry_run = reinterpret_cast<DryRun *> (self);
  g_clear_pointer (&dry_run->firmware, zarn_firmware_free);
  g_free (dry_run);
}

} // namespace

// So that a name such as O'Brien stays one word, and a crafted one cannot
// end the quotes early and run something.
char *
zarn_dry_run_quote_body (const char *text)
{
  GString *quoted = g_string_new (text);
  // A limit of 0 means no limit, so each quote in the text is replaced. The search goes on after
  // the inserted text, so the quotes just added are not replaced again. A null text starts out as
  // an empty string.
  g_string_replace (quoted, "'", "'\\''", 0);
  return g_string_free (quoted, FALSE);
}

// The list must be a null-terminated array and not a null pointer, because its first entry is read
// without a test. An empty list is valid and logs a note in place of the removal commands. Removal
// comes after the copy, since it works on the target's own package database.
gboolean
zarn_dry_run_copy_removing (ZarnBackend *self, const char *const *packages,
                            GError **error)
{
  progress_point (self, ZARN_STAGE_COPY, "Measuring the system", 0.0);
  zarn_backend_note (self, "copy-based install: no repository, no downloads. "
                           "The squashfs already holds the installed set and "
                           "kolt's database.");
  zarn_backend_command (
      self, "du -sb %s   # total to copy, for honest progress", live_root);

  progress_point (self, ZARN_STAGE_COPY, "Copying the system", 0.05);
  // The "/." after the source copies the directory's contents, hidden files included, instead of
  // creating a rootfs directory inside the target. The -a keeps owners, modes and symbolic links.
  zarn_backend_command (self, "cp -a %s/. %s/", live_root, target);
  // The copy gets 75% of the stage, after the 5% of measuring.
  for (unsigned i = 1; i <= 8; i++)
    {
      // This text is freed at the end of each turn of the loop, so a listener that wants to keep
      // it must take a copy.
      g_autofree char *text
          = g_strdup_printf ("Copying the system (%u%%)", 12 * i);
      // The first turn gives 0.125 * 0.75 + 0.05 = 0.14375, the fourth 0.425 and the last 0.8, so
      // the bar stays below the 0.95 of the check that follows.
      progress_point (self, ZARN_STAGE_COPY, text,
                      std::fma (i * 0.125, 0.75, 0.05));
    }

  progress_point (self, ZARN_STAGE_COPY, "Checking the copy", 0.95);
  zarn_backend_note (self, "nothing removed, nothing swapped: zarn-live's "
                           "inittab dispatches on an overlay root at runtime. "
                           "kolt has no conffile handling, so overwriting a "
                           "package-owned file would be reverted by the first "
                           "upgrade.");
  zarn_backend_command (self,
                        "test -x %s/usr/sbin/init   "
                        "# the busybox symlink survived the copy",
                        target);
  if (packages[0] == nullptr)
    zarn_backend_note (self, "no packages to remove: the installed set is the "
                             "live set minus nothing.");
  else
    remove_packages (self, packages);
  progress_point (self, ZARN_STAGE_COPY, nullptr, 1.0);
  return TRUE;
}

ZarnBackend *
zarn_backend_dry_run_new (void)
{
  g_autoptr (ZarnFirmware) firmware = zarn_firmware_read ();
  return zarn_backend_dry_run_new_for (firmware);
}

ZarnBackend *
zarn_backend_dry_run_new_for (const ZarnFirmware *firmware)
{
  g_return_val_if_fail (firmware != NULL, nullptr);

  auto *dry_run = g_new0 (DryRun, 1);
  dry_run->firmware = zarn_firmware_copy (firmware);
  ZarnBackend *self = &dry_run->backend;
  self->name = "dry run";
  self->partition = dry_run_partition;
  self->filesystems = dry_run_filesystems;
  self->mount = dry_run_mount;
  self->copy = dry_run_copy;
  self->configure = dry_run_configure;
  self->bootloader = dry_run_bootloader;
  self->finish = dry_run_finish;
  self->destroy = dry_run_destroy;
  return self;
}
