// SPDX-License-Identifier: GPL-3.0-or-later
// A small tree laid out as sysfs lays out block devices, for the
// readings of the core that take a root to read sysfs below.
#pragma once

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// A temporary tree laid out as sysfs lays out block devices: every
// device's directory under sys/devices (a partition's inside its disk's),
// a link to it in sys/class/block and, where a number is given, in
// sys/dev/block.  Loop devices name a backing file inside the tree.
class SysfsTree : public ::testing::Test
{
protected:
  void SetUp () override
  {
    g_autofree char *dir = g_dir_make_tmp ("zarn-sysfs-XXXXXX", nullptr);
    ASSERT_NE (dir, nullptr);
    root = dir;
  }

  void TearDown () override
  {
    g_autofree char *quoted = g_shell_quote (root.c_str ());
    g_autofree char *command = g_strdup_printf ("rm -rf %s", quoted);
    EXPECT_EQ (system (command), 0);
  }

  std::string path (const std::string &relative) const
  {
    return root + "/" + relative;
  }

  void make_dir (const std::string &relative) const
  {
    ASSERT_EQ (g_mkdir_with_parents (path (relative).c_str (), 0755), 0)
        << relative;
  }

  void write (const std::string &relative, const std::string &text) const
  {
    ASSERT_TRUE (g_file_set_contents (path (relative).c_str (), text.c_str (),
                                      -1, nullptr))
        << relative;
  }

  void link (const std::string &target, const std::string &relative) const
  {
    ASSERT_EQ (symlink (target.c_str (), path (relative).c_str ()), 0)
        << relative;
  }

  // Registers a device whose sysfs directory is dir (relative to sys/).
  void device (const std::string &name, const std::string &dir)
  {
    make_dir ("sys/" + dir);
    make_dir ("sys/class/block");
    link ("../../" + dir, "sys/class/block/" + name);
    dirs[name] = dir;
  }

  void disk (const std::string &name)
  {
    device (name, "devices/pci0000:00/block/" + name);
  }

  // Its number is the one its name ends in, as the kernel names them.
  void partition (const std::string &disk_name, const std::string &name)
  {
    device (name, dirs.at (disk_name) + "/" + name);
    size_t digits = name.find_last_not_of ("0123456789") + 1;
    write ("sys/" + dirs.at (name) + "/partition", name.substr (digits) + "\n");
  }

  void mapped (const std::string &name, const std::vector<std::string> &slaves)
  {
    device (name, "devices/virtual/block/" + name);
    make_dir ("sys/" + dirs.at (name) + "/slaves");
    for (const std::string &slave : slaves)
      link ("../../" + slave, "sys/" + dirs.at (name) + "/slaves/" + slave);
  }

  void loop (const std::string &name, const std::string &backing_file)
  {
    device (name, "devices/virtual/block/" + name);
    make_dir ("sys/" + dirs.at (name) + "/loop");
    write ("sys/" + dirs.at (name) + "/loop/backing_file", backing_file + "\n");
  }

  void number (const std::string &major_minor, const std::string &name)
  {
    make_dir ("sys/dev/block");
    link ("../../" + dirs.at (name), "sys/dev/block/" + major_minor);
  }

  // The number a device's own "dev" file gives, also in sys/dev/block.
  void dev (const std::string &name, const std::string &major_minor)
  {
    write ("sys/" + dirs.at (name) + "/dev", major_minor + "\n");
    number (major_minor, name);
  }

  // holder (an array, a map) is made of name.
  void hold (const std::string &name, const std::string &holder)
  {
    make_dir ("sys/" + dirs.at (name) + "/holders");
    link ("../../" + holder, "sys/" + dirs.at (name) + "/holders/" + holder);
  }

  // A file in the tree, and the device number of the file system that
  // really holds it: the reading stats the file, so the tree says which
  // of its devices that number stands for.
  std::string file_number (const std::string &relative)
  {
    g_autofree char *dir = g_path_get_dirname (relative.c_str ());
    make_dir (dir);
    write (relative, "ISO 9660 stand-in");
    struct stat st;
    EXPECT_EQ (stat (path (relative).c_str (), &st), 0);
    return std::to_string (major (st.st_dev)) + ":"
           + std::to_string (minor (st.st_dev));
  }

  std::string root;
  std::map<std::string, std::string> dirs; // name: directory below sys/
};
