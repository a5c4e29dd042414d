// Finds the disk that the running live system booted from, so that it is
// never offered as an install target.
#include "zarn-disk.h"

#include <string.h>

#include <string_view>

namespace
{

constexpr const char *live_medium_mount = "/run/live/medium";
constexpr std::string_view live_medium_field = " /run/live/medium ";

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

} // namespace

char *
zarn_disk_boot_medium_from (const char *mountinfo,
                            ZarnResolveParentFunc resolve_parent,
                            gpointer user_data)
{
  g_return_val_if_fail (resolve_parent != NULL, nullptr);

  if (mountinfo == nullptr)
    return nullptr;

  for (const char *next = mountinfo; *next != '\0';)
    {
      std::string_view line (next, strcspn (next, "\n"));
      next += line.size () + (next[line.size ()] == '\n');
      // Field 4 is the mount point, between two spaces: only a line that
      // holds it so is taken apart.  Splitting all of them was most of
      // what the harness did beyond running lsblk.
      if (line.find (live_medium_field) == std::string_view::npos)
        continue;

      // Spaces inside paths are escaped as \040, so a plain split on
      // single spaces gives the fields.
      g_autofree char *copy = g_strndup (line.data (), line.size ());
      g_auto (GStrv) fields = g_strsplit (copy, " ", -1);
      int n_fields = (int)g_strv_length (fields);
      if (n_fields < 10 || strcmp (fields[4], live_medium_mount) != 0)
        continue;
      int separator = find_separator (fields, n_fields);
      if (separator < 0)
        continue;

      const char *source = fields[separator + 2];
      if (!g_str_has_prefix (source, "/dev/"))
        return nullptr;

      g_autofree char *name = g_path_get_basename (source);
      char *parent = resolve_parent (name, user_data);
      // No parent: the medium is a whole disk, such as /dev/sr0.
      return parent ? parent : g_strdup (source);
    }
  return nullptr;
}

char *
zarn_disk_resolve_parent (const char *name, gpointer user_data)
{
  g_return_val_if_fail (name != NULL, nullptr);

  g_autofree char *link = g_strdup_printf ("/sys/class/block/%s", name);
  g_autofree char *target = g_file_read_link (link, nullptr);
  if (target == nullptr)
    return nullptr;

  // A partition's sysfs entry lies inside its disk's entry; a whole
  // disk's lies in the class directory "block", which is no device.
  g_autofree char *dir = g_path_get_dirname (target);
  g_autofree char *parent = g_path_get_basename (dir);
  g_autofree char *parent_entry
      = g_strdup_printf ("/sys/class/block/%s", parent);
  if (!g_file_test (parent_entry, G_FILE_TEST_EXISTS))
    return nullptr;
  return g_strdup_printf ("/dev/%s", parent);
}

char *
zarn_disk_boot_medium (void)
{
  g_autofree char *mountinfo = nullptr;
  if (!g_file_get_contents ("/proc/self/mountinfo", &mountinfo, nullptr,
                            nullptr))
    return nullptr;
  return zarn_disk_boot_medium_from (mountinfo, zarn_disk_resolve_parent,
                                     nullptr);
}
