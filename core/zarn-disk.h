// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-disk records, the lsblk probe and the live-medium reading.
#pragma once

// For the GIOErrorEnum codes only: the core links GLib alone.
#include <gio/gio.h>

G_BEGIN_DECLS

// The G_IO_ERROR domain without linking GIO, whose start-up (registering
// its types) would double the harness's.  GIO names its domain by this
// string and quarks are interned per process, so an error made with it
// matches G_IO_ERROR wherever GIO is linked too.
#define ZARN_IO_ERROR (g_quark_from_static_string ("g-io-error-quark"))

typedef struct
{
  // All owned.
  char *path;   // "/dev/" + lsblk's device name
  char *model;  // null when lsblk gave none or an empty one
  char *serial; // null when absent; may be empty
  guint64 size; // bytes; never 0 for a probed disk
  gboolean removable;
  gboolean live_medium;
  // What else keeps the disk from being installed to, read by the probe.
  gboolean read_only;  // lsblk's RO: the kernel refuses every write
  char *holder;        // owned; what holds it ("md0", "vg0-root"), or null
  char *device_number; // owned; "MAJ:MIN" as lsblk gave it, or null
  // What tells one attachment of a disk from the next at the same path:
  // a replugged disk takes the freed name, and often the same number.
  guint64 diskseq; // the kernel's disk sequence number; 0 where none
  char *wwn;       // owned; the World Wide Name, or null where none
} ZarnDisk;

ZarnDisk *zarn_disk_new (const char *path, const char *model,
                         const char *serial, guint64 size, gboolean removable);
void zarn_disk_free (ZarnDisk *disk);
ZarnDisk *zarn_disk_copy (const ZarnDisk *disk);

// Why nothing may be installed to the disk, in a few words for a list
// ("live medium", "write-protected", "in use by md0"), or null when it
// may be.
char *zarn_disk_excluded_reason (const ZarnDisk *disk);
// The same as a sentence that names the disk, or null.
char *zarn_disk_refusal (const ZarnDisk *disk);

// Returns a GPtrArray of ZarnDisk (freeing its elements), in lsblk's order.
GPtrArray *zarn_disk_parse_lsblk (const char *json, const char *boot_medium,
                                  GError **error);
// The same, marking every disk named in boot_media (null-terminated; may
// itself be null): a medium can rest on more than one disk.
GPtrArray *zarn_disk_parse_lsblk_media (const char *json,
                                        const char *const *boot_media,
                                        GError **error);
GPtrArray *zarn_disk_probe (gboolean *simulated, GError **error);

char *zarn_format_size (guint64 size);
char *zarn_disk_describe (const ZarnDisk *disk);
gboolean zarn_error_is_refusal (const GError *error);

// TRUE when both records are the same attachment of the same disk: the
// same path and, where both carry one, the same disk sequence number
// (which the kernel never gives twice until it restarts); otherwise the
// same device number (where both have one), WWN, serial, model and size.
gboolean zarn_disk_same (const ZarnDisk *a, const ZarnDisk *b);

// Looks at the machine again, as the probe does, and returns TRUE when
// the disk at chosen->path is still the one chosen and still free to
// take.  Otherwise FALSE with a refusal (zarn_error_is_refusal) whose
// message is one sentence naming the path, the disk that was chosen and
// what is there now.  Synchronous; safe on any thread.
gboolean zarn_disk_recheck (const ZarnDisk *chosen, GError **error);
// The same for a disk that the commands call disk_name (the plan's
// disk_device; null: its kernel name), and on success the commands that
// free the disk from the running system as it uses the disk now (see
// zarn_disk_release).  Where disk_name is the link for the disk's
// sequence number, the link must still lead to chosen->path, and the
// disk must still have that number.
gboolean zarn_disk_recheck_release (const ZarnDisk *chosen,
                                    const char *disk_name, char ***release,
                                    GError **error);
// The same on given readings: lsblk's JSON as the probe asks for it,
// the live medium's disks (null-terminated; may be null), and root,
// mountinfo and swaps as for zarn_disk_release_from; root also stands
// for "/" where the link is read.  release may be null.
gboolean zarn_disk_recheck_from (const ZarnDisk *chosen, const char *disk_name,
                                 const char *lsblk_json,
                                 const char *const *boot_media,
                                 const char *root, const char *mountinfo,
                                 const char *swaps, char ***release,
                                 GError **error);

// Maps a partition name ("sda1") to its disk's path ("/dev/sda"), or null.
typedef char *(*ZarnResolveParentFunc) (const char *name, gpointer user_data);

// The first of zarn_disk_boot_media (), or null.
char *zarn_disk_boot_medium (void);
char *zarn_disk_boot_medium_from (const char *mountinfo,
                                  ZarnResolveParentFunc resolve_parent,
                                  gpointer user_data);
// The real resolver, reading /sys/class/block; also the partition step
// of zarn_disk_boot_media's walk on the running system.
char *zarn_disk_resolve_parent (const char *name, gpointer user_data);

// Every whole disk that the medium mounted at /run/live/medium rests on,
// as "/dev/NAME" in lsblk's form, found through partitions, loop devices'
// backing files and device-mapper (or RAID) members; the mount source
// itself where no disk lies underneath; null where no medium is mounted
// from /dev.  A null-terminated array for g_strfreev.
char **zarn_disk_boot_media (void);
// The same for mountinfo text, with root standing for "/" wherever sysfs
// or a loop device's backing file is read ("/" on the running system).
char **zarn_disk_boot_media_from (const char *mountinfo, const char *root);

// The first array, volume group or mapping that holds the disk numbered
// device_number ("MAJ:MIN") or one of its partitions: its mapped name
// where it has one ("vg0-root"), else its kernel name ("md0").  Null
// where nothing holds it.  root stands for "/" in sysfs reads.
char *zarn_disk_holder_from (const char *root, const char *device_number);

// Partition number of the disk that the commands call disk_name, and
// the disk itself for 0: "/dev/sda1" and "/dev/nvme0n1p1" for kernel
// names, "/dev/disk/by-diskseq/3-part1" for the disk sequence number's
// link.
char *zarn_disk_partition_name (const char *disk_name, guint number);

// The commands that free the disk numbered device_number from the
// running system before it is written: swapoff for every swap area on it
// (partitions, and files on its file systems), then umount for every
// file system mounted from it, the deepest mount point first.  A swap
// partition is named as the commands name the disk's partitions
// (zarn_disk_partition_name of disk_name, by the number sysfs gives it;
// null disk_name: the kernel's names).  An empty array where nothing is
// in use.  Fails with G_IO_ERROR_PERMISSION_DENIED where the disk holds
// the running system's own root, which cannot be released.  mountinfo
// and swaps are the texts of /proc/self/mountinfo and /proc/swaps; root
// stands for "/" in sysfs reads.
char **zarn_disk_release_from (const char *root, const char *mountinfo,
                               const char *swaps, const char *device_number,
                               const char *disk_name, GError **error);
// The same on the running system, for a probed disk; an empty array for
// a disk without a device number.
char **zarn_disk_release (const ZarnDisk *disk, const char *disk_name,
                          GError **error);

G_DEFINE_AUTOPTR_CLEANUP_FUNC (ZarnDisk, zarn_disk_free)

G_END_DECLS
