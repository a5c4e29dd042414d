// SPDX-License-Identifier: GPL-3.0-or-later
#include "zarn-values.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{

bool
is_alnum (char c)
{
  // Bytes, not characters: g_ascii_isalnum is false for 0x80 and above.
  return g_ascii_isalnum (c);
}

bool
made_of (std::string_view text, std::string_view punctuation)
{
  return std::all_of (text.begin (), text.end (), [&] (char c) {
    return is_alnum (c) || punctuation.find (c) != std::string_view::npos;
  });
}

// What could end a line of output or of a command: control characters
// (newlines, escapes, C1 codes), and the Unicode line and paragraph
// separators at which many readers split lines too.
bool
breaks_line (gunichar c)
{
  return g_unichar_iscntrl (c) || c == 0x2028 || c == 0x2029;
}

} // namespace

gboolean
zarn_value_is_locale (const char *value)
{
  return value != nullptr && *value != '\0' && made_of (value, "._-@");
}

gboolean
zarn_value_is_keymap (const char *value)
{
  return value != nullptr && *value != '\0' && made_of (value, "_-");
}

gboolean
zarn_value_is_keymap_variant (const char *value)
{
  return value == nullptr || made_of (value, "_-");
}

gboolean
zarn_value_is_timezone (const char *value)
{
  if (value == nullptr)
    return FALSE;

  // The name is joined to /usr/share/zoneinfo/: an empty component
  // (leading, trailing or doubled "/") or a dot component would let it
  // point elsewhere.  No component may hold a dot at all, so "." and
  // ".." never pass.
  std::string_view rest = value;
  for (;;)
    {
      auto slash = rest.find ('/');
      std::string_view part = rest.substr (0, slash);
      if (part.empty () || !made_of (part, "_+-"))
        return FALSE;
      if (slash == std::string_view::npos)
        return TRUE;
      rest.remove_prefix (slash + 1);
    }
}

gboolean
zarn_value_is_full_name (const char *value)
{
  if (value == nullptr)
    return TRUE;
  if (!g_utf8_validate (value, -1, nullptr))
    return FALSE;

  for (const char *p = value; *p != '\0'; p = g_utf8_next_char (p))
    {
      gunichar c = g_utf8_get_char (p);
      if (breaks_line (c) || c == ':')
        return FALSE;
    }
  return TRUE;
}

gboolean
zarn_validate_full_name (const char *value, const char **message)
{
  const char *why = nullptr;
  if (!zarn_value_is_full_name (value))
    why = "A full name cannot contain a colon or control characters such as "
          "a newline or a tab.";
  else if (value != nullptr && g_utf8_strlen (value, -1) > ZARN_FULL_NAME_MAX)
    why = "A full name can be at most 1000 characters.";

  if (message != nullptr)
    *message = why;
  return why == nullptr;
}

char *
zarn_value_escape_line (const char *text)
{
  g_return_val_if_fail (text != NULL, NULL);

  GString *out = g_string_new (nullptr);
  const char *end = text + strlen (text);
  for (const char *p = text; p < end;)
    {
      gunichar c = g_utf8_get_char_validated (p, end - p);
      if (c == static_cast<gunichar> (-1) || c == static_cast<gunichar> (-2))
        {
          g_string_append_printf (out, "\\x%02x", static_cast<guchar> (*p));
          p++;
          continue;
        }
      const char *next = g_utf8_next_char (p);
      if (c == '\n')
        g_string_append (out, "\\n");
      else if (c == '\r')
        g_string_append (out, "\\r");
      else if (c == '\t')
        g_string_append (out, "\\t");
      else if (c < 0x80 && breaks_line (c))
        g_string_append_printf (out, "\\x%02x", c);
      else if (breaks_line (c))
        g_string_append_printf (out, "\\u%04x", c);
      else
        g_string_append_len (out, p, next - p);
      p = next;
    }
  return g_string_free (out, FALSE);
}
