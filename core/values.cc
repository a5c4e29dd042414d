#include "zarn-values.h"

#include <algorithm>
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

  // Control characters (newlines, escapes, C1 codes) could end the line
  // of the command they are put into.
  for (const char *p = value; *p != '\0'; p = g_utf8_next_char (p))
    if (g_unichar_iscntrl (g_utf8_get_char (p)))
      return FALSE;
  return TRUE;
}
