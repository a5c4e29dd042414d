// SPDX-License-Identifier: GPL-3.0-or-later
// Account: the first user, the computer name and the root password.
#include "layout-watch.h"
#include "page-kit.h"
#include "pages.h"
#include "zarn-values.h"

#include <initializer_list>

#include <string.h>

namespace
{

constexpr gsize min_password_length = 8;

struct AccountPage
{
  // Borrowed: the widget tree owns them.  The entries hold the input
  // until Next copies it into the settings.
  ZarnPage *page;
  GtkWidget *full_name_row;
  GtkWidget *username_row;
  GtkWidget *password_row;
  GtkWidget *confirm_row;
  GtkWidget *hostname_row;
  GtkWidget *admin_same_row;
  GtkWidget *root_password_row;
  GtkWidget *root_confirm_row;
  GtkWidget *error_label;
  GtkWidget *keyboard_label;
  // Borrowed from the settings, which outlive the page.
  const ZarnConfig *cfg;
};

const char *
row_text (GtkWidget *row)
{
  return gtk_editable_get_text (GTK_EDITABLE (row));
}

gboolean
admin_same (const AccountPage *state)
{
  return adw_switch_row_get_active (ADW_SWITCH_ROW (state->admin_same_row));
}

// Lengths count bytes of the UTF-8 text, as the install tools see them.
const char *
password_problem (const char *password, const char *confirmation,
                  const char *empty_message, const char *mismatch_message)
{
  if (password[0] == '\0')
    return empty_message;
  if (strlen (password) < min_password_length)
    return "Use at least 8 characters.";
  if (strcmp (password, confirmation) != 0)
    return mismatch_message;
  return nullptr;
}

// The first rule that fails, in the order the user reads the form, or
// null when the account can be stored.
const char *
account_problem (const AccountPage *state)
{
  const char *message = nullptr;

  if (!zarn_validate_full_name (row_text (state->full_name_row), &message))
    return message;
  if (!zarn_validate_username (row_text (state->username_row), &message))
    return message;
  if (!zarn_validate_hostname (row_text (state->hostname_row), &message))
    return message;

  message = password_problem (
      row_text (state->password_row), row_text (state->confirm_row),
      "Choose a password. Zarn has no sudo, so this is also how you will "
      "administer the machine.",
      "The two passwords do not match.");
  if (message != nullptr || admin_same (state))
    return message;

  return password_problem (row_text (state->root_password_row),
                           row_text (state->root_confirm_row),
                           "Choose a password for the administrator.",
                           "The two administrator passwords do not match.");
}

// Shows the first problem, if any, and lets the user on only without one.
gboolean
account_check (AccountPage *state)
{
  const char *message = account_problem (state);

  gtk_label_set_text (GTK_LABEL (state->error_label), message ? message : "");
  gtk_widget_set_visible (state->error_label, message != nullptr);
  page_set_complete (state->page, message == nullptr);
  return message == nullptr;
}

void
on_account_changed (GtkEditable *editable, AccountPage *state)
{
  account_check (state);
}

// Turning the switch off adds two required entries and turning it on
// removes them: either can change whether the form is complete.
void
on_admin_same_toggled (GObject *row, GParamSpec *pspec, AccountPage *state)
{
  account_check (state);
}

// Enter goes to the next field, as a person filling in a form expects,
// and in the last field moves on once the form is complete.
void
on_entry_activated (AdwEntryRow *row, AccountPage *state)
{
  GtkWidget *order[]
      = { state->full_name_row,   state->username_row, state->hostname_row,
          state->password_row,    state->confirm_row,  state->root_password_row,
          state->root_confirm_row };
  gboolean after = FALSE;

  for (GtkWidget *field : order)
    {
      if (after && gtk_widget_get_visible (field))
        {
          gtk_widget_grab_focus (field);
          return;
        }
      after = after || field == GTK_WIDGET (row);
    }
  page_activate_button (state->page);
}

GtkWidget *
names_group_new (AccountPage *state, const ZarnConfig *cfg)
{
  state->full_name_row = page_entry_row_new (ADW_TYPE_ENTRY_ROW, "Full name");
  state->username_row = page_entry_row_new (ADW_TYPE_ENTRY_ROW, "Username");
  state->hostname_row
      = page_entry_row_new (ADW_TYPE_ENTRY_ROW, "Computer name");
  gtk_editable_set_text (GTK_EDITABLE (state->hostname_row), cfg->hostname);

  return page_group_new (nullptr, state->full_name_row, state->username_row,
                         state->hostname_row, nullptr);
}

GtkWidget *
passwords_group_new (AccountPage *state)
{
  state->password_row
      = page_entry_row_new (ADW_TYPE_PASSWORD_ENTRY_ROW, "Password");
  state->confirm_row
      = page_entry_row_new (ADW_TYPE_PASSWORD_ENTRY_ROW, "Confirm password");

  state->admin_same_row = adw_switch_row_new ();
  adw_preferences_row_set_title (ADW_PREFERENCES_ROW (state->admin_same_row),
                                 "Use this password for the administrator "
                                 "too");
  adw_action_row_set_subtitle (
      ADW_ACTION_ROW (state->admin_same_row),
      "Zarn has no sudo yet, so administering the machine means logging in "
      "as root with su. Turn this off to set a separate root password.");
  adw_action_row_set_subtitle_lines (ADW_ACTION_ROW (state->admin_same_row), 0);
  adw_switch_row_set_active (ADW_SWITCH_ROW (state->admin_same_row), TRUE);

  state->root_password_row = page_entry_row_new (ADW_TYPE_PASSWORD_ENTRY_ROW,
                                                 "Administrator password");
  state->root_confirm_row = page_entry_row_new (
      ADW_TYPE_PASSWORD_ENTRY_ROW, "Confirm administrator password");

  GtkWidget *group = page_group_new (
      nullptr, state->password_row, state->confirm_row, state->admin_same_row,
      state->root_password_row, state->root_confirm_row, nullptr);

  // The administrator's own entries only matter with the switch off.
  for (GtkWidget *row : { state->root_password_row, state->root_confirm_row })
    g_object_bind_property (
        state->admin_same_row, "active", row, "visible",
        static_cast<GBindingFlags> (G_BINDING_SYNC_CREATE
                                    | G_BINDING_INVERT_BOOLEAN));
  return group;
}

// A password typed with one layout and asked for with another locks the
// person out of the installed system: say so beside the password fields
// whenever the layout in effect is not the one chosen.
char *
keyboard_mismatch_text (GdkDisplay *display, const ZarnConfig *cfg)
{
  const ZarnKeyboardLayout *chosen
      = zarn_keyboard_layout_find (cfg->keymap, cfg->keymap_variant);
  const ZarnKeyboardLayout *row = nullptr;
  g_autofree char *in_effect = zarn_live_keyboard_in_effect (display, &row);
  if (chosen == nullptr || in_effect == nullptr || row == chosen)
    return nullptr;
  return g_strdup_printf (
      "You are typing with %s, but the installed system will use %s. A "
      "password typed now may not be the one it asks for: type it with "
      "keys that give the same characters on both, or go back to the "
      "keyboard page.",
      in_effect, chosen->label);
}

void
keyboard_check (AccountPage *state)
{
  g_autofree char *text = keyboard_mismatch_text (
      gtk_widget_get_display (state->keyboard_label), state->cfg);
  gtk_label_set_text (GTK_LABEL (state->keyboard_label),
                      text != nullptr ? text : "");
  gtk_widget_set_visible (state->keyboard_label, text != nullptr);
}

void
on_keyboard_switched (gpointer data)
{
  keyboard_check (static_cast<AccountPage *> (data));
}

GtkWidget *
error_label_new (void)
{
  GtkWidget *label = page_label_new ("", "error");
  gtk_widget_set_visible (label, FALSE);
  return label;
}

} // namespace

ZarnApplyResult
on_account_next (ZarnWindow *window, gpointer data)
{
  auto *state = static_cast<AccountPage *> (data);
  // Next is offered only for a form that passes, but the rules are
  // applied again here, where the values are stored: a form that fails
  // them shows its first problem and keeps the earlier settings.
  if (!account_check (state))
    return ZARN_APPLY_STAY;

  ZarnConfig *cfg = zarn_window_get_config (window);
  zarn_config_set (cfg, ZARN_SETTING_FULL_NAME,
                   row_text (state->full_name_row));
  zarn_config_set (cfg, ZARN_SETTING_USERNAME, row_text (state->username_row));
  zarn_config_set (cfg, ZARN_SETTING_HOSTNAME, row_text (state->hostname_row));
  zarn_config_set (cfg, ZARN_SETTING_PASSWORD, row_text (state->password_row));

  cfg->root_password_same = admin_same (state);
  // A separate password left over from an earlier visit must not linger
  // once the administrator shares the user's.
  zarn_config_set (
      cfg, ZARN_SETTING_ROOT_PASSWORD,
      cfg->root_password_same ? nullptr : row_text (state->root_password_row));
  return ZARN_APPLY_NEXT;
}

AdwNavigationPage *
account_page_new (ZarnWindow *window)
{
  GtkWidget *box = nullptr;
  ZarnPage *page = page_frame_new_for_step (ZARN_STEP_USER, &box);

  auto *state = g_new0 (AccountPage, 1);
  page_set_state (page, state, g_free);
  state->page = page;
  state->cfg = zarn_window_get_config (window);
  page_set_complete (page, FALSE);

  gtk_box_append (GTK_BOX (box),
                  page_heading_new_for_step (
                      ZARN_STEP_USER, "The first account on the installed "
                                      "system."));
  gtk_box_append (GTK_BOX (box),
                  names_group_new (state, zarn_window_get_config (window)));
  gtk_box_append (GTK_BOX (box), passwords_group_new (state));
  state->keyboard_label = page_label_new ("", "warning");
  gtk_box_append (GTK_BOX (box), state->keyboard_label);
  keyboard_check (state);
  zarn_layout_watch (state->keyboard_label, on_keyboard_switched, state);
  // Beside Next, which it explains, rather than last on the page: with
  // the administrator's rows shown, the end of the page is below the fold
  // and a person could not see why Next is off.
  state->error_label = error_label_new ();
  page_set_status (page, state->error_label);

  // Connected only now, so that filling in the computer name above runs
  // no check: the form stays quiet until the user edits it.
  for (GtkWidget *row :
       { state->full_name_row, state->username_row, state->password_row,
         state->confirm_row, state->hostname_row, state->root_password_row,
         state->root_confirm_row })
    g_signal_connect (row, "changed", G_CALLBACK (on_account_changed), state);
  for (GtkWidget *row :
       { state->full_name_row, state->username_row, state->hostname_row,
         state->password_row, state->confirm_row, state->root_password_row,
         state->root_confirm_row })
    g_signal_connect (row, "entry-activated", G_CALLBACK (on_entry_activated),
                      state);
  page_set_first_focus (ADW_NAVIGATION_PAGE (page), state->full_name_row);
  g_signal_connect (state->admin_same_row, "notify::active",
                    G_CALLBACK (on_admin_same_toggled), state);
  return ADW_NAVIGATION_PAGE (page);
}
