// Fuzzes the computer-name rule: whatever it accepts must be one label
// of letters, digits and inner hyphens, and every refusal must carry the
// sentence of the first test that fails.
#include "fuzz-check.h"
#include "zarn-config.h"

#include <cstring>

namespace
{

bool
allowed (char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
         || (c >= '0' && c <= '9') || c == '-';
}

// The rule written out once more, test by test in its order.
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
  gboolean ok = zarn_validate_hostname (copy, &message);
  const char *expected = expected_refusal (name);

  FUZZ_CHECK (ok == TRUE || ok == FALSE);
  if (ok)
    {
      FUZZ_CHECK (message == untouched);
      FUZZ_CHECK (name.size () >= 1 && name.size () <= 63);
      FUZZ_CHECK (name.front () != '-' && name.back () != '-');
      // One label: no dot, no byte outside ASCII letters, digits and "-".
      for (char c : name)
        FUZZ_CHECK (allowed (c));
      FUZZ_CHECK (expected == nullptr);
    }
  else
    {
      FUZZ_CHECK (expected != nullptr);
      FUZZ_CHECK (message != nullptr && std::strcmp (message, expected) == 0);
    }

  FUZZ_CHECK (zarn_validate_hostname (copy, nullptr) == ok);
  FUZZ_CHECK (name == copy);
  return 0;
}
