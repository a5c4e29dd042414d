// SPDX-License-Identifier: GPL-3.0-or-later
// What tests ask of a window's disk page beside its widgets.
#pragma once

#include <adwaita.h>

G_BEGIN_DECLS

// Whether the disk page is still reading the machine: the disks (after
// it was built, shown again, or after block devices changed) or the plan
// of the disk just picked.  Tests wait for it to end, as a person waits
// for the list.
gboolean disk_page_is_reading (AdwNavigationPage *page);

G_END_DECLS
