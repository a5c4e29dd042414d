// SPDX-License-Identifier: GPL-3.0-or-later
// zarn-install-cli: the headless test harness.  Its options and the
// probe report; the line protocol is in protocol.cc and the install run
// in run.cc.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "harness.h"
#include "protocol.h"

#include "zarn-config.h"
#include "zarn-disk.h"
#include "zarn-firmware.h"
#include "zarn-live-medium.h"
#include "zarn-probe.h"
#include "zarn-values.h"

namespace
{

char *opt_answers;
char *opt_target;
gboolean opt_execute;
gboolean opt_list_disks;

const GOptionEntry option_entries[] = {
  { "answers", 'a', 0, G_OPTION_ARG_FILENAME, &opt_answers,
    "Key file holding the answers", "FILE" },
  { "target", 't', 0, G_OPTION_ARG_STRING, &opt_target,
    "Whole-disk device node to install to. Refused unless this system "
    "enumerated it.",
    "DEVICE" },
  { "execute", 0, 0, G_OPTION_ARG_NONE, &opt_execute,
    "Actually write to the disk. NOT IMPLEMENTED — there is no "
    "destructive code in this build.",
    nullptr },
  { "list-disks", 0, 0, G_OPTION_ARG_NONE, &opt_list_disks,
    "Probe, print what was found, and exit", nullptr },
  {}, // G_OPTION_ENTRY_NULL does not compile as C++
};

constexpr const char *summary
    = "A test harness for exercising the installer inside a virtual "
      "machine,\n"
      "where the graphical installer cannot run. It reads its answers from "
      "a\n"
      "file and logs to stdout, which QEMU puts on the serial console.\n"
      "\n"
      "This is NOT unattended installation, and must not be mistaken for "
      "it.\n"
      "Unattended installation is an explicit non-goal for Zarn v1: it "
      "would\n"
      "need a versioned schema for the answers file, a way of handling "
      "secrets\n"
      "better than plaintext on disk, and a defined behaviour when an "
      "answer is\n"
      "missing or a disk has moved since the file was written. This has "
      "none of\n"
      "those. It exists so that one QEMU test can run.";

constexpr const char *description
    = "The answers file is a key file:\n"
      "\n"
      "  [install]\n"
      "  hostname = " ZARN_DEFAULT_HOSTNAME "\n"
      "  username = tester\n"
      "  password = <plaintext — test fixtures only>\n"
      "  full-name = Test User\n"
      "  locale   = " ZARN_DEFAULT_LOCALE "\n"
      "  keymap   = " ZARN_DEFAULT_KEYMAP "\n"
      "  keymap-variant =\n"
      "  timezone = " ZARN_DEFAULT_TIMEZONE "\n"
      "  root-password-same = true\n"
      "\n"
      "Every key is optional and falls back to the only value v1 can "
      "deliver.";

constexpr const char *execute_refusal
    = "zarn-install-cli: --execute is not implemented.\n"
      "The destructive backend is unwritten, not disabled: this binary\n"
      "contains no code that writes to a disk. Run without --execute\n"
      "for a dry run.\n";

GOptionContext *
option_context_new (void)
{
  GOptionContext *context
      = g_option_context_new ("- install Zarn without a display");
  g_option_context_set_summary (context, summary);
  g_option_context_set_description (context, description);
  g_option_context_add_main_entries (context, option_entries, nullptr);
  return context;
}

// How the report names each reason a disk is left out for, in the
// core's order: the protocol's mark (one word, no spaces; a holder's name
// follows "in-use:") and the summary line's count.
struct ExclusionWords
{
  const char *mark;
  const char *counted;
};
constexpr ExclusionWords exclusion_words[] = {
  { nullptr, nullptr }, // ZARN_DISK_EXCLUSION_NONE
  { "live-medium", "live medium" },
  { "write-protected", "write-protected" },
  { "in-use:", "in use" },
};
static_assert (G_N_ELEMENTS (exclusion_words) == ZARN_DISK_EXCLUSION_HELD + 1);

// How many disks were left out for each reason.
struct Exclusions
{
  guint of[G_N_ELEMENTS (exclusion_words)] = {};

  guint total () const
  {
    return of[ZARN_DISK_EXCLUSION_LIVE_MEDIUM] + others ();
  }
  guint others () const
  {
    return of[ZARN_DISK_EXCLUSION_READ_ONLY] + of[ZARN_DISK_EXCLUSION_HELD];
  }
};

Exclusions
count_exclusions (GPtrArray *disks)
{
  Exclusions counts;
  for (guint i = 0; i < disks->len; i++)
    counts.of[zarn_disk_exclusion (
        static_cast<const ZarnDisk *> (disks->pdata[i]))]++;
  return counts;
}

// " (1 live medium, 1 write-protected)" where a disk was left out for
// another reason than the live medium; nothing otherwise, so that the
// line reads as it always has for a machine with none.
char *
exclusions_detail (const Exclusions &counts)
{
  if (counts.others () == 0)
    return g_strdup ("");
  g_autoptr (GPtrArray) parts = g_ptr_array_new_with_free_func (g_free);
  for (int why = ZARN_DISK_EXCLUSION_LIVE_MEDIUM;
       why < (int)G_N_ELEMENTS (exclusion_words); why++)
    if (counts.of[why] > 0)
      g_ptr_array_add (parts, g_strdup_printf ("%u %s", counts.of[why],
                                               exclusion_words[why].counted));
  g_ptr_array_add (parts, nullptr);
  g_autofree char *joined = g_strjoinv (", ", (char **)parts->pdata);
  return g_strdup_printf (" (%s)", joined);
}

char *
excluded_mark (const ZarnDisk *disk)
{
  ZarnDiskExclusion why = zarn_disk_exclusion (disk);
  if (why == ZARN_DISK_EXCLUSION_NONE)
    return g_strdup ("");
  return g_strdup_printf (" excluded=%s%s", exclusion_words[why].mark,
                          why == ZARN_DISK_EXCLUSION_HELD ? disk->holder : "");
}

// The trace lines come first and the protocol lines after, so that a
// script reading the serial console finds the facts in one block.  The
// model and the serial are the device's own words, escaped: a line
// separator in them would start a line of its own for many a reader.
void
print_probe_report (GPtrArray *disks, const char *const *boot_media,
                    gboolean simulated)
{
  Exclusions counts = count_exclusions (disks);
  // A medium that rests on two disks names both.
  g_autofree char *live_medium
      = boot_media != nullptr && boot_media[0] != nullptr
            ? g_strjoinv (" and ", const_cast<char **> (boot_media))
            : nullptr;
  for (guint i = 0; i < disks->len && live_medium == nullptr; i++)
    {
      auto *disk = static_cast<const ZarnDisk *> (disks->pdata[i]);
      if (disk->live_medium)
        live_medium = g_strdup (disk->path);
    }

  for (guint i = 0; i < disks->len; i++)
    {
      auto *disk = static_cast<const ZarnDisk *> (disks->pdata[i]);
      g_autofree char *described = zarn_disk_describe (disk);
      g_autofree char *text = zarn_value_escape_line (described);
      g_autofree char *reason = zarn_disk_excluded_reason (disk);
      g_autofree char *suffix
          = reason ? g_strdup_printf ("   [%s — excluded]", reason)
                   : g_strdup ("");
      g_print ("    %s%s\n", text, suffix);
    }

  for (guint i = 0; i < disks->len; i++)
    {
      auto *disk = static_cast<const ZarnDisk *> (disks->pdata[i]);
      g_autofree char *mark = excluded_mark (disk);
      g_autofree char *serial
          = zarn_value_escape_line (disk->serial ? disk->serial : "");
      say ("disk %s serial=%s%s", disk->path, serial, mark);
    }
  fflush (stdout);

  g_autofree char *detail = exclusions_detail (counts);
  say ("probe ok, %u disk(s), %u excluded%s, live medium %s%s", disks->len,
       counts.total (), detail, live_medium ? live_medium : "not identified",
       simulated ? " [SIMULATED — no lsblk on this host]" : "");
  if (simulated)
    say ("WARNING simulated hardware; this run proves nothing about real "
         "disks");
}

// What the firmware will make of the installed system, which starts only
// through UEFI from an unsigned boot loader: one line of fact, then a
// warning where it may not start.
void
print_firmware_report (const ZarnFirmware *firmware)
{
  g_autofree char *described = zarn_firmware_describe (firmware);
  say ("firmware %s", described);
  switch (zarn_firmware_warning (firmware))
    {
    case ZARN_FIRMWARE_WARNING_LEGACY:
      say ("WARNING not started through UEFI; the installed system starts "
           "only through UEFI");
      break;
    case ZARN_FIRMWARE_WARNING_SECURE_BOOT:
      say ("WARNING Secure Boot is on; the installed boot loader is not "
           "signed and the firmware will refuse to start it");
      break;
    case ZARN_FIRMWARE_WARNING_UNKNOWN:
      say ("WARNING Secure Boot state unknown; if Secure Boot is on, the "
           "firmware will refuse to start the installed boot loader");
      break;
    case ZARN_FIRMWARE_WARNING_NONE:
      break;
    }
}

} // namespace

int
main (int argc, char **argv)
{
  // The option parser converts --target from the locale's character
  // set; only the character type, so that sizes keep their decimal point
  // whatever LC_NUMERIC says.  Output does not depend on it.
  setlocale (LC_CTYPE, "");
  protocol_init ();

  g_autoptr (GOptionContext) context = option_context_new ();
  g_autoptr (GError) error = nullptr;
  if (!g_option_context_parse (context, &argc, &argv, &error))
    {
      g_printerr ("zarn-install-cli: %s\n", error->message);
      return 2;
    }
  g_autofree char *answers = g_steal_pointer (&opt_answers);
  g_autofree char *target = g_steal_pointer (&opt_target);

  if (opt_execute)
    {
      g_printerr ("%s", execute_refusal);
      return 1;
    }

  gboolean simulated = FALSE;
  g_autoptr (GPtrArray) disks = zarn_disk_probe (&simulated, &error);
  if (disks == nullptr)
    fail ("probe", error->message);

  // A reading of its own: with simulated disks it still names the real
  // medium this system booted from.
  g_auto (GStrv) boot_media = zarn_disk_boot_media ();
  print_probe_report (disks, boot_media, simulated);
  g_autoptr (ZarnFirmware) firmware = zarn_firmware_read ();
  print_firmware_report (firmware);

  if (opt_list_disks)
    return EXIT_SUCCESS;
  return harness_run (answers, target, disks, boot_media);
}
