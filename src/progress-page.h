// SPDX-License-Identifier: GPL-3.0-or-later
// Which backend a window's progress page runs.
//
// The product always runs the dry run.  Tests and benchmarks hand a window
// a factory of their own, so that the real page, worker and failure view
// can be driven by a backend that fails at a chosen stage or floods the
// log, without a switch in the product's own path.
#pragma once

#include "window.h"

G_BEGIN_DECLS

// Returns a new backend, owned by the caller (released with
// zarn_backend_free).  Called on the main thread, once per progress page.
typedef ZarnBackend *(*ZarnBackendFactory) (gpointer user_data);

// Every progress page built for window from now on gets its backend from
// factory; null restores the dry run.  user_data is borrowed and must
// outlive the window's progress pages.
void progress_page_set_backend_factory (ZarnWindow *window,
                                        ZarnBackendFactory factory,
                                        gpointer user_data);

G_END_DECLS
