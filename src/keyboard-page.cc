// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard: the layout stored for the installed system.
#include "page-kit.h"
#include "pages.h"

#include <array>

namespace
{

struct KeyboardLayout
{
  const char *layout;
  const char *variant; // "" when the layout has none, never null
  const char *label;
};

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

struct KeyboardPage
{
  // Borrowed.
  ZarnWindow *window;
  AdwComboRow *layout_row;
};

void
on_keyboard_next (GtkButton *button, KeyboardPage *state)
{
  guint position = adw_combo_row_get_selected (state->layout_row);
  // GTK_INVALID_LIST_POSITION (nothing selected) is out of range too.
  if (position >= keyboard_layouts.size ())
    position = 0;
  const KeyboardLayout &chosen = keyboard_layouts[position];

  ZarnConfig *cfg = zarn_window_get_config (state->window);
  g_free (cfg->keymap);
  cfg->keymap = g_strdup (chosen.layout);
  g_free (cfg->keymap_variant);
  cfg->keymap_variant = g_strdup (chosen.variant);

  zarn_window_next (state->window);
}

// The test field is the last thing on the page, and every layout is a
// complete answer: Enter there moves on as Next would.
void
on_test_row_activated (AdwEntryRow *row, GtkWidget *next_button)
{
  gtk_widget_activate (next_button);
}

void
on_keyboard_page_destroy (GtkWidget *box, KeyboardPage *state)
{
  g_free (state);
}

GtkStringList *
layout_labels_new (void)
{
  GtkStringList *labels = gtk_string_list_new (nullptr);
  for (const KeyboardLayout &layout : keyboard_layouts)
    gtk_string_list_append (labels, layout.label);
  return labels;
}

} // namespace

AdwNavigationPage *
keyboard_page_new (ZarnWindow *window)
{
  GtkWidget *box = nullptr;
  GtkWidget *button = nullptr;
  AdwNavigationPage *page
      = page_frame_new_for_step (ZARN_STEP_KEYBOARD, &box, &button);

  auto *state = g_new0 (KeyboardPage, 1);
  state->window = window;

  gtk_box_append (GTK_BOX (box), page_heading_new_for_step (
                                     ZARN_STEP_KEYBOARD,
                                     "Used by the installer as well as the "
                                     "installed system, so you can check it "
                                     "below before typing a password."));

  g_autoptr (GtkStringList) labels = layout_labels_new ();
  GtkWidget *layout_row = page_combo_row_new ("Layout", G_LIST_MODEL (labels));
  // A rebuilt page starts from the top, whatever the settings hold.
  adw_combo_row_set_selected (ADW_COMBO_ROW (layout_row), 0);
  state->layout_row = ADW_COMBO_ROW (layout_row);

  GtkWidget *test_row = adw_entry_row_new ();
  adw_preferences_row_set_title (ADW_PREFERENCES_ROW (test_row),
                                 "Type here to test it");
  // The row is labelled by its title and its text field, whose own name
  // is the title again; its title alone will do.
  gtk_accessible_reset_relation (GTK_ACCESSIBLE (test_row),
                                 GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property (GTK_ACCESSIBLE (test_row),
                                  GTK_ACCESSIBLE_PROPERTY_LABEL,
                                  "Type here to test it", -1);
  g_signal_connect (test_row, "entry-activated",
                    G_CALLBACK (on_test_row_activated), button);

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

  g_signal_connect (button, "clicked", G_CALLBACK (on_keyboard_next), state);
  g_signal_connect (box, "destroy", G_CALLBACK (on_keyboard_page_destroy),
                    state);
  return page;
}
