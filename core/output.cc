// SPDX-License-Identifier: GPL-3.0-or-later
#include "zarn-output.h"

#include <cstdio>

namespace
{

void
print_as_is (const char *text)
{
  fputs (text, stdout);
  // A piped stdout is block-buffered, so unflushed text would appear late.
  fflush (stdout);
}

void
print_error_as_is (const char *text)
{
  fputs (text, stderr);
  fflush (stderr);
}

} // namespace

void
zarn_output_as_is (void)
{
  // Both handlers are process-wide: only text printed after this call bypasses conversion.
  g_set_print_handler (print_as_is);
  g_set_printerr_handler (print_error_as_is);
}
