// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary root holding udev's links for disk sequence numbers, as
// /dev/disk/by-diskseq holds them, for the readings that take a root to
// stand for "/".  The build machine has no such links of its own.
#pragma once

#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <string>

#include "test-util.h"

class DiskseqLinks
{
public:
  // The link for number, leading to target as udev writes it
  // ("../../sda"), or to anything else a test needs.
  void add (guint64 number, const std::string &target) const
  {
    std::string dir = links.dir + "/dev/disk/by-diskseq";
    ASSERT_EQ (g_mkdir_with_parents (dir.c_str (), 0755), 0);
    std::string link = dir + "/" + std::to_string (number);
    ASSERT_EQ (symlink (target.c_str (), link.c_str ()), 0) << link;
  }

  const char *root () const { return links.dir.c_str (); }

private:
  testutil::ScratchDir links;
};
