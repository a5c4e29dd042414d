// SPDX-License-Identifier: GPL-3.0-or-later
// Install settings: what a person chooses for the installed system.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct
{
  // All owned.  keymap_variant and full_name: null and "" both mean none.
  char *locale;
  char *keymap;
  char *keymap_variant;
  char *target_device;
  char *timezone;
  char *full_name;
  char *username;
  char *password; // cleartext; wiped with zeros whenever it is released
  char *hostname;
  gboolean root_password_same;
  // The administrator's own password when root_password_same is off,
  // otherwise null; wiped like password and never logged.
  char *root_password;
} ZarnConfig;

// What zarn_config_new sets where a person chooses nothing, and what
// the harness's --help names.  keymap_variant starts empty.
#define ZARN_DEFAULT_LOCALE "C.UTF-8"
#define ZARN_DEFAULT_KEYMAP "us"
#define ZARN_DEFAULT_TIMEZONE "UTC"
#define ZARN_DEFAULT_HOSTNAME "zarn"

ZarnConfig *zarn_config_new (void);
// A copy that owns every string of its own, passwords included, which
// zarn_config_free wipes as it does the original's: whoever runs an
// install on a copy holds nothing that the original's writers change.
ZarnConfig *zarn_config_copy (const ZarnConfig *cfg);
void zarn_config_free (ZarnConfig *cfg);

// The string fields of ZarnConfig, named for the one call that writes
// them.  The passwords are the secrets: their old value is wiped.
typedef enum
{
  ZARN_SETTING_LOCALE,
  ZARN_SETTING_KEYMAP,
  ZARN_SETTING_KEYMAP_VARIANT,
  ZARN_SETTING_TARGET_DEVICE,
  ZARN_SETTING_TIMEZONE,
  ZARN_SETTING_FULL_NAME,
  ZARN_SETTING_USERNAME,
  ZARN_SETTING_PASSWORD,
  ZARN_SETTING_HOSTNAME,
  ZARN_SETTING_ROOT_PASSWORD,
} ZarnSetting;

// Replaces a string field with a copy of value (null clears it),
// releasing the old value: a password's is wiped first.  Setting a field
// to the very string it holds is safe.
void zarn_config_set (ZarnConfig *cfg, ZarnSetting setting, const char *value);
// As zarn_config_set, but takes value, which must come from g_malloc:
// a secret read elsewhere is stored without one more copy in the clear.
void zarn_config_take (ZarnConfig *cfg, ZarnSetting setting, char *value);
const char *zarn_config_get (const ZarnConfig *cfg, ZarnSetting setting);

// Overwrites every byte of a password with zeros (in a way the compiler
// may not drop), then frees it.  Null is ignored.
void zarn_password_free (char *password);

gboolean zarn_validate_username (const char *name, const char **message);
gboolean zarn_validate_hostname (const char *name, const char **message);

G_DEFINE_AUTOPTR_CLEANUP_FUNC (ZarnConfig, zarn_config_free)

G_END_DECLS
