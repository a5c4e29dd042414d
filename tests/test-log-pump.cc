// SPDX-License-Identifier: GPL-3.0-or-later
// The log pump without a display: what reaches the sink, in which
// slices, when the completion runs, and how much memory the pending text
// holds, with lines pushed from the test's thread or flooded from another.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "log-pump.h"

namespace
{

// A clock that moves only when the sink says so, so that a slice's cost
// is what the test decides rather than what the machine takes.
gint64 fake_now = 0;
gint64 slice_cost_us = 0;

gint64
fake_clock (void)
{
  return fake_now;
}

// What the sink saw, in order: every slice's text and the moments it
// and each iteration's end came.
struct Seen
{
  std::string text;
  std::vector<std::string> slices;
  // "s" for a slice, "|" for the end of an iteration that appended, "done".
  std::vector<std::string> events;
  std::vector<gint64> iteration_cost;
  gint64 iteration_start = 0;
  bool done = false;
  ZarnLogPump *pump = nullptr;
  // Checked on every slice: held memory against the backlog.
  std::atomic<gsize> *pushed = nullptr;
  gsize worst_excess = 0;
};

void
on_append (const char *text, gsize len, gpointer user_data)
{
  auto *seen = static_cast<Seen *> (user_data);
  fake_now += slice_cost_us;
  seen->slices.emplace_back (text, len);
  seen->text.append (text, len);
  seen->events.emplace_back ("s");
  EXPECT_EQ (strlen (text), len);
  if (seen->pushed != nullptr)
    {
      // Held first: the flood goes on meanwhile, and the count read after
      // it covers at least every line that the pump held.
      gsize held = zarn_log_pump_held_bytes (seen->pump);
      gsize backlog = seen->pushed->load () - seen->text.size ();
      if (held > backlog)
        seen->worst_excess = MAX (seen->worst_excess, held - backlog);
    }
}

void
on_appended (gpointer user_data)
{
  auto *seen = static_cast<Seen *> (user_data);
  seen->events.emplace_back ("|");
  seen->iteration_cost.push_back (fake_now - seen->iteration_start);
  seen->iteration_start = fake_now;
}

void
on_done (gpointer user_data)
{
  auto *seen = static_cast<Seen *> (user_data);
  seen->events.emplace_back ("done");
  seen->done = true;
}

const ZarnLogPumpSink sink = { on_append, on_appended };

// Runs the default main context until pred holds, or fails after a
// minute: the pump is waited for, never raced.
template <typename Pred>
bool
iterate_until (Pred pred)
{
  gint64 deadline = g_get_monotonic_time () + 60 * G_USEC_PER_SEC;
  while (!pred ())
    {
      if (g_get_monotonic_time () > deadline)
        return false;
      g_main_context_iteration (nullptr, FALSE);
    }
  return true;
}

class LogPump : public ::testing::Test
{
protected:
  void SetUp () override
  {
    fake_now = 0;
    slice_cost_us = 0;
    pump = zarn_log_pump_new (&sink, &seen);
    seen.pump = pump;
  }

  void TearDown () override
  {
    // Whatever is still queued runs out before the record goes.
    zarn_log_pump_detach (pump);
    while (g_main_context_iteration (nullptr, FALSE))
      ;
    zarn_log_pump_unref (pump);
  }

  void use_fake_clock (gint64 cost_us)
  {
    slice_cost_us = cost_us;
    zarn_log_pump_set_clock (pump, fake_clock);
  }

  ZarnLogPump *pump = nullptr;
  Seen seen;
};

std::string
numbered_line (guint i, gsize width)
{
  g_autofree char *head = g_strdup_printf ("$ line %07u ", i);
  std::string line = head;
  line.resize (MAX (width, line.size ()), 'x');
  return line;
}

TEST_F (LogPump, HandsOverWholeLinesInOrderThenTheCompletion)
{
  // Short lines, an empty one, one with the backend's embedded newlines,
  // and one longer than a slice, which goes whole all the same.
  std::vector<std::string> lines = { "# header", "", "$ cat <<'EOF'\n  | x" };
  for (guint i = 0; i < 3000; i++)
    lines.push_back (numbered_line (i, 40 + i % 90));
  lines.push_back (std::string (ZARN_LOG_PUMP_SLICE_BYTES * 2 + 7, 'L'));
  lines.push_back ("$ after the long one");

  std::string expected;
  std::vector<gsize> line_ends;
  for (const auto &line : lines)
    {
      zarn_log_pump_push (pump, line.c_str ());
      expected += line + "\n";
      line_ends.push_back (expected.size ());
    }
  zarn_log_pump_then (pump, on_done, &seen);

  ASSERT_TRUE (iterate_until ([&] { return seen.done; }));
  EXPECT_TRUE (seen.text == expected) << "the text differs";
  ASSERT_GT (seen.slices.size (), 2u);
  // Every slice ends where a line ends, and only the long line's goes
  // beyond a slice's size.
  gsize offset = 0;
  for (const auto &slice : seen.slices)
    {
      offset += slice.size ();
      EXPECT_TRUE (
          std::binary_search (line_ends.begin (), line_ends.end (), offset))
          << "a slice ends inside a line, at " << offset;
      if (slice.find ('L') == std::string::npos)
        {
          EXPECT_LE (slice.size (), (gsize)ZARN_LOG_PUMP_SLICE_BYTES);
        }
    }
  EXPECT_EQ (seen.events.back (), "done");
  EXPECT_EQ (zarn_log_pump_held_bytes (pump), 0u);
}

TEST_F (LogPump, CompletionWaitsForLinesPushedBeforeIt)
{
  // Nothing pending: it runs on the next iteration, not within the call.
  zarn_log_pump_then (pump, on_done, &seen);
  EXPECT_FALSE (seen.done);
  ASSERT_TRUE (iterate_until ([&] { return seen.done; }));
  EXPECT_TRUE (seen.slices.empty ());
}

TEST_F (LogPump, CompletionComesAfterTheLastSliceOfAFlood)
{
  // One slice per iteration, so the completion has many chances to jump
  // the queue.
  use_fake_clock (ZARN_LOG_PUMP_BUDGET_US);
  for (guint i = 0; i < 5000; i++)
    zarn_log_pump_push (pump, numbered_line (i, 80).c_str ());
  zarn_log_pump_then (pump, on_done, &seen);

  ASSERT_TRUE (iterate_until ([&] { return seen.done; }));
  EXPECT_GT (seen.slices.size (), 10u);
  ASSERT_GE (seen.events.size (), 3u);
  EXPECT_EQ (seen.events.back (), "done");
  EXPECT_EQ (seen.events[seen.events.size () - 2], "|");
  EXPECT_EQ (seen.text.size (), 5000u * 81);
}

// Whoever pushes the lines may queue other messages for the main loop
// (the progress page's reports): the completion comes after those queued
// before it too, although the pump was queued before them.
TEST_F (LogPump, CompletionComesAfterWhatWasQueuedBeforeIt)
{
  zarn_log_pump_push (pump, "$ first");
  g_idle_add (
      [] (gpointer data) {
        static_cast<Seen *> (data)->events.emplace_back ("report");
        return G_SOURCE_REMOVE;
      },
      &seen);
  zarn_log_pump_push (pump, "$ last");
  zarn_log_pump_then (pump, on_done, &seen);

  ASSERT_TRUE (iterate_until ([&] { return seen.done; }));
  EXPECT_EQ (seen.text, "$ first\n$ last\n");
  EXPECT_EQ (seen.events,
             (std::vector<std::string>{ "s", "|", "report", "done" }));
}

// The slice's cost as the sink makes it, against the budget.
struct BudgetCase
{
  gint64 slice_cost_us;
  size_t most_per_iteration;
};

class LogPumpBudget : public LogPump,
                      public ::testing::WithParamInterface<BudgetCase>
{
};

TEST_P (LogPumpBudget, NoIterationGoesOverItsBudget)
{
  const BudgetCase &c = GetParam ();
  use_fake_clock (c.slice_cost_us);
  for (guint i = 0; i < 20000; i++)
    zarn_log_pump_push (pump, numbered_line (i, 80).c_str ());
  zarn_log_pump_then (pump, on_done, &seen);

  ASSERT_TRUE (iterate_until ([&] { return seen.done; }));
  ASSERT_GT (seen.iteration_cost.size (), 3u);
  for (size_t i = 0; i < seen.iteration_cost.size (); i++)
    {
      gint64 cost = seen.iteration_cost[i];
      // A slice dearer than the whole budget still moves, alone.
      EXPECT_LE (cost, MAX (ZARN_LOG_PUMP_BUDGET_US, c.slice_cost_us))
          << "iteration " << i;
      EXPECT_LE (cost / c.slice_cost_us, (gint64)c.most_per_iteration)
          << "iteration " << i;
    }
  // And the budget is used, not left idle: all but the last iteration
  // move as many slices as fit.
  for (size_t i = 0; i + 1 < seen.iteration_cost.size (); i++)
    EXPECT_EQ (seen.iteration_cost[i] / c.slice_cost_us,
               (gint64)c.most_per_iteration)
        << "iteration " << i;
}

INSTANTIATE_TEST_SUITE_P (
    Costs, LogPumpBudget,
    ::testing::Values (BudgetCase{ 1000, 4 }, BudgetCase{ 1500, 2 },
                       BudgetCase{ 2000, 2 }, BudgetCase{ 3000, 1 },
                       BudgetCase{ 10000, 1 }),
    [] (const ::testing::TestParamInfo<BudgetCase> &info) {
      return std::to_string (info.param.slice_cost_us) + "us";
    });

// The pending text holds what is still to come, not what the sink has
// already been given: half-way through a backlog it holds about half.
TEST_F (LogPump, HoldsOnlyWhatIsStillToCome)
{
  use_fake_clock (ZARN_LOG_PUMP_BUDGET_US);
  constexpr guint n_lines = 50000; // 4 MB of 80-character lines
  for (guint i = 0; i < n_lines; i++)
    zarn_log_pump_push (pump, numbered_line (i, 80).c_str ());
  gsize total = n_lines * 81u;
  gsize full = zarn_log_pump_held_bytes (pump);
  EXPECT_GE (full, total);
  EXPECT_LE (full, total + ZARN_LOG_PUMP_SLICE_BYTES);

  ASSERT_TRUE (iterate_until ([&] { return seen.text.size () >= total / 2; }));
  gsize backlog = total - seen.text.size ();
  gsize held = zarn_log_pump_held_bytes (pump);
  EXPECT_LE (held, backlog + ZARN_LOG_PUMP_SLICE_BYTES)
      << "holds " << held << " bytes for a backlog of " << backlog;

  zarn_log_pump_then (pump, on_done, &seen);
  ASSERT_TRUE (iterate_until ([&] { return seen.done; }));
  EXPECT_EQ (zarn_log_pump_held_bytes (pump), 0u);
}

// A worker thread floods the pump while the main loop drains it at its
// own pace: every line arrives, in order, the completion last, and at
// no moment does the pump hold more than the backlog and one slice.
struct Flood
{
  ZarnLogPump *pump;
  Seen *seen;
  std::atomic<gsize> pushed{ 0 };
  guint n_lines;
};

gpointer
flood_thread (gpointer data)
{
  auto *flood = static_cast<Flood *> (data);
  for (guint i = 0; i < flood->n_lines; i++)
    {
      std::string line = numbered_line (i, 80);
      // Counted first, so that the backlog the sink computes is never
      // less than the real one.
      flood->pushed += line.size () + 1;
      zarn_log_pump_push (flood->pump, line.c_str ());
    }
  zarn_log_pump_then (flood->pump, on_done, flood->seen);
  return nullptr;
}

TEST_F (LogPump, FloodFromAnotherThreadArrivesWholeAndInOrder)
{
  Flood flood;
  flood.pump = pump;
  flood.seen = &seen;
  flood.n_lines = 200000;
  seen.pushed = &flood.pushed;

  GThread *thread = g_thread_new ("flood", flood_thread, &flood);
  bool finished = iterate_until ([&] { return seen.done; });
  g_thread_join (thread);
  ASSERT_TRUE (finished);

  EXPECT_EQ (seen.events.back (), "done");
  ASSERT_EQ (seen.text.size (), flood.n_lines * 81u);
  for (guint i = 0; i < flood.n_lines; i++)
    if (seen.text.compare (i * 81u, 81, numbered_line (i, 80) + "\n") != 0)
      {
        ADD_FAILURE () << "line " << i << " is not where it belongs";
        break;
      }
  // The chunk the flood is filling, allocated whole, and the ends of
  // chunks that the next line did not fit are all that is held beyond
  // the backlog.
  EXPECT_LE (seen.worst_excess, 2u * ZARN_LOG_PUMP_SLICE_BYTES);
  EXPECT_EQ (zarn_log_pump_held_bytes (pump), 0u);
}

TEST_F (LogPump, DetachDropsThePendingTextButStillCompletes)
{
  for (guint i = 0; i < 1000; i++)
    zarn_log_pump_push (pump, numbered_line (i, 80).c_str ());
  zarn_log_pump_detach (pump);
  EXPECT_EQ (zarn_log_pump_held_bytes (pump), 0u);
  zarn_log_pump_push (pump, "$ after the view went");
  EXPECT_EQ (zarn_log_pump_held_bytes (pump), 0u);
  zarn_log_pump_then (pump, on_done, &seen);

  ASSERT_TRUE (iterate_until ([&] { return seen.done; }));
  EXPECT_TRUE (seen.slices.empty ());
}

} // namespace
