#include "zarn-config.h"

#include <string.h>

ZarnConfig *
zarn_config_new (void)
{
  auto *cfg = g_new0 (ZarnConfig, 1);
  cfg->locale = g_strdup ("C.UTF-8");
  cfg->keymap = g_strdup ("us");
  cfg->keymap_variant = g_strdup ("");
  cfg->timezone = g_strdup ("UTC");
  cfg->hostname = g_strdup ("zarn");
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

constexpr const char *reserved_usernames[] = { "root", "bin", "daemon",
                                               "nobody" };

bool
is_lower (char c)
{
  return c >= 'a' && c <= 'z';
}

bool
is_letter (char c)
{
  return is_lower (c) || (c >= 'A' && c <= 'Z');
}

bool
is_digit (char c)
{
  return c >= '0' && c <= '9';
}

} // namespace

gboolean
zarn_validate_username (const char *name, const char **message)
{
  const char *why = nullptr;
  size_t len = name ? strlen (name) : 0;

  if (len == 0)
    why = "Choose a username.";
  else if (len > 32)
    why = "Usernames can be at most 32 characters.";
  else if (!is_lower (name[0]))
    why = "A username must start with a lower-case letter.";
  else
    {
      for (size_t i = 0; i < len && !why; i++)
        {
          char c = name[i];
          if (!is_lower (c) && !is_digit (c) && c != '-' && c != '_')
            why = "A username can contain only lower-case letters, "
                  "digits, - and _.";
        }
      for (const char *reserved : reserved_usernames)
        if (!why && strcmp (name, reserved) == 0)
          why = "That name already belongs to a system account.";
    }

  if (why == nullptr)
    return TRUE;
  if (message)
    *message = why;
  return FALSE;
}

gboolean
zarn_validate_hostname (const char *name, const char **message)
{
  const char *why = nullptr;
  size_t len = name ? strlen (name) : 0;

  if (len == 0)
    why = "Choose a name for this computer.";
  else if (len > 63)
    why = "A computer name can be at most 63 characters.";
  else if (name[0] == '-' || name[len - 1] == '-')
    why = "A computer name cannot start or end with a hyphen.";
  else
    for (size_t i = 0; i < len && !why; i++)
      if (!is_letter (name[i]) && !is_digit (name[i]) && name[i] != '-')
        why = "A computer name can contain only letters, digits and "
              "hyphens.";

  if (why == nullptr)
    return TRUE;
  if (message)
    *message = why;
  return FALSE;
}
