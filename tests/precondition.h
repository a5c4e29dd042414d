// SPDX-License-Identifier: GPL-3.0-or-later
// Checks GLib's precondition warnings.  The tests run with
// G_DEBUG=fatal-criticals, so any critical that is not expected here
// aborts the test binary, and a missing one fails the assertion.
#pragma once

#include <glib.h>

// Runs call and asserts that it logged the critical of a failed
// g_return_*_if_fail in function for expression, and nothing else.
template <typename Call>
void
expect_precondition (const char *function, const char *expression, Call call)
{
  // In C++ GLib names the function with its full signature, e.g.
  // "char* zarn_disk_describe(const ZarnDisk*): assertion ...".
  g_autofree char *pattern
      = g_strdup_printf ("*%s(*: assertion '%s' failed", function, expression);
  g_test_expect_message (nullptr, G_LOG_LEVEL_CRITICAL, pattern);
  call ();
  g_test_assert_expected_messages ();
}
