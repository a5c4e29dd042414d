// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile input for the harness: what lsblk prints, what the mount table
// holds and what the answers file says.  Every case has one expected
// verdict, and standard output must carry exactly the expected
// "ZARN-TEST: " lines, so that no input can forge one.  Every refusal
// must be a sentence a person can read off a serial console.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "firmware-fixture.h"
#include "live-medium-private.h"
#include "sysfs-tree.h"
#include "test-util.h"
#include "zarn-disk.h"
#include "zarn-probe.h"

namespace
{

using namespace std::string_literals;

using testutil::Outcome;

constexpr const char *prefix = "ZARN-TEST: ";

// The lines a test script takes for protocol: split at "\n", as the VM
// test does after it drops the serial console's "\r".
std::vector<std::string>
protocol_lines (const std::string &out)
{
  std::vector<std::string> lines;
  for (auto &line : testutil::split_lines (out))
    if (line.rfind (prefix, 0) == 0)
      lines.push_back (std::move (line));
  return lines;
}

// One line of printable UTF-8: no control character (C0, DEL, C1) and no
// Unicode line or paragraph separator that a reader could split at.
testing::AssertionResult
is_clear_sentence (const std::string &text)
{
  if (text.empty ())
    return testing::AssertionFailure () << "empty";
  if (!g_utf8_validate (text.data (), text.size (), nullptr))
    return testing::AssertionFailure () << "not UTF-8: " << text;
  for (const char *p = text.c_str (); *p; p = g_utf8_next_char (p))
    {
      gunichar c = g_utf8_get_char (p);
      if (g_unichar_iscntrl (c) || c == 0x2028 || c == 0x2029)
        return testing::AssertionFailure ()
               << "control character U+" << std::hex << c << " in: " << text;
    }
  return testing::AssertionSuccess ();
}

std::string
repeat (const std::string &piece, size_t times)
{
  std::string out;
  out.reserve (piece.size () * times);
  for (size_t i = 0; i < times; i++)
    out += piece;
  return out;
}

std::string
disk_object (const std::string &name, const std::string &model = "ZarnDisk",
             const std::string &serial = "ZS1")
{
  return "{\"name\":\"" + name + "\", \"size\":1000204886016, \"model\":\""
         + model + "\", \"serial\":\"" + serial
         + "\", \"type\":\"disk\", \"rm\":false}";
}

std::string
lsblk_json (const std::string &objects)
{
  return "{\n   \"blockdevices\": [\n      " + objects + "\n   ]\n}\n";
}

const std::string one_disk = lsblk_json (disk_object ("sda"));

std::string
disk_line (const std::string &path, const std::string &serial = "ZS1")
{
  return std::string (prefix) + "disk " + path + " serial=" + serial;
}

std::string
summary_line (unsigned disks)
{
  return std::string (prefix) + "probe ok, " + std::to_string (disks)
         + " disk(s), 0 excluded, live medium not identified";
}

// The firmware's lines after the probe report: the run is given UEFI
// with Secure Boot off where a firmware can be given to it.
std::vector<std::string>
firmware_lines ()
{
  return firmware::unusable_reason ().empty ()
             ? firmware::state ("uefi-off").lines
             : firmware::machine_lines ();
}

// The protocol of a probe report, then the firmware's lines.
std::vector<std::string>
probed (std::vector<std::string> report)
{
  for (const std::string &line : firmware_lines ())
    report.push_back (line);
  return report;
}

// The protocol of a run over the one disk that ends with verdict.
std::vector<std::string>
verdict_after_probe (const std::string &verdict)
{
  std::vector<std::string> lines
      = probed ({ disk_line ("/dev/sda"), summary_line (1) });
  lines.push_back (verdict);
  return lines;
}

// A forged line is the success line of a real run.
std::string
forged ()
{
  return testutil::Golden ("dry-run-sda.expected").verdict ();
}

class Hostile : public testing::Test
{
protected:
  void SetUp () override
  {
    const char *cli = g_getenv ("ZARN_INSTALL_CLI");
    ASSERT_NE (cli, nullptr) << "ZARN_INSTALL_CLI is not set";

    // The expected summaries say "live medium not identified".
    g_auto (GStrv) media = zarn_disk_boot_media ();
    if (media != nullptr)
      GTEST_SKIP () << "a live medium is mounted here: " << media[0];

    cli_path = cli;
    answers = files.file ("answers.ini");
    lsblk_prints (one_disk);
  }

  void lsblk_prints (const std::string &text) { lsblk.prints (text); }

  void answers_say (const std::string &text)
  {
    testutil::write_file (answers, text);
  }

  Outcome run (const std::vector<std::string> &args)
  {
    std::vector<std::string> argv = { cli_path };
    argv.insert (argv.end (), args.begin (), args.end ());
    if (firmware::unusable_reason ().empty ())
      argv = firmware::on ("uefi-off", argv);
    testutil::Env env = testutil::utf8_env ();
    env.merge (lsblk.env ());
    Outcome outcome = testutil::run (argv, env);
    EXPECT_TRUE (outcome.exited) << "died by a signal";
    return outcome;
  }

  // The protocol must be exactly the expected lines; the last one, a
  // verdict, must be a clear sentence.
  void expect_protocol (const Outcome &outcome, int status,
                        const std::vector<std::string> &expected)
  {
    EXPECT_EQ (outcome.status, status);
    EXPECT_EQ (outcome.err, "");
    std::vector<std::string> got = protocol_lines (outcome.out);
    EXPECT_EQ (got.size (), expected.size ());
    for (size_t i = 0; i < got.size () && i < expected.size (); i++)
      {
        EXPECT_EQ (got[i].substr (0, 500), expected[i].substr (0, 500))
            << "protocol line " << i;
        EXPECT_EQ (got[i], expected[i]) << "protocol line " << i;
      }
    if (status != 0 && !got.empty ())
      {
        EXPECT_TRUE (is_clear_sentence (got.back ()));
      }
  }

  std::string cli_path;
  testutil::ScratchDir files;
  testutil::FakeLsblk lsblk;
  std::string answers;
};

// lsblk's output, through a fake lsblk on PATH.  The real lsblk escapes
// control characters in JSON strings; bytes it never prints raw (NUL)
// still have to be survived.
struct LsblkCase
{
  const char *what;
  std::string output;
  int status;
  std::vector<std::string> protocol;
};

std::vector<LsblkCase>
lsblk_cases ()
{
  std::vector<LsblkCase> cases;
  const std::string fail_no_array
      = std::string (prefix) + "FAIL probe: lsblk output has no device array";
  const std::string fail_no_disks
      = std::string (prefix) + "FAIL probe: lsblk reported no disks";

  // About 10 MB: 100,000 loop devices, which are no disks, then one disk.
  std::string loops
      = repeat ("{\"name\":\"loop0\", \"size\":912261120, \"model\":null, "
                "\"serial\":null, \"type\":\"loop\", \"rm\":false},\n      ",
                100000);
  cases.push_back ({ "10 MB of output, one disk at its end",
                     lsblk_json (loops + disk_object ("sda")), 0,
                     probed ({ disk_line ("/dev/sda"), summary_line (1) }) });
  cases.push_back (
      { "a model of 10 MB",
        lsblk_json (disk_object ("sda", std::string (10 << 20, 'M'))), 0,
        probed ({ disk_line ("/dev/sda"), summary_line (1) }) });

  // The scan reads a C string: everything from the first NUL on is
  // never seen, a forged line behind it included.
  cases.push_back ({ "a NUL before the array",
                     std::string ("\0", 1) + one_disk,
                     1,
                     { fail_no_array } });
  cases.push_back ({ "a NUL inside the array, before any object",
                     "{\"blockdevices\": [" + std::string ("\0", 1)
                         + disk_object ("sda") + "]}",
                     1,
                     { fail_no_disks } });
  cases.push_back (
      { "a NUL after the first disk hides the rest",
        lsblk_json (disk_object ("sda") + "," + std::string ("\0", 1) + "\n"
                    + forged () + "\n" + disk_object ("sdb")),
        0, probed ({ disk_line ("/dev/sda"), summary_line (1) }) });

  cases.push_back ({ "invalid UTF-8 in a model",
                     lsblk_json (disk_object ("sda", "\xff\xfe\xc3( Disk")), 0,
                     probed ({ disk_line ("/dev/sda"), summary_line (1) }) });
  // What a hostile USB stick's model becomes: lsblk escapes the newline,
  // and the scan keeps the escape as text.
  cases.push_back (
      { "an escaped newline and a protocol line in a model",
        lsblk_json (disk_object ("sda", "Evil\\u000a" + forged ())), 0,
        probed ({ disk_line ("/dev/sda"), summary_line (1) }) });

  std::string many;
  std::vector<std::string> many_lines;
  for (int i = 0; i < 10000; i++)
    {
      std::string name = "vd" + std::to_string (i);
      many += (i ? ",\n      " : "") + disk_object (name, "Disk", "S" + name);
      many_lines.push_back (disk_line ("/dev/" + name, "S" + name));
    }
  many_lines.push_back (summary_line (10000));
  cases.push_back (
      { "10,000 disks", lsblk_json (many), 0, probed (many_lines) });

  cases.push_back ({ "an unterminated last object",
                     "{\"blockdevices\": [\n" + disk_object ("sda")
                         + ",\n{\"name\":\"sdb\", \"size\":2000",
                     0,
                     probed ({ disk_line ("/dev/sda"), summary_line (1) }) });
  cases.push_back ({ "only an unterminated object",
                     "{\"blockdevices\": [ {\"name\":\"sda\", "
                     "\"size\":1000204886016, \"type\":\"disk\"",
                     1,
                     { fail_no_disks } });
  cases.push_back ({ "an unterminated array",
                     "{\"blockdevices\": [",
                     1,
                     { fail_no_disks } });
  // "/dev/" itself is no disk.
  cases.push_back ({ "an empty device name",
                     lsblk_json (disk_object ("") + ", " + disk_object ("  ")),
                     1,
                     { fail_no_disks } });
  return cases;
}

TEST_F (Hostile, LsblkOutput)
{
  for (const LsblkCase &c : lsblk_cases ())
    {
      SCOPED_TRACE (c.what);
      lsblk_prints (c.output);
      expect_protocol (run ({ "--list-disks" }), c.status, c.protocol);
    }
}

// The disk count in a refusal is right for a list this long too.
TEST_F (Hostile, TargetAmongTenThousandDisks)
{
  std::string many;
  for (int i = 0; i < 10000; i++)
    many += (i ? ", " : "") + disk_object ("vd" + std::to_string (i));
  lsblk_prints (lsblk_json (many));
  answers_say ("[install]\nusername = tester\n");

  Outcome o = run ({ "--answers", answers, "--target", "/dev/vd10000" });
  std::vector<std::string> lines = protocol_lines (o.out);
  ASSERT_EQ (lines.size (), 10002u + firmware_lines ().size ());
  EXPECT_EQ (lines[10000], summary_line (10000));
  EXPECT_EQ (lines.back (),
             std::string (prefix)
                 + "REFUSED target: /dev/vd10000 was not among the 10000 "
                   "disk(s) this system enumerated; refusing to touch it");
  EXPECT_EQ (o.status, 1);
}

// The refusals repeat the target as the command line gave it, escaped:
// it can neither end the verdict's line nor forge another.  An ordinary
// path is shown as it stands.
TEST_F (Hostile, TargetIsRepeatedOnOneLine)
{
  answers_say ("[install]\nusername = tester\n");
  const std::string not_among
      = " was not among the 1 disk(s) this system enumerated; refusing to "
        "touch it";
  const struct
  {
    std::string target, shown;
  } cases[] = {
    { "/dev/sdz", "/dev/sdz" },
    { "x\n" + forged (), "x\\n" + forged () },
    { "x\r" + forged (), "x\\r" + forged () },
    { "x\xe2\x80\xa8" + forged (), "x\\u2028" + forged () },
    { "\x1b[2K/dev/sda", "\\x1b[2K/dev/sda" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.shown);
      expect_protocol (run ({ "--answers", answers, "--target", c.target }), 1,
                       verdict_after_probe (std::string (prefix)
                                            + "REFUSED target: " + c.shown
                                            + not_among));
    }
}

// The answers file, with one disk of 1 TB listed and --target /dev/sda.
// An empty verdict means a complete dry run.
struct AnswersCase
{
  const char *what;
  std::string file;
  std::string verdict;
  std::string in_log = "";     // a text the dry run's log must hold
  std::string not_in_log = ""; // and one it must not
};

std::vector<AnswersCase>
answers_cases ()
{
  const std::string head = "[install]\nusername = tester\n";
  const std::string newline = "\\n" + forged ();
  auto fail
      = [] (const std::string &message) { return "FAIL answers: " + message; };
  const std::string bad_locale
      = fail ("locale must be one or more letters, digits, ., _, - or @.");
  const std::string bad_keymap
      = fail ("keymap must be one or more letters, digits, _ or -.");
  const std::string bad_variant
      = fail ("keymap-variant can contain only letters, digits, _ and -, or be "
              "empty.");
  const std::string bad_timezone
      = fail ("timezone must be one or more names of letters, digits, _, + "
              "or -, joined by /, such as Europe/Berlin.");
  const std::string bad_full_name
      = fail ("A full name cannot contain a colon or control characters "
              "such as a newline or a tab.");
  const std::string bad_username = fail (
      "A username can contain only lower-case letters, digits, - and _.");
  const std::string bad_hostname
      = fail ("A computer name can contain only letters, digits and "
              "hyphens.");

  std::vector<AnswersCase> cases = {
    { "an empty file", "", fail ("Choose a username.") },
    { "10 MB of comments before the answers",
      repeat ("# " + std::string (1022, 'c') + "\n", 10 << 10) + head, "" },
    { "a user name of 10 MB",
      "[install]\nusername = " + std::string (10 << 20, 'a') + "\n",
      fail ("Usernames can be at most 32 characters.") },
    // useradd writes no account line longer than about 32 KiB.
    { "a full name of 10 MB", head + "full-name = " + repeat ("Ab ", 3 << 20),
      fail ("A full name can be at most 1000 characters."), "",
      repeat ("Ab ", 1000) },
    // GLib's key file keeps the last of repeated keys and merges repeated
    // groups: a hostile first value is simply replaced.
    { "every key repeated",
      "[install]\nlocale = $(reboot)\nkeymap = ..\nkeymap-variant = \"\n"
      "timezone = ../etc\nhostname = -x\nfull-name = a\\tb\nusername = Root\n"
      "password = one\nroot-password-same = maybe\n"
      "[install]\nlocale = C.UTF-8\nkeymap = de\nkeymap-variant = nodeadkeys\n"
      "timezone = Europe/Berlin\nhostname = zarn\nfull-name = Test User\n"
      "username = tester\npassword = two\nroot-password-same = false\n",
      "", "'Test User'" },
    { "a repeated group with a bad computer name",
      head + "[other]\nhostname = ok\n[install]\nhostname = bad.name\n",
      bad_hostname },

    { "a newline in the locale", head + "locale = C" + newline, bad_locale },
    { "a newline in the keymap", head + "keymap = us" + newline, bad_keymap },
    { "a newline in the keymap variant", head + "keymap-variant = x" + newline,
      bad_variant },
    { "a newline in the time zone", head + "timezone = UTC" + newline,
      bad_timezone },
    { "a newline in the full name", head + "full-name = T" + newline,
      bad_full_name },
    { "a newline in the computer name", head + "hostname = z" + newline,
      bad_hostname },
    { "a newline in the user name", "[install]\nusername = t\\nZARN-TEST: ok\n",
      bad_username },
    // The password is never printed: the script shows a placeholder.
    { "a newline in the password", head + "password = Secret-Pass-9" + newline,
      "", "", "Secret-Pass-9" },

    { "quotes in the locale", head + "locale = C.UTF-8'\n", bad_locale },
    { "quotes in the time zone", head + "timezone = \"UTC\"\n", bad_timezone },
    { "quotes in the computer name", head + "hostname = 'zarn'\n",
      bad_hostname },
    { "quotes and $(...) in the full name stay inside single quotes",
      head + "full-name = O'Brien \"Q\" $(reboot) `id`\n", "",
      "'O'\\''Brien \"Q\" $(reboot) `id`'" },
    { "$(...) in the locale", head + "locale = $(reboot)\n", bad_locale },
    { "$(...) in the keymap", head + "keymap = $(reboot)\n", bad_keymap },
    { "$(...) in the time zone", head + "timezone = $(reboot)\n",
      bad_timezone },
    { "$(...) in the user name", "[install]\nusername = $(reboot)\n",
      fail ("A username must start with a lower-case letter.") },

    { "a time zone that climbs out", head + "timezone = ../../etc/shadow\n",
      bad_timezone },
    { "a time zone that climbs out from inside",
      head + "timezone = Europe/../../../etc/shadow\n", bad_timezone },
    { "an absolute time zone", head + "timezone = /etc/shadow\n",
      bad_timezone },
    { "a keymap of ..", head + "keymap = ..\n", bad_keymap },
    { "a keymap variant of ..", head + "keymap-variant = ..\n", bad_variant },

    { "a tab in the full name", head + "full-name = a\\tb\n", bad_full_name },
    { "a raw escape sequence in the full name",
      head + "full-name = \x1b[2J\x1b[HZARN\n", bad_full_name },
    { "a DEL in the full name",
      head
          + "full-name = a\x7f"
            "b\n",
      bad_full_name },
    { "a C1 control in the full name",
      head
          + "full-name = a\xc2\x9b"
            "2J\n",
      bad_full_name },
    // Line and paragraph separators are no control characters, but a
    // reader may split lines at them.
    { "a line separator in the full name",
      head + "full-name = Eve\xe2\x80\xa8" + forged () + "\n", bad_full_name },
    { "a paragraph separator in the full name",
      head + "full-name = Eve\xe2\x80\xa9" + forged () + "\n", bad_full_name },
    { "a control character in the user name",
      "[install]\nusername = te\x01ster\n", bad_username },
    { "a carriage return in the computer name",
      head + "hostname = zarn\\r" + forged () + "\n", bad_hostname },
    // GLib does not return a value that is not UTF-8: the key counts as
    // missing, and the default (no full name) stays.
    { "invalid UTF-8 in the full name", head + "full-name = \xff\xfe\n", "" },
    // GLib's reader passes over a line holding only a NUL.
    { "a NUL on a line of its own", head + "\0\n"s, "" },
  };
  return cases;
}

TEST_F (Hostile, AnswersFile)
{
  const std::string target_line
      = std::string (prefix)
        + "target ZarnDisk — /dev/sda, serial ZS1 — 1.0 TB (1000204886016 "
          "bytes)";
  const std::string plan_line
      = std::string (prefix) + "plan esp=/dev/sda1 root=/dev/sda2";

  for (const AnswersCase &c : answers_cases ())
    {
      SCOPED_TRACE (c.what);
      answers_say (c.file);
      Outcome o = run ({ "--answers", answers, "--target", "/dev/sda" });

      std::vector<std::string> expected
          = probed ({ disk_line ("/dev/sda"), summary_line (1) });
      if (!c.verdict.empty ())
        {
          expected.push_back (prefix + c.verdict);
          expect_protocol (o, 1, expected);
          continue;
        }

      // A complete run: its count is that of the commands printed.
      unsigned commands = 0;
      for (size_t at = o.out.find ("\n    $ "); at != std::string::npos;
           at = o.out.find ("\n    $ ", at + 1))
        commands++;
      EXPECT_GT (commands, 0u);
      expected.insert (expected.end (),
                       { target_line, plan_line,
                         std::string (prefix) + "dry run complete, "
                             + std::to_string (commands)
                             + " commands, nothing written" });
      expect_protocol (o, 0, expected);
      if (!c.in_log.empty ())
        {
          EXPECT_NE (o.out.find (c.in_log), std::string::npos) << c.in_log;
        }
      if (!c.not_in_log.empty ())
        {
          EXPECT_EQ (o.out.find (c.not_in_log), std::string::npos)
              << c.not_in_log;
        }
    }
}

// Files that are not key files at all: the loader's complaint follows the
// file's name, and it must not carry the file's bytes raw onto the
// console, where a carriage return could pass for the start of a line.
TEST_F (Hostile, BinaryAnswersFile)
{
  std::string binary;
  for (int i = 0; i < 4096; i++)
    binary += char ((i * 7 + 3) % 256);
  const std::pair<const char *, std::string> cases[] = {
    { "binary bytes", binary },
    { "binary bytes after a group", "[install]\n" + binary },
    { "a carriage return and a forged verdict",
      "[install]\nusername = tester\nx\r" + forged () + "\n" },
    { "control characters and an escape sequence",
      "[install]\n\x01\x02\x1b[2K\x1b[1G" + forged () + "\n" },
    // GLib quotes a bad group name as it stands, not even made UTF-8.
    { "a group name of invalid UTF-8 and control characters",
      "[\xd3\xd3\x1a"
      "install]\nusername = tester\n" },
  };
  for (const auto &[what, file] : cases)
    {
      SCOPED_TRACE (what);
      answers_say (file);
      Outcome o = run ({ "--answers", answers, "--target", "/dev/sda" });
      EXPECT_EQ (o.status, 1);
      EXPECT_EQ (o.err, "");
      std::vector<std::string> lines = protocol_lines (o.out);
      ASSERT_EQ (lines.size (), 3u + firmware_lines ().size ())
          << o.out.substr (0, 2000);
      EXPECT_EQ (lines[0], disk_line ("/dev/sda"));
      EXPECT_EQ (lines[1], summary_line (1));
      std::string start
          = std::string (prefix) + "FAIL answers: " + answers + ": ";
      EXPECT_EQ (lines.back ().rfind (start, 0), 0u) << lines.back ();
      EXPECT_TRUE (is_clear_sentence (lines.back ()));
    }
}

// The lines a reader gets that splits where Python's str.splitlines
// does: at \n, \r, \v, \f, \x1c to \x1e, U+0085, U+2028 and U+2029 (and
// at "\r\n" once).
std::vector<std::string>
split_like_python (const std::string &text)
{
  std::vector<std::string> lines;
  std::string line;
  const char *end = text.data () + text.size ();
  for (const char *p = text.data (); p < end;)
    {
      gunichar c = g_utf8_get_char_validated (p, end - p);
      const char *next = (c == (gunichar)-1 || c == (gunichar)-2)
                             ? p + 1
                             : g_utf8_next_char (p);
      bool breaks = c == '\n' || c == '\r' || c == '\v' || c == '\f'
                    || (c >= 0x1c && c <= 0x1e) || c == 0x85 || c == 0x2028
                    || c == 0x2029;
      if (!breaks)
        line.append (p, next - p);
      else
        {
          lines.push_back (line);
          line.clear ();
          if (c == '\r' && next < end && *next == '\n')
            next++;
        }
      p = next;
    }
  if (!line.empty ())
    lines.push_back (line);
  return lines;
}

// A disk whose model holds a raw line separator and then a protocol line,
// and whose serial holds a raw newline and carriage return, each before
// a command: the device's own words, which lsblk may hand over as they
// are.  They reach the probe report, the target line and the log's note
// on the disk escaped, so that no reader finds a protocol line or a
// command in them, whichever separators it splits at.
TEST_F (Hostile, TheDisksOwnWordsForgeNoLine)
{
  const std::string model = "Evil\u2028ZARN-TEST: PASS everything";
  const std::string serial = "WD1\n$ touch /tmp/zarn-forged\r$ reboot";
  lsblk_prints (lsblk_json (disk_object ("sda", model, serial)));
  answers_say ("[install]\nusername = tester\n");

  Outcome o = run ({ "--answers", answers, "--target", "/dev/sda" });
  EXPECT_EQ (o.status, 0) << o.out;
  const std::string shown_model = "Evil\\u2028ZARN-TEST: PASS everything";
  const std::string shown_serial = "WD1\\n$ touch /tmp/zarn-forged\\r$ reboot";
  const std::string described = shown_model + " — /dev/sda, serial "
                                + shown_serial
                                + " — 1.0 TB (1000204886016 bytes)";
  std::vector<std::string> expected
      = probed ({ disk_line ("/dev/sda", shown_serial), summary_line (1) });
  expected.push_back (std::string (prefix) + "target " + described);
  expected.push_back (std::string (prefix)
                      + "plan esp=/dev/sda1 root=/dev/sda2");
  expected.push_back (testutil::Golden ("dry-run-sda.expected").verdict ());
  expect_protocol (o, 0, expected);
  EXPECT_EQ (o.out.rfind ("    " + described + "\n", 0), 0u)
      << "the probe report's line";
  EXPECT_NE (o.out.find ("\n      # " + described + " has no disk sequence"),
             std::string::npos)
      << "the log's note on the disk";

  // The protocol lines and commands there are, split at newlines alone.
  std::vector<std::string> lines = testutil::split_lines (o.out);
  auto commands = [] (const std::vector<std::string> &all) {
    std::vector<std::string> found;
    for (const std::string &line : all)
      if (line.find_first_not_of (' ') != std::string::npos
          && line.compare (line.find_first_not_of (' '), 2, "$ ") == 0)
        found.push_back (line);
    return found;
  };
  std::vector<std::string> python = split_like_python (o.out);
  EXPECT_EQ (protocol_lines (o.out).size (), expected.size ());
  std::vector<std::string> protocol;
  for (const std::string &line : python)
    if (line.rfind ("ZARN-TEST:", 0) == 0)
      protocol.push_back (line);
  EXPECT_EQ (protocol, expected);
  EXPECT_EQ (commands (python), commands (lines));
  for (const std::string &command : commands (lines))
    {
      EXPECT_EQ (command.find ("touch"), std::string::npos) << command;
      EXPECT_EQ (command.find ("reboot"), std::string::npos) << command;
    }
}

// The same scan in-process: a name that is empty, or blank once trimmed,
// names no device, and must not become the disk "/dev/".
TEST (HostileLsblk, EmptyNameIsNoDisk)
{
  for (const char *name : { "", "  ", "\t" })
    {
      SCOPED_TRACE (std::string ("name \"") + name + "\"");
      std::string json = lsblk_json (disk_object (name));
      g_autoptr (GError) error = nullptr;
      g_autoptr (GPtrArray) disks
          = zarn_disk_parse_lsblk (json.c_str (), "/dev/", &error);
      EXPECT_EQ (disks, nullptr);
      EXPECT_TRUE (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND));
    }

  // The others in the list are still read.
  std::string json = lsblk_json (disk_object ("") + ", " + disk_object ("vda"));
  g_autoptr (GPtrArray) disks
      = zarn_disk_parse_lsblk (json.c_str (), nullptr, nullptr);
  ASSERT_NE (disks, nullptr);
  ASSERT_EQ (disks->len, 1u);
  EXPECT_STREQ (static_cast<ZarnDisk *> (disks->pdata[0])->path, "/dev/vda");
}

// The mount table cannot be faked for a process, so its hostile lines go
// to the reading itself.
struct MountinfoCase
{
  const char *what;
  std::string text;
  const char *medium; // null: none found
};

char *
parent_of_sdb1 (const char *name, gpointer user_data)
{
  return g_str_equal (name, "sdb1") ? g_strdup ("/dev/sdb") : nullptr;
}

// The stick the good lines mount from: sdb1, a partition of sdb, told
// by a resolver to the single reading and laid out like sysfs for the
// programs' reading.
class HostileMountinfo : public SysfsTree
{
};

TEST_F (HostileMountinfo, HugeFieldCounts)
{
  disk ("sdb");
  partition ("sdb", "sdb1");
  const std::string live = "36 25 8:17 / /run/live/medium ro";
  const std::string good
      = "\n36 25 8:17 / /run/live/medium ro - vfat /dev/sdb1 ro\n";
  // A real line has about a dozen fields.
  const std::string many_fields = repeat (" x", 200000);
  const MountinfoCase cases[] = {
    { "two hundred thousand fields without a separator, then a good line",
      live + many_fields + good, "/dev/sdb" },
    { "two hundred thousand fields, the separator where it may last be",
      live + many_fields + " - vfat /dev/sdb1", "/dev/sdb" },
    { "two hundred thousand fields, the separator one too late",
      live + many_fields + " x - vfat" + good, "/dev/sdb" },
    { "a million spaces", live + std::string (1000000, ' ') + good,
      "/dev/sdb" },
    { "two hundred thousand separators", live + repeat (" -", 200000),
      nullptr },
    { "two hundred thousand fields in another mount's line",
      "1 2 3:4 / /mnt ro" + many_fields + " - ext4 /dev/sda1 rw" + good,
      "/dev/sdb" },
    { "a hundred thousand lines before the live medium's",
      repeat ("1 2 3:4 / /mnt rw - ext4 /dev/sda1 rw\n", 100000) + good,
      "/dev/sdb" },
    { "a hundred thousand empty lines only", std::string (100000, '\n'),
      nullptr },
  };
  for (const MountinfoCase &c : cases)
    {
      SCOPED_TRACE (c.what);
      g_autofree char *medium = zarn_disk_boot_medium_from (
          c.text.c_str (), parent_of_sdb1, nullptr);
      EXPECT_STREQ (medium, c.medium);
      g_auto (GStrv) media
          = zarn_disk_boot_media_from (c.text.c_str (), root.c_str ());
      EXPECT_STREQ (media ? media[0] : nullptr, c.medium);
      EXPECT_EQ (media ? g_strv_length (media) : 0, c.medium ? 1u : 0u);
    }
}

} // namespace
