// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology is told by the pages: each page says its
// title on arrival, Tab and Shift+Tab always land on a named control, the
// erase dialog's entry takes the focus once the dialog is on screen and
// carries the question with it, and every choice in a combo row's list
// has a name.  Read from the accessibility properties GTK keeps for a
// screen reader (its test backend), and from what the pages announce.
#include "gui-test.h"
#include "pages.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// GTK keeps no accessibility properties without a backend; its test one
// keeps them without a bus.  Set before the test's main starts GTK.
const bool a11y_backend = g_setenv ("GTK_A11Y", "test", TRUE);

struct Announcement
{
  GtkAccessible *source;
  std::string message;
};

std::vector<Announcement> announcements;

} // namespace

// Every announcement the pages make passes through here
// (-Wl,--wrap=gtk_accessible_announce).
extern "C" void
__real_gtk_accessible_announce (GtkAccessible *self, const char *message,
                                GtkAccessibleAnnouncementPriority priority);

extern "C" void
__wrap_gtk_accessible_announce (GtkAccessible *self, const char *message,
                                GtkAccessibleAnnouncementPriority priority)
{
  announcements.push_back ({ self, message != nullptr ? message : "" });
  __real_gtk_accessible_announce (self, message, priority);
}

namespace
{

// GTK's test interface has no getter: it hands back the value it holds
// when that differs from the one asked about, and nothing when none is
// set.
std::string
accessible_label (GtkWidget *widget)
{
  auto *accessible = GTK_ACCESSIBLE (widget);
  if (!gtk_test_accessible_has_property (accessible,
                                         GTK_ACCESSIBLE_PROPERTY_LABEL))
    return "";
  g_autofree char *held = gtk_test_accessible_check_property (
      accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, "\x01");
  return held != nullptr ? held : "";
}

// The name a screen reader reads for widget, as GTK makes it: its label,
// or the widgets that label it, or the text of a button.  Empty when it
// has none.
std::string
accessible_name (GtkWidget *widget)
{
  std::string label = accessible_label (widget);
  if (!label.empty ())
    return label;
  // A label that takes the focus to be read is named by its text.
  if (GTK_IS_LABEL (widget))
    return gtk_label_get_text (GTK_LABEL (widget));
  if (!gtk_test_accessible_has_relation (GTK_ACCESSIBLE (widget),
                                         GTK_ACCESSIBLE_RELATION_LABELLED_BY))
    {
      // An icon button is named by its tooltip.
      const char *tooltip = gtk_widget_get_tooltip_text (widget);
      return tooltip != nullptr ? tooltip : "";
    }
  // Labelled by the label it shows, or, in a row, by the row's title.
  if (GTK_IS_BUTTON (widget) && gtk_button_get_label (GTK_BUTTON (widget)))
    return gtk_button_get_label (GTK_BUTTON (widget));
  GtkWidget *row = gtk_widget_get_ancestor (widget, ADW_TYPE_PREFERENCES_ROW);
  if (row != nullptr)
    return adw_preferences_row_get_title (ADW_PREFERENCES_ROW (row));
  return "(labelled)";
}

std::string
describe (GtkWidget *widget)
{
  if (widget == nullptr)
    return "nothing";
  std::string text = std::string (G_OBJECT_TYPE_NAME (widget)) + " \""
                     + accessible_name (widget) + "\"";
  for (GtkWidget *up = gtk_widget_get_parent (widget); up != nullptr;
       up = gtk_widget_get_parent (up))
    text += std::string (" in ") + G_OBJECT_TYPE_NAME (up);
  return text;
}

class PageAccess : public gui::WindowTest
{
protected:
  gui::ScopedLsblk no_lsblk;

  void SetUp () override
  {
    ASSERT_TRUE (a11y_backend);
    gui::WindowTest::SetUp ();
  }

  GtkWidget *page (void) { return GTK_WIDGET (visible_page ()); }

  GtkWidget *focus (void) { return gtk_root_get_focus (GTK_ROOT (window)); }

  // Tab or Shift+Tab, as the window's key binding does it.
  void press_tab (GtkDirectionType direction)
  {
    g_signal_emit_by_name (window, "move-focus", direction);
    gui::flush ();
  }

  // From the focus, round the page with Tab or Shift+Tab: every stop a
  // named control on screen, and back to the start.
  void go_round (GtkDirectionType direction)
  {
    GtkWidget *start = focus ();
    SCOPED_TRACE (
        visible_tag () + " starting on " + describe (start)
        + (direction == GTK_DIR_TAB_FORWARD ? ", Tab" : ", Shift+Tab"));
    bool back = false;
    for (int i = 0; i < 40 && !back; i++)
      {
        press_tab (direction);
        GtkWidget *now = focus ();
        ASSERT_NE (now, nullptr) << "after " << i + 1 << " presses";
        EXPECT_TRUE (gtk_widget_get_mapped (now)) << describe (now);
        EXPECT_FALSE (accessible_name (now).empty ()) << describe (now);
        back = now == start;
      }
    EXPECT_TRUE (back) << "the keys never came back to the start";
  }

  AdwAlertDialog *dialog (void)
  {
    AdwDialog *visible = adw_application_window_get_visible_dialog (
        ADW_APPLICATION_WINDOW (window));
    return visible ? ADW_ALERT_DIALOG (visible) : nullptr;
  }

  // Once the page is in and its first control has the focus, a screen
  // reader says the page's title with that control, in one utterance:
  // the page is a group named by its title, which the reader says as
  // the focus enters it, except around a combo box, which then carries
  // the title in its own name.  No announcement says it apart, which
  // the reader would either cut short or speak after the control.
  void expect_page_named_with_focus (const char *title)
  {
    ASSERT_TRUE (gui::wait_for (
        [&] {
          return focus () != nullptr
                 && gtk_widget_is_ancestor (focus (), page ());
        },
        2000));
    gtk_test_accessible_assert_role (GTK_ACCESSIBLE (page ()),
                                     GTK_ACCESSIBLE_ROLE_GROUP);
    EXPECT_EQ (accessible_label (page ()), title);
    if (ADW_IS_COMBO_ROW (focus ()))
      {
        EXPECT_EQ (accessible_label (focus ()),
                   std::string (title) + " "
                       + adw_preferences_row_get_title (
                           ADW_PREFERENCES_ROW (focus ())));
      }
    for (const Announcement &said : announcements)
      EXPECT_NE (said.message, title) << "announced apart";
  }
};

TEST_F (PageAccess, EveryPageIsNamedWithTheControlThatTakesItsFocus)
{
  choose_disk ("/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
               G_GUINT64_CONSTANT (1000204886016));
  for (guint step = ZARN_STEP_WELCOME; step <= ZARN_STEP_SUMMARY; step++)
    {
      const char *title = zarn_page_table[step].title;
      SCOPED_TRACE (title);
      announcements.clear ();
      if (step > ZARN_STEP_WELCOME)
        go_to (step);
      else
        zarn_window_rewind_to (window, ZARN_STEP_WELCOME);
      expect_page_named_with_focus (title);
    }

  announcements.clear ();
  adw_navigation_view_pop (view ());
  expect_page_named_with_focus (zarn_page_table[ZARN_STEP_SUMMARY - 1].title);
}

// From where a page starts, Tab and Shift+Tab go round its controls and
// come back, and every stop on the way is a control with a name.
TEST_F (PageAccess, TabAndShiftTabOnlyLandOnNamedControls)
{
  choose_disk ("/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
               G_GUINT64_CONSTANT (1000204886016));
  for (guint step = ZARN_STEP_WELCOME; step <= ZARN_STEP_SUMMARY; step++)
    for (GtkDirectionType direction :
         { GTK_DIR_TAB_FORWARD, GTK_DIR_TAB_BACKWARD })
      {
        zarn_window_rewind_to (window, step);
        ASSERT_TRUE (gui::wait_for (
            [&] {
              return focus () != nullptr
                     && gtk_widget_is_ancestor (focus (), page ());
            },
            2000));
        go_round (direction);
      }

  // The summary with its script shown has one more thing to read.
  GtkWidget *expander = gui::find_row (
      page (), "Exactly what will be written to the partition table");
  adw_expander_row_set_expanded (ADW_EXPANDER_ROW (expander), TRUE);
  gui::flush ();
  for (GtkDirectionType direction :
       { GTK_DIR_TAB_FORWARD, GTK_DIR_TAB_BACKWARD })
    {
      gtk_widget_grab_focus (page_button ());
      go_round (direction);
    }
}

// The done page starts on its own Close, and the log is reached after
// the two ways to end, as it reads.
TEST_F (PageAccess, DonePageReachesSaveLogLast)
{
  adw_navigation_view_push (view (), done_page_new (window));
  ASSERT_TRUE (gui::wait_for (
      [&] {
        return focus () != nullptr
               && accessible_name (focus ()) == "Close the installer";
      },
      2000))
      << describe (focus ());
  for (const char *name : { "Restart now", "Save log" })
    {
      press_tab (GTK_DIR_TAB_FORWARD);
      EXPECT_EQ (accessible_name (focus ()), name) << describe (focus ());
    }
  go_round (GTK_DIR_TAB_FORWARD);
  go_round (GTK_DIR_TAB_BACKWARD);
}

// The welcome page's own round: Begin, the five things this build does
// not do, in reading order, and Begin again.
TEST_F (PageAccess, TabFromBeginReadsTheLimitationsAndComesBack)
{
  ASSERT_TRUE (gui::wait_for ([&] { return focus () != nullptr; }, 2000));
  const std::vector<std::string> forward = {
    "Install alongside another operating system",
    "Encrypt the disk",
    "Use LVM or RAID",
    "Let you partition the disk yourself",
    "Connect to a network",
    "Begin",
  };
  for (const std::string &name : forward)
    {
      press_tab (GTK_DIR_TAB_FORWARD);
      EXPECT_EQ (accessible_name (focus ()), name) << describe (focus ());
    }
  for (auto name = forward.rbegin () + 1; name != forward.rend (); ++name)
    {
      press_tab (GTK_DIR_TAB_BACKWARD);
      EXPECT_EQ (accessible_name (focus ()), *name) << describe (focus ());
    }
  press_tab (GTK_DIR_TAB_BACKWARD);
  EXPECT_EQ (accessible_name (focus ()), "Begin");
}

void
on_focus_changed (GtkWindow *window, GParamSpec *pspec,
                  std::vector<std::pair<GtkWidget *, bool>> *changes)
{
  GtkWidget *now = gtk_root_get_focus (GTK_ROOT (window));
  changes->push_back ({ now, now != nullptr && gtk_widget_get_mapped (now) });
}

// The dialog's entry takes the focus once it is on screen, where the
// change reaches a screen reader; the dialog is named by its heading and
// the entry described by the body, which names the disk and what to
// type.
TEST_F (PageAccess, EraseDialogEntryTakesTheFocusOnScreenWithTheQuestion)
{
  choose_disk ("/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
               G_GUINT64_CONSTANT (1000204886016));
  zarn_window_rewind_to (window, ZARN_STEP_SUMMARY);
  gui::flush ();

  std::vector<std::pair<GtkWidget *, bool>> changes;
  gulong watch = g_signal_connect (window, "notify::focus-widget",
                                   G_CALLBACK (on_focus_changed), &changes);
  gui::click (page_button ());
  ASSERT_TRUE (gui::wait_for ([&] { return dialog () != nullptr; }, 5000));
  GtkWidget *entry = gui::find_one (GTK_WIDGET (dialog ()), GTK_TYPE_ENTRY);
  ASSERT_NE (entry, nullptr);
  ASSERT_TRUE (gui::wait_for (
      [&] {
        return focus () != nullptr && gtk_widget_is_ancestor (focus (), entry);
      },
      5000));
  g_signal_handler_disconnect (window, watch);

  // The change into the entry came while it was on screen, and it was
  // the last: nothing took the focus away again.
  auto into_entry = std::find_if (
      changes.begin (), changes.end (), [&] (const auto &change) {
        return change.first != nullptr
               && gtk_widget_is_ancestor (change.first, entry);
      });
  ASSERT_NE (into_entry, changes.end ());
  EXPECT_TRUE (into_entry->second) << "the focus moved before it showed";
  EXPECT_TRUE (gtk_widget_is_ancestor (changes.back ().first, entry));

  EXPECT_EQ (accessible_label (entry), "Disk name to confirm");
  EXPECT_EQ (accessible_label (GTK_WIDGET (dialog ())), "Erase this disk?");
  GtkWidget *body = gui::find_label (
      GTK_WIDGET (dialog ()),
      "Everything on this disk will be destroyed:\n\nWDC WD10EZEX-08WN4A0 — "
      "/dev/sda, serial WD-WCC6Y1234567 — 1.0 TB (1000204886016 bytes)\n\n"
      "There is no undo. Type “sda” to confirm.");
  ASSERT_NE (body, nullptr);
  g_autofree char *described = gtk_test_accessible_check_relation (
      GTK_ACCESSIBLE (entry), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY, body,
      nullptr);
  EXPECT_EQ (described, nullptr) << "described by " << described;

  adw_dialog_force_close (ADW_DIALOG (dialog ()));
  gui::wait_for ([&] { return dialog () == nullptr; }, 5000);
}

struct ComboCase
{
  guint step;
  const char *row;
};

const ComboCase combo_cases[] = {
  { ZARN_STEP_LANGUAGE, "Locale" },
  { ZARN_STEP_KEYBOARD, "Layout" },
  { ZARN_STEP_TIMEZONE, "Zone" },
};

// Each item of a combo row's open list, and the one in the row that
// shows the current choice, is named by the text it shows.
TEST_F (PageAccess, EveryChoiceInAComboListHasAName)
{
  GType item_type = g_type_from_name ("GtkListItemWidget");
  ASSERT_NE (item_type, G_TYPE_INVALID);
  for (const ComboCase &c : combo_cases)
    {
      SCOPED_TRACE (c.row);
      zarn_window_rewind_to (window, c.step);
      gui::flush ();
      GtkWidget *row = gui::find_row (page (), c.row);
      ASSERT_NE (row, nullptr);
      GListModel *choices = adw_combo_row_get_model (ADW_COMBO_ROW (row));
      // A list of one choice does not open; a longer one is made to.
      g_autoptr (GtkStringList) more = nullptr;
      if (g_list_model_get_n_items (choices) < 2)
        {
          GtkStringObject *only
              = GTK_STRING_OBJECT (g_list_model_get_item (choices, 0));
          const char *texts[]
              = { gtk_string_object_get_string (only), "Other", nullptr };
          g_object_unref (only);
          more = gtk_string_list_new (texts);
          adw_combo_row_set_model (ADW_COMBO_ROW (row), G_LIST_MODEL (more));
          choices = G_LIST_MODEL (more);
        }

      // The item in the row that shows the current choice.
      std::vector<GtkWidget *> current
          = gui::find_all (row, item_type, [] (GtkWidget *w) {
              return gtk_widget_get_ancestor (w, GTK_TYPE_POPOVER) == nullptr;
            });
      ASSERT_EQ (current.size (), 1u);
      auto *chosen = GTK_STRING_OBJECT (
          adw_combo_row_get_selected_item (ADW_COMBO_ROW (row)));
      EXPECT_EQ (accessible_label (current[0]),
                 gtk_string_object_get_string (chosen));

      adw_action_row_activate (ADW_ACTION_ROW (row));
      GtkWidget *popover = nullptr;
      ASSERT_TRUE (gui::wait_for (
          [&] {
            std::vector<GtkWidget *> open
                = gui::find_all (row, GTK_TYPE_POPOVER, gtk_widget_get_mapped);
            popover = open.empty () ? nullptr : open[0];
            return popover != nullptr;
          },
          2000));
      std::vector<GtkWidget *> items = gui::find_all (popover, item_type);
      ASSERT_EQ (items.size (), g_list_model_get_n_items (choices));
      for (guint i = 0; i < items.size (); i++)
        {
          g_autoptr (GtkStringObject) choice
              = GTK_STRING_OBJECT (g_list_model_get_item (choices, i));
          EXPECT_EQ (accessible_label (items[i]),
                     gtk_string_object_get_string (choice));
        }
      gtk_popover_popdown (GTK_POPOVER (popover));
      gui::flush ();
    }
}

} // namespace
