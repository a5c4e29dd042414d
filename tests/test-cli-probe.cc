// SPDX-License-Identifier: GPL-3.0-or-later
// zarn-install-cli up to the end of its probe report, run as a process
// the way a VM's test script runs it.  PATH is under the test's control:
// empty (no lsblk), a fake lsblk printing a fixture, or the real one.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "firmware-fixture.h"
#include "test-util.h"
#include "zarn-disk.h"
#include "zarn-live-medium.h"

namespace
{

using Result = testutil::Outcome;

// What the harness prints after the probe report on the firmware of the
// state named.
std::string
firmware_lines (const std::string &state = "uefi-off")
{
  std::string text;
  for (const auto &line : firmware::state (state).lines)
    text += line + "\n";
  return text;
}

// The report on the simulated disks, as the golden run begins, and the
// firmware's lines for state (by default the one the golden runs were
// recorded on).
std::string
simulated_report (const std::string &state = "uefi-off")
{
  std::string report;
  for (const auto &line : testutil::Golden ("dry-run-sda.expected").lines ())
    {
      if (g_str_has_prefix (line.c_str (), "ZARN-TEST: target "))
        break;
      report += line + "\n";
    }
  return report + firmware_lines (state);
}

constexpr const char *execute_refusal
    = "zarn-install-cli: --execute is not implemented.\n"
      "The destructive backend is unwritten, not disabled: this binary\n"
      "contains no code that writes to a disk. Run without --execute\n"
      "for a dry run.\n";

class CliProbe : public testing::Test
{
protected:
  void SetUp () override
  {
    const char *cli = g_getenv ("ZARN_INSTALL_CLI");
    ASSERT_NE (cli, nullptr) << "ZARN_INSTALL_CLI is not set";
    cli_path = cli;
    fake.records_arguments ();
  }

  // The exact texts assume that no live medium is mounted here; on a
  // live system the summary would name it.
  bool live_medium_mounted ()
  {
    g_auto (GStrv) media = zarn_disk_boot_media ();
    return media != nullptr;
  }

  void use_fake_lsblk (const char *fixture, const char *exit_how = nullptr)
  {
    lsblk = &fake;
    fake.prints_fixture (fixture);
    fake.exits (exit_how ? exit_how : "");
  }

  // The harness on the firmware of firmware_state where a firmware can
  // be given to it, else on this machine's; a test that checks what the
  // firmware makes it print says SKIP_WITHOUT_FIRMWARE_FIXTURE first.
  Result run (const std::vector<std::string> &args)
  {
    std::vector<std::string> argv = { cli_path };
    argv.insert (argv.end (), args.begin (), args.end ());
    if (firmware::unusable_reason ().empty ())
      argv = firmware::on (firmware_state, argv);
    testutil::Env all = testutil::utf8_env ();
    all.merge (lsblk->env ());
    for (const auto &[name, value] : env)
      all[name] = value;
    Result result = testutil::run (argv, all);
    EXPECT_TRUE (result.exited) << "died: " << result.err;
    return result;
  }

  bool lsblk_was_run () { return fake.arguments ().has_value (); }

  std::string cli_path;
  testutil::FakeLsblk none{ false }, fake;
  testutil::FakeLsblk *lsblk = &none;
  testutil::Env env; // on top of the rest
  std::string firmware_state = "uefi-off";
};

TEST_F (CliProbe, WithoutLsblkPrintsTheSimulatedReport)
{
  SKIP_WITHOUT_FIRMWARE_FIXTURE ();
  if (live_medium_mounted ())
    GTEST_SKIP () << "a live medium is mounted here";

  for (const auto &args : std::vector<std::vector<std::string>>{
           { "--list-disks" },
           { "--list-disks", "ignored", "arguments" },
       })
    {
      Result r = run (args);
      EXPECT_EQ (r.status, 0);
      EXPECT_EQ (r.out, simulated_report ());
      EXPECT_EQ (r.err, "");
    }
}

// Either way lsblk could not be used, and the report says so.
TEST_F (CliProbe, FailingLsblkFallsBackToTheSimulatedReport)
{
  SKIP_WITHOUT_FIRMWARE_FIXTURE ();
  if (live_medium_mounted ())
    GTEST_SKIP () << "a live medium is mounted here";

  for (const char *exit_how : { "1", "signal" })
    {
      SCOPED_TRACE (exit_how);
      use_fake_lsblk ("lsblk-virtual.json", exit_how);
      Result r = run ({ "--list-disks" });
      EXPECT_TRUE (lsblk_was_run ());
      EXPECT_EQ (r.status, 0);
      EXPECT_EQ (r.out, simulated_report ());
      EXPECT_EQ (r.err, "");
    }
}

TEST_F (CliProbe, ReportsWhatLsblkListed)
{
  SKIP_WITHOUT_FIRMWARE_FIXTURE ();
  if (live_medium_mounted ())
    GTEST_SKIP () << "a live medium is mounted here";

  struct Case
  {
    const char *fixture;
    const char *report;
  };
  const Case cases[] = {
    // Current lsblk: bare numbers, and null for a virtual disk's model
    // and serial; the optical drive is no disk.
    { "lsblk-virtual.json",
      "    WDC WD10EZEX-08WN4A0 — /dev/sda, serial WD-WCC6Y1234567 — 1.0 TB "
      "(1000204886016 bytes)\n"
      "    Unknown model — /dev/vda — 21.5 GB (21474836480 bytes)\n"
      "ZARN-TEST: disk /dev/sda serial=WD-WCC6Y1234567\n"
      "ZARN-TEST: disk /dev/vda serial=\n"
      "ZARN-TEST: probe ok, 2 disk(s), 0 excluded, live medium not "
      "identified\n" },
    // Older lsblk: everything quoted; the loop device is no disk.
    { "lsblk-old.json",
      "    WDC WD10EZEX-08WN4A0 — /dev/sda, serial WD-WCC6Y1234567 — 1.0 TB "
      "(1000204886016 bytes)\n"
      "    SanDisk Ultra USB 3.0 — /dev/sdb — 31.0 GB (31037849600 bytes)\n"
      "ZARN-TEST: disk /dev/sda serial=WD-WCC6Y1234567\n"
      "ZARN-TEST: disk /dev/sdb serial=\n"
      "ZARN-TEST: probe ok, 2 disk(s), 0 excluded, live medium not "
      "identified\n" },
    // An SD card with its lock switch on: listed, left out, and why.
    { "lsblk-small-disk.json",
      "    Unknown model — /dev/vda — 21.5 GB (21474836480 bytes)\n"
      "    Unknown model — /dev/vdb — 8.6 GB (8589934592 bytes)\n"
      "    Unknown model — /dev/mmcblk0, serial 0x8c3f12aa — 31.9 GB "
      "(31914983424 bytes)   [write-protected — excluded]\n"
      "ZARN-TEST: disk /dev/vda serial=\n"
      "ZARN-TEST: disk /dev/vdb serial=\n"
      "ZARN-TEST: disk /dev/mmcblk0 serial=0x8c3f12aa "
      "excluded=write-protected\n"
      "ZARN-TEST: probe ok, 3 disk(s), 1 excluded (1 write-protected), live "
      "medium not identified\n" },
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE (c.fixture);
      use_fake_lsblk (c.fixture);
      Result r = run ({ "--list-disks" });
      EXPECT_EQ (r.status, 0);
      EXPECT_EQ (r.out, c.report + firmware_lines ());
      EXPECT_EQ (r.err, "");

      EXPECT_EQ (
          fake.arguments (),
          (std::vector<std::string>{
              "-J", "-b", "-d", "-n", "-o",
              "NAME,SIZE,MODEL,SERIAL,TYPE,RM,RO,MAJ:MIN,WWN,DISK-SEQ" }));
    }
}

// lsblk worked but said nothing usable: that is a failure to report, not
// a reason to fall back to example disks.
TEST_F (CliProbe, UnusableLsblkOutputFails)
{
  struct Case
  {
    const char *fixture;
    const char *out;
  };
  const Case cases[] = {
    { "lsblk-no-array.txt",
      "ZARN-TEST: FAIL probe: lsblk output has no device array\n" },
    { "lsblk-no-disks.json",
      "ZARN-TEST: FAIL probe: lsblk reported no disks\n" },
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE (c.fixture);
      use_fake_lsblk (c.fixture);
      Result r = run ({ "--list-disks" });
      EXPECT_EQ (r.status, 1);
      EXPECT_EQ (r.out, c.out);
      EXPECT_EQ (r.err, "");
    }
}

struct LsblkDisk
{
  std::string name;
  std::string model;
  std::string serial;
};

// The machine's disks as lsblk's key="value" output lists them, an
// account independent of the JSON that the harness reads.
std::vector<LsblkDisk>
disks_by_pairs (const char *lsblk)
{
  testutil::Outcome listed = testutil::run (
      { lsblk, "-d", "-n", "-b", "-P", "-o", "NAME,TYPE,SIZE,MODEL,SERIAL" });
  std::vector<LsblkDisk> disks;
  if (listed.status != 0)
    {
      ADD_FAILURE () << "lsblk -P failed: " << listed.err;
      return disks;
    }

  g_autoptr (GRegex) pair = g_regex_new (
      "([A-Z]+)=\"([^\"]*)\"", G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT, nullptr);
  g_auto (GStrv) lines = g_strsplit (listed.out.c_str (), "\n", -1);
  for (char **line = lines; *line; line++)
    {
      std::map<std::string, std::string> fields;
      g_autoptr (GMatchInfo) match = nullptr;
      g_regex_match (pair, *line, G_REGEX_MATCH_DEFAULT, &match);
      while (g_match_info_matches (match))
        {
          g_autofree char *key = g_match_info_fetch (match, 1);
          g_autofree char *value = g_match_info_fetch (match, 2);
          fields[key] = value;
          g_match_info_next (match, nullptr);
        }
      if (fields["TYPE"] == "disk" && !fields["SIZE"].empty ()
          && fields["SIZE"] != "0")
        disks.push_back ({ fields["NAME"], fields["MODEL"], fields["SERIAL"] });
    }
  return disks;
}

// Disks differ from machine to machine; what holds everywhere is that
// the report lists exactly lsblk's disks, in its order, with the right
// shape.
TEST_F (CliProbe, RealLsblk)
{
  g_autofree char *lsblk = g_find_program_in_path ("lsblk");
  if (lsblk == nullptr)
    GTEST_SKIP () << "no lsblk here";
  std::vector<LsblkDisk> expected = disks_by_pairs (lsblk);
  if (expected.empty ())
    GTEST_SKIP () << "lsblk lists no disks here";

  SKIP_WITHOUT_FIRMWARE_FIXTURE ();
  env["PATH"] = g_getenv ("PATH");
  Result r = run ({ "--list-disks" });
  ASSERT_EQ (r.status, 0) << r.out;
  EXPECT_EQ (r.err, "");
  EXPECT_EQ (r.out.find ("SIMULATED"), std::string::npos) << r.out;
  EXPECT_EQ (r.out.find ("WARNING"), std::string::npos) << r.out;

  g_auto (GStrv) lines = g_strsplit (r.out.c_str (), "\n", -1);
  // The disks twice, the summary, the firmware line, and the empty rest.
  ASSERT_EQ (g_strv_length (lines), 2 * expected.size () + 3) << r.out;
  for (size_t i = 0; i < expected.size (); i++)
    {
      const LsblkDisk &disk = expected[i];
      std::string path = "/dev/" + disk.name;
      SCOPED_TRACE (path);
      std::string description = lines[i];
      std::string protocol = lines[expected.size () + i];

      std::string model = disk.model.empty () ? "Unknown model" : disk.model;
      EXPECT_EQ (description.rfind ("    " + model + " — " + path + " ", 0), 0u)
          << description;
      std::string disk_line = "ZARN-TEST: disk " + path + " serial=";
      EXPECT_EQ (protocol.rfind (disk_line, 0), 0u) << protocol;
      if (disk.serial.empty ())
        {
          EXPECT_TRUE (protocol == disk_line
                       || protocol == disk_line + " excluded=live-medium")
              << protocol;
        }
    }
  std::string summary = lines[2 * expected.size ()];
  std::string start = "ZARN-TEST: probe ok, "
                      + std::to_string (expected.size ()) + " disk(s), ";
  EXPECT_EQ (summary.rfind (start, 0), 0u) << summary;
  EXPECT_EQ (lines[2 * expected.size () + 1],
             firmware::state ("uefi-off").lines.front ())
      << "the firmware line comes right after the report";
  EXPECT_STREQ (lines[2 * expected.size () + 2], "");
}

// Nothing is probed: the refusal wins over every other option.
TEST_F (CliProbe, ExecuteIsRefused)
{
  use_fake_lsblk ("lsblk-virtual.json");
  for (const auto &args : std::vector<std::vector<std::string>>{
           { "--execute" },
           { "--execute", "--list-disks" },
           { "--list-disks", "--execute" },
           { "-a", "answers.ini", "-t", "/dev/sda", "--execute" },
       })
    {
      Result r = run (args);
      EXPECT_EQ (r.status, 1);
      EXPECT_EQ (r.out, "");
      EXPECT_EQ (r.err, execute_refusal);
      EXPECT_FALSE (lsblk_was_run ());
    }
}

TEST_F (CliProbe, UnparsableCommandLine)
{
  use_fake_lsblk ("lsblk-virtual.json");
  struct Case
  {
    std::vector<std::string> args;
    const char *err;
  };
  const Case cases[] = {
    { { "--bogus" }, "zarn-install-cli: Unknown option --bogus\n" },
    { { "--list-disks", "--target" },
      "zarn-install-cli: Missing argument for --target\n" },
    { { "--execute", "-x" }, "zarn-install-cli: Unknown option -x\n" },
  };
  for (const Case &c : cases)
    {
      Result r = run (c.args);
      EXPECT_EQ (r.status, 2);
      EXPECT_EQ (r.out, "");
      EXPECT_EQ (r.err, c.err);
      EXPECT_FALSE (lsblk_was_run ());
    }
}

TEST_F (CliProbe, Help)
{
  Result r = run ({ "--help" });
  EXPECT_EQ (r.status, 0);
  EXPECT_EQ (r.err, "");
  // The option table's columns are GLib's to lay out.
  for (const char *part : {
           "zarn-install-cli [OPTION…] - install Zarn without a display\n",
           "\nThis is NOT unattended installation, and must not be mistaken "
           "for it.\n",
           "-a, --answers=FILE ",
           " Key file holding the answers\n",
           "-t, --target=DEVICE ",
           " Whole-disk device node to install to. Refused unless this "
           "system enumerated it.\n",
           "  --execute ",
           " Actually write to the disk. NOT IMPLEMENTED — there is no "
           "destructive code in this build.\n",
           "  --list-disks ",
           " Probe, print what was found, and exit\n",
           "  password = <plaintext — test fixtures only>\n",
           "falls back to the only value v1 can deliver.\n",
       })
    EXPECT_NE (r.out.find (part), std::string::npos) << part << "\n" << r.out;
}

// --help is where a person first learns the answers file's keys: it
// names every key the shipped example sets, so a key added to one shows
// missing from the other.
TEST_F (CliProbe, HelpNamesEveryKeyOfTheExample)
{
  g_autoptr (GKeyFile) example = g_key_file_new ();
  g_autoptr (GError) error = nullptr;
  ASSERT_TRUE (g_key_file_load_from_file (
      example, testutil::source_path ("examples/answers.ini").c_str (),
      G_KEY_FILE_NONE, &error))
      << error->message;
  gsize n_keys = 0;
  g_auto (GStrv) keys
      = g_key_file_get_keys (example, "install", &n_keys, &error);
  ASSERT_NE (keys, nullptr) << error->message;
  ASSERT_GT (n_keys, 0u);

  Result r = run ({ "--help" });
  ASSERT_EQ (r.status, 0);
  for (gsize i = 0; i < n_keys; i++)
    {
      std::string line = std::string ("\n  ") + keys[i] + " ";
      EXPECT_NE (r.out.find (line), std::string::npos) << keys[i] << "\n"
                                                       << r.out;
    }
}

// The report is fixed UTF-8 whatever the console's locale: a script
// reading the serial console matches its dashes byte for byte.
TEST_F (CliProbe, SameBytesInAnyLocale)
{
  SKIP_WITHOUT_FIRMWARE_FIXTURE ();
  if (live_medium_mounted ())
    GTEST_SKIP () << "a live medium is mounted here";

  env["LC_ALL"] = "C";
  Result r = run ({ "--list-disks" });
  EXPECT_EQ (r.status, 0);
  EXPECT_EQ (r.out, simulated_report ());

  // No variable at all, as on a VM's serial console; the empty directory
  // as PATH keeps the machine's own lsblk away.
  Result bare = testutil::run (
      firmware::on ("uefi-off", { "/usr/bin/env", "-i", "PATH=" + none.path (),
                                  cli_path, "--list-disks" }));
  EXPECT_EQ (bare.status, 0);
  EXPECT_EQ (bare.out, simulated_report ());
  EXPECT_EQ (bare.err, "");
}

// Each firmware state gives its lines right after the probe report, and
// changes nothing else.
TEST_F (CliProbe, ReportsTheFirmwareAfterTheProbe)
{
  SKIP_WITHOUT_FIRMWARE_FIXTURE ();
  if (live_medium_mounted ())
    GTEST_SKIP () << "a live medium is mounted here";

  use_fake_lsblk ("lsblk-virtual.json");
  const std::string report
      = "    WDC WD10EZEX-08WN4A0 — /dev/sda, serial WD-WCC6Y1234567 — 1.0 TB "
        "(1000204886016 bytes)\n"
        "    Unknown model — /dev/vda — 21.5 GB (21474836480 bytes)\n"
        "ZARN-TEST: disk /dev/sda serial=WD-WCC6Y1234567\n"
        "ZARN-TEST: disk /dev/vda serial=\n"
        "ZARN-TEST: probe ok, 2 disk(s), 0 excluded, live medium not "
        "identified\n";
  for (const firmware::State &state : firmware::states ())
    {
      SCOPED_TRACE (state.name);
      firmware_state = state.name;
      Result r = run ({ "--list-disks" });
      EXPECT_EQ (r.status, 0) << "a warning refuses nothing";
      EXPECT_EQ (r.out, report + firmware_lines (state.name));
      EXPECT_EQ (r.err, "");
    }

  // After the simulated disks' warning too, which is the probe's own.
  firmware_state = "uefi-on";
  lsblk = &none;
  Result simulated = run ({ "--list-disks" });
  EXPECT_EQ (simulated.out, simulated_report ("uefi-on"));
}

} // namespace
