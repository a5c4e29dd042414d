// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard: the layout stored for the installed system.
#include "page-kit.h"
#include "pages.h"

#include <array>

namespace
{

// Builds a page with a drop-down of keyboard layouts and a field to try typing in, and copies the
// chosen layout into the window's configuration when on_keyboard_next runs. The drop-down's labels
// are added in table order, so the selected position doubles as the index into keyboard_layouts.
// KeyboardPage carries the row from keyboard_page_new to that handler, which expects it as its
// data.
struct KeyboardLayout
{
  const char *layout;
  const char *variant; // "" when the layout has none, never null
  const char *label;
};

// The first entry is both the initial selection and the fallback. A layout code may repeat, since
// the variant tells the entries apart. The count must match the list: with too few entries the
// rest would hold null strings.
constexpr std::array<KeyboardLayout, 10> keyboard_layouts = { {
    { "us", "", "English (US)" },
    { "us", "intl", "English (US, international)" },
    { "gb", "", "English (UK)" },
    { "de", "", "German" },
    { "de", "nodeadkeys", "German (no dead keys)" },
    { "fr", "", "French" },
    { "es", "", "Spanish" },
    { "it", "", "Italian" },
    { "ch", "de", "Swiss German" },
    { "dvorak", "", "Dvorak" },
} };

// Allocated zeroed and released with plain g_free, so it can hold only members that need no
// cleanup of their own.
struct KeyboardPage
{
  // Borrowed.
  AdwComboRow *layout_row;
};

// The test field is the last thing on the page, and every layout is a
// complete answer: Enter there moves on as Next would.
void
on_test_row_activated (AdwEntryRow *row, AdwNavigationPage *page)
{
  page_activate_button (page);
}

// The caller owns the returned list. Sorting or filtering here would break the match between row
// position and table index.
GtkStringList *
layout_labels_new (void)
{
  GtkStringList *labels = gtk_string_list_new (nullptr);
  for (const KeyboardLayout &layout : keyboard_layouts)
    gtk_string_list_append (labels, layout.label);
  return labels;
}

} // namespace

gboolean
on_keyboard_next (ZarnWindow *window, gpointer data)
{
  auto *state = static_cast<KeyboardPage *> (data);
  guint position = adw_combo_row_get_selected (state->layout_row);
  // GTK_INVALID_LIST_POSITION (nothing selected) is out of range too.
  if (position >= keyboard_layouts.size ())
    position = 0;
  // Position 8 gives "ch" with variant "de"; position 10 is past the end, becomes 0 and gives "us"
  // with "".
  const KeyboardLayout &chosen = keyboard_layouts[position];

  ZarnConfig *cfg = zarn_window_get_config (window);
  // The configuration owns its strings, so the old ones are freed and the table's literals are
  // duplicated; storing a literal would make the next g_free invalid. No variant is stored as "",
  // not null.
  g_free (cfg->keymap);
  cfg->keymap = g_strdup (chosen.layout);
  g_free (cfg->keymap_variant);
  cfg->keymap_variant = g_strdup (chosen.variant);
  return TRUE;
}

AdwNavigationPage *
keyboard_page_new (ZarnWindow *window)
{
  GtkWidget *box = nullptr;
  AdwNavigationPage *page
      = page_frame_new_for_step (ZARN_STEP_KEYBOARD, &box, nullptr);

  auto *state = g_new0 (KeyboardPage, 1);
  // The page now owns the state and frees it when destroyed, before its widgets go.
  page_set_state (page, state, g_free);

  gtk_box_append (GTK_BOX (box), page_heading_new_for_step (
                                     ZARN_STEP_KEYBOARD,
                                     "Used by the installer as well as the "
                                     "installed system, so you can check it "
                                     "below before typing a password."));

  // The row keeps its own reference to the model, so this one can be dropped on return.
  g_autoptr (GtkStringList) labels = layout_labels_new ();
  GtkWidget *layout_row = page_combo_row_new ("Layout", G_LIST_MODEL (labels));
  // A rebuilt page starts from the top, whatever the settings hold.
  adw_combo_row_set_selected (ADW_COMBO_ROW (layout_row), 0);
  state->layout_row = ADW_COMBO_ROW (layout_row);

  GtkWidget *test_row
      = page_entry_row_new (ADW_TYPE_ENTRY_ROW, "Type here to test it");
  g_signal_connect (test_row, "entry-activated",
                    G_CALLBACK (on_test_row_activated), page);

  GtkWidget *group = adw_preferences_group_new ();
  adw_preferences_group_add (ADW_PREFERENCES_GROUP (group), layout_row);
  adw_preferences_group_add (ADW_PREFERENCES_GROUP (group), test_row);
  gtk_box_append (GTK_BOX (box), group);

  gtk_box_append (
      GTK_BOX (box),
      page_caption_new ("This sets the graphical keyboard layout. The text "
                        "console on the installed system will stay on the "
                        "default layout: Zarn does not package the tool that "
                        "changes it yet."));
  return page;
}
