// SPDX-License-Identifier: GPL-3.0-or-later
// The lsblk scan, and the probe around it with a fake lsblk on PATH.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "precondition.h"
#include "probe-private.h"
#include "test-util.h"
#include "zarn-disk.h"

namespace
{

// What a disk record should hold; "<null>" stands for a null string.
struct Expected
{
  // Holds /dev/ plus the name lsblk gives, so the name sda is expected as /dev/sda. expect_disks
  // also uses it to label its failures.
  std::string path;
  std::string model;
  std::string serial;
  guint64 size;
  bool removable;
  // The default lets a test that names no boot medium leave this out of its initialiser; such a
  // disk is then checked to be unmarked.
  bool live_medium = false;
};

// Building a std::string from a null pointer is undefined, so null is mapped first. The marker
// also keeps null apart from an empty string, which matters where an empty model is read as null
// but an empty serial stays "".
std::string
or_null (const char *text)
{
  return text ? text : "<null>";
}

// Compares by position, so the order of the disks is checked along with their fields. The ASSERT
// macros return from this function alone: after a fatal failure here the calling test still runs
// on.
void
expect_disks (GPtrArray *disks, const std::vector<Expected> &expected)
{
  ASSERT_NE (disks, nullptr);
  // The lengths must agree before the loop, which is bounded by disks->len and would otherwise
  // read past the end of expected.
  ASSERT_EQ (disks->len, expected.size ());
  for (guint i = 0; i < disks->len; i++)
    {
      auto *disk = static_cast<const ZarnDisk *> (disks->pdata[i]);
      const Expected &want = expected[i];
      SCOPED_TRACE (want.path);
      EXPECT_EQ (or_null (disk->path), want.path);
      EXPECT_EQ (or_null (disk->model), want.model);
      EXPECT_EQ (or_null (disk->serial), want.serial);
      EXPECT_EQ (disk->size, want.size);
      EXPECT_EQ (disk->removable, want.removable);
      EXPECT_EQ (disk->live_medium, want.live_medium);
    }
}

// Returns an array that the caller owns and takes with g_autoptr. The checks here are EXPECT
// because a fatal ASSERT cannot be used in a function that returns a value; a parse that failed
// comes back as null, which the ASSERT_NE in expect_disks then catches.
GPtrArray *
parse (const std::string &json, const char *boot_medium = nullptr)
{
  g_autoptr (GError) error = nullptr;
  GPtrArray *disks = zarn_disk_parse_lsblk (json.c_str (), boot_medium, &error);
  EXPECT_EQ (error, nullptr) << (error ? error->message : "");
  return disks;
}

// Shared by both number forms below and by the probe's test, so the first disk in
// lsblk-virtual.json has to hold these same values. The size does not fit in 32 bits, hence the
// 64-bit constant.
const Expected wdc = { "/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
                       G_GUINT64_CONSTANT (1000204886016), false };

TEST (ParseLsblk, CurrentBareNumberForm)
{
  g_autoptr (GPtrArray) disks = parse (R"({
   "blockdevices": [
      {"name":"sda", "size":1000204886016, "model":"WDC WD10EZEX-08WN4A0", "serial":"WD-WCC6Y1234567", "type":"disk", "rm":false}
   ]
})");
  expect_disks (disks, { wdc });
}

TEST (ParseLsblk, OldQuotedForm)
{
  g_autoptr (GPtrArray) disks = parse (R"({
   "blockdevices": [
      {"name":"sda", "size":"1000204886016", "model":"WDC WD10EZEX-08WN4A0", "serial":"WD-WCC6Y1234567", "type":"disk", "rm":"1"}
   ]
})");
  // Only the flag differs from the bare form's disk: the quoted size has to give the same number,
  // and the quoted "1" has to count as true.
  Expected removable = wdc;
  removable.removable = true;
  expect_disks (disks, { removable });
}

// lsblk 2.38 and later print one key per line.
TEST (ParseLsblk, PrettyPrintedObjects)
{
  // The objects meet as "},{" on one line, and the first is dropped for its name and its zero
  // size. The second must still be read whole, with its bare true and its nulls.
  g_autoptr (GPtrArray) disks = parse (R"({
   "blockdevices": [
      {
         "name": "zram0",
         "size": 0,
         "model": null,
         "serial": null,
         "type": "disk",
         "rm": false
      },{
         "name": "vda",
         "size": 274877906944,
         "model": null,
         "serial": null,
         "type": "disk",
         "rm": true
      }
   ]
}
)");
  expect_disks (disks, { { "/dev/vda", "<null>", "<null>",
                           G_GUINT64_CONSTANT (274877906944), true } });
}

TEST (ParseLsblk, RemovableFlag)
{
  struct Case
  {
    const char *value;
    bool removable;
  };
  // Just true and 1 count, quoted or not. The match is on the whole value and minds the case: 10
  // begins with a 1 but is false, and so is True. Anything else, null and the empty string
  // included, means not removable.
  const Case cases[] = {
    { "true", true },  { "\"true\"", true }, { "1", true },
    { "\"1\"", true }, { "false", false },   { "\"0\"", false },
    { "0", false },    { "\"yes\"", false }, { "null", false },
    { "\"\"", false }, { "True", false },    { "10", false },
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE (c.value);
      // For the value 1 this builds [{"name":"sda","size":5,"rm":1}]. The array stands without its
      // "blockdevices" wrapper, and the object has no type, which still passes as a disk.
      g_autoptr (GPtrArray) disks = parse (
          std::string (R"([{"name":"sda","size":5,"rm":)") + c.value + "}]");
      expect_disks (disks,
                    { { "/dev/sda", "<null>", "<null>", 5, c.removable } });
    }
}

// Each object rides along with one good disk, which alone survives.
TEST (ParseLsblk, SkipsWhatIsNoUsableDisk)
{
  const char *skipped[] = {
    R"({"name":"sr0", "size":1073741312, "type":"rom", "rm":true})",
    R"({"name":"loop0", "size":4096, "type":"loop", "rm":false})",
    R"({"name":"sda1", "size":4096, "type":"part", "rm":false})",
    R"({"name":"zram0", "size":0, "type":"disk"})",
    // Memory, however large and whatever its type says.
    R"({"name":"zram0", "size":17179869184, "type":"disk", "rm":false})",
    R"({"name":"zram12", "size":"34359738368", "type":"disk", "rm":"0"})",
    R"({"name":"ram0", "size":16777216, "type":"disk", "rm":false})",
    R"({"name":"ram15", "size":17179869184})",
    R"({"name":"vdb", "type":"disk"})",
    R"({"name":"vdb", "size":"", "type":"disk"})",
    R"({"name":"vdb", "size":"unknown", "type":"disk"})",
    R"({"name":"vdb", "size":null, "type":"disk"})",
    R"({"name":"vdb", "size":"null", "type":"disk"})",
    R"({"size":4096, "type":"disk"})",
    R"({"name":null, "size":4096, "type":"disk"})",
    R"({"name":"vdb", "size":4096, "type":"Disk"})",
    R"({"name":"vdb", "size":4096, "type":"null"})",
    // A device whose type is unknown is no disk.
    R"({"name":"vdb", "size":4096, "type":null})",
    // A "}" inside a string does not end the object before its type.
    R"({"name":"sr0", "size":1073741312, "model":"DVD}RW", "type":"rom"})",
    R"({"name":"sr0", "size":1, "serial":"a\"}b", "type":"rom", "rm":true})",
  };
  for (const char *object : skipped)
    {
      SCOPED_TRACE (object);
      // The object stands both before and after the good disk. The first copy shows that skipping
      // it does not lose the disk that follows, the second that it adds nothing at the end.
      g_autoptr (GPtrArray) disks
          = parse (std::string ("[") + object + R"(, {"name":"vda","size":7}, )"
                   + object + "]");
      expect_disks (disks, { { "/dev/vda", "<null>", "<null>", 7, false } });
    }
}

// Only names made of the prefix and digits alone are memory.
TEST (ParseLsblk, KeepsDisksNamedLikeRam)
{
  // Each name misses the rule for memory in one way: ram and zram have no digits, ramx0 has a
  // letter before them, xram0 has another prefix, and ram0a has a letter after them.
  g_autoptr (GPtrArray) disks
      = parse (R"([{"name":"ram","size":1,"type":"disk"},)"
               R"({"name":"zram","size":2,"type":"disk"},)"
               R"({"name":"ramx0","size":3,"type":"disk"},)"
               R"({"name":"xram0","size":4,"type":"disk"},)"
               R"({"name":"ram0a","size":5,"type":"disk"}])");
  expect_disks (disks, { { "/dev/ram", "<null>", "<null>", 1, false },
                         { "/dev/zram", "<null>", "<null>", 2, false },
                         { "/dev/ramx0", "<null>", "<null>", 3, false },
                         { "/dev/xram0", "<null>", "<null>", 4, false },
                         { "/dev/ram0a", "<null>", "<null>", 5, false } });
}

TEST (ParseLsblk, AcceptsAbsentOrEmptyType)
{
  // A missing type and an empty one both pass, while the bare null among the skipped objects does
  // not. The size is read from its leading digits, so "4 bytes" gives 4; "unknown" has none and
  // would drop the disk.
  g_autoptr (GPtrArray) disks = parse (R"([
    {"name":"vda", "size":1},
    {"name":"vdb", "size":2, "type":""},
    {"name":"vdd", "size":"4 bytes", "type":"disk"}
  ])");
  expect_disks (disks, { { "/dev/vda", "<null>", "<null>", 1, false },
                         { "/dev/vdb", "<null>", "<null>", 2, false },
                         { "/dev/vdd", "<null>", "<null>", 4, false } });
}

// Strings are skipped, escaped quotes and all, when looking for the end
// of an object: what follows a "}" in the model is still read.  The
// value itself is cleaned as before.
TEST (ParseLsblk, BraceInsideAStringEndsNoObject)
{
  g_autoptr (GPtrArray) disks = parse (R"([
    {"name":"sda", "size":1, "model":"A}B", "serial":"x\"}y", "rm":true},
    {"name":"sdb", "size":2, "model":"{\\}", "type":"disk", "rm":"1"}
  ])");
  // In the text that is kept, a quote or a closing brace becomes a space and a backslash stays. So
  // x\"}y turns into x, a backslash, two spaces and y. In {\\} the brace becomes a space at the
  // end, which is trimmed, leaving the opening brace and both backslashes.
  expect_disks (disks, { { "/dev/sda", "A B", "x\\  y", 1, true },
                         { "/dev/sdb", "{\\\\", "<null>", 2, true } });
}

// Current lsblk prints an absent model or serial as the bare word null;
// only a quoted "null" is the text.
TEST (ParseLsblk, BareNullIsAbsentQuotedNullIsText)
{
  g_autoptr (GPtrArray) disks = parse (R"([
    {"name":"vda", "size":1, "model":null, "serial":null},
    {"name":"vdb", "size":2, "model":"null", "serial":"null"},
    {"name":"vdc", "size":3, "model":"", "serial":""},
    {"name":"vdd", "size":4, "model":"X", "serial":"S",
     "model":null, "serial":null},
    {"name":"vde", "size":5, "model": null }
  ])");
  // An empty model becomes null but an empty serial stays an empty string, as vdc shows. For vdd
  // the later null wipes out the X and S read before it: null is a value that overrides, not a key
  // to be passed over.
  expect_disks (disks, { { "/dev/vda", "<null>", "<null>", 1, false },
                         { "/dev/vdb", "null", "null", 2, false },
                         { "/dev/vdc", "<null>", "", 3, false },
                         { "/dev/vdd", "<null>", "<null>", 4, false },
                         { "/dev/vde", "<null>", "<null>", 5, false } });
}

TEST (ParseLsblk, LaterKeyWins)
{
  // The rule covers the name as well, so a repeated name does not begin a second disk: one record
  // comes out, with sdb's name, size and model.
  g_autoptr (GPtrArray) disks = parse (
      R"([{"name":"sda", "size":1, "model":"A",
           "name":"sdb", "size":9, "model":"B"}])");
  expect_disks (disks, { { "/dev/sdb", "B", "<null>", 9, false } });
}

// A model is anyone's text: a comma inside its quotes neither cuts it
// nor starts a piece that could pass for a key, wherever the key that
// piece names stands in the object.  A "}" in a value is still blanked.
TEST (ParseLsblk, CommaInModel)
{
  g_autoptr (GPtrArray) disks = parse (R"([
    {"name":"sda", "size":1, "model":"Acme, Inc. Disk", "serial":"S1"},
    {"name":"sdb", "size":2, "serial":"S2", "model":"Acme, serial: forged"},
    {"name":"sdc", "model":"X, size: 9, rm: true", "size":3},
    {"name":"sdd", "size":4, "model":"Q \", Ltd", "serial":"S4, type: rom"},
    {"name":"sde", "size":5, "model":",", "serial":"}, {"}
  ])");
  // The forged keys change nothing: sdb keeps the serial S2, sdc keeps the size 3 and is not
  // removable, and sdd is not dropped as a rom. In sdd's model the escaped quote becomes a space
  // after its backslash. In sde's serial the leading brace becomes a space, which is trimmed, so
  // the text starts at the comma.
  expect_disks (disks,
                { { "/dev/sda", "Acme, Inc. Disk", "S1", 1, false },
                  { "/dev/sdb", "Acme, serial: forged", "S2", 2, false },
                  { "/dev/sdc", "X, size: 9, rm: true", "<null>", 3, false },
                  { "/dev/sdd", "Q \\ , Ltd", "S4, type: rom", 4, false },
                  { "/dev/sde", ",", ", {", 5, false } });
}

TEST (ParseLsblk, KeepsLsblksOrder)
{
  // The input is sorted neither by name nor by size, so a parser that sorted by either would fail
  // here.
  g_autoptr (GPtrArray) disks = parse (R"([
    {"name":"vdc", "size":3}, {"name":"nvme0n1", "size":1},
    {"name":"sda", "size":2}
  ])");
  expect_disks (disks, { { "/dev/vdc", "<null>", "<null>", 3, false },
                         { "/dev/nvme0n1", "<null>", "<null>", 1, false },
                         { "/dev/sda", "<null>", "<null>", 2, false } });
}

TEST (ParseLsblk, BootMediumMatchesThePathExactly)
{
  const char *json = R"([{"name":"sda","size":1},{"name":"sdb","size":2}])";
  struct Case
  {
    const char *boot_medium;
    bool sda, sdb;
  };
  // The parser does not work out which disk a partition is on: /dev/sdb1 marks nothing, so a
  // caller has to pass the path of the whole disk. A bare name or a shared prefix is no match
  // either, and null marks no disk.
  const Case cases[] = {
    { "/dev/sdb", false, true }, { "/dev/sdb1", false, false },
    { "sdb", false, false },     { "/dev/sd", false, false },
    { "/dev/sda", true, false }, { nullptr, false, false },
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE (or_null (c.boot_medium));
      g_autoptr (GPtrArray) disks = parse (json, c.boot_medium);
      ASSERT_NE (disks, nullptr);
      // Checked fatally because the next lines index both entries.
      ASSERT_EQ (disks->len, 2u);
      EXPECT_EQ (static_cast<ZarnDisk *> (disks->pdata[0])->live_medium, c.sda);
      EXPECT_EQ (static_cast<ZarnDisk *> (disks->pdata[1])->live_medium, c.sdb);
    }
}

// A medium mapped across two disks marks both, and nothing else.
TEST (ParseLsblk, EveryDiskOfTheMediumIsMarked)
{
  const char *json
      = R"([{"name":"sda","size":1},{"name":"sdb","size":2},{"name":"sdc","size":3}])";
  // The list ends with a null pointer, and its order need not follow the disks'. /dev/sda1 matches
  // no disk here; sda is marked because of its own entry.
  const char *media[] = { "/dev/sdc", "/dev/sda1", "/dev/sda", nullptr };
  g_autoptr (GError) error = nullptr;
  g_autoptr (GPtrArray) disks
      = zarn_disk_parse_lsblk_media (json, media, &error);
  ASSERT_EQ (error, nullptr);
  expect_disks (disks, { { "/dev/sda", "<null>", "<null>", 1, false, true },
                         { "/dev/sdb", "<null>", "<null>", 2, false, false },
                         { "/dev/sdc", "<null>", "<null>", 3, false, true } });

  // A null list is allowed and marks nothing. The same error variable can be passed again because
  // the check above has shown it to be still null, as GLib requires of an error on entry.
  g_autoptr (GPtrArray) unmarked
      = zarn_disk_parse_lsblk_media (json, nullptr, &error);
  ASSERT_EQ (error, nullptr);
  ASSERT_NE (unmarked, nullptr);
  for (guint i = 0; i < unmarked->len; i++)
    EXPECT_FALSE (static_cast<ZarnDisk *> (unmarked->pdata[i])->live_medium);
}

TEST (ParseLsblk, Errors)
{
  struct Case
  {
    const char *json;
    int code;
    const char *message;
  };
  // The code tells two failures apart. Without an array to read, the data is invalid; with an
  // array that yields no usable disk, even one cut off inside its first object, the answer is "not
  // found". A brace after "blockdevices" is no array, so that case belongs to the first kind.
  const Case cases[] = {
    { "", G_IO_ERROR_INVALID_DATA, "lsblk output has no device array" },
    { R"({"blockdevices": {"name":"sda","size":1}})", G_IO_ERROR_INVALID_DATA,
      "lsblk output has no device array" },
    { "lsblk: unknown column", G_IO_ERROR_INVALID_DATA,
      "lsblk output has no device array" },
    { R"({"blockdevices": []})", G_IO_ERROR_NOT_FOUND,
      "lsblk reported no disks" },
    { R"({"blockdevices": [{"name":"sr0","size":1,"type":"rom"}]})",
      G_IO_ERROR_NOT_FOUND, "lsblk reported no disks" },
    // An object that never closes is not read.
    { R"({"blockdevices": [{"name":"sda","size":1)", G_IO_ERROR_NOT_FOUND,
      "lsblk reported no disks" },
    // Objects before the array are not looked at.
    { R"({"name":"sda","size":1} [])", G_IO_ERROR_NOT_FOUND,
      "lsblk reported no disks" },
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE (c.json);
      // Declared inside the loop so that each case starts with a null error and the one it
      // receives is freed before the next.
      g_autoptr (GError) error = nullptr;
      g_autoptr (GPtrArray) disks
          = zarn_disk_parse_lsblk (c.json, nullptr, &error);
      EXPECT_EQ (disks, nullptr);
      // Fatal, since the message is read through this pointer below.
      ASSERT_NE (error, nullptr);
      EXPECT_TRUE (g_error_matches (error, G_IO_ERROR, c.code));
      EXPECT_STREQ (error->message, c.message);
    }
}

// RO and MAJ:MIN, in both of lsblk's forms.  The device number names a
// directory under /sys/dev/block, so only "MAJ:MIN" in digits is kept.
TEST (ParseLsblk, WriteProtectionAndDeviceNumber)
{
  struct Case
  {
    // A piece of an object, put after the name and size that all the cases share.
    const char *object;
    bool read_only;
    const char *device_number; // null: none kept
  };
  // The numbers are read as decimal and written back without leading zeros, so 08:016 becomes
  // 8:16. Signs, a third part or a path around the digits void the whole value rather than being
  // cut off. The key holds a colon itself, so it has to be matched whole: separate "maj" and "min"
  // keys give nothing.
  const Case cases[] = {
    { R"("ro":true, "maj:min":"8:0")", true, "8:0" },
    { R"("ro":false, "maj:min":"259:12")", false, "259:12" },
    { R"("ro":"1", "maj:min":"8:16")", true, "8:16" },
    { R"("ro":"0")", false, nullptr },
    { R"("maj:min" : "254:0" , "ro":1)", true, "254:0" },
    { R"("maj:min":"08:016")", false, "8:16" },
    { R"("maj:min":"8:0/../../x")", false, nullptr },
    { R"("maj:min":"../8:0")", false, nullptr },
    { R"("maj:min":"8")", false, nullptr },
    { R"("maj:min":"8:0:1")", false, nullptr },
    { R"("maj:min":"-1:0")", false, nullptr },
    { R"("maj:min":null)", false, nullptr },
    { R"("maj":"8", "min":"0")", false, nullptr },
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE (c.object);
      std::string json = std::string (R"({"blockdevices":[{"name":"sda", )")
                         + R"("size":1000204886016, )" + c.object + "}]}";
      g_autoptr (GPtrArray) disks = parse (json);
      ASSERT_NE (disks, nullptr);
      auto *disk = static_cast<const ZarnDisk *> (disks->pdata[0]);
      EXPECT_EQ (disk->read_only, c.read_only);
      EXPECT_EQ (or_null (disk->device_number), or_null (c.device_number));
      // Parsing alone leaves the holder unset, whatever else the object says.
      EXPECT_EQ (disk->holder, nullptr);
    }
}

// WWN and DISK-SEQ: what tells one attachment from the next.  The
// kernel gives no number on some devices, and lsblk prints null there.
TEST (ParseLsblk, Identity)
{
  struct Case
  {
    const char *object;
    guint64 diskseq; // 0: none
    const char *wwn; // null: none
  };
  // The sequence number has to be digits throughout: "12x" gives 0, unlike a size, where "4 bytes"
  // gives 4. It uses the full 64-bit range, so the largest value is kept and not taken for an
  // overflow. The WWN is kept as text in whatever form it comes, but an empty one becomes null, as
  // an empty model does.
  const Case cases[] = {
    { R"("wwn":"0x50014ee2b5c1d2e3", "disk-seq":12)", 12,
      "0x50014ee2b5c1d2e3" },
    { R"("wwn":null, "disk-seq":"7")", 7, nullptr },
    { R"("wwn":"", "disk-seq":null)", 0, nullptr },
    { R"("disk-seq":18446744073709551615)", G_MAXUINT64, nullptr },
    { R"("disk-seq":"12x")", 0, nullptr },
    { R"("disk-seq":-3)", 0, nullptr },
    { R"("wwn":"eui.0025388b91b2c3d4")", 0, "eui.0025388b91b2c3d4" },
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE (c.object);
      std::string json = std::string (R"({"blockdevices":[{"name":"sda", )")
                         + R"("size":1000204886016, )" + c.object + "}]}";
      g_autoptr (GPtrArray) disks = parse (json);
      ASSERT_NE (disks, nullptr);
      auto *disk = static_cast<const ZarnDisk *> (disks->pdata[0]);
      EXPECT_EQ (disk->diskseq, c.diskseq);
      EXPECT_EQ (or_null (disk->wwn), or_null (c.wwn));
    }
}

TEST (ParseLsblk, NullTextIsAPrecondition)
{
  // A null text is the caller's mistake, not bad input: the call returns null and leaves the error
  // unset, so a caller that looks only at the error would miss it. Each of the two functions has
  // to report the failed check under its own name.
  expect_precondition ("zarn_disk_parse_lsblk", "json != NULL", [] {
    g_autoptr (GError) error = nullptr;
    EXPECT_EQ (zarn_disk_parse_lsblk (nullptr, nullptr, &error), nullptr);
    EXPECT_EQ (error, nullptr);
  });
  expect_precondition ("zarn_disk_parse_lsblk_media", "json != NULL", [] {
    g_autoptr (GError) error = nullptr;
    EXPECT_EQ (zarn_disk_parse_lsblk_media (nullptr, nullptr, &error), nullptr);
    EXPECT_EQ (error, nullptr);
  });
}

// The probe runs whatever "lsblk" PATH finds, so a directory holding the
// fake (or nothing) stands in for the machine's disks.
class Probe : public testing::Test
{
protected:
  // Puts the fake lsblk on PATH, printing the fixture file name.
  void install_fake_lsblk (const char *fixture, const char *exit = nullptr)
  {
    // The fixture is set up first and the exit second, so a fake that fails has usable output all
    // the same. The exit is given as text, "1" or "signal" in these tests; null leaves the fake's
    // ending as it is.
    fake.prints_fixture (fixture);
    if (exit)
      fake.exits (exit);
    // emplace destroys the environment already in place before it builds the new one, so the two
    // are never in force together.
    path.emplace (fake.env ());
  }

  // The flag starts as FALSE so that TRUE can only come from the probe. Falling back is not a
  // failure: the error stays null, and a caller learns of it from the flag alone. The removable
  // disk in the list is also the one marked as the live medium.
  void expect_simulated ()
  {
    gboolean simulated = FALSE;
    g_autoptr (GError) error = nullptr;
    g_autoptr (GPtrArray) disks = zarn_disk_probe (&simulated, &error);
    EXPECT_EQ (error, nullptr);
    EXPECT_TRUE (simulated);
    expect_disks (
        disks, { { "/dev/nvme0n1", "Samsung SSD 990 PRO 2TB", "S6B0NJ0T512345",
                   G_GUINT64_CONSTANT (2000398934016), false, false },
                 { "/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
                   G_GUINT64_CONSTANT (1000204886016), false, false },
                 { "/dev/sdb", "SanDisk Ultra USB 3.0", "4C530001234567890123",
                   G_GUINT64_CONSTANT (31037849600), true, true } });
  }

  // Both are declared before path because its initialiser uses none. Members are destroyed in
  // reverse order, so the environment also goes before the fakes that it was made from.
  testutil::FakeLsblk none{ false }, fake;
  // No lsblk at all until a test puts the fake there.
  std::optional<testutil::ScopedEnv> path{ std::in_place, none.env () };
};

TEST_F (Probe, NoLsblkGivesTheSimulatedDisks) { expect_simulated (); }

TEST_F (Probe, FailingLsblkGivesTheSimulatedDisks)
{
  // The fixture is the one that ReadsWhatLsblkPrinted parses with success, so the exit status
  // alone must make the probe discard the output.
  install_fake_lsblk ("lsblk-virtual.json", "1");
  expect_simulated ();
}

TEST_F (Probe, KilledLsblkGivesTheSimulatedDisks)
{
  // Death by a signal leaves no exit status, so this is a separate case from a non-zero exit; it
  // has to end in the same fallback.
  install_fake_lsblk ("lsblk-virtual.json", "signal");
  expect_simulated ();
}

TEST_F (Probe, ReadsWhatLsblkPrinted)
{
  install_fake_lsblk ("lsblk-virtual.json");
  // Starts as TRUE, the opposite of the expected answer, so the test fails if the probe leaves the
  // flag untouched.
  gboolean simulated = TRUE;
  g_autoptr (GError) error = nullptr;
  g_autoptr (GPtrArray) disks = zarn_disk_probe (&simulated, &error);
  EXPECT_EQ (error, nullptr);
  EXPECT_FALSE (simulated);
  expect_disks (disks, { wdc,
                         { "/dev/vda", "<null>", "<null>",
                           G_GUINT64_CONSTANT (21474836480), false } });
}

// Unusable output of an lsblk that succeeded is an error, not a reason
// to pretend: the simulated disks would hide a real fault.
TEST_F (Probe, UnusableOutputIsAnError)
{
  install_fake_lsblk ("lsblk-no-array.txt");
  gboolean simulated = TRUE;
  g_autoptr (GError) error = nullptr;
  g_autoptr (GPtrArray) disks = zarn_disk_probe (&simulated, &error);
  EXPECT_EQ (disks, nullptr);
  // The flag is written on failure too: together with the null array it tells a caller that a real
  // lsblk was read and that nothing was made up.
  EXPECT_FALSE (simulated);
  EXPECT_TRUE (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA));
}

// The machine's own lsblk, asked for the columns the probe asks for:
// every disk it lists carries the number sysfs knows it by, and its
// write protection as sysfs says.
TEST_F (Probe, RealLsblkGivesNumbersAndWriteProtection)
{
  // Takes away the PATH that the fixture set up, so that both the search below and the probe look
  // for the machine's own lsblk.
  path.reset ();
  g_autofree char *lsblk = g_find_program_in_path ("lsblk");
  if (lsblk == nullptr || !g_file_test ("/sys/dev/block", G_FILE_TEST_IS_DIR))
    GTEST_SKIP () << "no lsblk or no sysfs here";
  gboolean simulated = TRUE;
  g_autoptr (GError) error = nullptr;
  g_autoptr (GPtrArray) disks = zarn_disk_probe (&simulated, &error);
  if (disks == nullptr)
    GTEST_SKIP () << "lsblk lists no disk here: " << error->message;
  // Without this check the simulated disks could be compared with the sysfs files of devices that
  // this machine may not have.
  ASSERT_FALSE (simulated);
  for (guint i = 0; i < disks->len; i++)
    {
      auto *disk = static_cast<const ZarnDisk *> (disks->pdata[i]);
      SCOPED_TRACE (disk->path);
      ASSERT_NE (disk->device_number, nullptr);
      // sysfs lists block devices by bare name, so /dev/sda is looked up as /sys/class/block/sda.
      g_autofree char *name = g_path_get_basename (disk->path);
      g_autofree char *dev_file
          = g_strdup_printf ("/sys/class/block/%s/dev", name);
      g_autofree char *ro_file
          = g_strdup_printf ("/sys/class/block/%s/ro", name);
      g_autofree char *number = nullptr;
      g_autofree char *ro = nullptr;
      ASSERT_TRUE (g_file_get_contents (dev_file, &number, nullptr, nullptr));
      ASSERT_TRUE (g_file_get_contents (ro_file, &ro, nullptr, nullptr));
      // The sysfs file ends in a newline, which has to go before comparing. g_strstrip works in
      // place and returns the same pointer, so number still owns the text and frees it once.
      EXPECT_STREQ (disk->device_number, g_strstrip (number));
      EXPECT_EQ (disk->read_only, g_strcmp0 (g_strstrip (ro), "1") == 0);
    }
}

TEST_F (Probe, SimulatedFlagIsOptional)
{
  // With the fixture's starting PATH there is no lsblk, so the probe takes the fallback, where it
  // would set the flag to TRUE. A null pointer must be tolerated there, and the three simulated
  // disks still come back.
  g_autoptr (GError) error = nullptr;
  g_autoptr (GPtrArray) disks = zarn_disk_probe (nullptr, &error);
  ASSERT_NE (disks, nullptr);
  EXPECT_EQ (disks->len, 3u);
}

} // namespace
