// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the scan of lsblk's JSON output, without a boot medium, with
// each of several alone, and with all of them at once as the probe hands
// on a medium that rests on more than one disk: the disk paths it
// accepted, near misses of them, and a text from the input itself.
// Besides the invariants that keep a wrong disk
// from being offered (a path "/dev/" + name, a size above zero, the live
// flag only on the exact boot-medium path), every result is compared
// with a second, independent reading of the same rules.
#include "fuzz-check.h"
#include "probe-private.h"
#include "zarn-disk.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <regex>
#include <vector>

namespace
{

using zarn_fuzz::starts_with;

struct Expected
{
  std::string path;
  std::optional<std::string> model;
  std::optional<std::string> serial;
  guint64 size = 0;
  bool removable = false;
  bool read_only = false;
  std::optional<std::string> device_number;
  std::optional<std::string> wwn;
  guint64 diskseq = 0;
};

// The kernel's disk sequence number: decimal digits that fit 64 bits,
// and 0 (none) for anything else.
guint64
expected_diskseq (const std::string &value)
{
  if (!std::regex_match (value, std::regex ("[0-9]+")))
    return 0;
  std::string digits = value;
  digits.erase (0,
                std::min (digits.find_first_not_of ('0'), digits.size () - 1));
  if (digits.size () > 20
      || (digits.size () == 20 && digits > "18446744073709551615"))
    return 0;
  return std::stoull (digits);
}

// "MAJ:MIN" as the kernel writes it: decimal numbers that fit 32 bits,
// without leading zeros.
std::optional<std::string>
expected_number (const std::string &value)
{
  std::smatch match;
  if (!std::regex_match (value, match, std::regex ("([0-9]+):([0-9]+)")))
    return std::nullopt;
  std::string out;
  for (int i : { 1, 2 })
    {
      std::string digits = match[i].str ();
      digits.erase (
          0, std::min (digits.find_first_not_of ('0'), digits.size () - 1));
      if (digits.size () > 10 || std::stoull (digits) > G_MAXUINT32)
        return std::nullopt;
      out += (i == 2 ? ":" : "") + digits;
    }
  return out;
}

std::string_view
strip (std::string_view s)
{
  while (!s.empty () && g_ascii_isspace (s.front ()))
    s.remove_prefix (1);
  while (!s.empty () && g_ascii_isspace (s.back ()))
    s.remove_suffix (1);
  return s;
}

std::string
blank_out (std::string_view s, char a, char b)
{
  std::string out (s);
  for (char &c : out)
    if (c == a || c == b)
      c = ' ';
  return std::string (strip (out));
}

// The first c at or after from outside a quoted string, in which a
// backslash takes the next character with it: the "}" that ends an
// object, the "," that ends a piece.
size_t
expected_outside (std::string_view text, size_t from, char wanted)
{
  bool quoted = false, escaped = false;
  for (size_t i = from; i < text.size (); i++)
    {
      char c = text[i];
      if (escaped)
        escaped = false;
      else if (quoted && c == '\\')
        escaped = true;
      else if (c == '"')
        quoted = !quoted;
      else if (!quoted && c == wanted)
        return i;
    }
  return std::string_view::npos;
}

// Reads one object's text ("{" to "}") the way the scan is documented
// to; returns nothing when the object is not a disk.
std::optional<Expected>
expected_disk (std::string_view object)
{
  std::optional<std::string> name, model, serial, type, device_number, wwn;
  guint64 diskseq = 0;
  bool removable = false, read_only = false, size_read = false;
  guint64 size = 0;

  size_t start = 0;
  for (;;)
    {
      // A model such as "Acme, Inc. Disk" is one value, not two pieces.
      size_t comma = expected_outside (object, start, ',');
      std::string_view piece = object.substr (
          start, comma == std::string_view::npos ? std::string_view::npos
                                                 : comma - start);
      size_t colon = piece.find (':');
      if (colon != std::string_view::npos)
        {
          std::string key = blank_out (piece.substr (0, colon), '{', '"');
          // lsblk's "maj:min" is the one key with a colon in it.
          if (key == "maj" && piece.substr (colon + 1, 4) == "min\""
              && piece.find (':', colon + 1) != std::string_view::npos)
            {
              key = "maj:min";
              colon = piece.find (':', colon + 1);
            }
          std::string_view raw = piece.substr (colon + 1);
          std::string value = blank_out (raw, '}', '"');
          // lsblk writes a missing value as the bare word null; in quotes
          // it is text like any other.
          bool absent
              = value == "null" && raw.find ('"') == std::string_view::npos;
          auto text
              = absent ? std::nullopt : std::optional<std::string> (value);
          if (key == "name")
            name = text;
          else if (key == "model")
            model = text;
          else if (key == "serial")
            serial = text;
          else if (key == "type")
            // An unknown type (null) is no disk: the word is kept.
            type = value;
          else if (key == "rm")
            removable = value == "true" || value == "1";
          else if (key == "ro")
            read_only = value == "true" || value == "1";
          else if (key == "maj:min")
            device_number = expected_number (value);
          else if (key == "wwn")
            wwn = text;
          else if (key == "disk-seq")
            diskseq = expected_diskseq (value);
          else if (key == "size")
            {
              char *end = nullptr;
              size = g_ascii_strtoull (value.c_str (), &end, 10);
              size_read = !absent && end != value.c_str ();
            }
        }
      if (comma == std::string_view::npos)
        break;
      start = comma + 1;
    }

  // An empty name would make the path "/dev/" itself, which is no disk;
  // zramN and ramN are memory, whatever their type says.
  if (!name || name->empty () || !size_read || size == 0
      || (type && !type->empty () && *type != "disk")
      || std::regex_match (*name, std::regex ("z?ram[0-9]+")))
    return std::nullopt;
  Expected d;
  d.path = "/dev/" + *name;
  if (model && !model->empty ())
    d.model = model;
  d.serial = serial;
  d.size = size;
  d.removable = removable;
  d.read_only = read_only;
  d.device_number = device_number;
  if (wwn && !wwn->empty ())
    d.wwn = wwn;
  d.diskseq = diskseq;
  return d;
}

// Returns the disks, or nothing with the error code the scan must give.
std::optional<std::vector<Expected>>
expected_scan (std::string_view text, GIOErrorEnum *code)
{
  size_t cursor = text.find ('[');
  if (cursor == std::string_view::npos)
    {
      *code = G_IO_ERROR_INVALID_DATA;
      return std::nullopt;
    }
  std::vector<Expected> disks;
  for (;;)
    {
      size_t open = text.find ('{', cursor);
      if (open == std::string_view::npos)
        break;
      size_t close = expected_outside (text, open + 1, '}');
      if (close == std::string_view::npos)
        break;
      if (auto d = expected_disk (text.substr (open, close - open + 1)))
        disks.push_back (*d);
      cursor = close + 1;
    }
  if (disks.empty ())
    {
      *code = G_IO_ERROR_NOT_FOUND;
      return std::nullopt;
    }
  return disks;
}

bool
same_text (const char *got, const std::optional<std::string> &want)
{
  if (!want)
    return got == nullptr;
  return got != nullptr && *want == got;
}

// The scan's result for text, whose live medium rests on media.
void
check_scan_result (const std::string &text,
                   const std::vector<std::string> &media, GPtrArray *disks,
                   GError *error)
{
  GIOErrorEnum code = G_IO_ERROR_FAILED;
  auto expected = expected_scan (text, &code);

  // Exactly one of a list and an error, never both, never neither.
  FUZZ_CHECK ((disks == nullptr) != (error == nullptr));
  if (!expected)
    {
      FUZZ_CHECK (disks == nullptr);
      FUZZ_CHECK (g_error_matches (error, G_IO_ERROR, code));
      FUZZ_CHECK (
          std::strcmp (error->message, code == G_IO_ERROR_INVALID_DATA
                                           ? "lsblk output has no device array"
                                           : "lsblk reported no disks")
          == 0);
      return;
    }

  FUZZ_CHECK (disks != nullptr);
  FUZZ_CHECK (disks->len == expected->size ());
  for (guint i = 0; i < disks->len; i++)
    {
      auto *disk = static_cast<ZarnDisk *> (g_ptr_array_index (disks, i));
      const Expected &want = (*expected)[i];

      // What keeps a wrong device from being offered, stated on its own.
      FUZZ_CHECK (disk->path != nullptr && starts_with (disk->path, "/dev/"));
      FUZZ_CHECK (std::strlen (disk->path) > std::strlen ("/dev/"));
      FUZZ_CHECK (disk->size > 0);
      FUZZ_CHECK (disk->model == nullptr || disk->model[0] != '\0');
      FUZZ_CHECK (bool (disk->live_medium)
                  == (std::find (media.begin (), media.end (), disk->path)
                      != media.end ()));
      FUZZ_CHECK (disk->removable == TRUE || disk->removable == FALSE);

      FUZZ_CHECK (want.path == disk->path);
      FUZZ_CHECK (same_text (disk->model, want.model));
      FUZZ_CHECK (same_text (disk->serial, want.serial));
      FUZZ_CHECK (disk->size == want.size);
      FUZZ_CHECK (bool (disk->removable) == want.removable);
      FUZZ_CHECK (bool (disk->read_only) == want.read_only);
      FUZZ_CHECK ((disk->device_number == nullptr) == !want.device_number);
      FUZZ_CHECK (disk->device_number == nullptr
                  || *want.device_number == disk->device_number);
      FUZZ_CHECK (disk->holder == nullptr);
      FUZZ_CHECK (same_text (disk->wwn, want.wwn));
      FUZZ_CHECK (disk->diskseq == want.diskseq);

      // The description must hold whatever the record holds.
      g_autofree char *text_of_disk = zarn_disk_describe (disk);
      FUZZ_CHECK (text_of_disk != nullptr
                  && std::strstr (text_of_disk, disk->path) != nullptr);
    }
}

// The single medium's scan; null: no medium.
void
check_scan (const std::string &text, const char *boot_medium)
{
  g_autoptr (GError) error = nullptr;
  g_autoptr (GPtrArray) disks
      = zarn_disk_parse_lsblk (text.c_str (), boot_medium, &error);
  check_scan_result (text,
                     boot_medium ? std::vector<std::string>{ boot_medium }
                                 : std::vector<std::string>{},
                     disks, error);
}

// The probe's scan, with every disk the medium rests on; an empty list
// is passed as null, as the probe passes it where no medium is found.
void
check_scan_media (const std::string &text,
                  const std::vector<std::string> &media)
{
  std::vector<const char *> media_v;
  for (const std::string &medium : media)
    media_v.push_back (medium.c_str ());
  media_v.push_back (nullptr);
  g_autoptr (GError) error = nullptr;
  g_autoptr (GPtrArray) disks = zarn_disk_parse_lsblk_media (
      text.c_str (), media.empty () ? nullptr : media_v.data (), &error);
  check_scan_result (text, media, disks, error);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  std::string text = zarn_fuzz::as_c_text (data, size);

  check_scan (text, nullptr);
  check_scan_media (text, {});

  // Live-medium candidates, each alone and then all at once: the paths
  // accepted above (only that exact path may be marked), the same paths
  // one byte longer or shorter (a partition, a prefix: nothing may be
  // marked), and the first line of the input, a string the scan has no
  // reason to expect.
  std::vector<std::string> candidates;
  candidates.emplace_back (text.substr (0, text.find ('\n')));
  candidates.emplace_back ("/dev/");
  {
    g_autoptr (GPtrArray) disks
        = zarn_disk_parse_lsblk (text.c_str (), nullptr, nullptr);
    for (guint i = 0; disks && i < disks->len && i < 4; i++)
      {
        std::string path
            = static_cast<ZarnDisk *> (g_ptr_array_index (disks, i))->path;
        candidates.push_back (path);
        candidates.push_back (path + "1");
        candidates.push_back (path.substr (0, path.size () - 1));
      }
  }
  for (const auto &boot_medium : candidates)
    check_scan (text, boot_medium.c_str ());
  // A medium resting on several disks marks each of them.
  check_scan_media (text, candidates);
  return 0;
}
