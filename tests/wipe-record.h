// SPDX-License-Identifier: GPL-3.0-or-later
// Every explicit_bzero of a test linked with --wrap=explicit_bzero and
// tests/wipe-record.cc is recorded here while its memory is still
// allocated: where, how long, what it held and whether it is all zeros
// afterwards can be checked without reading freed memory.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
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

struct ExpectedWipe
{
  const void *memory;
  std::string before;
};

// The wipes since the list was cleared are these and no others, in
// order, each of all its text and leaving zeros.
inline void
expect_wipes (std::initializer_list<ExpectedWipe> expected)
{
  ASSERT_EQ (wipes.size (), expected.size ());
  size_t i = 0;
  for (const ExpectedWipe &e : expected)
    {
      SCOPED_TRACE (e.before);
      EXPECT_EQ (wipes[i].memory, e.memory);
      EXPECT_EQ (wipes[i].before, e.before);
      EXPECT_TRUE (wipes[i].zeroed);
      i++;
    }
}

} // namespace testutil
