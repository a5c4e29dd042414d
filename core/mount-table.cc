// SPDX-License-Identifier: GPL-3.0-or-later
#include "mount-table.h"

#include <string.h>
#include <sys/sysmacros.h>

#include <algorithm>

namespace zarn
{

namespace
{

// Field 6 is where a mountinfo line's optional fields begin; the
// separator must leave room for the filesystem type and the source.
int
find_separator (char **fields, int n_fields)
{
  for (int i = 6; i <= n_fields - 3; i++)
    if (strcmp (fields[i], "-") == 0)
      return i;
  return -1;
}

bool
is_octal (char c)
{
  return c >= '0' && c <= '7';
}

// Whether path is dir or lies below it: "/media/data" holds
// "/media/data/x" but not "/media/database".
bool
contains (std::string_view dir, std::string_view path)
{
  if (dir == "/")
    return !path.empty () && path.front () == '/';
  return path.substr (0, dir.size ()) == dir
         && (path.size () == dir.size () || path[dir.size ()] == '/');
}

} // namespace

std::string
mount_unescape (std::string_view text)
{
  std::string out;
  out.reserve (text.size ());
  for (size_t i = 0; i < text.size (); i++)
    {
      if (text[i] == '\\' && i + 3 < text.size () && is_octal (text[i + 1])
          && is_octal (text[i + 2]) && is_octal (text[i + 3]))
        {
          out += (char)(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3)
                        | (text[i + 3] - '0'));
          i += 3;
          continue;
        }
      out += text[i];
    }
  return out;
}

std::optional<Mount>
mount_parse_line (std::string_view line)
{
  // Spaces inside paths are escaped as \040, so a plain split on single
  // spaces gives the fields.
  g_autofree char *copy = g_strndup (line.data (), line.size ());
  g_auto (GStrv) fields = g_strsplit (copy, " ", -1);
  int n_fields = (int)g_strv_length (fields);
  if (n_fields < 10)
    return std::nullopt;
  int separator = find_separator (fields, n_fields);
  if (separator < 0)
    return std::nullopt;
  return Mount{ fields[2], mount_unescape (fields[4]),
                mount_unescape (fields[separator + 2]), fields[4],
                fields[separator + 2] };
}

std::vector<Mount>
mount_table_parse (const char *mountinfo)
{
  std::vector<Mount> mounts;
  for (const char *next = mountinfo; next != nullptr && *next != '\0';)
    {
      std::string_view line (next, strcspn (next, "\n"));
      next += line.size () + (next[line.size ()] == '\n');
      if (auto mount = mount_parse_line (line))
        mounts.push_back (std::move (*mount));
    }
  return mounts;
}

char **
strv_of (const std::vector<std::string> &texts)
{
  char **strv = g_new0 (char *, texts.size () + 1);
  for (std::size_t i = 0; i < texts.size (); i++)
    strv[i] = g_strdup (texts[i].c_str ());
  return strv;
}

std::string
in_root (std::string_view root, std::string_view path)
{
  g_autofree char *joined = g_build_filename (
      std::string (root).c_str (), std::string (path).c_str (), nullptr);
  return joined;
}

bool
path_exists (const std::string &path)
{
  return g_file_test (path.c_str (), G_FILE_TEST_EXISTS);
}

std::string
device_number_text (dev_t number)
{
  return std::to_string (major (number)) + ":"
         + std::to_string (minor (number));
}

// The entry under /sys/dev/block is a link to the device's directory,
// which is named after the device.
std::optional<std::string>
device_named (std::string_view root, std::string_view device_number)
{
  // The number is a path component: nothing but "MAJ:MIN" may pass.
  if (device_number.empty ()
      || device_number.find_first_not_of ("0123456789:")
             != std::string_view::npos)
    return std::nullopt;
  std::string link
      = in_root (root, "sys/dev/block/" + std::string (device_number));
  g_autofree char *target = g_file_read_link (link.c_str (), nullptr);
  if (target == nullptr)
    return std::nullopt;
  g_autofree char *base = g_path_get_basename (target);
  return std::string (base);
}

std::optional<std::string>
device_named (std::string_view root, dev_t number)
{
  return device_named (root, device_number_text (number));
}

// A disk's directory holds some thirty attributes beside its
// partitions: they are passed over before anything is copied or sorted.
std::vector<std::string>
sorted_entries (const std::string &dir, std::string_view prefix)
{
  std::vector<std::string> names;
  g_autoptr (GDir) listing = g_dir_open (dir.c_str (), 0, nullptr);
  if (listing == nullptr)
    return names;
  while (const char *name = g_dir_read_name (listing))
    if (std::string_view (name).starts_with (prefix))
      names.emplace_back (name);
  std::sort (names.begin (), names.end ());
  return names;
}

std::optional<std::string>
plain_dev_name (const std::string &path)
{
  if (!g_str_has_prefix (path.c_str (), "/dev/"))
    return std::nullopt;
  std::string rest = path.substr (strlen ("/dev/"));
  if (rest.empty () || rest.find ('/') != std::string::npos || rest == "."
      || rest == "..")
    return std::nullopt;
  return rest;
}

std::optional<std::string>
device_of_mount (std::string_view root, const Mount &mount)
{
  if (auto device = device_named (root, mount.device_number))
    return device;
  return plain_dev_name (mount.source);
}

std::optional<Mount>
mount_holding (const std::vector<Mount> &mounts, std::string_view path,
               std::optional<dev_t> number)
{
  // The mount listed last is the one on top, which the path reaches.
  if (number)
    {
      std::string wanted = device_number_text (*number);
      for (auto it = mounts.rbegin (); it != mounts.rend (); ++it)
        if (it->device_number == wanted)
          return *it;
    }
  const Mount *best = nullptr;
  for (const Mount &mount : mounts)
    if (contains (mount.mount_point, path)
        && (best == nullptr
            || mount.mount_point.size () >= best->mount_point.size ()))
      best = &mount;
  if (best == nullptr)
    return std::nullopt;
  return *best;
}

} // namespace zarn
