// SPDX-License-Identifier: GPL-3.0-or-later
// The second half of the harness: the answers file, the checks on the
// target, the plan, and the dry run with its output.
#include "harness.h"
#include "protocol.h"

#include "zarn-backend.h"
#include "zarn-disk-names.h"
#include "zarn-dry-run.h"
#include "zarn-values.h"

#include <stdio.h>
#include <string.h>

namespace
{

// The run happens once per process, so this is exactly its last stage.
int last_stage = -1;

void
on_log_line (const char *line, gpointer user_data)
{
  g_print ("    %s\n", line);
  fflush (stdout);
}

void
on_progress (int stage, const char *text, double fraction, gpointer user_data)
{
  if (stage != last_stage)
    {
      last_stage = stage;
      g_print ("  == %s\n", zarn_stage_name (stage));
      fflush (stdout);
    }
  // Sub-steps are too fine for the serial console; GLib's debug log
  // carries them for whoever asks.
  if (text != nullptr && *text != '\0')
    g_log (nullptr, G_LOG_LEVEL_DEBUG, "%s", text);
}

// The string keys of [install], in the order they are read, the settings
// field each one fills, and the rule for values that reach the command
// script as they stand.  A newline could forge a protocol line or end a
// here-document; a quote, $(...) or ".." could change what a command or a
// path does.  The sentences never repeat the value: it is exactly what
// must not be printed raw.  The user and host names have rules of their
// own, which give their own sentences, and the password never reaches
// the script.
struct AnswerKey
{
  const char *key;
  ZarnSetting setting;
  gboolean (*accept) (const char *value); // null: no value rule
  const char *sentence;
};

constexpr AnswerKey answer_keys[] = {
  { "locale", ZARN_SETTING_LOCALE, zarn_value_is_locale,
    "locale must be one or more letters, digits, ., _, - or @." },
  { "keymap", ZARN_SETTING_KEYMAP, zarn_value_is_keymap,
    "keymap must be one or more letters, digits, _ or -." },
  { "keymap-variant", ZARN_SETTING_KEYMAP_VARIANT, zarn_value_is_keymap_variant,
    "keymap-variant can contain only letters, digits, _ and -, or be "
    "empty." },
  { "timezone", ZARN_SETTING_TIMEZONE, zarn_value_is_timezone,
    "timezone must be one or more names of letters, digits, _, + or -, "
    "joined by /, such as Europe/Berlin." },
  { "hostname", ZARN_SETTING_HOSTNAME, nullptr, nullptr },
  // Its rule gives more than one sentence: check_answers applies it.
  { "full-name", ZARN_SETTING_FULL_NAME, nullptr, nullptr },
  { "username", ZARN_SETTING_USERNAME, nullptr, nullptr },
  { "password", ZARN_SETTING_PASSWORD, nullptr, nullptr },
};

// The file's text passes through one buffer of ours, wiped before it is
// freed: it holds the password in clear.  GLib's own copies are beyond
// reach and freed unwiped: the value the key file stores, the line its
// parser built it from, and the raw value g_key_file_get_string
// unescapes.  A file that is not regular, is empty or cannot be read
// goes to GLib's own loader, whose error the verdict quotes.
gboolean
load_key_file (GKeyFile *keys, const char *path, GError **error)
{
  g_autofree char *text = nullptr;
  gsize length = 0;
  if (!g_file_test (path, G_FILE_TEST_IS_REGULAR)
      || !g_file_get_contents (path, &text, &length, nullptr) || length == 0)
    return g_key_file_load_from_file (keys, path, G_KEY_FILE_NONE, error);
  gboolean loaded
      = g_key_file_load_from_data (keys, text, length, G_KEY_FILE_NONE, error);
  explicit_bzero (text, length);
  return loaded;
}

// Loads the answers over the defaults; ends the process on a file that
// cannot be loaded.
ZarnConfig *
load_answers (const char *answers)
{
  g_autoptr (GKeyFile) keys = g_key_file_new ();
  g_autoptr (GError) error = nullptr;

  if (!load_key_file (keys, answers, &error))
    {
      g_autofree char *message
          = g_strdup_printf ("%s: %s", answers, error->message);
      // The complaint quotes the offending line of the file.
      g_autofree char *shown = zarn_value_escape_line (message);
      g_clear_pointer (&keys, g_key_file_free);
      fail ("answers", shown);
    }

  ZarnConfig *cfg = zarn_config_new ();
  for (const auto &answer : answer_keys)
    {
      char *value
          = g_key_file_get_string (keys, "install", answer.key, nullptr);
      if (value != nullptr)
        zarn_config_take (cfg, answer.setting, value);
    }

  // A value that is not one of GLib's boolean words is ignored, as a
  // missing key is: the default is the only setting v1 can deliver.
  gboolean same
      = g_key_file_get_boolean (keys, "install", "root-password-same", &error);
  if (error == nullptr)
    cfg->root_password_same = same;
  return cfg;
}

void
check_answers (const ZarnConfig *cfg)
{
  const char *why = nullptr;

  if (!zarn_validate_username (cfg->username, &why))
    fail ("answers", why);
  if (!zarn_validate_hostname (cfg->hostname, &why))
    fail ("answers", why);
  for (const auto &answer : answer_keys)
    if (answer.accept != nullptr
        && !answer.accept (zarn_config_get (cfg, answer.setting)))
      fail ("answers", answer.sentence);
  // The account page applies the same rule, with the same sentences.
  if (!zarn_validate_full_name (cfg->full_name, &why))
    fail ("answers", why);
}

// Only a disk this system enumerated, and never the live medium: a path
// typed on a command line is not trusted to name the right disk.  The
// medium is the one the mount table names, even where the list (the
// simulated one) marks another.  The refusals repeat the path escaped,
// so that it cannot end the line or forge another.
const ZarnDisk *
check_target (const char *target, GPtrArray *disks,
              const char *const *boot_media)
{
  if (target == nullptr)
    fail ("target", "no --target device given");

  const ZarnDisk *found = nullptr;
  for (guint i = 0; i < disks->len && found == nullptr; i++)
    {
      auto *disk = static_cast<const ZarnDisk *> (disks->pdata[i]);
      if (strcmp (disk->path, target) == 0)
        found = disk;
    }

  g_autofree char *shown = zarn_value_escape_line (target);
  if (found == nullptr)
    {
      g_autofree char *message = g_strdup_printf (
          "%s was not among the %u disk(s) this system enumerated; refusing "
          "to touch it",
          shown, disks->len);
      refuse ("target", message);
    }
  if (found->live_medium
      || (boot_media != nullptr && g_strv_contains (boot_media, found->path)))
    {
      g_autofree char *message = g_strdup_printf (
          "%s carries the live medium and will never be installed to", shown);
      refuse ("target", message);
    }
  // Write-protected, or held by an array or a mapping: the same sentence
  // the plan would give, before anything else is said about the disk.
  if (g_autofree char *refusal = zarn_disk_refusal (found))
    refuse ("target", refusal);
  return found;
}

ZarnPartitionPlan *
make_plan (const ZarnDisk *disk)
{
  g_autoptr (GError) error = nullptr;
  ZarnPartitionPlan *plan = zarn_partition_plan (disk, &error);

  if (plan == nullptr)
    {
      if (zarn_error_is_refusal (error))
        refuse ("plan", error->message);
      fail ("plan", error->message);
    }
  return plan;
}

} // namespace

int
harness_run (const char *answers, const char *target, GPtrArray *disks,
             const char *const *boot_media)
{
  g_return_val_if_fail (disks != NULL, 1);

  if (answers == nullptr)
    fail ("answers", "no --answers file given");

  // In the frame, not only in a register: a refusal below ends the
  // process at once, and a leak checker must still find the settings.
  g_autoptr (ZarnConfig) cfg = load_answers (answers);
  check_answers (cfg);

  const ZarnDisk *disk = check_target (target, disks, boot_media);
  g_autofree char *description = zarn_disk_describe (disk);
  g_autofree char *shown = zarn_value_escape_line (description);
  say ("target %s", shown);

  // The partitions as a person knows them; the log names them as its
  // commands do.
  g_autoptr (ZarnPartitionPlan) plan = make_plan (disk);
  g_autofree char *esp = zarn_disk_partition_name (disk->path, 1);
  g_autofree char *root = zarn_disk_partition_name (disk->path, 2);
  say ("plan esp=%s root=%s", esp, root);
  // The disk is the plan's from here on; the setting names it.
  zarn_config_set (cfg, ZARN_SETTING_TARGET_DEVICE, plan->disk->path);

  ZarnBackend *backend = zarn_backend_dry_run_new ();
  backend->progress = on_progress;
  backend->log = on_log_line;

  g_autoptr (GError) error = nullptr;
  int status = 0;
  gboolean ok = zarn_backend_run (backend, cfg, plan, &error);
  // The backend is this run's own, so its count is the run's.
  if (ok)
    say ("dry run complete, %u commands, nothing written", backend->n_commands);
  else if (!zarn_error_is_refusal (error))
    {
      g_autofree char *message = zarn_value_escape_line (error->message);
      say ("FAIL run: %s", message);
      status = 1;
    }

  // A failed run releases everything too; only the verdicts before the
  // run end the process on the spot.
  g_clear_pointer (&backend, zarn_backend_free);
  g_clear_pointer (&cfg, zarn_config_free);
  g_clear_pointer (&plan, zarn_partition_plan_free);
  // The runner's recheck refused the disk before its first command:
  // the disk at the target's path is no longer the one checked above, or
  // no longer free to take.  That is the run's verdict.
  // Its sentence describes the disks, in their own words: escaped.
  if (!ok && zarn_error_is_refusal (error))
    {
      g_autofree char *message = zarn_value_escape_line (error->message);
      refuse ("run", message);
    }
  return status;
}
