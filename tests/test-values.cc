// SPDX-License-Identifier: GPL-3.0-or-later
// The rules for settings values that reach the command script as they
// stand.  Each case is a value that a real system uses or one that would
// change what a logged command does.
#include <gtest/gtest.h>

#include "zarn-values.h"

namespace
{

// Feeds tables of sample strings to the settings rules and to the line escaper. A rule takes a
// string, which may be null, and answers whether it is acceptable; check () runs one rule over a
// table and goes on after a mismatch, so one run shows every wrong answer. The escaper refuses
// nothing here and is compared by its output instead.
struct ValueCase
{
  const char *value; // null stands for a missing value
  bool accepted;
};

void
check (gboolean (*rule) (const char *), std::initializer_list<ValueCase> cases)
{
  for (const auto &c : cases)
    {
      // Escaping keeps the trace on one line, with a newline shown as \n. Null has no text to
      // escape and gets a label.
      g_autofree char *shown
          = c.value ? g_strescape (c.value, nullptr) : g_strdup ("<null>");
      SCOPED_TRACE (shown);
      // gboolean is an int, so a rule must return exactly TRUE, which is 1, to equal true; another
      // nonzero value fails the case.
      EXPECT_EQ (rule (c.value), c.accepted);
    }
}

// The accepted names use ASCII letters and digits with dot, underscore, hyphen and @. The last
// case ends in a well-formed UTF-8 letter and is refused all the same.
TEST (Values, Locale)
{
  check (zarn_value_is_locale, {
                                   { "C.UTF-8", true },
                                   { "en_US.UTF-8", true },
                                   { "sr_RS@latin", true },
                                   { "de_DE.ISO-8859-15@euro", true },
                                   { "", false },
                                   { nullptr, false },
                                   { "C.UTF-8'; reboot; '", false },
                                   { "C.UTF-8\nZARN-TEST: forged", false },
                                   { "en US", false },
                                   { "en_US/../x", false },
                                   { "$(reboot)", false },
                                   { "caf\xc3\xa9", false },
                               });
}

// Stricter than a locale: "us.map" fails on its dot. In "us\nEOF" the second line could close a
// here-document that ends at EOF, and a double quote could end a quoted string.
TEST (Values, Keymap)
{
  check (zarn_value_is_keymap, {
                                   { "us", true },
                                   { "de", true },
                                   { "de-latin1", true },
                                   { "mac_us", true },
                                   { "", false },
                                   { nullptr, false },
                                   { "us\nEOF", false },
                                   { "us\"", false },
                                   { "us.map", false },
                                   { "us/../x", false },
                                   { "`reboot`", false },
                               });
}

// Null and "" both mean no variant here, but a single space is not empty and is refused.
TEST (Values, KeymapVariantMayBeEmpty)
{
  check (zarn_value_is_keymap_variant, {
                                           { "", true },
                                           { nullptr, true },
                                           { "nodeadkeys", true },
                                           { "alt-intl", true },
                                           { "dvorak_r", true },
                                           { "nodeadkeys\"", false },
                                           { " ", false },
                                           { "x\ny", false },
                                           { "a'b", false },
                                       });
}

// A slash may join parts, but each part must have text and be neither "." nor "..": "Europe/" ends
// in an empty part and "/etc/passwd" begins with one. The space is refused because an unquoted one
// would split the value into two shell arguments.
TEST (Values, Timezone)
{
  check (zarn_value_is_timezone, {
                                     { "UTC", true },
                                     { "Europe/Berlin", true },
                                     { "America/Argentina/Buenos_Aires", true },
                                     { "America/Port-au-Prince", true },
                                     { "Etc/GMT+5", true },
                                     { "Etc/GMT-14", true },
                                     { "", false },
                                     { nullptr, false },
                                     { "/etc/passwd", false },
                                     { "Europe/", false },
                                     { "Europe//Berlin", false },
                                     { ".", false },
                                     { "..", false },
                                     { "../../../etc/shadow", false },
                                     { "Europe/../../etc/shadow", false },
                                     { "Europe/./Berlin", false },
                                     { "Europe/Berlin ", false },
                                     { "UTC /mnt/etc/shadow", false },
                                     { "UTC\nZARN-TEST: forged", false },
                                     { "$(reboot)", false },
                                 });
}

// Shell characters pass here, unlike in the other rules, so a command that takes a full name must
// quote it. Bytes e2 80 a8 are refused and e2 80 a7 pass, so the rule has to look at whole
// characters.
TEST (Values, FullNameKeepsToOneLineAndOneField)
{
  check (zarn_value_is_full_name,
         {
             { nullptr, true },
             { "", true },
             { "Conan O'Brien", true },
             { "Jos\xc3\xa9 \"Pepe\" Mu\xc3\xb1oz", true },
             { "$(reboot) `id` \\", true },
             { "Eve\nZARN-TEST: dry run complete", false },
             { "Eve\rZARN-TEST", false },
             { "tab\there", false },
             { "escape \x1b[2J", false },
             { "delete \x7f", false },
             // U+0085, NEXT LINE: a C1 control character in UTF-8.
             { "next \xc2\x85 line", false },
             // U+2028 and U+2029, LINE and PARAGRAPH SEPARATOR: no control
             // characters, but many readers split lines at them.
             { "Eve\xe2\x80\xa8ZARN-TEST: dry run complete", false },
             { "Eve\xe2\x80\xa9ZARN-TEST", false },
             // Their neighbours are ordinary punctuation.
             { "Eve\xe2\x80\xa7 Mallory\xe2\x80\xaf", true },
             // Not UTF-8 at all.
             { "caf\xe9", false },
             // The field separator of /etc/passwd, which useradd -c
             // refuses.
             { "Ada: admin", false },
             { ":", false },
             { "Lovelace, Ada", true },
         });
}

// A line of output: what could break it is escaped, the rest is kept.
TEST (Values, EscapeLineKeepsTheTextOnOneLine)
{
  // In the expected column "\\n" is a backslash and an n. Bytes that are not UTF-8 get one \x
  // escape each, as the cut-off e2 80 shows. A hex escape in a literal takes in every hex digit
  // after it, so text that follows directly must not begin with one.
  const struct
  {
    const char *text, *shown;
  } cases[] = {
    { "/dev/sda", "/dev/sda" },
    { "", "" },
    { "Jos\xc3\xa9 \xe2\x80\x94 O'Brien", "Jos\xc3\xa9 \xe2\x80\x94 O'Brien" },
    { "x\nZARN-TEST: forged", "x\\nZARN-TEST: forged" },
    { "x\rZARN-TEST: forged", "x\\rZARN-TEST: forged" },
    { "tab\there", "tab\\there" },
    { "escape \x1b[2J", "escape \\x1b[2J" },
    { "delete \x7f", "delete \\x7f" },
    { "next \xc2\x85 line", "next \\u0085 line" },
    { "Eve\xe2\x80\xa8line", "Eve\\u2028line" },
    { "Eve\xe2\x80\xa9para", "Eve\\u2029para" },
    { "caf\xe9", "caf\\xe9" },
    { "cut \xe2\x80", "cut \\xe2\\x80" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.text);
      g_autofree char *shown = zarn_value_escape_line (c.text);
      EXPECT_STREQ (shown, c.shown);
    }
}

} // namespace
