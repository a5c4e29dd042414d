// SPDX-License-Identifier: GPL-3.0-or-later
// Link only with --wrap=explicit_bzero: without it __real_explicit_bzero
// has no definition.
#include "wipe-record.h"

#include <algorithm>

namespace testutil
{
std::vector<Wipe> wipes;
}

extern "C" void __real_explicit_bzero (void *memory, size_t length);

extern "C" void
__wrap_explicit_bzero (void *memory, size_t length)
{
  auto *bytes = static_cast<const char *> (memory);
  std::string before (bytes, length);
  __real_explicit_bzero (memory, length);
  testutil::wipes.push_back (
      { memory, length, before,
        std::all_of (bytes, bytes + length, [] (char c) { return c == 0; }) });
}
