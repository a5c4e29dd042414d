// SPDX-License-Identifier: GPL-3.0-or-later
// Support for the installer's widget tests.
#include "gui-test.h"

#include "disk-page.h"
#include "firmware-pages.h"
#include "firmware-warning.h"

namespace gui
{

namespace
{

// Puts real installer windows on the display and drives them for the tests. start registers one
// shared application, window_new presents windows that belong to it, and flush and wait_for run
// the default main context so that the widgets react. The finders walk the widget tree through
// collect; those that want a single widget record a test failure and return null when the count is
// wrong. WindowTest builds on these for each test, from a presented window to its finalization.
// start has to succeed before a window is made, and stop comes last.
AdwApplication *application = nullptr;

ZarnFirmware *
uefi_without_secure_boot (void)
{
  return zarn_firmware_new (TRUE, ZARN_SECURE_BOOT_OFF);
}

} // namespace

bool
start (void)
{
  // Registering runs the application's startup, which initialises GTK
  // and libadwaita; the application itself is never run.
  application = adw_application_new ("org.zarnlinux.Installer.Tests",
                                     G_APPLICATION_NON_UNIQUE);
  g_autoptr (GError) error = nullptr;
  if (!g_application_register (G_APPLICATION (application), nullptr, &error))
    {
      g_printerr ("cannot register the application: %s\n", error->message);
      return false;
    }

  // Page transitions then finish at once, so the stack and the widgets
  // can be checked right after each step.
  g_object_set (gtk_settings_get_default (), "gtk-enable-animations", FALSE,
                nullptr);
  // The machines the installer is for, whatever started this one.
  firmware_warning_set_reader (uefi_without_secure_boot);
  return true;
}

void
stop (void)
{
  // Work that the last windows left queued runs while the application still exists.
  flush ();
  g_clear_object (&application);
}

ZarnWindow *
window_new (void)
{
  ZarnWindow *window = zarn_window_new (GTK_APPLICATION (application));
  gtk_window_present (GTK_WINDOW (window));
  // An expectation, not an assertion, because googletest's ASSERT macros need a function returning
  // void. After a timeout the test is marked failed but still gets its window.
  EXPECT_TRUE (wait_for (
      [&] { return gtk_widget_get_mapped (GTK_WIDGET (window)) != FALSE; },
      5000));
  return window;
}

void
flush (void)
{
  // FALSE keeps an iteration from blocking. Timers that are not yet due do not count as pending,
  // so this does not wait for them; a source that is ready again each time would keep the loop
  // going.
  while (g_main_context_pending (nullptr))
    g_main_context_iteration (nullptr, FALSE);
}

bool
wait_for (const std::function<bool ()> &done, guint timeout_ms)
{
  // Queued work runs before done is first asked, so a state which that work is about to change is
  // not taken for the result.
  flush ();
  return testutil::wait_for (done, timeout_ms);
}

void
wait_for_probe (GtkWidget *root)
{
  // The pages are looked up afresh on each call, since the stack may change while the loop runs.
  // With no disk page under root the answer is false and the wait ends at once.
  auto reading = [&] {
    for (GtkWidget *page :
         find_all (root, ADW_TYPE_NAVIGATION_PAGE, [] (GtkWidget *w) {
           return g_strcmp0 (
                      adw_navigation_page_get_tag (ADW_NAVIGATION_PAGE (w)),
                      zarn_page_table[ZARN_STEP_DISK].tag)
                  == 0;
         }))
      if (disk_page_is_reading (ADW_NAVIGATION_PAGE (page)))
        return true;
    return false;
  };
  EXPECT_TRUE (wait_for ([&] { return !reading (); }, 20000))
      << "the disk page never finished reading the disks";
}

namespace
{

void
collect (GtkWidget *widget, GType type,
         const std::function<bool (GtkWidget *)> &match,
         std::vector<GtkWidget *> &found)
{
  // The type check accepts subclasses, and an empty match lets the type alone decide. A match does
  // not end the descent, so a matching widget inside another is found too.
  if (G_TYPE_CHECK_INSTANCE_TYPE (widget, type) && (!match || match (widget)))
    found.push_back (widget);

  // The next sibling is read after the recursion, so match must not add, remove or reorder
  // widgets.
  for (GtkWidget *child = gtk_widget_get_first_child (widget); child;
       child = gtk_widget_get_next_sibling (child))
    collect (child, type, match, found);
}

} // namespace

std::vector<GtkWidget *>
find_all (GtkWidget *root, GType type,
          const std::function<bool (GtkWidget *)> &match)
{
  // The pointers are borrowed: they hold no reference and last only as long as the widgets do.
  std::vector<GtkWidget *> found;
  if (root != nullptr)
    collect (root, type, match, found);
  return found;
}

GtkWidget *
find_one (GtkWidget *root, GType type,
          const std::function<bool (GtkWidget *)> &match)
{
  std::vector<GtkWidget *> found = find_all (root, type, match);
  EXPECT_EQ (found.size (), 1u) << "widgets of type " << g_type_name (type);
  return found.size () == 1 ? found[0] : nullptr;
}

GtkWidget *
find_row (GtkWidget *root, const char *title)
{
  std::vector<GtkWidget *> rows
      = find_all (root, ADW_TYPE_PREFERENCES_ROW, [&] (GtkWidget *w) {
          return g_strcmp0 (
                     adw_preferences_row_get_title (ADW_PREFERENCES_ROW (w)),
                     title)
                 == 0;
        });
  // An expander row shows its title through a row of its own inside it.
  if (rows.size () > 1)
    std::erase_if (rows, [] (GtkWidget *row) {
      // The search starts at the parent because gtk_widget_get_ancestor counts the widget itself,
      // which would drop the expander row as well. An expander row that matches twice, itself and
      // its inner row, thus leaves one. A single match nested in an expander row never gets here
      // and is kept.
      return gtk_widget_get_ancestor (gtk_widget_get_parent (row),
                                      ADW_TYPE_EXPANDER_ROW)
             != nullptr;
    });
  EXPECT_EQ (rows.size (), 1u) << "rows titled \"" << title << "\"";
  return rows.size () == 1 ? rows[0] : nullptr;
}

GtkWidget *
find_label (GtkWidget *root, const char *text)
{
  GtkWidget *label = find_one (root, GTK_TYPE_LABEL, [&] (GtkWidget *w) {
    return g_strcmp0 (gtk_label_get_text (GTK_LABEL (w)), text) == 0;
  });
  // find_one's failure names only the widget type; this one adds the text that was sought.
  EXPECT_NE (label, nullptr) << "label \"" << text << "\"";
  return label;
}

GtkWidget *
find_button (GtkWidget *root, const char *label)
{
  GtkWidget *button = find_one (root, GTK_TYPE_BUTTON, [&] (GtkWidget *w) {
    // A button with an icon or a child of its own has a null label, which g_strcmp0 accepts.
    return g_strcmp0 (gtk_button_get_label (GTK_BUTTON (w)), label) == 0;
  });
  EXPECT_NE (button, nullptr) << "button \"" << label << "\"";
  return button;
}

std::string
label_text (GtkWidget *label)
{
  return label ? gtk_label_get_text (GTK_LABEL (label)) : "<no label>";
}

std::string
row_subtitle (GtkWidget *row)
{
  const char *subtitle = nullptr;
  // Switch and combo rows derive from the action row and take this branch. An entry row does not,
  // so it ends in "<no row>", as null does.
  if (ADW_IS_ACTION_ROW (row))
    subtitle = adw_action_row_get_subtitle (ADW_ACTION_ROW (row));
  else if (ADW_IS_EXPANDER_ROW (row))
    subtitle = adw_expander_row_get_subtitle (ADW_EXPANDER_ROW (row));
  else
    return "<no row>";
  return subtitle ? subtitle : "<null>";
}

std::vector<std::string>
visible_texts (GtkWidget *root)
{
  std::vector<std::string> texts;
  for (GtkWidget *label :
       find_all (root, GTK_TYPE_LABEL, gtk_widget_is_visible))
    texts.push_back (label_text (label));
  return texts;
}

void
click (GtkWidget *button)
{
  // A failed assertion returns from click alone; the calling test goes on unless it checks for the
  // failure.
  ASSERT_NE (button, nullptr);
  ASSERT_TRUE (GTK_IS_BUTTON (button));
  ASSERT_TRUE (gtk_widget_is_sensitive (button)) << "insensitive button";
  // A dialog's buttons appear once its sheet has opened, which a person
  // would wait for too.
  wait_for ([&] { return gtk_widget_get_mapped (button) != FALSE; }, 5000);
  ASSERT_TRUE (gtk_widget_get_mapped (button)) << "button not on screen";

  // What a pointer's release over the button ends in.  (Keyboard
  // activation would emit it from a timeout that the dialogs' grabs
  // may cancel.)
  g_signal_emit_by_name (button, "clicked");
  flush ();
}

void
type_text (GtkWidget *editable, const char *text)
{
  ASSERT_NE (editable, nullptr);
  gtk_editable_set_text (GTK_EDITABLE (editable), text);
  flush ();
}

void
lengthen_account_page (GtkWidget *page)
{
  adw_switch_row_set_active (
      ADW_SWITCH_ROW (
          find_row (page, "Use this password for the administrator too")),
      FALSE);
  type_text (find_row (page, "Username"), "ada");
}

void
WindowTest::SetUp ()
{
  window = window_new ();
}

void
WindowTest::TearDown ()
{
  // An install worker keeps the window alive until it has finished, so
  // allow for a whole dry run.
  GWeakRef ref;
  g_weak_ref_init (&ref, window);
  gtk_window_destroy (GTK_WINDOW (window));
  window = nullptr;
  bool finalized = wait_for (
      [&] {
        // g_weak_ref_get returns a strong reference while the window lives. g_autoptr drops it
        // after each look; kept, it would itself stop the window from being finalized.
        g_autoptr (GObject) alive = G_OBJECT (g_weak_ref_get (&ref));
        return alive == nullptr;
      },
      120000);
  // GObject knows the address of ref, so it is cleared before this stack frame goes, even after a
  // timeout.
  g_weak_ref_clear (&ref);
  EXPECT_TRUE (finalized) << "the window was never finalized";
}

AdwNavigationView *
WindowTest::view (void)
{
  return zarn_window_get_navigation_view (window);
}

AdwNavigationPage *
WindowTest::visible_page (void)
{
  return adw_navigation_view_get_visible_page (view ());
}

std::string
WindowTest::visible_tag (void)
{
  AdwNavigationPage *page = visible_page ();
  const char *tag = page ? adw_navigation_page_get_tag (page) : nullptr;
  return tag ? tag : "<none>";
}

std::vector<std::string>
WindowTest::stack_tags (void)
{
  g_autoptr (GListModel) stack
      = adw_navigation_view_get_navigation_stack (view ());
  std::vector<std::string> tags;
  for (guint i = 0; i < g_list_model_get_n_items (stack); i++)
    {
      g_autoptr (AdwNavigationPage) page
          = ADW_NAVIGATION_PAGE (g_list_model_get_item (stack, i));
      const char *tag = adw_navigation_page_get_tag (page);
      tags.push_back (tag ? tag : "<none>");
    }
  return tags;
}

GtkWidget *
WindowTest::page_button (void)
{
  std::vector<GtkWidget *> buttons = find_all (
      GTK_WIDGET (visible_page ()), GTK_TYPE_BUTTON,
      [] (GtkWidget *w) { return gtk_widget_has_css_class (w, "pill"); });
  // Several pill buttons give null as well, with no failure recorded.
  return buttons.size () == 1 ? buttons[0] : nullptr;
}

void
WindowTest::go_to (guint step)
{
  // Moves forward only: a window already at or past step stays where it is.
  while (zarn_window_get_step (window) < step)
    zarn_window_next (window);
  flush ();
  wait_for_probe (GTK_WIDGET (window));
}

void
WindowTest::choose_disk (const char *path, const char *model,
                         const char *serial, guint64 size)
{
  g_autoptr (ZarnDisk) disk = zarn_disk_new (path, model, serial, size, FALSE);
  g_autoptr (GError) error = nullptr;
  ZarnPartitionPlan *plan = zarn_partition_plan (disk, &error);
  // The message is evaluated only on failure, so error is not dereferenced while null.
  ASSERT_NE (plan, nullptr) << error->message;
  zarn_window_choose_disk (window, disk, plan);
}

void
WindowTest::each_firmware_warning_page (
    const std::function<void ()> &settle,
    const std::function<void (const std::string &name)> &check)
{
  for (const firmware::Words *words : firmware::warned ())
    {
      // Set before the rewind and kept for both pages, so each is shown under the same firmware
      // state.
      firmware::ScopedFirmware shown (firmware::state (words->state));
      zarn_window_rewind_to (window, ZARN_STEP_WELCOME);
      settle ();
      ASSERT_NE (find_row (GTK_WIDGET (visible_page ()), words->title),
                 nullptr);
      check (std::string ("welcome, ") + words->state);
      choose_disk ("/dev/nvme0n1", "Samsung SSD 980 PRO 2TB", "S69ENF0R123456X",
                   G_GUINT64_CONSTANT (2000398934016));
      zarn_window_rewind_to (window, ZARN_STEP_SUMMARY);
      settle ();
      ASSERT_NE (find_row (GTK_WIDGET (visible_page ()), words->title),
                 nullptr);
      check (std::string ("summary, ") + words->state);
    }
}

// Members are built in declaration order, so lsblk exists before scope takes its environment, and
// scope is destroyed first.
ScopedLsblk::ScopedLsblk () : lsblk (false), scope (lsblk.env ()) {}

// The environment of a stand-in that prints json.
static testutil::Env
printing (testutil::FakeLsblk &lsblk, const char *json)
{
  // The text is set here so that it is in place before scope is built from the result.
  lsblk.prints (json);
  return lsblk.env ();
}

ScopedLsblk::ScopedLsblk (const char *json)
    : lsblk (true), scope (printing (lsblk, json))
{
}

} // namespace gui
