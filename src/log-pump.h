// SPDX-License-Identifier: GPL-3.0-or-later
// Log lines from a worker thread to a view on the main loop.
//
// The worker pushes lines; the main loop gets them back as slices of
// whole lines, in order, a few per main-loop iteration and never for
// longer than a time budget, so that a flood of lines neither queues one
// callback per line nor holds the main loop for the whole flood.  A
// completion pushed after the last line runs after that line has been
// handed over.  GLib only: the view is whoever fills in the sink.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Text taken from the pump is handed over in slices of about this many
// bytes of whole lines (one longer line goes alone): some 400 lines of
// 80 characters.
#define ZARN_LOG_PUMP_SLICE_BYTES (32 * 1024)
// A main-loop iteration moves slices for at most this long, a quarter of
// a frame at 60 Hz.  The view's own layout and drawing of those lines
// come on top, in the frame after, and the two together must stay within
// one frame.  Half a frame left too little room for them (the longest
// hold of the main loop was 9 to 10 ms of main-thread time, against 6 to
// 7.5 ms at a quarter), and a smaller budget does not slow a flood down.
#define ZARN_LOG_PUMP_BUDGET_US 4000

typedef struct _ZarnLogPump ZarnLogPump;

typedef struct
{
  // Main thread: len bytes of whole lines, each ended by "\n" (text is
  // also NUL-terminated); borrowed for the call.
  void (*append) (const char *text, gsize len, gpointer user_data);
  // Main thread, after an iteration that appended something; may be null.
  void (*appended) (gpointer user_data);
} ZarnLogPumpSink;

// Called once on the main loop, after every line pushed before it.
typedef void (*ZarnLogPumpDone) (gpointer data);

// sink is copied; user_data is borrowed until zarn_log_pump_detach.
ZarnLogPump *zarn_log_pump_new (const ZarnLogPumpSink *sink,
                                gpointer user_data);
ZarnLogPump *zarn_log_pump_ref (ZarnLogPump *pump);
void zarn_log_pump_unref (ZarnLogPump *pump);

// Any thread: queues one line, without its "\n".
void zarn_log_pump_push (ZarnLogPump *pump, const char *line);

// Any thread, once, after the last push: done runs on the main loop when
// every earlier line has reached the sink (or was dropped by a detach),
// and after every idle callback that the calling thread queued before.
void zarn_log_pump_then (ZarnLogPump *pump, ZarnLogPumpDone done,
                         gpointer data);

// Main thread: the view is gone.  What is pending is dropped, later
// lines too, and the sink is never called again; a completion still runs.
void zarn_log_pump_detach (ZarnLogPump *pump);

// Any thread: the bytes that the text not yet handed over holds.
gsize zarn_log_pump_held_bytes (ZarnLogPump *pump);

// For tests: the clock that the budget is measured with, in microseconds.
void zarn_log_pump_set_clock (ZarnLogPump *pump, gint64 (*clock) (void));

G_DEFINE_AUTOPTR_CLEANUP_FUNC (ZarnLogPump, zarn_log_pump_unref)

G_END_DECLS
