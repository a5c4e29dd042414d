// SPDX-License-Identifier: GPL-3.0-or-later
// "Save log", wherever a run's log is offered: the failure view and the
// done page write the same file and tell the person the same way.
#pragma once

#include <adwaita.h>

G_BEGIN_DECLS

// Writes the whole of log to "zarn-install.log" in the temporary
// directory, replacing any earlier file, and says where in a dialog over
// button, or why it could not.
void save_log (GtkWidget *button, GtkTextBuffer *log);

G_END_DECLS
