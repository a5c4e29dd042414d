// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the answers file as the harness reads and checks it: the real
// harness_run of cli/run.cc, on a file whose bytes are the input.  The
// protocol helpers are replaced here: a verdict is thrown back to this
// target instead of ending the process, and no --target is given, so
// every run stops at the first verdict after the answers, before any
// dry run.  The settings that the harness created are caught on the way
// (the linker wraps zarn_config_new), checked, and released: the real
// process would have ended there.
#include "fuzz-check.h"
#include "harness.h"
#include "protocol.h"
#include "zarn-config.h"
#include "zarn-disk.h"
#include "zarn-values.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <vector>

namespace
{

using zarn_fuzz::starts_with;

struct Verdict
{
  std::string kind; // "FAIL" or "REFUSED"
  std::string step;
  std::string message;
};

std::vector<std::string> said;
ZarnConfig *created_config;
bool created_config_released;

} // namespace

extern "C" ZarnConfig *__real_zarn_config_new (void);

extern "C" ZarnConfig *
__wrap_zarn_config_new (void)
{
  // One settings record per run; a second would be a record the harness
  // lost track of.
  FUZZ_CHECK (created_config == nullptr);
  created_config = __real_zarn_config_new ();
  created_config_released = false;
  return created_config;
}

extern "C" void __real_zarn_config_free (ZarnConfig *cfg);

// The verdict's exception unwinds the harness's frame, whose autoptr
// frees the settings before the checks below read them: the release is
// noted, and the record kept until the run's end.
extern "C" void
__wrap_zarn_config_free (ZarnConfig *cfg)
{
  if (cfg != nullptr && cfg == created_config)
    {
      FUZZ_CHECK (!created_config_released);
      created_config_released = true;
      return;
    }
  __real_zarn_config_free (cfg);
}

void
say (const char *format, ...)
{
  va_list args;
  va_start (args, format);
  g_autofree char *text = g_strdup_vprintf (format, args);
  va_end (args);
  said.emplace_back (text);
}

void
fail (const char *step, const char *message)
{
  throw Verdict{ "FAIL", step, message };
}

void
refuse (const char *step, const char *message)
{
  throw Verdict{ "REFUSED", step, message };
}

namespace
{

// What a line-splitting reader (Python's splitlines, a terminal) takes
// for the end of a line: any of these inside a verdict could make the
// rest of it read as a line of its own, such as a forged verdict.
bool
breaks_lines (std::string_view text)
{
  for (size_t i = 0; i < text.size (); i++)
    {
      auto c = static_cast<unsigned char> (text[i]);
      if (c < 0x20 || c == 0x7f)
        return true;
      std::string_view rest = text.substr (i);
      // U+0085, U+2028 and U+2029 in UTF-8.
      if (starts_with (rest, "\xc2\x85") || starts_with (rest, "\xe2\x80\xa8")
          || starts_with (rest, "\xe2\x80\xa9"))
        return true;
    }
  return false;
}

bool
made_of (std::string_view text, std::string_view punctuation)
{
  for (char c : text)
    if (!g_ascii_isalnum (c) && punctuation.find (c) == std::string_view::npos)
      return false;
  return true;
}

// The rules for the values that the command script inserts as they
// stand, written out once more.
bool
locale_ok (const char *v)
{
  return v && *v && made_of (v, "._-@");
}

bool
keymap_ok (const char *v)
{
  return v && *v && made_of (v, "_-");
}

bool
variant_ok (const char *v)
{
  return !v || made_of (v, "_-");
}

bool
timezone_ok (const char *v)
{
  if (!v || !*v || v[0] == '/')
    return false;
  g_auto (GStrv) parts = g_strsplit (v, "/", -1);
  for (char **p = parts; *p; p++)
    if (!**p || !strcmp (*p, ".") || !strcmp (*p, "..") || !made_of (*p, "_+-"))
      return false;
  return true;
}

bool
full_name_ok (const char *v)
{
  if (!v)
    return true;
  if (!g_utf8_validate (v, -1, nullptr))
    return false;
  long characters = 0;
  for (const char *p = v; *p; p = g_utf8_next_char (p))
    {
      gunichar c = g_utf8_get_char (p);
      // The line and paragraph separators too: readers split lines there.
      if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029)
        return false;
      // The field separator of /etc/passwd, which useradd -c refuses.
      if (c == ':')
        return false;
      characters++;
    }
  // useradd writes no account line past about 32 KiB.
  return characters <= 1000;
}

// The settings as GLib's own key-file reader sees the same bytes.
struct Answers
{
  bool loaded = false;
  std::array<std::optional<std::string>, 8> values;
  std::optional<bool> same;
};

constexpr std::array<const char *, 8> string_keys
    = { "locale",   "keymap",    "keymap-variant", "timezone",
        "hostname", "full-name", "username",       "password" };

Answers
read_answers (const uint8_t *data, size_t size)
{
  Answers a;
  g_autoptr (GKeyFile) keys = g_key_file_new ();
  if (!g_key_file_load_from_data (keys, reinterpret_cast<const char *> (data),
                                  size, G_KEY_FILE_NONE, nullptr))
    return a;
  a.loaded = true;
  for (size_t i = 0; i < string_keys.size (); i++)
    {
      g_autofree char *v
          = g_key_file_get_string (keys, "install", string_keys[i], nullptr);
      if (v)
        a.values[i] = v;
    }
  g_autoptr (GError) error = nullptr;
  gboolean same
      = g_key_file_get_boolean (keys, "install", "root-password-same", &error);
  if (!error)
    a.same = same;
  return a;
}

const char *
value_or (const Answers &a, size_t i, const char *fallback)
{
  return a.values[i] ? a.values[i]->c_str () : fallback;
}

// The key whose value the harness must refuse first, or null.
const char *
first_bad_value (const Answers &a)
{
  if (!locale_ok (value_or (a, 0, ZARN_DEFAULT_LOCALE)))
    return "locale";
  if (!keymap_ok (value_or (a, 1, ZARN_DEFAULT_KEYMAP)))
    return "keymap";
  if (!variant_ok (value_or (a, 2, "")))
    return "keymap-variant";
  if (!timezone_ok (value_or (a, 3, ZARN_DEFAULT_TIMEZONE)))
    return "timezone";
  if (!full_name_ok (value_or (a, 5, nullptr)))
    return "full-name";
  return nullptr;
}

bool
same_value (const char *got, const Answers &a, size_t i, const char *fallback)
{
  const char *want = value_or (a, i, fallback);
  return g_strcmp0 (got, want) == 0;
}

void
check_accepted (const ZarnConfig *cfg, const Answers &a)
{
  FUZZ_CHECK (a.loaded);
  // The harness read what GLib reads, over the defaults.
  FUZZ_CHECK (same_value (cfg->locale, a, 0, ZARN_DEFAULT_LOCALE));
  FUZZ_CHECK (same_value (cfg->keymap, a, 1, ZARN_DEFAULT_KEYMAP));
  FUZZ_CHECK (same_value (cfg->keymap_variant, a, 2, ""));
  FUZZ_CHECK (same_value (cfg->timezone, a, 3, ZARN_DEFAULT_TIMEZONE));
  FUZZ_CHECK (same_value (cfg->hostname, a, 4, ZARN_DEFAULT_HOSTNAME));
  FUZZ_CHECK (same_value (cfg->full_name, a, 5, nullptr));
  FUZZ_CHECK (same_value (cfg->username, a, 6, nullptr));
  FUZZ_CHECK (same_value (cfg->password, a, 7, nullptr));
  FUZZ_CHECK (bool (cfg->root_password_same) == a.same.value_or (true));
  FUZZ_CHECK (cfg->target_device == nullptr);

  // What may reach a command line: only the bytes each rule allows.
  const char *why = nullptr;
  FUZZ_CHECK (zarn_validate_username (cfg->username, &why));
  FUZZ_CHECK (zarn_validate_hostname (cfg->hostname, &why));
  FUZZ_CHECK (made_of (cfg->username, "-_"));
  FUZZ_CHECK (made_of (cfg->hostname, "-"));
  FUZZ_CHECK (first_bad_value (a) == nullptr);
  FUZZ_CHECK (made_of (cfg->keymap, "_-")
              && made_of (cfg->keymap_variant, "_-"));
  // A time zone is joined to the zoneinfo directory: it must stay inside.
  FUZZ_CHECK (cfg->timezone[0] != '/' && !strstr (cfg->timezone, ".."));
}

void
check_refused (const Verdict &v, const Answers &a, const char *path)
{
  FUZZ_CHECK (v.kind == "FAIL");
  if (!a.loaded)
    {
      // The loader's complaint, behind the file's name.
      FUZZ_CHECK (starts_with (v.message, std::string (path) + ": "));
      return;
    }
  FUZZ_CHECK (!starts_with (v.message, path));

  const char *why = "accepted";
  const char *username = value_or (a, 6, nullptr);
  const char *hostname = value_or (a, 4, ZARN_DEFAULT_HOSTNAME);
  if (!zarn_validate_username (username, &why))
    FUZZ_CHECK (v.message == why);
  else if (!zarn_validate_hostname (hostname, &why))
    FUZZ_CHECK (v.message == why);
  else
    {
      // A value rule: its sentence names the key, and it is the first
      // key in the harness's order whose value is bad.
      const char *key = first_bad_value (a);
      FUZZ_CHECK (key != nullptr);
      // The full name's rule is the account page's, with its sentences.
      if (strcmp (key, "full-name") == 0)
        FUZZ_CHECK (!zarn_validate_full_name (value_or (a, 5, nullptr), &why)
                    && v.message == why);
      else
        FUZZ_CHECK (starts_with (v.message, std::string (key) + " "));
    }
}

GPtrArray *
one_disk (void)
{
  GPtrArray *disks
      = g_ptr_array_new_with_free_func ((GDestroyNotify)zarn_disk_free);
  g_ptr_array_add (disks,
                   zarn_disk_new ("/dev/sda", "WDC WD10EZEX-08WN4A0",
                                  "WD-WCC6Y1234567",
                                  G_GUINT64_CONSTANT (1000204886016), FALSE));
  return disks;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  static GPtrArray *disks = one_disk ();

  // A file in memory: the harness loads its answers by file name.
  int fd = memfd_create ("answers", MFD_CLOEXEC);
  FUZZ_CHECK (fd >= 0);
  FUZZ_CHECK (size == 0 || write (fd, data, size) == ssize_t (size));
  g_autofree char *path = g_strdup_printf ("/proc/self/fd/%d", fd);

  std::optional<Verdict> verdict;
  said.clear ();
  try
    {
      harness_run (path, nullptr, disks, nullptr);
    }
  catch (const Verdict &v)
    {
      verdict = v;
    }
  close (fd);

  // Without a target there is always a verdict, and the answers step
  // prints nothing before it.
  FUZZ_CHECK (verdict.has_value ());
  FUZZ_CHECK (said.empty ());
  std::string line
      = verdict->kind + " " + verdict->step + ": " + verdict->message;
  FUZZ_CHECK (!breaks_lines (line));
  FUZZ_CHECK (g_utf8_validate (line.c_str (), line.size (), nullptr));

  Answers answers = read_answers (data, size);
  if (verdict->step == "target")
    {
      FUZZ_CHECK (verdict->message == "no --target device given");
      FUZZ_CHECK (created_config != nullptr);
      check_accepted (created_config, answers);
    }
  else
    {
      FUZZ_CHECK (verdict->step == "answers");
      check_refused (*verdict, answers, path);
    }

  // Whatever the verdict, the harness let its settings go.
  FUZZ_CHECK (created_config == nullptr || created_config_released);
  g_clear_pointer (&created_config, __real_zarn_config_free);
  return 0;
}
