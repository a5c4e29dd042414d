// SPDX-License-Identifier: GPL-3.0-or-later
#include "test-util.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace testutil
{

std::string
source_path (const std::string &relative)
{
  const char *top = g_getenv ("ZARN_SOURCE_ROOT");
  if (top == nullptr)
    {
      ADD_FAILURE () << "ZARN_SOURCE_ROOT is not set";
      top = ".";
    }
  return std::string (top) + "/" + relative;
}

std::string
read_file (const std::string &path)
{
  g_autofree char *text = nullptr;
  gsize length = 0;
  g_autoptr (GError) error = nullptr;
  if (!g_file_get_contents (path.c_str (), &text, &length, &error))
    {
      ADD_FAILURE () << error->message;
      return "";
    }
  return std::string (text, length);
}

void
write_file (const std::string &path, const std::string &text)
{
  g_autoptr (GError) error = nullptr;
  if (!g_file_set_contents (path.c_str (), text.data (), text.size (), &error))
    ADD_FAILURE () << error->message;
}

std::vector<std::string>
split_lines (const std::string &text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size ())
    {
      size_t end = text.find ('\n', start);
      if (end == std::string::npos)
        end = text.size ();
      lines.push_back (text.substr (start, end - start));
      start = end + 1;
    }
  return lines;
}

std::string
test_name (const std::string &label)
{
  std::string name = label;
  // Works byte by byte: a two-byte UTF-8 letter becomes two underscores, and "a-b" and "a b" both
  // become "a_b", so labels that differ just in punctuation clash.
  for (char &ch : name)
    if (!g_ascii_isalnum (ch))
      ch = '_';
  return name;
}

bool
wait_for (const std::function<bool ()> &done, guint timeout_ms)
{
  // The monotonic clock counts microseconds. The cast comes before the multiplication because
  // 5000000 ms times 1000 would not fit in a 32-bit guint.
  gint64 deadline = g_get_monotonic_time () + (gint64)timeout_ms * 1000;

  // Wakes the loop up now and then, so the deadline is seen even when
  // nothing else happens.
  guint tick = g_timeout_add (
      20, +[] (gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool met = done ();
  while (!met && g_get_monotonic_time () <= deadline)
    {
      g_main_context_iteration (nullptr, TRUE);
      met = done ();
    }
  g_source_remove (tick);
  return met;
}

ScratchDir::ScratchDir ()
{
  g_autoptr (GError) error = nullptr;
  g_autofree char *made = g_dir_make_tmp ("zarn-test-XXXXXX", &error);
  if (made == nullptr)
    g_error ("no scratch directory: %s", error->message);
  dir = made;
}

ScratchDir::~ScratchDir ()
{
  // Nothing below it is a mount point or a link that rm would follow.
  const char *argv[] = { "/bin/rm", "-rf", "--", dir.c_str (), nullptr };
  // rm is named by its full path and no shell is involved, so a changed PATH or odd characters in
  // dir do not matter. The result is ignored: a failed removal fails no test.
  g_spawn_sync (nullptr, const_cast<char **> (argv), nullptr, G_SPAWN_DEFAULT,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string
ScratchDir::file (const std::string &name) const
{
  return dir + "/" + name;
}

std::string
ScratchDir::write (const std::string &name, const std::string &text) const
{
  std::string path = file (name);
  write_file (path, text);
  return path;
}

Child::Child (const std::vector<std::string> &argv, const Env &env,
              bool inherit)
{
  g_autoptr (GSubprocessLauncher) launcher
      = g_subprocess_launcher_new (static_cast<GSubprocessFlags> (
          G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  // One zeroed pointer is an empty environment list. The g_environ calls take over the list and
  // may return it at a new address, so the loop assigns envp each time.
  g_auto (GStrv) envp = inherit ? g_get_environ () : g_new0 (char *, 1);
  for (const auto &[name, value] : env)
    envp = value ? g_environ_setenv (envp, name.c_str (), value->c_str (), TRUE)
                 : g_environ_unsetenv (envp, name.c_str ());
  g_subprocess_launcher_set_environ (launcher, envp);

  std::vector<const char *> args;
  for (const auto &arg : argv)
    args.push_back (arg.c_str ());
  args.push_back (nullptr);

  g_autoptr (GError) error = nullptr;
  process = g_subprocess_launcher_spawnv (launcher, args.data (), &error);
  if (process == nullptr)
    ADD_FAILURE () << argv[0] << ": " << error->message;
}

// Lets go of the reference without waiting for the child or killing it.
Child::~Child () { g_clear_object (&process); }

Outcome
Child::wait ()
{
  Outcome run;
  // After a failed spawn the default Outcome goes back: status -1 and exited false.
  if (process == nullptr)
    return run;
  g_autoptr (GBytes) out = nullptr;
  g_autoptr (GBytes) err = nullptr;
  g_autoptr (GError) error = nullptr;
  // Reads both pipes together and then waits for the child, so one that fills either pipe does not
  // get stuck.
  if (!g_subprocess_communicate (process, nullptr, nullptr, &out, &err, &error))
    {
      ADD_FAILURE () << error->message;
      return run;
    }
  auto text = [] (GBytes *bytes) {
    gsize size = 0;
    auto *data = static_cast<const char *> (g_bytes_get_data (bytes, &size));
    return std::string (data ? data : "", size);
  };
  run.out = text (out);
  run.err = text (err);
  run.exited = g_subprocess_get_if_exited (process);
  // The exit status may be asked for just when the child exited by itself; one killed by SIGKILL,
  // signal 9, gives 137.
  run.status = run.exited ? g_subprocess_get_exit_status (process)
                          : 128 + g_subprocess_get_term_sig (process);
  return run;
}

Outcome
run (const std::vector<std::string> &argv, const Env &env, bool inherit)
{
  return Child (argv, env, inherit).wait ();
}

Env
utf8_env ()
{
  Env env;
  for (const char *name : { "LANG", "LANGUAGE", "LC_CTYPE", "LC_NUMERIC",
                            "LC_MESSAGES", "G_MESSAGES_DEBUG" })
    env[name] = std::nullopt;
  env["LC_ALL"] = "C.UTF-8";
  return env;
}

FakeLsblk::FakeLsblk (bool with_lsblk)
{
  if (!with_lsblk)
    return;
  std::string script = source_path ("tests/fake-lsblk");
  std::string link = scratch.file ("lsblk");
  if (symlink (script.c_str (), link.c_str ()) != 0)
    ADD_FAILURE () << "symlink " << link << ": " << g_strerror (errno);
  // Points fixture at an empty file, so that env () sets the fixture variable instead of removing
  // it.
  prints ("");
}

void
FakeLsblk::prints (const std::string &text)
{
  fixture = scratch.write ("lsblk-output", text);
}

void
FakeLsblk::prints_fixture (const std::string &name)
{
  fixture = source_path ("tests/fixtures/" + name);
}

void
FakeLsblk::then_prints_fixture (const std::string &name)
{
  then_fixture = source_path ("tests/fixtures/" + name);
}

void
FakeLsblk::exits (const std::string &how)
{
  exit_how = how;
}

void
FakeLsblk::records_arguments ()
{
  args_file = scratch.file ("lsblk-arguments");
}

std::optional<std::vector<std::string>>
FakeLsblk::arguments () const
{
  if (args_file.empty ()
      || !g_file_test (args_file.c_str (), G_FILE_TEST_EXISTS))
    return std::nullopt;
  return split_lines (read_file (args_file));
}

// Settings left empty become nullopt, which removes a variable the child might otherwise inherit
// from the test's own environment. PATH holds the scratch directory alone, so other programs are
// not found through it either.
Env
FakeLsblk::env () const
{
  auto maybe = [] (const std::string &value) -> std::optional<std::string> {
    if (value.empty ())
      return std::nullopt;
    return value;
  };
  return {
    { "PATH", scratch.dir },
    { "ZARN_FAKE_LSBLK_FIXTURE", maybe (fixture) },
    { "ZARN_FAKE_LSBLK_THEN", maybe (then_fixture) },
    { "ZARN_FAKE_LSBLK_EXIT", maybe (exit_how) },
    { "ZARN_FAKE_LSBLK_ARGS", maybe (args_file) },
  };
}

ScopedEnv::ScopedEnv (const Env &env)
{
  for (const auto &[name, value] : env)
    {
      // Copied before the variable changes, since g_setenv may invalidate the pointer. Unset is
      // saved as nullopt and stays distinct from set to nothing.
      const char *old = g_getenv (name.c_str ());
      saved[name] = old ? std::optional<std::string> (old) : std::nullopt;
      if (value)
        g_setenv (name.c_str (), value->c_str (), TRUE);
      else
        g_unsetenv (name.c_str ());
    }
}

// Puts back the values found at construction, so objects that overlap must go in reverse order.
ScopedEnv::~ScopedEnv ()
{
  for (const auto &[name, value] : saved)
    if (value)
      g_setenv (name.c_str (), value->c_str (), TRUE);
    else
      g_unsetenv (name.c_str ());
}

Golden::Golden (const std::string &name, const std::string &esp_uuid,
                const std::string &root_uuid)
{
  whole = read_file (source_path ("tests/fixtures/" + name));
  // Each search starts again at the front, which ends as long as the value does not contain its
  // own mark. An empty value leaves its marks in the text.
  for (const auto &[mark, value] :
       { std::pair{ std::string ("@ESP_UUID@"), esp_uuid },
         std::pair{ std::string ("@ROOT_UUID@"), root_uuid } })
    if (!value.empty ())
      for (size_t at; (at = whole.find (mark)) != std::string::npos;)
        whole.replace (at, mark.size (), value);
}

std::string
Golden::verdict () const
{
  auto all = lines ();
  return all.empty () ? "" : all.back ();
}

// The harness prints each log line behind four spaces and a stage's title
// behind "  == "; the continuation lines of a command, which begin with
// "  | ", come out as they are.
std::vector<std::string>
Golden::log_lines (const std::string *stage) const
{
  std::vector<std::string> log;
  std::string current;
  bool in_log = false;
  for (const auto &line : lines ())
    {
      if (g_str_has_prefix (line.c_str (), "  == "))
        {
          // Drops the five characters of "  == ", so "  == Disk" gives "Disk". Lines before the
          // first title are skipped; in_log stays set from then on.
          current = line.substr (5);
          in_log = true;
        }
      else if (!in_log || g_str_has_prefix (line.c_str (), "ZARN-TEST: "))
        continue;
      else if (stage != nullptr && current != *stage)
        continue;
      else if (g_str_has_prefix (line.c_str (), "    "))
        log.push_back (line.substr (4));
      else if (g_str_has_prefix (line.c_str (), "  | ") && !log.empty ())
        log.back () += "\n" + line;
      else
        ADD_FAILURE () << "not a log line of the golden run: " << line;
    }
  return log;
}

std::vector<std::string>
Golden::log () const
{
  return log_lines (nullptr);
}

// Stages that share a title are joined, and an unknown title gives an empty list without a
// failure.
std::vector<std::string>
Golden::log_of (const std::string &stage_title) const
{
  return log_lines (&stage_title);
}

unsigned
Golden::commands () const
{
  // Continuation lines were already joined to their command, so a command of several lines counts
  // once.
  return count_prefix (log (), "$ ");
}

size_t
count_prefix (const std::vector<std::string> &lines, const std::string &prefix)
{
  return std::count_if (lines.begin (), lines.end (), [&] (const auto &l) {
    return l.compare (0, prefix.size (), prefix) == 0;
  });
}

} // namespace testutil
