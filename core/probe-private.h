// SPDX-License-Identifier: GPL-3.0-or-later
// The probe's own steps, shared with the recheck of a chosen disk.
#pragma once

#include "zarn-probe.h"

G_BEGIN_DECLS

// The columns the probe asks lsblk for, and those an lsblk too old to
// know the disk sequence number is asked for instead.
#define ZARN_PROBE_COLUMNS                                                     \
  "NAME,SIZE,MODEL,SERIAL,TYPE,RM,RO,MAJ:MIN,WWN,DISK-SEQ"
#define ZARN_PROBE_COLUMNS_OLD "NAME,SIZE,MODEL,SERIAL,TYPE,RM,RO,MAJ:MIN,WWN"

// zarn_disk_parse_lsblk marking every disk named in boot_media
// (null-terminated; may itself be null): a medium can rest on more than
// one disk.
GPtrArray *zarn_disk_parse_lsblk_media (const char *json,
                                        const char *const *boot_media,
                                        GError **error);

// lsblk's JSON for the probe's columns, or null where lsblk could not be
// used.  diskseq_asked tells whether lsblk gave the disk sequence column
// (the older columns were asked for otherwise).
char *zarn_probe_run_lsblk (gboolean *diskseq_asked);

// Fills what sysfs below root says of each disk lsblk numbered: what
// holds it and, where read_diskseq is set, its disk sequence number.
void zarn_probe_mark (GPtrArray *disks, const char *root,
                      gboolean read_diskseq);

G_END_DECLS
