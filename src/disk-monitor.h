// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's disks as the installer follows them: what udev says of
// block devices, and readings of the disks made off the main thread, the
// latest kept for the pages that show it.
//
// udev reports a disk plugged in as a burst of events (the disk, each of
// its partitions, then udev's own changes); the monitor tells its
// listeners once the burst has been quiet for a moment.  A page in view
// then asks for a reading, and one asked for while another is in flight
// cancels it, so that no page ever shows an answer older than the last
// change it heard.  Nothing is read while no page asks: under the
// install, the disk being written is nobody's to read.
//
// The product reads the disks through lsblk and the medium it booted
// from through the mount table and sysfs.  Tests hand the monitor
// readers of their own, so that the real pages can show a disk that a
// RAID array holds, or a medium that none of the listed disks carries,
// which no stand-in for lsblk can make of the machine the tests run on.
#pragma once

#include <glib-object.h>

#include "zarn-disk.h"

G_BEGIN_DECLS

// As zarn_disk_probe: the disks, in lsblk's order, or null and an error.
typedef GPtrArray *(*ZarnDiskProbeFunc) (gboolean *simulated, GError **error);
// As zarn_disk_boot_media: the devices the medium rests on, or null.
typedef char **(*ZarnBootMediaFunc) (void);

// What one reading found.  Owned by the monitor, and replaced whole by
// the next reading: a page that keeps the disks takes a reference on the
// array, whose disks stay as they are.
typedef struct
{
  GPtrArray *disks; // of ZarnDisk; null, with error, where the probe failed
  GError *error;
  char **boot_media; // what the live medium rests on; null where none
  gboolean simulated;
} ZarnDiskReading;

#define ZARN_TYPE_DISK_MONITOR (zarn_disk_monitor_get_type ())
G_DECLARE_FINAL_TYPE (ZarnDiskMonitor, zarn_disk_monitor, ZARN, DISK_MONITOR,
                      GObject)

// Follows udev's block events where udev can be reached; reads only when
// asked to.
//
// Signals, on the main thread:
// - "changed": block devices came, went or changed, and have been quiet
//   for the settle time since; once per such burst.
// - "read": a reading has come, and zarn_disk_monitor_get_latest holds it.
//   A reading cancelled by a later one is never told.
ZarnDiskMonitor *zarn_disk_monitor_new (void);

// Reads from now on through probe and boot_media; null restores the
// core's own reader for either.
void zarn_disk_monitor_set_readers (ZarnDiskMonitor *self,
                                    ZarnDiskProbeFunc probe,
                                    ZarnBootMediaFunc boot_media);

// Reads the machine afresh; a reading in flight is stale and cancelled.
void zarn_disk_monitor_read (ZarnDiskMonitor *self);
// Stops following the machine: the reading in flight is cancelled, and
// no "read" or "changed" comes any more.  For the owner that goes while
// pages that hold the monitor may live on a moment.
void zarn_disk_monitor_stop (ZarnDiskMonitor *self);
// Whether a reading is in flight.
gboolean zarn_disk_monitor_is_reading (ZarnDiskMonitor *self);
// The last reading that came, or null before the first.  Borrowed: valid
// until the next "read".
const ZarnDiskReading *zarn_disk_monitor_get_latest (ZarnDiskMonitor *self);

// A block device came, went or changed: "changed" follows once no other
// change has come for the settle time.  udev's events come through here,
// and tests announce a change with it.
void zarn_disk_monitor_note_change (ZarnDiskMonitor *self);

G_END_DECLS
