// SPDX-License-Identifier: GPL-3.0-or-later
// The harness's answers file in the harness's own process, linked with
// --wrap=explicit_bzero: what holds the password in clear is wiped while
// it is still allocated.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <string>

#include "harness.h"
#include "wipe-record.h"
#include "zarn-disk.h"
#include "zarn-probe.h"

namespace
{

constexpr const char *password = "plover9plover9";

class AnswersFile : public ::testing::Test
{
protected:
  void SetUp () override
  {
    g_autofree char *dir = g_dir_make_tmp ("zarn-answers-XXXXXX", nullptr);
    ASSERT_NE (dir, nullptr);
    scratch = dir;
    path = scratch + "/answers.ini";
    text = std::string ("[install]\nusername = ada\nhostname = lab\n"
                        "password = ")
           + password + "\n";
    ASSERT_TRUE (
        g_file_set_contents (path.c_str (), text.c_str (), -1, nullptr));
    // The run looks at its disk again before writing, so the disks must
    // be ones this process can probe: with no lsblk on PATH, the
    // simulated ones, found again the same.
    g_setenv ("PATH", "/nonexistent", TRUE);
    gboolean simulated = FALSE;
    disks = zarn_disk_probe (&simulated, nullptr);
    ASSERT_NE (disks, nullptr);
    ASSERT_TRUE (simulated);
    testutil::wipes.clear ();
  }

  void TearDown () override
  {
    g_ptr_array_unref (disks);
    g_unlink (path.c_str ());
    g_rmdir (scratch.c_str ());
  }

  std::string scratch;
  std::string path;
  std::string text;
  GPtrArray *disks = nullptr;
};

// The whole file, password and all, passes through one buffer; that
// buffer and the password taken from it are wiped, each once.
TEST_F (AnswersFile, TheFilesTextAndThePasswordAreWiped)
{
  testing::internal::CaptureStdout ();
  int status = harness_run (path.c_str (), "/dev/sda", disks, nullptr);
  std::string output = testing::internal::GetCapturedStdout ();
  ASSERT_EQ (status, 0) << output;
  EXPECT_EQ (output.find (password), std::string::npos);

  int file_wipes = 0, password_wipes = 0;
  for (const testutil::Wipe &wipe : testutil::wipes)
    {
      EXPECT_TRUE (wipe.zeroed);
      file_wipes += wipe.before == text;
      password_wipes += wipe.before == password;
    }
  EXPECT_EQ (file_wipes, 1);
  EXPECT_GE (password_wipes, 1);
}

} // namespace
