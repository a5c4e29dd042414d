// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the reading of the mount table for the live medium's disk.  The
// parent resolver is a pure function of the name, so every result can be
// compared with a second, independent reading of the same rules; the
// resolver also checks how it is called.
#include "fuzz-check.h"
#include "zarn-disk.h"

#include <cstring>
#include <optional>
#include <vector>

namespace
{

using zarn_fuzz::starts_with;

constexpr std::string_view live_mount_point = "/run/live/medium";

struct ResolverLog
{
  static constexpr guint32 tag = 0x5a41524e;
  guint32 magic = tag;
  int calls = 0;
  std::string name;
};

// "sdb1" -> "/dev/sdb", "nvme0n1p2" -> "/dev/nvme0n1"; a name without a
// partition number is taken to be a whole disk (null).
std::optional<std::string>
parent_of (std::string_view name)
{
  size_t digits = name.find_last_not_of ("0123456789");
  if (digits == std::string_view::npos || digits + 1 == name.size ())
    return std::nullopt;
  std::string_view disk = name.substr (0, digits + 1);
  if (disk.size () >= 2 && disk.back () == 'p'
      && g_ascii_isdigit (disk[disk.size () - 2]))
    disk.remove_suffix (1);
  return "/dev/" + std::string (disk);
}

char *
resolve_by_name (const char *name, gpointer user_data)
{
  auto *log = static_cast<ResolverLog *> (user_data);
  FUZZ_CHECK (log != nullptr && log->magic == ResolverLog::tag);
  FUZZ_CHECK (name != nullptr);
  log->calls++;
  log->name = name;
  auto parent = parent_of (name);
  return parent ? g_strdup (parent->c_str ()) : nullptr;
}

char *
resolve_nothing (const char *name, gpointer user_data)
{
  auto *log = static_cast<ResolverLog *> (user_data);
  FUZZ_CHECK (log != nullptr && log->magic == ResolverLog::tag);
  FUZZ_CHECK (name != nullptr);
  log->calls++;
  log->name = name;
  return nullptr;
}

std::vector<std::string_view>
split (std::string_view s, char sep)
{
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;)
    {
      size_t at = s.find (sep, start);
      out.push_back (s.substr (start, at == std::string_view::npos
                                          ? std::string_view::npos
                                          : at - start));
      if (at == std::string_view::npos)
        return out;
      start = at + 1;
    }
}

// The mount source of the first qualifying line, or nothing.
std::optional<std::string>
expected_source (std::string_view text)
{
  for (auto line : split (text, '\n'))
    {
      auto fields = split (line, ' ');
      size_t n = fields.size ();
      if (n < 10 || fields[4] != live_mount_point)
        continue;
      for (size_t i = 6; i <= n - 3; i++)
        if (fields[i] == "-")
          return std::string (fields[i + 2]);
    }
  return std::nullopt;
}

void
check_reading (const std::string &text, ZarnResolveParentFunc resolve,
               bool resolver_maps)
{
  ResolverLog log;
  g_autofree char *got
      = zarn_disk_boot_medium_from (text.c_str (), resolve, &log);

  auto source = expected_source (text);
  std::optional<std::string> want;
  std::optional<std::string> asked;
  if (source && starts_with (*source, "/dev/"))
    {
      g_autofree char *base = g_path_get_basename (source->c_str ());
      asked = base;
      auto parent = resolver_maps ? parent_of (base) : std::nullopt;
      want = parent ? *parent : *source;
    }

  // Whatever comes back is a device node: the disks it is compared with
  // all have paths under "/dev/".
  FUZZ_CHECK (got == nullptr || starts_with (got, "/dev/"));
  FUZZ_CHECK ((got != nullptr) == want.has_value ());
  if (got)
    FUZZ_CHECK (*want == got);

  // The resolver is asked once at most, about the last component of the
  // source (it checked the user data itself).
  FUZZ_CHECK (log.calls <= 1);
  FUZZ_CHECK ((log.calls == 1) == asked.has_value ());
  if (asked)
    FUZZ_CHECK (log.name == *asked);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  std::string text = zarn_fuzz::as_c_text (data, size);
  check_reading (text, resolve_by_name, true);
  check_reading (text, resolve_nothing, false);
  return 0;
}
