// SPDX-License-Identifier: GPL-3.0-or-later
#include "zarn-config.h"

#include <string.h>

ZarnConfig *
zarn_config_new (void)
{
  auto *cfg = g_new0 (ZarnConfig, 1);
  cfg->locale = g_strdup (ZARN_DEFAULT_LOCALE);
  cfg->keymap = g_strdup (ZARN_DEFAULT_KEYMAP);
  cfg->keymap_variant = g_strdup ("");
  cfg->timezone = g_strdup (ZARN_DEFAULT_TIMEZONE);
  cfg->hostname = g_strdup (ZARN_DEFAULT_HOSTNAME);
  cfg->root_password_same = TRUE;
  return cfg;
}

void
zarn_password_free (char *password)
{
  if (password == nullptr)
    return;
  // A memset right before free is a dead store the optimiser may drop;
  // explicit_bzero is guaranteed to happen.
  explicit_bzero (password, strlen (password));
  g_free (password);
}

void
zarn_config_free (ZarnConfig *cfg)
{
  if (cfg == nullptr)
    return;
  g_free (cfg->locale);
  g_free (cfg->keymap);
  g_free (cfg->keymap_variant);
  g_free (cfg->target_device);
  g_free (cfg->timezone);
  g_free (cfg->full_name);
  g_free (cfg->username);
  g_free (cfg->hostname);
  zarn_password_free (cfg->password);
  zarn_password_free (cfg->root_password);
  g_free (cfg);
}

namespace
{

char **
setting_slot (ZarnConfig *cfg, ZarnSetting setting)
{
  switch (setting)
    {
    case ZARN_SETTING_LOCALE:
      return &cfg->locale;
    case ZARN_SETTING_KEYMAP:
      return &cfg->keymap;
    case ZARN_SETTING_KEYMAP_VARIANT:
      return &cfg->keymap_variant;
    case ZARN_SETTING_TARGET_DEVICE:
      return &cfg->target_device;
    case ZARN_SETTING_TIMEZONE:
      return &cfg->timezone;
    case ZARN_SETTING_FULL_NAME:
      return &cfg->full_name;
    case ZARN_SETTING_USERNAME:
      return &cfg->username;
    case ZARN_SETTING_PASSWORD:
      return &cfg->password;
    case ZARN_SETTING_HOSTNAME:
      return &cfg->hostname;
    case ZARN_SETTING_ROOT_PASSWORD:
      return &cfg->root_password;
    }
  return nullptr;
}

// The settings are numbered from ZARN_SETTING_LOCALE without a gap;
// past the last one, setting_slot gives null.
constexpr ZarnSetting
setting_after (ZarnSetting setting)
{
  return static_cast<ZarnSetting> (static_cast<int> (setting) + 1);
}

gboolean
setting_is_secret (ZarnSetting setting)
{
  return setting == ZARN_SETTING_PASSWORD
         || setting == ZARN_SETTING_ROOT_PASSWORD;
}

constexpr const char *reserved_usernames[]
    = { "root", "bin", "daemon", "nobody" };

// The rules return the sentence of the first test a name fails, in the
// order the tests are made, or null when it passes them all.
const char *
username_refusal (const char *name)
{
  size_t len = name ? strlen (name) : 0;

  if (len == 0)
    return "Choose a username.";
  if (len > 32)
    return "Usernames can be at most 32 characters.";
  if (!g_ascii_islower (name[0]))
    return "A username must start with a lower-case letter.";
  for (size_t i = 0; i < len; i++)
    {
      char c = name[i];
      if (!g_ascii_islower (c) && !g_ascii_isdigit (c) && c != '-' && c != '_')
        return "A username can contain only lower-case letters, digits, - "
               "and _.";
    }
  for (const char *reserved : reserved_usernames)
    if (strcmp (name, reserved) == 0)
      return "That name already belongs to a system account.";
  return nullptr;
}

const char *
hostname_refusal (const char *name)
{
  size_t len = name ? strlen (name) : 0;

  if (len == 0)
    return "Choose a name for this computer.";
  if (len > 63)
    return "A computer name can be at most 63 characters.";
  if (name[0] == '-' || name[len - 1] == '-')
    return "A computer name cannot start or end with a hyphen.";
  for (size_t i = 0; i < len; i++)
    if (!g_ascii_isalnum (name[i]) && name[i] != '-')
      return "A computer name can contain only letters, digits and hyphens.";
  return nullptr;
}

// On acceptance the caller's message stays as it was.
gboolean
verdict (const char *why, const char **message)
{
  if (why == nullptr)
    return TRUE;
  if (message)
    *message = why;
  return FALSE;
}

} // namespace

void
zarn_config_take (ZarnConfig *cfg, ZarnSetting setting, char *value)
{
  g_return_if_fail (cfg != nullptr);
  char **slot = setting_slot (cfg, setting);
  g_return_if_fail (slot != nullptr);

  if (*slot == value)
    return;
  if (setting_is_secret (setting))
    zarn_password_free (*slot);
  else
    g_free (*slot);
  *slot = value;
}

void
zarn_config_set (ZarnConfig *cfg, ZarnSetting setting, const char *value)
{
  // The copy comes first: value may be the field's own string.
  zarn_config_take (cfg, setting, g_strdup (value));
}

ZarnConfig *
zarn_config_copy (const ZarnConfig *cfg)
{
  g_return_val_if_fail (cfg != nullptr, nullptr);

  // The flags as they stand, then every string (each has its setting)
  // in an allocation of the copy's own.
  auto *copy = g_new (ZarnConfig, 1);
  *copy = *cfg;
  for (ZarnSetting setting = ZARN_SETTING_LOCALE;
       char **slot = setting_slot (copy, setting);
       setting = setting_after (setting))
    *slot = g_strdup (*slot);
  return copy;
}

const char *
zarn_config_get (const ZarnConfig *cfg, ZarnSetting setting)
{
  g_return_val_if_fail (cfg != nullptr, nullptr);
  char **slot = setting_slot (const_cast<ZarnConfig *> (cfg), setting);
  g_return_val_if_fail (slot != nullptr, nullptr);
  return *slot;
}

gboolean
zarn_validate_username (const char *name, const char **message)
{
  return verdict (username_refusal (name), message);
}

gboolean
zarn_validate_hostname (const char *name, const char **message)
{
  return verdict (hostname_refusal (name), message);
}
