// SPDX-License-Identifier: GPL-3.0-or-later
// Disk records, size texts, descriptions and the refusal test.
#include <gtest/gtest.h>

#include "precondition.h"
#include "zarn-disk.h"

namespace
{

// One row pairs a byte count with the exact text expected, including the raw count that is
// repeated in parentheses from 1000 bytes up.
struct SizeCase
{
  guint64 size;
  const char *text;
};

// Decimal units; the unit is picked before rounding, and PB is the last.
constexpr SizeCase size_cases[] = {
  { 0, "0 bytes" },
  { 1, "1 bytes" },
  { 999, "999 bytes" },
  { 1000, "1.0 kB (1000 bytes)" },
  { 1049, "1.0 kB (1049 bytes)" },
  { 1050, "1.1 kB (1050 bytes)" },
  { 999950, "1000.0 kB (999950 bytes)" },
  { 1000000, "1.0 MB (1000000 bytes)" },
  { G_GUINT64_CONSTANT (12884901888), "12.9 GB (12884901888 bytes)" },
  { G_GUINT64_CONSTANT (2000398934016), "2.0 TB (2000398934016 bytes)" },
  { G_GUINT64_CONSTANT (1000000000000000), "1.0 PB (1000000000000000 bytes)" },
  { G_GUINT64_CONSTANT (1000000000000000000),
    "1000.0 PB (1000000000000000000 bytes)" },
  { G_MAXUINT64, "18446.7 PB (18446744073709551615 bytes)" },
};

// The boundary rows matter most. 1049 is 1.049 kB and prints 1.0, while 1050 prints 1.1. 999950 is
// below 1000000, so it stays in kB and its 999.95 rounds up to 1000.0 kB.
TEST (FormatSize, Table)
{
  for (const SizeCase &c : size_cases)
    {
      // The returned string belongs to the caller, so g_autofree releases it at the end of each
      // pass.
      g_autofree char *text = zarn_format_size (c.size);
      EXPECT_STREQ (text, c.text) << "size " << c.size;
    }
}

struct DescribeCase
{
  // Null is a valid model here and yields "Unknown model" in the text.
  const char *model;
  // Null and the empty string both drop the ", serial ..." part.
  const char *serial;
  const char *path;
  guint64 size;
  const char *text;
};

const DescribeCase describe_cases[] = {
  { "SanDisk Ultra USB 3.0", "4C530001234567890123", "/dev/sdb",
    G_GUINT64_CONSTANT (31037849600),
    "SanDisk Ultra USB 3.0 — /dev/sdb, serial 4C530001234567890123 — "
    "31.0 GB (31037849600 bytes)" },
  { nullptr, nullptr, "/dev/vda", G_GUINT64_CONSTANT (21474836480),
    "Unknown model — /dev/vda — 21.5 GB (21474836480 bytes)" },
  // An empty serial is kept in the record but says nothing.
  { "QEMU HARDDISK", "", "/dev/sda", 512,
    "QEMU HARDDISK — /dev/sda — 512 bytes" },
  { nullptr, "QM00001", "/dev/sda", G_GUINT64_CONSTANT (12884901888),
    "Unknown model — /dev/sda, serial QM00001 — 12.9 GB (12884901888 "
    "bytes)" },
};

TEST (DiskDescribe, Table)
{
  for (const DescribeCase &c : describe_cases)
    {
      // The removable flag stays FALSE in every row, so this table says nothing about its effect
      // on the text.
      g_autoptr (ZarnDisk) disk
          = zarn_disk_new (c.path, c.model, c.serial, c.size, FALSE);
      g_autofree char *text = zarn_disk_describe (disk);
      EXPECT_STREQ (text, c.text);
    }
}

TEST (DiskDescribe, NullDiskIsAPrecondition)
{
  expect_precondition ("zarn_disk_describe", "disk != NULL", [] {
    EXPECT_EQ (zarn_disk_describe (nullptr), nullptr);
  });
}

TEST (DiskNew, CopiesItsStrings)
{
  // Writable arrays rather than literals, so the caller's buffer can be changed once the record
  // exists.
  char path[] = "/dev/sda";
  char serial[] = "";
  g_autoptr (ZarnDisk) disk = zarn_disk_new (path, nullptr, serial, 7, TRUE);

  // Turns the caller's buffer into "/dev/xda". A record that had merely kept the pointer would now
  // show that path.
  path[5] = 'x';
  EXPECT_STREQ (disk->path, "/dev/sda");
  EXPECT_EQ (disk->model, nullptr);
  // Null and empty must stay distinct: the null model remains null, while the empty serial remains
  // a non-null empty string.
  ASSERT_NE (disk->serial, nullptr);
  EXPECT_STREQ (disk->serial, "");
  EXPECT_EQ (disk->size, 7u);
  EXPECT_TRUE (disk->removable);
  // Not a constructor argument, so it has to start out FALSE.
  EXPECT_FALSE (disk->live_medium);

  // Freeing null must be harmless; the check is simply that the call returns.
  zarn_disk_free (nullptr);
}

// A copy owns every field, so the window's copy outlives the page's list.
TEST (DiskCopy, CopiesEveryField)
{
  g_autoptr (ZarnDisk) disk = zarn_disk_new ("/dev/sdc", "M", "S", 9, TRUE);
  // The constructor takes only five values, so the remaining fields are set by hand, with strings
  // duplicated on the heap for the record to own.
  disk->live_medium = TRUE;
  disk->read_only = TRUE;
  disk->holder = g_strdup ("md0");
  disk->device_number = g_strdup ("8:32");
  g_autoptr (ZarnDisk) copy = zarn_disk_copy (disk);
  // Frees the original before any check, so a copy sharing a string would be reading freed memory
  // below. The pointer is also set to null, which keeps the automatic cleanup from freeing it
  // again.
  g_clear_pointer (&disk, zarn_disk_free);

  EXPECT_STREQ (copy->path, "/dev/sdc");
  EXPECT_STREQ (copy->model, "M");
  EXPECT_STREQ (copy->serial, "S");
  EXPECT_EQ (copy->size, 9u);
  EXPECT_TRUE (copy->removable && copy->live_medium && copy->read_only);
  EXPECT_STREQ (copy->holder, "md0");
  EXPECT_STREQ (copy->device_number, "8:32");
}

// The precedence is live medium, then write protection, then holder: a read-only disk held by md0
// is reported as write-protected, and md0 is not mentioned.
TEST (DiskExcluded, ReasonsAndSentences)
{
  struct Case
  {
    gboolean live_medium, read_only;
    const char *holder;
    ZarnDiskExclusion exclusion;
    const char *reason;   // null: may be installed to
    const char *sentence; // null likewise
  };
  // Where several reasons hold, the first in the chain is the one given.
  const Case cases[] = {
    { FALSE, FALSE, nullptr, ZARN_DISK_EXCLUSION_NONE, nullptr, nullptr },
    { TRUE, FALSE, nullptr, ZARN_DISK_EXCLUSION_LIVE_MEDIUM, "live medium",
      "/dev/sdb is the disk this live system booted from and cannot be "
      "installed to" },
    { FALSE, TRUE, nullptr, ZARN_DISK_EXCLUSION_READ_ONLY, "write-protected",
      "/dev/sdb is write-protected and cannot be installed to" },
    { FALSE, FALSE, "vg0-home", ZARN_DISK_EXCLUSION_HELD, "in use by vg0-home",
      "/dev/sdb is in use by vg0-home and cannot be installed to" },
    { FALSE, TRUE, "md0", ZARN_DISK_EXCLUSION_READ_ONLY, "write-protected",
      "/dev/sdb is write-protected and cannot be installed to" },
    { TRUE, FALSE, "md0", ZARN_DISK_EXCLUSION_LIVE_MEDIUM, "live medium",
      "/dev/sdb is the disk this live system booted from and cannot be "
      "installed to" },
    { TRUE, TRUE, "md0", ZARN_DISK_EXCLUSION_LIVE_MEDIUM, "live medium",
      "/dev/sdb is the disk this live system booted from and cannot be "
      "installed to" },
  };
  for (const Case &c : cases)
    {
      // The path must stay "/dev/sdb", since the expected sentences spell it out.
      g_autoptr (ZarnDisk) disk = zarn_disk_new (
          "/dev/sdb", nullptr, nullptr, G_GUINT64_CONSTANT (31037849600), TRUE);
      disk->live_medium = c.live_medium;
      disk->read_only = c.read_only;
      // g_strdup returns null for null, so rows without a holder leave the field null.
      disk->holder = g_strdup (c.holder);
      g_autofree char *reason = zarn_disk_excluded_reason (disk);
      g_autofree char *sentence = zarn_disk_refusal (disk);
      EXPECT_EQ (zarn_disk_exclusion (disk), c.exclusion) << c.reason;
      // EXPECT_STREQ accepts two null pointers as equal, which covers the row for an installable
      // disk.
      EXPECT_STREQ (reason, c.reason);
      EXPECT_STREQ (sentence, c.sentence);
    }
}

struct RefusalCase
{
  const char *label;
  // A GError code has meaning only within its domain, so each row carries both.
  GQuark domain;
  int code;
  gboolean refusal;
};

TEST (ErrorIsRefusal, Table)
{
  // No error at all does not count as a refusal.
  EXPECT_FALSE (zarn_error_is_refusal (nullptr));

  const RefusalCase cases[] = {
    { "live medium", G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, TRUE },
    { "too small", G_IO_ERROR, G_IO_ERROR_NO_SPACE, TRUE },
    { "no disks", G_IO_ERROR, G_IO_ERROR_NOT_FOUND, FALSE },
    { "bad lsblk output", G_IO_ERROR, G_IO_ERROR_INVALID_DATA, FALSE },
    // The same numbers in another domain mean something else.
    { "file error", G_FILE_ERROR, G_IO_ERROR_PERMISSION_DENIED, FALSE },
    { "file error", G_FILE_ERROR, G_IO_ERROR_NO_SPACE, FALSE },
  };
  for (const RefusalCase &c : cases)
    {
      // Every error has the same message, so the result can differ only through domain and code.
      g_autoptr (GError) error = g_error_new_literal (c.domain, c.code, "x");
      EXPECT_EQ (zarn_error_is_refusal (error), c.refusal) << c.label;
    }
}

} // namespace
