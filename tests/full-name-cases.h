// SPDX-License-Identifier: GPL-3.0-or-later
// Full names, and what both programs say of each: the account page as
// the person types, the harness from its answers file.  The refusals
// follow what useradd -c refuses (the field separator ":" and control
// characters), and the lines it cannot write (past about 32 KiB).
#pragma once

#include <string>
#include <vector>

namespace fullname
{

inline constexpr const char *separator_or_control
    = "A full name cannot contain a colon or control characters such as a "
      "newline or a tab.";
inline constexpr const char *too_long
    = "A full name can be at most 1000 characters.";

struct Case
{
  const char *what;
  std::string name;
  const char *refusal; // null: accepted
};

inline std::vector<Case>
cases ()
{
  std::string thousand;
  for (int i = 0; i < 500; i++)
    thousand += "\xc3\xa9"; // two bytes, one character
  thousand += std::string (500, 'a');
  return {
    { "none", "", nullptr },
    { "plain", "Ada Lovelace", nullptr },
    { "a comma", "Lovelace, Ada", nullptr },
    { "quotes and accents", "Jos\xc3\xa9 \"Pepe\" Mu\xc3\xb1oz", nullptr },
    { "shell words", "Conan O'Brien $(reboot) `id` \\", nullptr },
    { "an equals sign and a hash", "a=b #c", nullptr },
    { "1000 characters in 1500 bytes", thousand, nullptr },
    { "1001 characters", thousand + "a", too_long },
    { "a colon", "Ada: admin", separator_or_control },
    { "a colon alone", ":", separator_or_control },
    { "a forged account line", "x:0:0:root:/root:/bin/sh",
      separator_or_control },
    { "a newline", "Eve\nmallory", separator_or_control },
    { "a tab", "Eve\tMallory", separator_or_control },
    { "an escape", "Eve \x1b[2J", separator_or_control },
    { "a delete", "Eve\x7f", separator_or_control },
    { "a C1 next line", "Eve \xc2\x85 Mallory", separator_or_control },
    { "a line separator", "Eve\xe2\x80\xa8Mallory", separator_or_control },
    { "a paragraph separator", "Eve\xe2\x80\xa9Mallory", separator_or_control },
  };
}

} // namespace fullname
