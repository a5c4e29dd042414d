// SPDX-License-Identifier: GPL-3.0-or-later
// The widget tests' main: one registered application, which every test's
// window belongs to.
#include "gui-test.h"

int
main (int argc, char *argv[])
{
  ::testing::InitGoogleTest (&argc, argv);

  // A critical or a warning from GTK, libadwaita or our code is a bug
  // that the widgets would otherwise hide; tests that expect one of our
  // preconditions say so with g_test_expect_message.
  g_log_set_always_fatal (static_cast<GLogLevelFlags> (
      G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));

  // GTK's in-memory accessibility backend, rather than none: a test can
  // then read what assistive technology would be told, with no bus.
  g_setenv ("GTK_A11Y", "test", TRUE);

  if (!gui::start ())
    return 1;
  int status = RUN_ALL_TESTS ();
  gui::stop ();
  return status;
}
