// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-disk records: what a disk is, how it is described, and what
// keeps it from being installed to.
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

// What keeps a disk from being installed to.  A disk may be kept for
// several reasons at once; only the first is given, in this order: the
// live medium first, whatever else is true of it, then a write-protected
// disk (which stays so), then one that something holds.
typedef enum
{
  ZARN_DISK_EXCLUSION_NONE,
  ZARN_DISK_EXCLUSION_LIVE_MEDIUM,
  ZARN_DISK_EXCLUSION_READ_ONLY,
  ZARN_DISK_EXCLUSION_HELD,
} ZarnDiskExclusion;

ZarnDiskExclusion zarn_disk_exclusion (const ZarnDisk *disk);
// The same in a few words for a list ("live medium", "write-protected",
// "in use by md0"), or null when the disk may be installed to.
char *zarn_disk_excluded_reason (const ZarnDisk *disk);
// The same as a sentence that names the disk, or null.
char *zarn_disk_refusal (const ZarnDisk *disk);

char *zarn_format_size (guint64 size);
char *zarn_disk_describe (const ZarnDisk *disk);
gboolean zarn_error_is_refusal (const GError *error);

// TRUE when both records are the same attachment of the same disk: the
// same path and, where both carry one, the same disk sequence number
// (which the kernel never gives twice until it restarts); otherwise the
// same device number (where both have one), WWN, serial, model and size.
gboolean zarn_disk_same (const ZarnDisk *a, const ZarnDisk *b);

G_DEFINE_AUTOPTR_CLEANUP_FUNC (ZarnDisk, zarn_disk_free)

G_END_DECLS
