// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard table against the installed xkeyboard-config: every row a
// layout and variant its rules list, and the name its keymap gives each
// row taken back to that row; and every row one the keymap rules pass.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "keyboard-rules.h"
#include "zarn-values.h"

namespace
{

// base.lst: "! layout" lines "  NAME  DESCRIPTION", "! variant" lines
// "  NAME  LAYOUT: DESCRIPTION".
struct RulesList
{
  std::map<std::string, std::string> layouts;
  std::map<std::pair<std::string, std::string>, std::string> variants;
};

RulesList
rules_list_load (const char *path)
{
  g_autofree char *contents = nullptr;
  g_autoptr (GError) error = nullptr;
  EXPECT_TRUE (g_file_get_contents (path, &contents, nullptr, &error))
      << (error != nullptr ? error->message : "");
  RulesList list;
  if (contents == nullptr)
    return list;

  g_auto (GStrv) lines = g_strsplit (contents, "\n", -1);
  std::string section;
  for (char **line = lines; *line != nullptr; line++)
    {
      if ((*line)[0] == '!')
        {
          section = g_strstrip (*line + 1);
          continue;
        }
      g_autofree char *copy = g_strstrip (g_strdup (*line));
      char *gap = strpbrk (copy, " \t");
      if (gap == nullptr)
        continue;
      *gap = '\0';
      std::string name = copy;
      std::string rest = g_strchug (gap + 1);
      if (section == "layout")
        list.layouts[name] = rest;
      else if (section == "variant")
        {
          auto colon = rest.find (": ");
          if (colon != std::string::npos)
            list.variants[{ rest.substr (0, colon), name }]
                = rest.substr (colon + 2);
        }
    }
  return list;
}

const char *const rules_dir = "/usr/share/X11/xkb/rules";

TEST (KeyboardLayouts, EveryRowIsOneTheRulesList)
{
  g_autofree char *path = g_build_filename (rules_dir, "base.lst", nullptr);
  RulesList list = rules_list_load (path);
  ASSERT_FALSE (list.layouts.empty ()) << path;
  ASSERT_FALSE (list.variants.empty ()) << path;

  for (const ZarnKeyboardLayout &row : zarn_keyboard_layouts)
    {
      SCOPED_TRACE (row.label);
      EXPECT_TRUE (list.layouts.count (row.layout))
          << "no layout " << row.layout << " in " << path;
      if (row.variant[0] != '\0')
        {
          EXPECT_TRUE (list.variants.count ({ row.layout, row.variant }))
              << "no variant " << row.variant << " of " << row.layout << " in "
              << path;
        }
    }
}

// The keyboard page stores a row only if it passes the rules the
// harness applies to its answers: a row they refuse would hold the
// person on the page.
TEST (KeyboardLayouts, EveryRowPassesTheKeymapRules)
{
  for (const ZarnKeyboardLayout &row : zarn_keyboard_layouts)
    {
      SCOPED_TRACE (row.label);
      EXPECT_TRUE (zarn_value_is_keymap (row.layout)) << row.layout;
      EXPECT_TRUE (zarn_value_is_keymap_variant (row.variant)) << row.variant;
    }
}

// The keymap names its layout by the description the rules give it, and
// the pages find the row by that name: every row must come back as
// itself, never as another.
TEST (KeyboardLayouts, TheKeymapsNameForEachRowIsThatRow)
{
  g_autofree char *path = g_build_filename (rules_dir, "base.lst", nullptr);
  RulesList list = rules_list_load (path);

  for (const ZarnKeyboardLayout &row : zarn_keyboard_layouts)
    {
      SCOPED_TRACE (row.label);
      std::string description
          = row.variant[0] == '\0' ? list.layouts[row.layout]
                                   : list.variants[{ row.layout, row.variant }];
      ASSERT_FALSE (description.empty ());
      EXPECT_EQ (zarn_keyboard_layout_for_name (description.c_str ()), &row)
          << description;
    }
  // A layout the table lacks is no row at all, not the nearest one.
  EXPECT_EQ (zarn_keyboard_layout_for_name (list.layouts["se"].c_str ()),
             nullptr);
  EXPECT_EQ (zarn_keyboard_layout_for_name ("Dvorak"), nullptr);
  EXPECT_EQ (zarn_keyboard_layout_for_name (""), nullptr);
}

TEST (KeyboardLayouts, RowsAreFoundByWhatTheyAre)
{
  std::set<std::pair<std::string, std::string>> seen;
  std::set<std::string> labels;
  for (const ZarnKeyboardLayout &row : zarn_keyboard_layouts)
    {
      SCOPED_TRACE (row.label);
      EXPECT_TRUE (seen.insert ({ row.layout, row.variant }).second);
      EXPECT_TRUE (labels.insert (row.label).second);
      EXPECT_EQ (zarn_keyboard_layout_find (row.layout, row.variant), &row);
    }
  // No variant is the empty one, given either way.
  EXPECT_EQ (zarn_keyboard_layout_find ("de", nullptr),
             zarn_keyboard_layout_find ("de", ""));
  EXPECT_EQ (zarn_keyboard_layout_find ("dvorak", ""), nullptr);
  const ZarnKeyboardLayout *dvorak = zarn_keyboard_layout_find ("us", "dvorak");
  ASSERT_NE (dvorak, nullptr);
  EXPECT_STREQ (dvorak->label, "Dvorak");
}

} // namespace
