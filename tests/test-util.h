// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests share: files of the source tree, child processes and
// their output, a PATH with or without a stand-in lsblk, test names, and
// the golden runs of the harness from which every count and line of a
// complete dry run is taken.
#pragma once

#include <gio/gio.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testutil
{

// A path below the source tree's top (ZARN_SOURCE_ROOT).
std::string source_path (const std::string &relative);

std::string read_file (const std::string &path);
void write_file (const std::string &path, const std::string &text);

// Splits at "\n"; a final "\n" gives no empty last line.
std::vector<std::string> split_lines (const std::string &text);

// A test or case label as GoogleTest accepts it: letters, digits and _.
std::string test_name (const std::string &label);

// A private directory, removed with what it holds when the object goes.
class ScratchDir
{
public:
  ScratchDir ();
  ~ScratchDir ();
  ScratchDir (const ScratchDir &) = delete;
  ScratchDir &operator= (const ScratchDir &) = delete;

  // The path of name inside the directory.
  std::string file (const std::string &name) const;
  // Writes text to name inside the directory; returns its path.
  std::string write (const std::string &name, const std::string &text) const;

  std::string dir;
};

// Changes to a child's environment: a value sets the variable, nullopt
// removes it.
using Env = std::map<std::string, std::optional<std::string>>;

// What a finished child did.
struct Outcome
{
  int status = -1;      // exit status, or 128 + the signal that ended it
  bool exited = false;  // FALSE: a signal ended it
  std::string out, err; // everything it printed, byte for byte
};

// A started child with its standard output and error captured; several
// can run side by side.  With inherit FALSE the child starts from an
// empty environment and gets only what env sets.
class Child
{
public:
  Child (const std::vector<std::string> &argv, const Env &env = {},
         bool inherit = true);
  ~Child ();
  Child (const Child &) = delete;
  Child &operator= (const Child &) = delete;

  Outcome wait ();

private:
  GSubprocess *process = nullptr;
};

Outcome run (const std::vector<std::string> &argv, const Env &env = {},
             bool inherit = true);

// The environment under which the protocol's dashes come out as they are:
// C.UTF-8 and no other locale variable, and no GLib debug log.
Env utf8_env ();

// A directory to put on PATH: empty (no lsblk at all), or holding
// tests/fake-lsblk as lsblk, which prints what it was told to.
class FakeLsblk
{
public:
  explicit FakeLsblk (bool with_lsblk = true);
  FakeLsblk (const FakeLsblk &) = delete;
  FakeLsblk &operator= (const FakeLsblk &) = delete;

  // lsblk prints text, or the file tests/fixtures/name.
  void prints (const std::string &text);
  void prints_fixture (const std::string &name);
  // From its second run on, lsblk prints tests/fixtures/name instead: the
  // disks changed while the program that probed them went on.
  void then_prints_fixture (const std::string &name);
  // lsblk ends with this status after printing, or "signal" to be killed.
  void exits (const std::string &how);
  // lsblk writes its arguments to a file; arguments () reads them back,
  // or nullopt when lsblk was not run.
  void records_arguments ();
  std::optional<std::vector<std::string>> arguments () const;

  // PATH and the stand-in's variables, for a child.
  Env env () const;

  const std::string &path () const { return scratch.dir; }

private:
  ScratchDir scratch;
  std::string fixture, then_fixture, exit_how, args_file;
};

// For code that runs lsblk in this process: points PATH and the
// stand-in's variables at lsblk for the object's life, then restores them.
class ScopedEnv
{
public:
  explicit ScopedEnv (const Env &env);
  ~ScopedEnv ();
  ScopedEnv (const ScopedEnv &) = delete;
  ScopedEnv &operator= (const ScopedEnv &) = delete;

private:
  Env saved;
};

// A complete run of the harness as recorded in tests/fixtures.
//   "dry-run-sda.expected": the defaults, --target /dev/sda
//   "dry-run-nvme-every-key.expected": every key set, /dev/nvme0n1
//   "dry-run-diskseq.expected": the defaults, --target /dev/sda over
//     lsblk-diskseq.json, whose disks have sequence numbers but no links
// The partition UUIDs are random and written @ESP_UUID@ and @ROOT_UUID@.
class Golden
{
public:
  explicit Golden (const std::string &name, const std::string &esp_uuid = "",
                   const std::string &root_uuid = "");

  // The whole output, with the UUIDs filled in.
  const std::string &text () const { return whole; }
  std::vector<std::string> lines () const { return split_lines (whole); }
  // Its last line: the harness's verdict.
  std::string verdict () const;
  // The backend's log lines as the backend reported them (commands with
  // their continuation lines joined), all or of the stage so titled.
  std::vector<std::string> log () const;
  std::vector<std::string> log_of (const std::string &stage_title) const;
  // How many of those lines are commands.
  unsigned commands () const;

private:
  std::vector<std::string> log_lines (const std::string *stage) const;
  std::string whole;
};

// How many lines begin with prefix.
size_t count_prefix (const std::vector<std::string> &lines,
                     const std::string &prefix);

} // namespace testutil
