// SPDX-License-Identifier: GPL-3.0-or-later
// The pending text is a queue of chunks of whole lines, each about a
// slice long.  The main loop takes a whole chunk at a time and frees it
// as soon as the sink has it, so the pump holds what is still to come
// and no more, however long a flood goes on.
#include "log-pump.h"

#include <string.h>

struct _ZarnLogPump
{
  gatomicrefcount ref_count;

  // Main thread only.
  ZarnLogPumpSink sink;
  gpointer user_data; // borrowed
  gint64 (*clock) (void);

  GMutex lock;
  // Guarded by lock.
  GQueue chunks;     // owned GString *, each of whole lines ending in "\n"
  gsize held_bytes;  // allocated by the chunks
  gboolean queued;   // a dispatch is queued on the main loop
  gboolean detached; // written on the main thread only
  ZarnLogPumpDone done;
  gpointer done_data;
};

namespace
{

void
free_chunk (gpointer chunk)
{
  g_string_free (static_cast<GString *> (chunk), TRUE);
}

void
drop_chunks (ZarnLogPump *pump)
{
  g_queue_clear_full (&pump->chunks, free_chunk);
  pump->held_bytes = 0;
}

// What a chunk holds, so that with its terminating NUL it fills a
// power of two, which is what GString allocates.
constexpr gsize chunk_bytes = ZARN_LOG_PUMP_SLICE_BYTES - 1;

// The lock is held.  The line goes into the last chunk while it fits,
// else into a new one, so that no chunk is reallocated on the way.
void
append_line (ZarnLogPump *pump, const char *line)
{
  gsize length = strlen (line) + 1;
  auto *last = static_cast<GString *> (g_queue_peek_tail (&pump->chunks));

  if (last == nullptr || (last->len > 0 && last->len + length > chunk_bytes))
    {
      last = g_string_sized_new (MAX (length, chunk_bytes));
      g_queue_push_tail (&pump->chunks, last);
      pump->held_bytes += last->allocated_len;
    }
  gsize allocated = last->allocated_len;
  g_string_append_len (last, line, length - 1);
  g_string_append_c (last, '\n');
  pump->held_bytes += last->allocated_len - allocated;
}

// The next chunk, whole; null when nothing is pending.
GString *
take_chunk (ZarnLogPump *pump)
{
  g_mutex_lock (&pump->lock);
  auto *chunk = static_cast<GString *> (g_queue_pop_head (&pump->chunks));
  if (chunk != nullptr)
    pump->held_bytes -= chunk->allocated_len;
  g_mutex_unlock (&pump->lock);
  return chunk;
}

// Moves chunks to the sink until none is left or the next one would,
// at the cost of the last, end past the budget.  At least one moves.
gboolean
move_chunks (ZarnLogPump *pump)
{
  gint64 start = pump->clock ();
  gboolean moved = FALSE;

  for (;;)
    {
      gint64 before = pump->clock ();
      GString *chunk = take_chunk (pump);
      if (chunk == nullptr)
        break;
      pump->sink.append (chunk->str, chunk->len, pump->user_data);
      g_string_free (chunk, TRUE);
      moved = TRUE;

      gint64 now = pump->clock ();
      if (now - start + (now - before) > ZARN_LOG_PUMP_BUDGET_US)
        break;
    }
  return moved;
}

struct Completion
{
  ZarnLogPumpDone done;
  gpointer data;
};

gboolean
completion_idle (gpointer data)
{
  auto *completion = static_cast<Completion *> (data);
  completion->done (completion->data);
  g_free (completion);
  return G_SOURCE_REMOVE;
}

// The completion goes behind whatever else the pushing thread queued on
// the main loop before it (progress reports, say), so that it sees those
// applied too: it is queued afresh rather than run from a dispatch that
// may have been queued long before them.
void
queue_completion (ZarnLogPumpDone done, gpointer data)
{
  auto *completion = g_new0 (Completion, 1);
  completion->done = done;
  completion->data = data;
  g_idle_add (completion_idle, completion);
}

// Main loop: a slice of the log, then the completion once nothing is
// left.  Stays queued while text is pending.
gboolean
dispatch (gpointer data)
{
  auto *pump = static_cast<ZarnLogPump *> (data);

  // Only the main thread writes detached, so it reads it unlocked.
  if (!pump->detached && move_chunks (pump) && pump->sink.appended != nullptr)
    pump->sink.appended (pump->user_data);

  g_mutex_lock (&pump->lock);
  gboolean more = !g_queue_is_empty (&pump->chunks);
  ZarnLogPumpDone done = nullptr;
  gpointer done_data = nullptr;
  if (!more)
    {
      done = g_steal_pointer (&pump->done);
      done_data = g_steal_pointer (&pump->done_data);
      pump->queued = FALSE;
    }
  g_mutex_unlock (&pump->lock);

  if (done != nullptr)
    queue_completion (done, done_data);
  if (more)
    return G_SOURCE_CONTINUE;
  zarn_log_pump_unref (pump);
  return G_SOURCE_REMOVE;
}

// The lock is held.  Whether the caller must queue the dispatch.
gboolean
claim_dispatch (ZarnLogPump *pump)
{
  gboolean queue = !pump->queued;
  pump->queued = TRUE;
  return queue;
}

void
queue_dispatch (ZarnLogPump *pump)
{
  g_idle_add (dispatch, zarn_log_pump_ref (pump));
}

} // namespace

ZarnLogPump *
zarn_log_pump_new (const ZarnLogPumpSink *sink, gpointer user_data)
{
  g_return_val_if_fail (sink != NULL && sink->append != NULL, NULL);

  auto *pump = g_new0 (ZarnLogPump, 1);
  g_atomic_ref_count_init (&pump->ref_count);
  pump->sink = *sink;
  pump->user_data = user_data;
  pump->clock = g_get_monotonic_time;
  g_mutex_init (&pump->lock);
  g_queue_init (&pump->chunks);
  return pump;
}

ZarnLogPump *
zarn_log_pump_ref (ZarnLogPump *pump)
{
  g_return_val_if_fail (pump != NULL, NULL);

  g_atomic_ref_count_inc (&pump->ref_count);
  return pump;
}

void
zarn_log_pump_unref (ZarnLogPump *pump)
{
  g_return_if_fail (pump != NULL);

  if (!g_atomic_ref_count_dec (&pump->ref_count))
    return;
  drop_chunks (pump);
  g_mutex_clear (&pump->lock);
  g_free (pump);
}

void
zarn_log_pump_push (ZarnLogPump *pump, const char *line)
{
  g_return_if_fail (pump != NULL && line != NULL);

  g_mutex_lock (&pump->lock);
  gboolean queue = FALSE;
  if (!pump->detached)
    {
      append_line (pump, line);
      queue = claim_dispatch (pump);
    }
  g_mutex_unlock (&pump->lock);

  if (queue)
    queue_dispatch (pump);
}

void
zarn_log_pump_then (ZarnLogPump *pump, ZarnLogPumpDone done, gpointer data)
{
  g_return_if_fail (pump != NULL && done != NULL);

  g_mutex_lock (&pump->lock);
  g_warn_if_fail (pump->done == nullptr);
  // With no dispatch queued every line is in the sink already.
  gboolean now = !pump->queued;
  if (!now)
    {
      pump->done = done;
      pump->done_data = data;
    }
  g_mutex_unlock (&pump->lock);

  if (now)
    queue_completion (done, data);
}

void
zarn_log_pump_detach (ZarnLogPump *pump)
{
  g_return_if_fail (pump != NULL);

  g_mutex_lock (&pump->lock);
  pump->detached = TRUE;
  drop_chunks (pump);
  g_mutex_unlock (&pump->lock);
}

gsize
zarn_log_pump_held_bytes (ZarnLogPump *pump)
{
  g_return_val_if_fail (pump != NULL, 0);

  g_mutex_lock (&pump->lock);
  gsize held = pump->held_bytes;
  g_mutex_unlock (&pump->lock);
  return held;
}

void
zarn_log_pump_set_clock (ZarnLogPump *pump, gint64 (*clock) (void))
{
  g_return_if_fail (pump != NULL && clock != NULL);

  pump->clock = clock;
}
