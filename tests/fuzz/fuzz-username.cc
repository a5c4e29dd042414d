// Fuzzes the user-name rule: whatever it accepts must be a login name
// made only of the bytes the rule allows, and every refusal must carry
// the sentence of the first test that fails.
#include "fuzz-check.h"
#include "zarn-config.h"

#include <array>
#include <cstring>

namespace
{

constexpr std::array<std::string_view, 4> reserved
    = { "root", "bin", "daemon", "nobody" };

bool
is_lower (char c)
{
  return c >= 'a' && c <= 'z';
}

bool
allowed (char c)
{
  return is_lower (c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The rule written out once more, test by test in its order, so that a
// refusal with the wrong sentence shows as well as a wrong verdict.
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
  gboolean ok = zarn_validate_username (copy, &message);
  const char *expected = expected_refusal (name);

  FUZZ_CHECK (ok == TRUE || ok == FALSE);
  if (ok)
    {
      FUZZ_CHECK (message == untouched);
      FUZZ_CHECK (name.size () >= 1 && name.size () <= 32);
      FUZZ_CHECK (is_lower (name[0]));
      for (char c : name)
        FUZZ_CHECK (allowed (c));
      for (auto r : reserved)
        FUZZ_CHECK (name != r);
      FUZZ_CHECK (expected == nullptr);
    }
  else
    {
      FUZZ_CHECK (expected != nullptr);
      FUZZ_CHECK (message != nullptr && std::strcmp (message, expected) == 0);
    }

  // Callers that only want the verdict pass no message place.
  FUZZ_CHECK (zarn_validate_username (copy, nullptr) == ok);
  // The rule never alters what it judges.
  FUZZ_CHECK (name == copy);
  return 0;
}
