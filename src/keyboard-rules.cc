// SPDX-License-Identifier: GPL-3.0-or-later
// Reading xkeyboard-config's rules, once per process.
#include "keyboard-rules.h"

#include <gio/gio.h>
#include <string.h>

#include <string>

namespace
{

// Maps the installer's layout rows to the descriptions in xkeyboard-config's evdev.xml, and such a
// description back to its row. The parser callbacks share one RulesReader: a start tag resets the
// text, the text callback collects it, and an end tag stores name and description in a hash table.
// The first lookup in either direction parses the file and keeps only the strings for the table's
// rows, at the same index, so later lookups read that one array.
constexpr char xkb_rules_dir[] = "/usr/share/X11/xkb/rules";

// The rules list every layout and variant with the description that
// their symbols give the keymap's group.
struct RulesReader
{
  GHashTable *descriptions; // "de" or "de(nodeadkeys)" to its description
  GString *text;
  // Outlives its own configItem, because the variants that follow need it for their keys.
  char *layout;
  char *name;
  char *description;
  gboolean in_variant;
};

void
on_rules_start (GMarkupParseContext *context, const char *element,
                const char **, const char **, gpointer data, GError **)
{
  auto *reader = static_cast<RulesReader *> (data);
  // Drops the whitespace between tags and the text of earlier elements, so an end tag sees only
  // its own text.
  g_string_truncate (reader->text, 0);
  if (strcmp (element, "variant") == 0)
    reader->in_variant = TRUE;
  else if (strcmp (element, "configItem") == 0)
    {
      // Without this, an item that lacks a name or description would be stored with the previous
      // item's.
      g_clear_pointer (&reader->name, g_free);
      g_clear_pointer (&reader->description, g_free);
    }
}

// In an end handler the stack's head is still the closing element, so the parent is the second
// entry.
gboolean
inside (GMarkupParseContext *context, const char *parent)
{
  const GSList *stack = g_markup_parse_context_get_element_stack (context);
  return stack != nullptr && stack->next != nullptr
         && strcmp (static_cast<const char *> (stack->next->data), parent) == 0;
}

// Looks at all ancestors, since a variant's configItem lies several levels below its layout. Items
// outside a layout are left out.
gboolean
inside_layout (GMarkupParseContext *context)
{
  for (const GSList *e = g_markup_parse_context_get_element_stack (context);
       e != nullptr; e = e->next)
    if (strcmp (static_cast<const char *> (e->data), "layout") == 0)
      return TRUE;
  return FALSE;
}

void
on_rules_end (GMarkupParseContext *context, const char *element, gpointer data,
              GError **)
{
  auto *reader = static_cast<RulesReader *> (data);
  if (strcmp (element, "variant") == 0)
    reader->in_variant = FALSE;
  else if (inside (context, "configItem") && strcmp (element, "name") == 0)
    g_free (reader->name), reader->name = g_strdup (reader->text->str);
  else if (inside (context, "configItem")
           && strcmp (element, "description") == 0)
    g_free (reader->description),
        reader->description = g_strdup (reader->text->str);
  else if (strcmp (element, "configItem") == 0 && inside_layout (context)
           && reader->name != nullptr && reader->description != nullptr)
    {
      // The layout's own item: "de" becomes both a key and the prefix for its variants, so a later
      // "nodeadkeys" is stored as "de(nodeadkeys)".
      if (!reader->in_variant)
        {
          g_free (reader->layout);
          reader->layout = g_strdup (reader->name);
          g_hash_table_insert (reader->descriptions, g_strdup (reader->layout),
                               g_strdup (reader->description));
        }
      else if (reader->layout != nullptr)
        g_hash_table_insert (
            reader->descriptions,
            g_strdup_printf ("%s(%s)", reader->layout, reader->name),
            g_strdup (reader->description));
    }
}

// GMarkup may deliver one element's text in several pieces, without a terminating null, hence the
// append by length.
void
on_rules_text (GMarkupParseContext *, const char *text, gsize length,
               gpointer data, GError **)
{
  g_string_append_len (static_cast<RulesReader *> (data)->text, text, length);
}

// The caller owns the table, which is empty when the file can't be read.
GHashTable *
rules_descriptions_load (void)
{
  GHashTable *descriptions
      = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  g_autofree char *path
      = g_build_filename (xkb_rules_dir, "evdev.xml", nullptr);
  g_autofree char *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents (path, &contents, &length, nullptr))
    return descriptions;

  static const GMarkupParser parser
      = { on_rules_start, on_rules_end, on_rules_text, nullptr, nullptr };
  // The members not listed start out null or FALSE.
  RulesReader reader = { descriptions, g_string_new (nullptr) };
  GMarkupParseContext *context = g_markup_parse_context_new (
      &parser, G_MARKUP_IGNORE_QUALIFIED, &reader, nullptr);
  // Parse errors are ignored: entries stored before the error stay in the table.
  g_markup_parse_context_parse (context, contents, length, nullptr);
  g_markup_parse_context_end_parse (context, nullptr);
  g_markup_parse_context_free (context);
  g_string_free (reader.text, TRUE);
  g_free (reader.layout);
  g_free (reader.name);
  g_free (reader.description);
  return descriptions;
}

using RowNames = std::array<std::string, zarn_keyboard_layouts.size ()>;

// The table's rows are all the pages ever look up, so only their names
// are kept; "" for a row the rules lack.
RowNames
row_names_load (void)
{
  RowNames names;
  g_autoptr (GHashTable) descriptions = rules_descriptions_load ();
  for (gsize i = 0; i < zarn_keyboard_layouts.size (); i++)
    {
      const ZarnKeyboardLayout &row = zarn_keyboard_layouts[i];
      g_autofree char *key
          = row.variant[0] == '\0'
                ? g_strdup (row.layout)
                : g_strdup_printf ("%s(%s)", row.layout, row.variant);
      auto *description
          = static_cast<const char *> (g_hash_table_lookup (descriptions, key));
      if (description != nullptr)
        names[i] = description;
    }
  return names;
}

// The static is filled once, on first use, and lives as long as the process, so pointers into its
// strings can be handed out.
const RowNames &
row_names (void)
{
  static const RowNames names = row_names_load ();
  return names;
}

} // namespace

const char *
zarn_keyboard_layout_description (const ZarnKeyboardLayout *row)
{
  g_return_val_if_fail (row != nullptr, nullptr);

  // The index comes from the address, so row must point into zarn_keyboard_layouts, not at a copy;
  // the "gb" row gives 2.
  auto index = static_cast<gsize> (row - zarn_keyboard_layouts.data ());
  g_return_val_if_fail (index < zarn_keyboard_layouts.size (), nullptr);
  const std::string &name = row_names ()[index];
  return name.empty () ? nullptr : name.c_str ();
}

const ZarnKeyboardLayout *
zarn_keyboard_layout_for_name (const char *name)
{
  g_return_val_if_fail (name != nullptr, nullptr);

  const RowNames &names = row_names ();
  // Rows the rules lack hold "", which must not match an empty name. With equal descriptions the
  // earlier row wins.
  for (gsize i = 0; i < names.size (); i++)
    if (!names[i].empty () && names[i] == name)
      return &zarn_keyboard_layouts[i];
  return nullptr;
}
