// SPDX-License-Identifier: GPL-3.0-or-later
// Every explicit_bzero of a test linked with --wrap=explicit_bzero and
// tests/wipe-record.cc is recorded here while its memory is still
// allocated: where, how long, what it held and whether it is all zeros
// afterwards can be checked without reading freed memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testutil
{

struct Wipe
{
  const void *memory;
  size_t length;
  std::string before;
  bool zeroed;
};

// The wipes since the test last cleared the list, in order.
extern std::vector<Wipe> wipes;

} // namespace testutil
