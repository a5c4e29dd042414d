// SPDX-License-Identifier: GPL-3.0-or-later
// The lsblk probe.  lsblk's JSON is read by a scanner that knows only a
// handful of characters: the objects lsblk prints for -d are flat, and a
// JSON library would be a dependency for one flat list.
#include "probe-private.h"

#include "in-use.h"
#include "zarn-live-medium.h"

#include <string.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace
{

// What one "{...}" said about a device; an empty optional is a key that
// was not there.
struct ScannedDevice
{
  std::optional<std::string> name;
  std::optional<std::string> model;
  std::optional<std::string> serial;
  std::optional<std::string> type;
  std::optional<guint64> size;
  std::optional<std::string> device_number; // "MAJ:MIN", checked
  std::optional<std::string> wwn;
  guint64 diskseq = 0; // 0: the kernel gives none
  bool removable = false;
  bool read_only = false;
};

// Blanks the given characters out (they are JSON syntax, never content
// in what lsblk prints for these columns) and trims the result.  Most
// parts need no blanking once trimmed, and are handed back as a view of
// part; the others are blanked in scratch, which the view then shows.
std::string_view
clean_part (std::string_view part, char syntax, std::string &scratch)
{
  auto blank = [syntax] (char c) {
    return c == syntax || c == '"' || g_ascii_isspace (c);
  };
  while (!part.empty () && blank (part.front ()))
    part.remove_prefix (1);
  while (!part.empty () && blank (part.back ()))
    part.remove_suffix (1);
  if (std::none_of (part.begin (), part.end (),
                    [syntax] (char c) { return c == syntax || c == '"'; }))
    return part;
  scratch.assign (part);
  for (char &c : scratch)
    if (c == syntax || c == '"')
      c = ' ';
  return scratch;
}

// An unsigned decimal number and nothing else, as g_ascii_string_to_unsigned
// reads one; short numbers stay in the string's own buffer.
std::optional<guint64>
unsigned_of (std::string_view text, guint64 max)
{
  guint64 number = 0;
  if (!g_ascii_string_to_unsigned (std::string (text).c_str (), 10, 0, max,
                                   &number, nullptr))
    return std::nullopt;
  return number;
}

// "MAJ:MIN" in decimal, or nothing: the number names a directory under
// /sys/dev/block, so nothing else may pass.
std::optional<std::string>
device_number_of (std::string_view value)
{
  size_t colon = value.find (':');
  if (colon == std::string_view::npos
      || value.find (':', colon + 1) != std::string_view::npos)
    return std::nullopt;
  std::optional<guint64> major_number
      = unsigned_of (value.substr (0, colon), G_MAXUINT32);
  std::optional<guint64> minor_number
      = unsigned_of (value.substr (colon + 1), G_MAXUINT32);
  if (!major_number || !minor_number)
    return std::nullopt;
  return std::to_string (*major_number) + ":" + std::to_string (*minor_number);
}

void
scan_piece (std::string_view piece, ScannedDevice &device)
{
  size_t colon = piece.find (':');
  if (colon == std::string_view::npos)
    return;

  std::string key_scratch;
  std::string_view key = clean_part (piece.substr (0, colon), '{', key_scratch);
  // The one column whose name holds a colon: "maj:min":"8:0".
  if (key == "maj" && piece.substr (colon + 1, 4) == "min\"")
    {
      size_t value_colon = piece.find (':', colon + 1);
      if (value_colon == std::string_view::npos)
        return;
      key = "maj:min";
      colon = value_colon;
    }
  std::string_view raw_value = piece.substr (colon + 1);
  std::string value_scratch;
  std::string_view value = clean_part (raw_value, '}', value_scratch);

  // Current lsblk versions print an absent value as the bare word null;
  // read as text, every virtual disk would have the model "null".  Only
  // the unquoted word means absent: "null" in quotes is a real value.
  bool absent
      = value == "null" && raw_value.find ('"') == std::string_view::npos;
  auto text = [&] () -> std::optional<std::string> {
    if (absent)
      return std::nullopt;
    return std::string (value);
  };

  if (key == "name")
    device.name = text ();
  else if (key == "model")
    device.model = text ();
  else if (key == "serial")
    device.serial = text ();
  else if (key == "type")
    // A device of unknown type is no disk: null stays the text "null".
    device.type = value;
  else if (key == "rm")
    device.removable = value == "true" || value == "1";
  else if (key == "ro")
    device.read_only = value == "true" || value == "1";
  else if (key == "maj:min")
    device.device_number = device_number_of (value);
  else if (key == "wwn")
    device.wwn = text ();
  else if (key == "disk-seq")
    device.diskseq = unsigned_of (value, G_MAXUINT64).value_or (0);
  else if (key == "size")
    {
      // Digits and whatever follows them, which is read no further.
      std::string number (value);
      char *end = nullptr;
      guint64 size = g_ascii_strtoull (number.c_str (), &end, 10);
      if (!absent && end != number.c_str ())
        device.size = size;
      else
        device.size.reset ();
    }
}

// Reads the object whose "{" is at text[open] piece by piece, each
// piece ending at a "," (or at the object's own "}", which it holds),
// and returns the offset just past that "}", or npos where the object
// never closes.  Only a "," or a "}" outside every quoted string counts:
// a model or a serial is anyone's text and may hold either, so a quoted
// string (and its escapes) is skipped whole, and can neither end the
// object early nor be cut into pieces that look like keys.  Empty pieces
// are kept; they have no ":" and fall out in scan_piece.
size_t
scan_object (std::string_view text, size_t open, ScannedDevice &device)
{
  size_t piece = open;
  for (size_t i = open + 1; i < text.size (); i++)
    {
      char c = text[i];
      if (c == ',')
        {
          scan_piece (text.substr (piece, i - piece), device);
          piece = i + 1;
        }
      else if (c == '}')
        {
          scan_piece (text.substr (piece, i + 1 - piece), device);
          return i + 1;
        }
      else if (c == '"')
        {
          for (i++; i < text.size () && text[i] != '"'; i++)
            if (text[i] == '\\')
              i++;
          if (i >= text.size ())
            break;
        }
    }
  return std::string_view::npos;
}

// zram (compressed swap in memory) and brd RAM disks report the type
// "disk", but whatever is written to them is gone at power-off.
bool
is_ram_disk (std::string_view name)
{
  for (std::string_view prefix : { "zram", "ram" })
    if (name.size () > prefix.size ()
        && name.substr (0, prefix.size ()) == prefix
        && std::all_of (name.begin () + prefix.size (), name.end (),
                        [] (char c) { return g_ascii_isdigit (c); }))
      return true;
  return false;
}

// An empty name is no name: its path would be "/dev/" itself.
bool
is_usable_disk (const ScannedDevice &device)
{
  return device.name && !device.name->empty () && !is_ram_disk (*device.name)
         && device.size && *device.size != 0
         && (!device.type || device.type->empty () || *device.type == "disk");
}

bool
is_one_of (const char *path, const char *const *paths)
{
  for (; paths != nullptr && *paths != nullptr; paths++)
    if (strcmp (*paths, path) == 0)
      return true;
  return false;
}

ZarnDisk *
disk_from_scan (const ScannedDevice &device, const char *const *boot_media)
{
  g_autofree char *path = g_strdup_printf ("/dev/%s", device.name->c_str ());
  const char *model = device.model && !device.model->empty ()
                          ? device.model->c_str ()
                          : nullptr;
  const char *serial = device.serial ? device.serial->c_str () : nullptr;

  ZarnDisk *disk
      = zarn_disk_new (path, model, serial, *device.size, device.removable);
  disk->live_medium = is_one_of (path, boot_media);
  disk->read_only = device.read_only;
  if (device.device_number)
    disk->device_number = g_strdup (device.device_number->c_str ());
  if (device.wwn && !device.wwn->empty ())
    disk->wwn = g_strdup (device.wwn->c_str ());
  disk->diskseq = device.diskseq;
  return disk;
}

struct SimulatedDisk
{
  const char *path;
  const char *model;
  const char *serial;
  guint64 size;
  gboolean removable;
  gboolean live_medium;
};

// Shown where lsblk cannot be used, so that both programs can still be
// walked through; they tell their user the hardware is simulated.
constexpr SimulatedDisk simulated_disks[] = {
  { "/dev/nvme0n1", "Samsung SSD 990 PRO 2TB", "S6B0NJ0T512345",
    G_GUINT64_CONSTANT (2000398934016), FALSE, FALSE },
  { "/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
    G_GUINT64_CONSTANT (1000204886016), FALSE, FALSE },
  { "/dev/sdb", "SanDisk Ultra USB 3.0", "4C530001234567890123",
    G_GUINT64_CONSTANT (31037849600), TRUE, TRUE },
};

GPtrArray *
simulated_disk_list (void)
{
  GPtrArray *disks
      = g_ptr_array_new_with_free_func ((GDestroyNotify)zarn_disk_free);
  for (const SimulatedDisk &sim : simulated_disks)
    {
      ZarnDisk *disk = zarn_disk_new (sim.path, sim.model, sim.serial, sim.size,
                                      sim.removable);
      disk->live_medium = sim.live_medium;
      g_ptr_array_add (disks, disk);
    }
  return disks;
}

// Runs lsblk and returns what it printed, or null when it could not be
// started or did not succeed: either way the probe falls back to the
// simulated disks, so why it failed is of no use to anyone.
char *
run_lsblk (const char *columns)
{
  const char *argv[]
      = { "lsblk", "-J", "-b", "-d", "-n", "-o", columns, nullptr };
  g_autofree char *output = nullptr;
  int wait_status = 0;

  if (!g_spawn_sync (
          nullptr, const_cast<char **> (argv), nullptr,
          GSpawnFlags (G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, &output, nullptr, &wait_status, nullptr))
    return nullptr;
  if (!g_spawn_check_wait_status (wait_status, nullptr))
    return nullptr;
  return static_cast<char *> (g_steal_pointer (&output));
}

guint64
diskseq_from_sysfs (const char *root, const char *device_number)
{
  g_autofree char *file = g_build_filename (root, "sys/dev/block",
                                            device_number, "diskseq", nullptr);
  g_autofree char *text = nullptr;
  guint64 number = 0;
  if (!g_file_get_contents (file, &text, nullptr, nullptr)
      || !g_ascii_string_to_unsigned (g_strstrip (text), 10, 0, G_MAXUINT64,
                                      &number, nullptr))
    return 0;
  return number;
}

} // namespace

char *
zarn_probe_run_lsblk (gboolean *diskseq_asked)
{
  *diskseq_asked = TRUE;
  if (char *output = run_lsblk (ZARN_PROBE_COLUMNS))
    return output;
  // lsblk before 2.39 refuses the whole command for a column it does not
  // know; the kernel's sysfs gives the number instead.
  *diskseq_asked = FALSE;
  return run_lsblk (ZARN_PROBE_COLUMNS_OLD);
}

// An array or a mapping over a disk is read from sysfs, by the number
// lsblk gave: lsblk's own columns for it would list every partition.
void
zarn_probe_mark (GPtrArray *disks, const char *root, gboolean read_diskseq)
{
  for (guint i = 0; i < disks->len; i++)
    {
      auto *disk = static_cast<ZarnDisk *> (disks->pdata[i]);
      if (disk->device_number == nullptr)
        continue;
      disk->holder = zarn_disk_holder_from (root, disk->device_number);
      if (read_diskseq)
        disk->diskseq = diskseq_from_sysfs (root, disk->device_number);
    }
}

GPtrArray *
zarn_disk_parse_lsblk (const char *json, const char *boot_medium,
                       GError **error)
{
  g_return_val_if_fail (json != NULL, nullptr);

  const char *media[] = { boot_medium, nullptr };
  return zarn_disk_parse_lsblk_media (json, media, error);
}

GPtrArray *
zarn_disk_parse_lsblk_media (const char *json, const char *const *boot_media,
                             GError **error)
{
  g_return_val_if_fail (json != NULL, nullptr);

  std::string_view text (json);
  size_t cursor = text.find ('[');
  if (cursor == std::string_view::npos)
    {
      g_set_error_literal (error, ZARN_IO_ERROR, G_IO_ERROR_INVALID_DATA,
                           "lsblk output has no device array");
      return nullptr;
    }

  g_autoptr (GPtrArray) disks
      = g_ptr_array_new_with_free_func ((GDestroyNotify)zarn_disk_free);
  while (true)
    {
      size_t open = text.find ('{', cursor);
      if (open == std::string_view::npos)
        break;
      ScannedDevice device;
      cursor = scan_object (text, open, device);
      if (cursor == std::string_view::npos)
        break;
      if (is_usable_disk (device))
        g_ptr_array_add (disks, disk_from_scan (device, boot_media));
    }

  if (disks->len == 0)
    {
      g_set_error_literal (error, ZARN_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                           "lsblk reported no disks");
      return nullptr;
    }
  return static_cast<GPtrArray *> (g_steal_pointer (&disks));
}

GPtrArray *
zarn_disk_probe (gboolean *simulated, GError **error)
{
  if (simulated)
    *simulated = FALSE;

  // Without mountinfo this is not Linux, and lsblk would mean nothing.
  if (g_file_test ("/proc/self/mountinfo", G_FILE_TEST_EXISTS))
    {
      gboolean diskseq_asked = FALSE;
      g_autofree char *output = zarn_probe_run_lsblk (&diskseq_asked);
      if (output != nullptr)
        {
          g_auto (GStrv) boot_media = zarn_disk_boot_media ();
          GPtrArray *disks
              = zarn_disk_parse_lsblk_media (output, boot_media, error);
          if (disks != nullptr)
            zarn_probe_mark (disks, "/", !diskseq_asked);
          return disks;
        }
    }

  if (simulated)
    *simulated = TRUE;
  return simulated_disk_list ();
}
