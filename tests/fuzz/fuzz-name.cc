// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes a name rule, built once per rule: fuzz-username with
// ZARN_FUZZ_RULE=username, fuzz-hostname with ZARN_FUZZ_RULE=hostname.
// Whatever the rule accepts must be a name made only of the bytes it
// allows, and every refusal must carry the sentence of the first test
// that fails.
#include "fuzz-check.h"
#include "zarn-config.h"

#include <array>
#include <cstring>
#include <string_view>

namespace
{

bool
is_lower (char c)
{
  return c >= 'a' && c <= 'z';
}

bool
is_digit (char c)
{
  return c >= '0' && c <= '9';
}

// One rule written out once more, test by test in its order, so that a
// refusal with the wrong sentence shows as well as a wrong verdict; and
// what every accepted name is, checked on its own.
struct NameRule
{
  gboolean (*validate) (const char *name, const char **message);
  const char *(*expected_refusal) (std::string_view name);
  bool (*accepted_shape) (std::string_view name);
};

namespace username
{

constexpr std::array<std::string_view, 4> reserved
    = { "root", "bin", "daemon", "nobody" };

bool
allowed (char c)
{
  return is_lower (c) || is_digit (c) || c == '-' || c == '_';
}

const char *
expected_refusal (std::string_view name)
{
  if (name.empty ())
    return "Choose a username.";
  if (name.size () > 32)
    return "Usernames can be at most 32 characters.";
  if (!is_lower (name[0]))
    return "A username must start with a lower-case letter.";
  for (char c : name)
    if (!allowed (c))
      return "A username can contain only lower-case letters, digits, - "
             "and _.";
  for (auto r : reserved)
    if (name == r)
      return "That name already belongs to a system account.";
  return nullptr;
}

bool
accepted_shape (std::string_view name)
{
  if (name.size () < 1 || name.size () > 32 || !is_lower (name[0]))
    return false;
  for (char c : name)
    if (!allowed (c))
      return false;
  for (auto r : reserved)
    if (name == r)
      return false;
  return true;
}

[[maybe_unused]] constexpr NameRule rule
    = { zarn_validate_username, expected_refusal, accepted_shape };

} // namespace username

namespace hostname
{

bool
allowed (char c)
{
  return is_lower (c) || (c >= 'A' && c <= 'Z') || is_digit (c) || c == '-';
}

const char *
expected_refusal (std::string_view name)
{
  if (name.empty ())
    return "Choose a name for this computer.";
  if (name.size () > 63)
    return "A computer name can be at most 63 characters.";
  if (name.front () == '-' || name.back () == '-')
    return "A computer name cannot start or end with a hyphen.";
  for (char c : name)
    if (!allowed (c))
      return "A computer name can contain only letters, digits and "
             "hyphens.";
  return nullptr;
}

// One label: no dot, no byte outside ASCII letters, digits and "-".
bool
accepted_shape (std::string_view name)
{
  if (name.size () < 1 || name.size () > 63 || name.front () == '-'
      || name.back () == '-')
    return false;
  for (char c : name)
    if (!allowed (c))
      return false;
  return true;
}

[[maybe_unused]] constexpr NameRule rule
    = { zarn_validate_hostname, expected_refusal, accepted_shape };

} // namespace hostname

constexpr const NameRule &rule = ZARN_FUZZ_RULE::rule;

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  std::string name = zarn_fuzz::as_c_text (data, size);

  // An allocation of exactly the name and its terminator, so that a read
  // past the end is caught by AddressSanitizer.
  g_autofree char *copy = g_strndup (name.data (), name.size ());

  static const char untouched[] = "untouched";
  const char *message = untouched;
  gboolean ok = rule.validate (copy, &message);
  const char *expected = rule.expected_refusal (name);

  FUZZ_CHECK (ok == TRUE || ok == FALSE);
  if (ok)
    {
      FUZZ_CHECK (message == untouched);
      FUZZ_CHECK (rule.accepted_shape (name));
      FUZZ_CHECK (expected == nullptr);
    }
  else
    {
      FUZZ_CHECK (expected != nullptr);
      FUZZ_CHECK (message != nullptr && std::strcmp (message, expected) == 0);
    }

  // Callers that only want the verdict pass no message place.
  FUZZ_CHECK (rule.validate (copy, nullptr) == ok);
  // The rule never alters what it judges.
  FUZZ_CHECK (name == copy);
  return 0;
}
