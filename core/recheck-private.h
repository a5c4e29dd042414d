// SPDX-License-Identifier: GPL-3.0-or-later
// The recheck's forms for the runner, and on given readings for its
// tests.
#pragma once

#include "zarn-recheck.h"

G_BEGIN_DECLS

// zarn_disk_recheck for a disk that the commands call disk_name (the plan's
// disk_device; null: its kernel name), and on success the commands that
// free the disk from the running system as it uses the disk now (see
// zarn_disk_release).  Where disk_name is the link for the disk's
// sequence number, the link must still lead to chosen->path, and the
// disk must still have that number.
gboolean zarn_disk_recheck_release (const ZarnDisk *chosen,
                                    const char *disk_name, char ***release,
                                    GError **error);
// The same on given readings, which zarn_disk_recheck_release takes from
// the running system: lsblk's JSON as the probe asks for it
// (diskseq_asked: with the disk sequence column; without it, the number
// is read from sysfs below root), the live medium's disks
// (null-terminated; may be null), and root, mountinfo and swaps as for
// zarn_disk_release_from; root also stands for "/" where the link is
// read.  release may be null.
gboolean zarn_disk_recheck_from (const ZarnDisk *chosen, const char *disk_name,
                                 const char *lsblk_json, gboolean diskseq_asked,
                                 const char *const *boot_media,
                                 const char *root, const char *mountinfo,
                                 const char *swaps, char ***release,
                                 GError **error);

G_END_DECLS
