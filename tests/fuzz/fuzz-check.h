// SPDX-License-Identifier: GPL-3.0-or-later
// What every fuzz target shares: a check that libFuzzer records as a
// crash, and GLib set up so that a critical warning is a finding too.
#pragma once

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// An invariant that fails is as much a finding as a crash, so it has to
// abort: libFuzzer then saves the input and minimises it like any other.
#define FUZZ_CHECK(cond)                                                       \
  do                                                                           \
    {                                                                          \
      if (!(cond))                                                             \
        {                                                                      \
          std::fprintf (stderr, "%s:%d: invariant broken: %s\n", __FILE__,     \
                        __LINE__, #cond);                                      \
          std::abort ();                                                       \
        }                                                                      \
    }                                                                          \
  while (0)

namespace zarn_fuzz
{

// A precondition failure inside the code under test means the target
// fed it something its callers never would, or the code misjudged its
// own input; either way it must stop the run.
inline void
make_glib_warnings_fatal ()
{
  g_log_set_always_fatal (static_cast<GLogLevelFlags> (
      G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_FLAG_FATAL));
}

// The parsers take C strings, so they see the input up to its first NUL,
// exactly as they would see a file or a pipe read into a C string.
inline std::string
as_c_text (const uint8_t *data, size_t size)
{
  std::string text (reinterpret_cast<const char *> (data), size);
  return std::string (text.c_str ());
}

inline bool
starts_with (std::string_view s, std::string_view prefix)
{
  return s.substr (0, prefix.size ()) == prefix;
}

} // namespace zarn_fuzz

// Each target is one translation unit, so this definition is made once
// per fuzzer.
extern "C" int
LLVMFuzzerInitialize (int *argc, char ***argv)
{
  zarn_fuzz::make_glib_warnings_fatal ();
  return 0;
}
