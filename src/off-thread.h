// SPDX-License-Identifier: GPL-3.0-or-later
// Readings of the machine made on GIO's thread pool, of which only the
// latest counts: lsblk, sysfs and the mount table answer as slowly as
// the slowest disk, and the main thread must go on drawing meanwhile.
//
// Each reading hangs on a GCancellable that its owner keeps in a slot
// (a field of its state, null while nothing is read).  Starting another
// reading in the slot cancels the one in flight, and the owner cancels
// the slot as it goes: a cancelled reading's answer is freed with its
// task and reaches nobody, so that it never touches an owner that is
// gone, nor shows what a later reading has replaced.
#pragma once

#include <gio/gio.h>

G_BEGIN_DECLS

// Runs func on GIO's thread pool with data as the task's data (freed
// with free_data), in place of the reading in *slot.  Unless cancelled
// first, done then runs on the main thread with user_data, *slot
// already cleared.
void off_thread_run (GCancellable **slot, GTaskThreadFunc func, gpointer data,
                     GDestroyNotify free_data, GAsyncReadyCallback done,
                     gpointer user_data);

// Cancels the reading in *slot, if any, and clears the slot.
void off_thread_cancel (GCancellable **slot);

G_END_DECLS
