// SPDX-License-Identifier: GPL-3.0-or-later
// Readings on GIO's thread pool, the latest alone answered.
#include "off-thread.h"

namespace
{

// What the answer is for.  slot points into the owner, which is alive
// for as long as the reading is not cancelled.
struct Answer
{
  GCancellable **slot;
  GAsyncReadyCallback done;
  gpointer user_data;
};

void
on_answer (GObject *source, GAsyncResult *result, gpointer data)
{
  auto *answer = static_cast<Answer *> (data);
  // The task holds its cancellable, so this reads nothing of the owner.
  if (!g_cancellable_is_cancelled (g_task_get_cancellable (G_TASK (result))))
    {
      g_clear_object (answer->slot);
      answer->done (source, result, answer->user_data);
    }
  g_free (answer);
}

} // namespace

void
off_thread_run (GCancellable **slot, GTaskThreadFunc func, gpointer data,
                GDestroyNotify free_data, GAsyncReadyCallback done,
                gpointer user_data)
{
  g_return_if_fail (slot != NULL && func != NULL && done != NULL);

  off_thread_cancel (slot);
  *slot = g_cancellable_new ();
  auto *answer = g_new0 (Answer, 1);
  *answer = { slot, done, user_data };
  // No source object: a task holds its source alive, and an owner that
  // goes must be gone at once.
  g_autoptr (GTask) task = g_task_new (nullptr, *slot, on_answer, answer);
  g_task_set_task_data (task, data, free_data);
  g_task_run_in_thread (task, func);
}

void
off_thread_cancel (GCancellable **slot)
{
  g_return_if_fail (slot != NULL);

  if (*slot != nullptr)
    g_cancellable_cancel (*slot);
  g_clear_object (slot);
}
