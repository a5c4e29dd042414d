// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol.h"

#include "zarn-output.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void
protocol_init (void)
{
  zarn_output_as_is ();
  // GLib writes debug messages to standard output by default, where
  // G_MESSAGES_DEBUG would interleave them with the protocol lines that
  // a test script parses.  Standard output is the protocol's alone.
  g_log_writer_default_set_use_stderr (TRUE);
}

void
say (const char *format, ...)
{
  va_list args;
  va_start (args, format);
  g_autofree char *text = g_strdup_vprintf (format, args);
  va_end (args);

  g_print ("ZARN-TEST: %s\n", text);
  // The VM may be killed the moment the verdict is out.
  fflush (stdout);
}

void
fail (const char *step, const char *message)
{
  say ("FAIL %s: %s", step, message);
  exit (1);
}

void
refuse (const char *step, const char *message)
{
  say ("REFUSED %s: %s", step, message);
  exit (1);
}
