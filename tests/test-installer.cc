// SPDX-License-Identifier: GPL-3.0-or-later
// zarn-installer as a process: its options, texts and exit statuses.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <signal.h>

#include <string>
#include <vector>

#include "test-util.h"

namespace
{

using testutil::Outcome;

const char *
installer (void)
{
  const char *path = g_getenv ("ZARN_INSTALLER");
  return path ? path : "zarn-installer";
}

GSubprocessLauncher *
launcher_new (GSubprocessFlags flags)
{
  GSubprocessLauncher *launcher = g_subprocess_launcher_new (flags);
  // A UTF-8 locale, so the em dash can come out as it is.
  g_subprocess_launcher_setenv (launcher, "LC_ALL", "C.UTF-8", TRUE);
  return launcher;
}

Outcome
run (const std::vector<const char *> &args,
     const testutil::Env &env = testutil::utf8_env (), bool inherit = true)
{
  std::vector<std::string> argv = { installer () };
  argv.insert (argv.end (), args.begin (), args.end ());
  return testutil::run (argv, env, inherit);
}

constexpr const char refusal[]
    = "zarn-installer: --real is not implemented and this build cannot "
      "install anything.\n"
      "The destructive backend is unwritten, not disabled: there is no code "
      "here that\n"
      "writes to a disk. Run without --real for a dry run.\n";

struct OptionCase
{
  std::vector<const char *> args;
  int status;
  const char *out;
  const char *err;
};

// The version comes first, then the refusal; neither opens a window.
const OptionCase option_cases[] = {
  { { "--version" }, 0, "zarn-installer 0.1.0\n", "" },
  { { "--version", "--real" }, 0, "zarn-installer 0.1.0\n", "" },
  { { "--real" }, 1, "", refusal },
  { { "--real", "--self-test" }, 1, "", refusal },
  { { "--self-test", "--real" }, 1, "", refusal },
  // Left-over arguments are ignored.
  { { "leftover", "--version" }, 0, "zarn-installer 0.1.0\n", "" },
};

TEST (Installer, VersionAndRealRefusal)
{
  for (const OptionCase &c : option_cases)
    {
      SCOPED_TRACE (c.args[0]);
      Outcome outcome = run (c.args);
      EXPECT_EQ (outcome.status, c.status);
      EXPECT_EQ (outcome.out, c.out);
      EXPECT_EQ (outcome.err, c.err);
    }
}

TEST (Installer, UnknownOptionIsOneLineOnStandardError)
{
  Outcome outcome = run ({ "--bogus" });
  EXPECT_EQ (outcome.status, 1);
  EXPECT_EQ (outcome.out, "");
  EXPECT_EQ (outcome.err, "zarn-installer: Unknown option --bogus\n");
}

TEST (Installer, HelpListsTheThreeOptionsInOrder)
{
  Outcome outcome = run ({ "--help" });
  EXPECT_EQ (outcome.status, 0);
  EXPECT_NE (outcome.out.find ("zarn-installer [OPTION…] - install Zarn Linux"),
             std::string::npos)
      << outcome.out;

  const char *lines[] = {
    "  --real           Perform a real installation. NOT IMPLEMENTED: this "
    "build can only dry-run.\n",
    "  --version        Print the version and exit\n",
    "  --self-test      Walk every screen without a human and exit\n",
  };
  size_t at = 0;
  for (const char *line : lines)
    {
      size_t found = outcome.out.find (line, at);
      ASSERT_NE (found, std::string::npos) << line << "in\n" << outcome.out;
      at = found;
    }
}

// The dry-run line is fixed UTF-8 whatever the locale: in the C locale,
// and with no variable at all as on a VM's serial console.  Without a
// display the application then ends.
TEST (Installer, DryRunLineIsTheSameInAnyLocale)
{
  const std::string line
      = "zarn-installer: dry run \xe2\x80\x94 no device will be written to.";
  const testutil::Env c_locale = { { "LC_ALL", "C" },
                                   { "LANG", std::nullopt },
                                   { "DISPLAY", std::nullopt },
                                   { "WAYLAND_DISPLAY", std::nullopt } };
  for (const Outcome &outcome : { run ({}, c_locale), run ({}, {}, false) })
    {
      EXPECT_NE (outcome.status, 0);
      EXPECT_EQ (testutil::split_lines (outcome.out),
                 std::vector<std::string>{ line })
          << outcome.err;
    }
}

// A normal run prints the dry-run line, em dash intact, before its window
// opens, and then keeps running until the window is closed.
TEST (Installer, DryRunLineThenTheApplicationRuns)
{
  if (g_getenv ("DISPLAY") == nullptr)
    GTEST_SKIP () << "needs tests/with-display.sh";

  g_autoptr (GSubprocessLauncher) launcher
      = launcher_new (G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  g_autoptr (GError) error = nullptr;
  g_autoptr (GSubprocess) process = g_subprocess_launcher_spawn (
      launcher, &error, installer (), "leftover", nullptr);
  ASSERT_NE (process, nullptr) << error->message;

  g_autoptr (GDataInputStream) out
      = g_data_input_stream_new (g_subprocess_get_stdout_pipe (process));
  g_autofree char *line
      = g_data_input_stream_read_line_utf8 (out, nullptr, nullptr, &error);
  EXPECT_STREQ (line, "zarn-installer: dry run — no device will be written "
                      "to.");

  // Still running a second later: the application is up.
  bool exited = false;
  g_subprocess_wait_async (
      process, nullptr,
      [] (GObject *, GAsyncResult *, gpointer flag) {
        *static_cast<bool *> (flag) = true;
      },
      &exited);
  gint64 deadline = g_get_monotonic_time () + G_USEC_PER_SEC;
  while (!exited && g_get_monotonic_time () < deadline)
    if (!g_main_context_iteration (nullptr, FALSE))
      g_usleep (10000);
  EXPECT_FALSE (exited);

  g_subprocess_send_signal (process, SIGTERM);
  while (!exited)
    g_main_context_iteration (nullptr, TRUE);
  // Nothing else was printed on standard output.
  g_autofree char *more
      = g_data_input_stream_read_line_utf8 (out, nullptr, nullptr, nullptr);
  EXPECT_EQ (more, nullptr);
}

} // namespace
