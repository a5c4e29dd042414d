// SPDX-License-Identifier: GPL-3.0-or-later
// The harness's install run, as a process: the complete output of a dry
// run, every verdict that stops one, the plan applied by the real sfdisk
// and the command log read back by bash.  A complete run lasts about four
// seconds of pauses, so the suite makes two, started side by side.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "firmware-fixture.h"
#include "full-name-cases.h"
#include "test-util.h"

namespace
{

using testutil::Outcome;
using testutil::read_file;
using testutil::source_path;
using testutil::split_lines;
using testutil::write_file;

constexpr const char *password = "plover9plover9";
constexpr const char *quoting_password = "S3cret'Pa55\"word";

// The suite's scratch directory (answers files, the disk image), a PATH
// without lsblk and one whose lsblk prints a fixture.
struct Scratch
{
  testutil::ScratchDir files;
  testutil::FakeLsblk no_lsblk{ false }, fake_lsblk, numbered_lsblk;
  std::string dir = files.dir;

  Scratch ()
  {
    fake_lsblk.prints_fixture ("lsblk-small-disk.json");
    numbered_lsblk.prints_fixture ("lsblk-diskseq.json");
  }

  std::string answers (const std::string &name, const std::string &text) const
  {
    return files.write (name, text);
  }
};

Scratch *scratch = nullptr;

class Environment : public testing::Environment
{
  void SetUp () override { scratch = new Scratch (); }
  void TearDown () override { delete scratch; }
};

[[maybe_unused]] const auto *environment
    = testing::AddGlobalTestEnvironment (new Environment ());

// The harness started with args, lsblk as path provides it, in a UTF-8
// locale and with env on top, on the firmware of the state named where a
// firmware can be given to it (else on this machine's).
struct Harness : testutil::Child
{
  Harness (const std::vector<std::string> &args,
           const testutil::FakeLsblk &path, const testutil::Env &env = {},
           const std::string &firmware_state = "uefi-off")
      : testutil::Child (argv (args, firmware_state), merged (path, env))
  {
  }

  static std::string program ()
  {
    return std::string (g_getenv ("ZARN_BUILD_ROOT")) + "/cli/zarn-install-cli";
  }

  static std::vector<std::string> argv (const std::vector<std::string> &args,
                                        const std::string &firmware_state
                                        = "uefi-off")
  {
    std::vector<std::string> all = { program () };
    all.insert (all.end (), args.begin (), args.end ());
    if (firmware::unusable_reason ().empty ())
      all = firmware::on (firmware_state, all);
    return all;
  }

  static testutil::Env merged (const testutil::FakeLsblk &path,
                               const testutil::Env &env)
  {
    testutil::Env all = testutil::utf8_env ();
    all.merge (path.env ());
    for (const auto &[name, value] : env)
      all[name] = value;
    return all;
  }
};

// The backend's log as a shell script: commands without their "$ ",
// continuation and here-document lines without their "  | ", notes as
// comments.  Protocol lines, stage headers and GLib's debug lines are
// left out; any other line is a fault of the output.
std::string
log_as_script (const std::string &out)
{
  std::string script;
  bool in_log = false;
  for (const auto &line : split_lines (out))
    {
      if (g_str_has_prefix (line.c_str (), "ZARN-TEST: plan "))
        in_log = true;
      else if (!in_log || g_str_has_prefix (line.c_str (), "ZARN-TEST: ")
               || g_str_has_prefix (line.c_str (), "  == ")
               || g_str_has_prefix (line.c_str (), "** ("))
        continue;
      else if (g_str_has_prefix (line.c_str (), "    $ "))
        script += line.substr (6) + "\n";
      else if (g_str_has_prefix (line.c_str (), "      # "))
        script += "# " + line.substr (8) + "\n";
      else if (g_str_has_prefix (line.c_str (), "      | "))
        script += line.substr (8) + "\n";
      else if (g_str_has_prefix (line.c_str (), "  | "))
        script += line.substr (4) + "\n";
      else
        ADD_FAILURE () << "not a log line: " << line;
    }
  return script;
}

// Runs bash on script with args; returns its status and its output.
Outcome
bash (const std::vector<std::string> &args, const std::string &script)
{
  std::vector<std::string> argv = { "bash" };
  argv.insert (argv.end (), args.begin (), args.end ());
  argv.push_back (scratch->answers ("script.sh", script));
  return testutil::run (argv);
}

// The partition lines of the here-document give both UUIDs.
std::optional<std::string>
uuid_of (const std::string &out, const std::string &partition)
{
  std::smatch match;
  std::regex pattern ("\n      \\| " + partition
                      + " : [^\n]*uuid=([0-9a-f-]{36}),");
  if (!std::regex_search (out, match, pattern))
    return std::nullopt;
  return match[1];
}

// Two complete runs, side by side: the one whose every line is checked
// (defaults, /dev/sda), and one with quotes in the full name and the
// password, every setting changed and GLib's debug log on.
class CompleteRun : public testing::Test
{
protected:
  static inline Outcome plain, quoting, legacy, numbered;

  static void SetUpTestSuite ()
  {
    std::string plain_answers = scratch->answers (
        "plain.ini", std::string ("[install]\nusername = tester\n"
                                  "password = ")
                         + password + "\n");
    std::string quoting_answers = scratch->answers (
        "quoting.ini",
        std::string ("[install]\n"
                     "locale = en_US.UTF-8\n"
                     "keymap = de\n"
                     "keymap-variant = nodeadkeys\n"
                     "timezone = America/Argentina/Buenos_Aires\n"
                     "hostname = quoting-box\n"
                     "full-name = Conan O'Brien \"Coco\" $(reboot) `id`\n"
                     "username = conan\n"
                     "password = ")
            + quoting_password
            + "\n"
              "root-password-same = false\n");

    Harness first ({ "--answers", plain_answers, "--target", "/dev/sda" },
                   scratch->no_lsblk);
    Harness second ({ "-a", quoting_answers, "-t", "/dev/nvme0n1" },
                    scratch->no_lsblk, { { "G_MESSAGES_DEBUG", "all" } });
    // As the VMs' guests start: without UEFI.
    Harness third ({ "--answers", plain_answers, "--target", "/dev/sda" },
                   scratch->no_lsblk, {}, "legacy");
    // A disk with a sequence number, on a machine without udev's links.
    Harness fourth ({ "--answers", plain_answers, "--target", "/dev/sda" },
                    scratch->numbered_lsblk);
    plain = first.wait ();
    quoting = second.wait ();
    legacy = third.wait ();
    numbered = fourth.wait ();
  }
};

// The golden run on the firmware of the state named: its lines after
// the probe report, and its note beside the installed boot loader.
std::vector<std::string>
on_firmware (std::vector<std::string> lines, const std::string &state)
{
  const firmware::State &firmware = firmware::state (state);
  auto target = std::find_if (lines.begin (), lines.end (), [] (auto &line) {
    return g_str_has_prefix (line.c_str (), "ZARN-TEST: target ");
  });
  EXPECT_NE (target, lines.end ());
  lines.insert (target, firmware.lines.begin (), firmware.lines.end ());
  if (!firmware.note.empty ())
    {
      auto fallback = std::find_if (
          lines.begin (), lines.end (), [] (const std::string &line) {
            return g_str_has_prefix (line.c_str (),
                                     "      # fallback path only");
          });
      EXPECT_NE (fallback, lines.end ());
      lines.insert (fallback + 1, "    " + firmware.note);
    }
  return lines;
}

// Every line of a run against its golden file, with the run's own
// random partition UUIDs filled in, on the firmware of the state named.
void
expect_golden (const Outcome &run, const char *golden, const char *disk,
               const std::string &state = "uefi-off")
{
  ASSERT_EQ (run.status, 0) << run.out;
  auto esp = uuid_of (run.out, std::string (disk) + "1");
  auto root = uuid_of (run.out, std::string (disk) + "2");
  if (!esp)
    esp = uuid_of (run.out, std::string (disk) + "p1");
  if (!root)
    root = uuid_of (run.out, std::string (disk) + "p2");
  ASSERT_TRUE (esp && root) << run.out;
  EXPECT_NE (*esp, *root);

  auto want
      = on_firmware (testutil::Golden (golden, *esp, *root).lines (), state);
  auto got = split_lines (run.out);
  for (size_t i = 0; i < std::max (want.size (), got.size ()); i++)
    EXPECT_EQ (i < got.size () ? got[i] : "<missing>",
               i < want.size () ? want[i] : "<none>")
        << "line " << i + 1;
  EXPECT_EQ (run.out.back (), '\n');
}

TEST_F (CompleteRun, PrintsEveryLineOfTheDryRun)
{
  SKIP_WITHOUT_FIRMWARE_FIXTURE ();
  EXPECT_EQ (plain.err, "");
  expect_golden (plain, "dry-run-sda.expected", "/dev/sda");
}

// Where the disk has a number but udev made no link for it, the log
// keeps the kernel's names and checks the number before every write.
TEST_F (CompleteRun, ChecksTheNumberOfADiskWithoutItsLink)
{
  SKIP_WITHOUT_FIRMWARE_FIXTURE ();
  g_autofree char *link = g_file_read_link ("/dev/disk/by-diskseq/7", nullptr);
  if (link != nullptr)
    GTEST_SKIP () << "this machine has a link for disk sequence number 7";
  EXPECT_EQ (numbered.err, "");
  expect_golden (numbered, "dry-run-diskseq.expected", "/dev/sda");
}

TEST_F (CompleteRun, ReadsEveryAnswer)
{
  SKIP_WITHOUT_FIRMWARE_FIXTURE ();
  // Its standard error holds GLib's debug lines; see below.
  expect_golden (quoting, "dry-run-nvme-every-key.expected", "/dev/nvme0n1");
}

// The texts are fixed UTF-8 and a script on the serial console matches
// them byte for byte: neither the C locale nor an environment without
// any locale variable (a VM's console) turns an em dash into "?".
TEST_F (CompleteRun, PrintsTheSameBytesWhateverTheLocale)
{
  SKIP_WITHOUT_FIRMWARE_FIXTURE ();
  std::vector<std::string> options
      = { "--answers", scratch->files.file ("plain.ini"), "--target",
          "/dev/sda" };
  std::vector<std::string> args = Harness::argv (options);
  testutil::Env c_locale = Harness::merged (scratch->no_lsblk, {});
  c_locale["LC_ALL"] = "C";
  testutil::Child in_c (args, c_locale);
  // No variable at all, as on a VM's console, inside the namespace.
  std::vector<std::string> bare_args
      = { "/usr/bin/env", "-i", "PATH=" + scratch->no_lsblk.path (),
          Harness::program () };
  bare_args.insert (bare_args.end (), options.begin (), options.end ());
  testutil::Child bare (firmware::on ("uefi-off", bare_args));
  testutil::Outcome runs[] = { in_c.wait (), bare.wait () };
  for (const auto &run : runs)
    {
      EXPECT_EQ (run.err, "");
      expect_golden (run, "dry-run-sda.expected", "/dev/sda");
    }
}

// Started without UEFI, the run says so after the probe and beside the
// boot loader, refuses nothing, and changes nothing else.
TEST_F (CompleteRun, SaysWhereTheFirmwareMayNotStartIt)
{
  SKIP_WITHOUT_FIRMWARE_FIXTURE ();
  EXPECT_EQ (legacy.err, "");
  expect_golden (legacy, "dry-run-sda.expected", "/dev/sda", "legacy");
}

TEST_F (CompleteRun, CountsWhatItPrinted)
{
  // The verdict's figure is the number of "$ " lines actually shown.
  for (const Outcome *run : { &plain, &quoting, &numbered })
    {
      ASSERT_EQ (run->status, 0);
      auto lines = split_lines (run->out);
      size_t commands = testutil::count_prefix (lines, "    $ ");
      EXPECT_GT (commands, 0u);
      EXPECT_EQ (lines.back (), "ZARN-TEST: dry run complete, "
                                    + std::to_string (commands)
                                    + " commands, nothing written");
    }
}

TEST_F (CompleteRun, NeverShowsThePassword)
{
  // The second run has GLib's debug log on; the sub-steps it carries
  // prove that it was.  They go to standard error, so that standard
  // output stays the protocol alone.
  EXPECT_NE (quoting.err.find ("DEBUG: "), std::string::npos);
  EXPECT_NE (quoting.err.find ("Creating the user account"), std::string::npos);
  EXPECT_EQ (quoting.out.find ("DEBUG: "), std::string::npos);
  for (const auto &[run, secret] : { std::pair{ &plain, password },
                                     std::pair{ &quoting, quoting_password } })
    {
      EXPECT_EQ (run->out.find (secret), std::string::npos);
      EXPECT_EQ (run->err.find (secret), std::string::npos);
    }
}

TEST_F (CompleteRun, LogIsValidShell)
{
  for (const Outcome *run : { &plain, &quoting, &numbered })
    {
      ASSERT_EQ (run->status, 0);
      std::string script = log_as_script (run->out);
      EXPECT_NE (script.find ("umount -R /mnt\n"), std::string::npos);
      Outcome checked = bash ({ "-n" }, script);
      EXPECT_EQ (checked.status, 0) << checked.err << script;
    }
}

TEST_F (CompleteRun, FullNameStaysOneWord)
{
  // bash reads the useradd line back; the name must come out whole and
  // run nothing.
  std::string script = log_as_script (quoting.out);
  std::smatch match;
  ASSERT_TRUE (std::regex_search (
      script, match, std::regex ("\nchroot /mnt useradd ([^\n]*)\n")));
  Outcome words = bash ({}, "printf '%s\\n' " + match[1].str () + "\n");
  EXPECT_EQ (words.status, 0) << words.err;
  EXPECT_EQ (words.out, "-m\n-c\nConan O'Brien \"Coco\" $(reboot) `id`\n"
                        "-s\n/usr/bin/bash\nconan\n");
}

TEST_F (CompleteRun, SfdiskAppliesThePlan)
{
  // The here-document of the partition stage, applied by the real tool
  // to a sparse image of 20 GiB.
  ASSERT_EQ (plain.status, 0);
  std::string script;
  bool in_script = false;
  for (const auto &line : split_lines (plain.out))
    {
      if (g_str_has_prefix (line.c_str (), "    $ ")
          && line.find (" sfdisk ") != std::string::npos)
        in_script = true;
      else if (line == "      | EOF")
        in_script = false;
      else if (in_script)
        script += line.substr (8) + "\n";
    }
  ASSERT_NE (script, "");

  std::string image = scratch->dir + "/disk.img";
  {
    int fd = g_open (image.c_str (), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (ftruncate (fd, G_GINT64_CONSTANT (21474836480)), 0);
    close (fd);
  }
  Outcome applied = bash ({}, "sfdisk --no-reread --no-tell-kernel '" + image
                                  + "' <<'EOF'\n" + script + "EOF\n");
  ASSERT_EQ (applied.status, 0) << applied.out << applied.err;
  Outcome json = bash ({}, "sfdisk --json '" + image + "'\n");
  ASSERT_EQ (json.status, 0) << json.err;

  auto field = [] (const std::string &text, const char *key) {
    std::smatch match;
    std::regex pattern (std::string ("\"") + key
                        + "\": (\"([^\"]*)\"|([0-9]+))");
    EXPECT_TRUE (std::regex_search (text, match, pattern)) << key;
    return match[2].matched ? match[2].str () : match[3].str ();
  };
  auto upper = [] (std::string text) {
    for (char &c : text)
      c = g_ascii_toupper (c);
    return text;
  };

  EXPECT_EQ (field (json.out, "label"), "gpt");
  guint64 last_lba = std::stoull (field (json.out, "lastlba"));
  size_t second = json.out.find ("},{");
  ASSERT_NE (second, std::string::npos) << json.out;
  std::string esp = json.out.substr (0, second);
  std::string root = json.out.substr (second);
  EXPECT_EQ (root.find ("},{", 1), std::string::npos) << "more than two";

  EXPECT_EQ (field (esp, "size"), "2097152");
  EXPECT_EQ (field (esp, "type"), "C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
  EXPECT_EQ (field (esp, "uuid"), upper (*uuid_of (plain.out, "/dev/sda1")));
  EXPECT_EQ (field (esp, "name"), "EFI System");

  guint64 esp_end
      = std::stoull (field (esp, "start")) + std::stoull (field (esp, "size"));
  guint64 root_start = std::stoull (field (root, "start"));
  guint64 root_end = root_start + std::stoull (field (root, "size"));
  EXPECT_EQ (field (root, "type"), "0FC63DAF-8483-4772-8E79-3D69D8477DE4");
  EXPECT_EQ (field (root, "uuid"), upper (*uuid_of (plain.out, "/dev/sda2")));
  EXPECT_EQ (field (root, "name"), "Zarn root");
  // The root follows the EFI partition and runs to the last aligned MiB
  // before the backup table: what the summary page promises.
  EXPECT_EQ (root_start, esp_end);
  EXPECT_LE (root_end, last_lba + 1);
  EXPECT_LT (last_lba + 1 - root_end, 2048u);
  EXPECT_EQ ((root_end - root_start) * 512,
             G_GUINT64_CONSTANT (21474836480) - 1075838976);
}

// Every check that stops a run before the dry run, in their fixed order.
struct VerdictCase
{
  const char *label;
  const char *answers; // file text; null: no --answers
  const char *target;  // null: no --target
  const char *last_line;
  const char *never_shown; // a hostile value's tell-tale, or null
  bool fake_lsblk;
};

constexpr const char *good = "[install]\nusername = tester\n";

const VerdictCase verdict_cases[] = {
  { "no answers and no target", nullptr, nullptr,
    "ZARN-TEST: FAIL answers: no --answers file given" },
  { "no answers", nullptr, "/dev/sda",
    "ZARN-TEST: FAIL answers: no --answers file given" },
  { "no username", "[install]\nhostname = zarn\n", "/dev/sda",
    "ZARN-TEST: FAIL answers: Choose a username." },
  { "username in another group", "[other]\nusername = tester\n", "/dev/sda",
    "ZARN-TEST: FAIL answers: Choose a username." },
  { "capitalised reserved username", "[install]\nusername = Root\n", "/dev/sda",
    "ZARN-TEST: FAIL answers: A username must start with a lower-case "
    "letter." },
  { "username before hostname",
    "[install]\nusername = root\nhostname = -zarn\n", "/dev/sda",
    "ZARN-TEST: FAIL answers: That name already belongs to a system "
    "account." },
  { "hostname with a leading hyphen",
    "[install]\nusername = tester\nhostname = -zarn\n", "/dev/sda",
    "ZARN-TEST: FAIL answers: A computer name cannot start or end with a "
    "hyphen." },
  { "hostname with a dot",
    "[install]\nusername = tester\nhostname = zarn.local\n", "/dev/sda",
    "ZARN-TEST: FAIL answers: A computer name can contain only letters, "
    "digits and hyphens." },
  { "names before values",
    "[install]\nusername = tester\nhostname = -zarn\n"
    "timezone = ../../etc/shadow\n",
    "/dev/sda",
    "ZARN-TEST: FAIL answers: A computer name cannot start or end with a "
    "hyphen." },
  { "full name forging a protocol line",
    "[install]\nusername = tester\n"
    "full-name = Eve\\n@SUCCESS@\n",
    "/dev/sda",
    "ZARN-TEST: FAIL answers: A full name cannot contain a colon or control "
    "characters such as a newline or a tab.",
    "dry run complete" },
  { "full name with an escape sequence",
    "[install]\nusername = tester\nfull-name = Eve \x1b[2J\n", "/dev/sda",
    "ZARN-TEST: FAIL answers: A full name cannot contain a colon or control "
    "characters such as a newline or a tab.",
    "\x1b" },
  { "locale breaking its quotes",
    "[install]\nusername = tester\nlocale = C.UTF-8' >/dev/sda; echo '\n",
    "/dev/sda",
    "ZARN-TEST: FAIL answers: locale must be one or more letters, digits, "
    "., _, - or @.",
    ">/dev/sda;" },
  { "empty locale", "[install]\nusername = tester\nlocale =\n", "/dev/sda",
    "ZARN-TEST: FAIL answers: locale must be one or more letters, digits, "
    "., _, - or @." },
  { "keymap ending a here-document",
    "[install]\nusername = tester\nkeymap = us\\nEOF\\nreboot\n", "/dev/sda",
    "ZARN-TEST: FAIL answers: keymap must be one or more letters, digits, "
    "_ or -.",
    "reboot" },
  { "keymap running a command",
    "[install]\nusername = tester\nkeymap = $(reboot)\n", "/dev/sda",
    "ZARN-TEST: FAIL answers: keymap must be one or more letters, digits, "
    "_ or -.",
    "$(reboot)" },
  { "variant breaking its quotes",
    "[install]\nusername = tester\nkeymap-variant = intl\" evil \"\n",
    "/dev/sda",
    "ZARN-TEST: FAIL answers: keymap-variant can contain only letters, "
    "digits, _ and -, or be empty.",
    "evil" },
  { "time zone climbing out",
    "[install]\nusername = tester\ntimezone = ../../../etc/shadow\n",
    "/dev/sda",
    "ZARN-TEST: FAIL answers: timezone must be one or more names of "
    "letters, digits, _, + or -, joined by /, such as Europe/Berlin.",
    "shadow" },
  { "absolute time zone",
    "[install]\nusername = tester\ntimezone = /etc/shadow\n", "/dev/sda",
    "ZARN-TEST: FAIL answers: timezone must be one or more names of "
    "letters, digits, _, + or -, joined by /, such as Europe/Berlin.",
    "shadow" },
  { "time zone with a second argument",
    "[install]\nusername = tester\ntimezone = UTC /mnt/etc/passwd\n",
    "/dev/sda",
    "ZARN-TEST: FAIL answers: timezone must be one or more names of "
    "letters, digits, _, + or -, joined by /, such as Europe/Berlin.",
    "passwd" },
  { "values before the target",
    "[install]\nusername = tester\nlocale = $(id)\n", nullptr,
    "ZARN-TEST: FAIL answers: locale must be one or more letters, digits, "
    "., _, - or @.",
    "$(id)" },
  { "no target", good, nullptr,
    "ZARN-TEST: FAIL target: no --target device given" },
  { "target without /dev/", good, "sda",
    "ZARN-TEST: REFUSED target: sda was not among the 3 disk(s) this system "
    "enumerated; refusing to touch it" },
  { "unknown target", good, "/dev/sdz",
    "ZARN-TEST: REFUSED target: /dev/sdz was not among the 3 disk(s) this "
    "system enumerated; refusing to touch it" },
  { "live-medium target", good, "/dev/sdb",
    "ZARN-TEST: REFUSED target: /dev/sdb carries the live medium and will "
    "never be installed to" },
  { "too small a disk", good, "/dev/vdb",
    "ZARN-TEST: REFUSED plan: /dev/vdb is 8.6 GB (8589934592 bytes); Zarn "
    "needs at least 12.9 GB (12884901888 bytes)",
    nullptr, true },
  { "write-protected disk", good, "/dev/mmcblk0",
    "ZARN-TEST: REFUSED target: /dev/mmcblk0 is write-protected and cannot "
    "be installed to",
    nullptr, true },
};

void
PrintTo (const VerdictCase &c, std::ostream *os)
{
  *os << c.label;
}

class Verdict : public testing::TestWithParam<VerdictCase>
{
};

TEST_P (Verdict, IsTheLastLineAndTheStatusIsOne)
{
  const VerdictCase &c = GetParam ();
  std::vector<std::string> args;
  if (c.answers != nullptr)
    {
      // A forged line is the success line of a real run.
      std::string text = c.answers;
      if (size_t at = text.find ("@SUCCESS@"); at != std::string::npos)
        text.replace (at, strlen ("@SUCCESS@"),
                      testutil::Golden ("dry-run-sda.expected").verdict ());
      args = { "--answers", scratch->answers ("verdict.ini", text) };
    }
  if (c.target != nullptr)
    args.insert (args.end (), { "--target", c.target });

  Outcome run
      = Harness (args, c.fake_lsblk ? scratch->fake_lsblk : scratch->no_lsblk)
            .wait ();

  EXPECT_EQ (run.status, 1);
  EXPECT_EQ (run.err, "");
  ASSERT_FALSE (run.out.empty ());
  EXPECT_EQ (run.out.back (), '\n');
  auto lines = split_lines (run.out);
  EXPECT_EQ (lines.back (), c.last_line);
  // Nothing of the dry run began.
  EXPECT_EQ (run.out.find ("  == "), std::string::npos);
  if (c.never_shown != nullptr)
    {
      // Only the verdict may mention it, and it does not.
      for (const auto &line : lines)
        EXPECT_EQ (line.find (c.never_shown), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, Verdict, testing::ValuesIn (verdict_cases),
                          [] (const testing::TestParamInfo<VerdictCase> &info) {
                            return testutil::test_name (info.param.label);
                          });

// The disk at the target's path changed after the checks and the plan:
// the runner's recheck, before the first command, is the verdict,
// after the plan's line and before any stage or command.
TEST (RunStart, DiskChangedSinceThePlanIsRefused)
{
  struct Case
  {
    const char *then;
    const char *verdict;
  };
  const Case cases[] = {
    { "lsblk-virtual-sda-replaced.json",
      "ZARN-TEST: REFUSED run: /dev/sda is no longer the disk that was "
      "chosen: WDC WD10EZEX-08WN4A0 — /dev/sda, serial WD-WCC6Y1234567 — "
      "1.0 TB (1000204886016 bytes) was chosen, and Kingston DataTraveler "
      "3.0 — /dev/sda, serial E0D55EA573F5F4B0B9C50E2B — 62.0 GB "
      "(62008590336 bytes) is there now" },
    { "lsblk-no-disks.json",
      "ZARN-TEST: REFUSED run: /dev/sda is no longer attached: WDC "
      "WD10EZEX-08WN4A0 — /dev/sda, serial WD-WCC6Y1234567 — 1.0 TB "
      "(1000204886016 bytes) was chosen, and no disk is there now" },
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE (c.then);
      testutil::FakeLsblk lsblk;
      lsblk.prints_fixture ("lsblk-virtual.json");
      lsblk.then_prints_fixture (c.then);
      Outcome run
          = Harness ({ "--answers", scratch->answers ("run-start.ini", good),
                       "--target", "/dev/sda" },
                     lsblk)
                .wait ();

      EXPECT_EQ (run.status, 1);
      EXPECT_EQ (run.err, "");
      // The probe report, then the run's lines: no stage, no command.
      auto lines = split_lines (run.out);
      ASSERT_GE (lines.size (), 3u);
      EXPECT_EQ (
          std::vector<std::string> (lines.end () - 3, lines.end ()),
          (std::vector<std::string>{
              "ZARN-TEST: target WDC WD10EZEX-08WN4A0 — /dev/sda, "
              "serial WD-WCC6Y1234567 — 1.0 TB (1000204886016 bytes)",
              "ZARN-TEST: plan esp=/dev/sda1 root=/dev/sda2", c.verdict }));
      EXPECT_EQ (run.out.find ("  == "), std::string::npos);
      EXPECT_EQ (run.out.find ("    $ "), std::string::npos);
    }
}

// The account page applies the same rule as the person types, with the
// same sentences (test-account-page.cc): the answers pass it, or the
// harness says why not, before anything else.
TEST (AnswersFile, FullNameFollowsTheRuleOfBothPrograms)
{
  for (const fullname::Case &c : fullname::cases ())
    {
      SCOPED_TRACE (c.what);
      g_autoptr (GKeyFile) keys = g_key_file_new ();
      g_key_file_set_string (keys, "install", "username", "tester");
      g_key_file_set_string (keys, "install", "full-name", c.name.c_str ());
      g_autofree char *text = g_key_file_to_data (keys, nullptr, nullptr);

      Outcome run
          = Harness ({ "--answers", scratch->answers ("full-name.ini", text) },
                     scratch->no_lsblk)
                .wait ();
      auto lines = split_lines (run.out);
      ASSERT_FALSE (lines.empty ());
      EXPECT_EQ (run.status, 1);
      if (c.refusal != nullptr)
        EXPECT_EQ (lines.back (),
                   std::string ("ZARN-TEST: FAIL answers: ") + c.refusal);
      else
        EXPECT_EQ (lines.back (),
                   "ZARN-TEST: FAIL target: no --target device given");
    }
}

// The loader's own message follows the file name; GLib words it.  It
// quotes the offending line, whose control characters must not reach the
// console raw: a carriage return could pass for the start of a line.
TEST (AnswersFile, ThatCannotBeLoadedIsNamedWithTheLoadersMessage)
{
  const struct
  {
    std::string path;
    std::string raw, shown; // of the message
  } cases[] = {
    { scratch->dir + "/missing.ini" },
    { scratch->dir },
    { scratch->answers ("garbage.ini", "not a key file\n") },
    { scratch->answers ("forging.ini",
                        "[install]\nx\rZARN-TEST: dry run complete\n"),
      "\r", "\\r" },
    { scratch->answers ("escape.ini", "[install]\n\x1b[2Kx\n"), "\x1b",
      "\\x1b" },
  };

  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.path);
      g_autoptr (GKeyFile) keys = g_key_file_new ();
      g_autoptr (GError) error = nullptr;
      ASSERT_FALSE (g_key_file_load_from_file (keys, c.path.c_str (),
                                               G_KEY_FILE_NONE, &error));
      std::string message = error->message;
      if (!c.raw.empty ())
        {
          size_t at = message.find (c.raw);
          ASSERT_NE (at, std::string::npos) << message;
          message.replace (at, c.raw.size (), c.shown);
        }

      Outcome run
          = Harness ({ "-a", c.path, "-t", "/dev/sda" }, scratch->no_lsblk)
                .wait ();
      EXPECT_EQ (run.status, 1);
      EXPECT_EQ (run.err, "");
      auto lines = split_lines (run.out);
      EXPECT_EQ (lines.back (),
                 "ZARN-TEST: FAIL answers: " + c.path + ": " + message);
      EXPECT_EQ (run.out.find_first_of ("\r\x1b"), std::string::npos);
    }
}

} // namespace
