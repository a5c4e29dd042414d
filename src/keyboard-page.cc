// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard: the layout stored for the installed system.
#include "layout-watch.h"
#include "page-kit.h"
#include "pages.h"
#include "session-keyboard.h"
#include "zarn-values.h"

namespace
{

struct KeyboardPage
{
  // Borrowed: the widget tree holds them.
  AdwComboRow *layout_row;
  GtkWidget *in_effect_label;
};

const ZarnKeyboardLayout *
selected_layout (const KeyboardPage *state)
{
  guint position = adw_combo_row_get_selected (state->layout_row);
  // GTK_INVALID_LIST_POSITION (nothing selected) is out of range too.
  if (position >= zarn_keyboard_layouts.size ())
    position = 0;
  return &zarn_keyboard_layouts[position];
}

// What the person types with, as GTK reads it back: a layout that
// another program, or the desktop, keeps in place shows here before a
// password is typed with it.
char *
in_effect_text (GdkDisplay *display, const ZarnKeyboardLayout *chosen)
{
  const ZarnKeyboardLayout *row = nullptr;
  g_autofree char *in_effect = zarn_live_keyboard_in_effect (display, &row);
  if (zarn_live_keyboard_way (display) == ZARN_LIVE_KEYBOARD_NONE)
    {
      if (in_effect == nullptr)
        return g_strdup ("This desktop does not let the installer change "
                         "its layout, nor say which one you are typing "
                         "with.");
      return g_strdup_printf ("This desktop does not let the installer "
                              "change its layout: you are typing with %s.",
                              in_effect);
    }
  if (in_effect == nullptr)
    return g_strdup (
        "The installer cannot tell which layout you are typing with.");
  if (row == chosen)
    return g_strdup_printf ("You are typing with %s.", in_effect);
  return g_strdup_printf ("You are typing with %s, not %s: the desktop "
                          "kept its own layout.",
                          in_effect, chosen->label);
}

void
in_effect_update (KeyboardPage *state)
{
  GdkDisplay *display = gtk_widget_get_display (state->in_effect_label);
  g_autofree char *text = in_effect_text (display, selected_layout (state));
  gtk_label_set_text (GTK_LABEL (state->in_effect_label), text);
}

GtkStringList *
layout_labels_new (void)
{
  GtkStringList *labels = gtk_string_list_new (nullptr);
  for (const ZarnKeyboardLayout &layout : zarn_keyboard_layouts)
    gtk_string_list_append (labels, layout.label);
  return labels;
}

// The test field is the last thing on the page, and every layout is a
// complete answer: Enter there moves on as Next would.
void
on_test_row_activated (AdwEntryRow *row, ZarnPage *page)
{
  page_activate_button (page);
}

// The session types with the layout as soon as it is chosen, so that the
// test field below, and the passwords after this page, use it.
void
on_layout_selected (AdwComboRow *row, GParamSpec *pspec, KeyboardPage *state)
{
  GdkDisplay *display = gtk_widget_get_display (GTK_WIDGET (row));
  g_autoptr (GError) error = nullptr;
  if (!zarn_live_keyboard_apply (display, selected_layout (state), &error)
      && !g_error_matches (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
    g_message ("keyboard layout not applied: %s", error->message);
  in_effect_update (state);
}

void
on_keyboard_switched (gpointer data)
{
  in_effect_update (static_cast<KeyboardPage *> (data));
}

} // namespace

ZarnApplyResult
on_keyboard_next (ZarnWindow *window, gpointer data)
{
  auto *state = static_cast<KeyboardPage *> (data);
  const ZarnKeyboardLayout &chosen = *selected_layout (state);

  // The rows are fixed, but they reach the command script as they stand,
  // as the harness's answers do: the same rules hold them back.  A row
  // they refuse is a fault of the table, which no person can mend here.
  if (!zarn_value_is_keymap (chosen.layout)
      || !zarn_value_is_keymap_variant (chosen.variant))
    {
      g_critical ("keyboard layout \"%s\" is not a valid keymap", chosen.label);
      return ZARN_APPLY_STAY;
    }

  ZarnConfig *cfg = zarn_window_get_config (window);
  zarn_config_set (cfg, ZARN_SETTING_KEYMAP, chosen.layout);
  zarn_config_set (cfg, ZARN_SETTING_KEYMAP_VARIANT, chosen.variant);
  return ZARN_APPLY_NEXT;
}

AdwNavigationPage *
keyboard_page_new (ZarnWindow *window)
{
  GtkWidget *box = nullptr;
  ZarnPage *page = page_frame_new_for_step (ZARN_STEP_KEYBOARD, &box);

  auto *state = g_new0 (KeyboardPage, 1);
  page_set_state (page, state, g_free);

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
  page_name_with_title (ADW_NAVIGATION_PAGE (page),
                        ADW_PREFERENCES_ROW (layout_row));

  GtkWidget *test_row
      = page_entry_row_new (ADW_TYPE_ENTRY_ROW, "Type here to test it");
  g_signal_connect (test_row, "entry-activated",
                    G_CALLBACK (on_test_row_activated), page);

  gtk_box_append (GTK_BOX (box),
                  page_group_new (nullptr, layout_row, test_row, nullptr));

  state->in_effect_label = page_caption_new ("");
  gtk_box_append (GTK_BOX (box), state->in_effect_label);
  in_effect_update (state);
  zarn_layout_watch (state->in_effect_label, on_keyboard_switched, state);
  g_signal_connect (layout_row, "notify::selected",
                    G_CALLBACK (on_layout_selected), state);

  gtk_box_append (
      GTK_BOX (box),
      page_caption_new ("This sets the graphical keyboard layout. The text "
                        "console on the installed system will stay on the "
                        "default layout: Zarn does not package the tool that "
                        "changes it yet."));
  return ADW_NAVIGATION_PAGE (page);
}
