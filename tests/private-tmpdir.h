// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary directory of the test program's own, made TMPDIR before
// main: GLib reads TMPDIR once, and the failure view saves its log
// there.  Register it at namespace scope:
//
//   auto *const private_tmp_dir = ::testing::AddGlobalTestEnvironment (
//       new PrivateTmpDir ("zarn-NAME-XXXXXX"));
#pragma once

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

class PrivateTmpDir : public ::testing::Environment
{
public:
  explicit PrivateTmpDir (const char *name_template)
  {
    const char *base = g_getenv ("TMPDIR");
    g_autofree char *tmp = g_build_filename (base != nullptr ? base : "/tmp",
                                             name_template, nullptr);
    if (g_mkdtemp (tmp) != nullptr)
      {
        g_setenv ("TMPDIR", tmp, TRUE);
        path = tmp;
      }
  }

  void TearDown () override
  {
    g_autofree char *log
        = g_build_filename (path.c_str (), "zarn-install.log", nullptr);
    g_remove (log);
    g_rmdir (path.c_str ());
  }

  std::string path; // empty: no directory could be made
};
