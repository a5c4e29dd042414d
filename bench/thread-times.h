// SPDX-License-Identifier: GPL-3.0-or-later
// The calling thread's own clocks, for the benches that time the main
// loop: its processor time, and how long it stood ready without one.
#pragma once

#include <glib.h>
#include <time.h>

namespace benchclock
{

inline gint64
thread_cpu_us (void)
{
  struct timespec ts;
  clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * G_USEC_PER_SEC + ts.tv_nsec / 1000;
}

// 0 where the kernel does not say.
inline gint64
thread_wait_us (void)
{
  g_autofree char *text = nullptr;
  if (!g_file_get_contents ("/proc/thread-self/schedstat", &text, nullptr,
                            nullptr))
    return 0;

  char *end = nullptr;
  g_ascii_strtoull (text, &end, 10); // time on a processor
  return static_cast<gint64> (g_ascii_strtoull (end, nullptr, 10) / 1000);
}

} // namespace benchclock
