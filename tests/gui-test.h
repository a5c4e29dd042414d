// SPDX-License-Identifier: GPL-3.0-or-later
// Support for the installer's widget tests: they run in-process on a
// virtual display (tests/with-display.sh) and drive the real widgets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test-util.h"
#include "window.h"

namespace gui
{

// Registers the application that the windows belong to, with GTK and
// libadwaita set up and animations off; stop releases it.
bool start (void);
void stop (void);

// A new installer window of that application, shown on the display.
ZarnWindow *window_new (void);

// Runs the main loop until nothing is pending.
void flush (void);

// Runs the main loop until done() holds or timeout_ms pass; says which.
bool wait_for (const std::function<bool ()> &done, guint timeout_ms);

// Runs the main loop until no disk page under root is still reading the
// disks or a plan (it reads them on a thread); fails the test after 20 s.
void wait_for_probe (GtkWidget *root);

// Every widget under root (root included) of the given type that matches,
// in the order a person reads the page: depth first, top to bottom.
std::vector<GtkWidget *>
find_all (GtkWidget *root, GType type,
          const std::function<bool (GtkWidget *)> &match = nullptr);

// The only match; fails the test (and returns null) when there are none
// or several.
GtkWidget *find_one (GtkWidget *root, GType type,
                     const std::function<bool (GtkWidget *)> &match = nullptr);

// The preferences row (action, entry, combo, switch or expander row)
// with this title.
GtkWidget *find_row (GtkWidget *root, const char *title);

// The label showing exactly this text.
GtkWidget *find_label (GtkWidget *root, const char *text);

// The button whose label reads text.
GtkWidget *find_button (GtkWidget *root, const char *label);

std::string label_text (GtkWidget *label);
std::string row_subtitle (GtkWidget *row);

// Texts of the labels under root, in reading order, hidden ones left out.
std::vector<std::string> visible_texts (GtkWidget *root);

// Presses the button as a person would; fails the test when the button
// is insensitive or not on screen, which no person could press.
void click (GtkWidget *button);

// Types into an entry or entry row, replacing what it held.
void type_text (GtkWidget *editable, const char *text);

// Makes the account page at most as tall as it gets: the
// administrator's own entries shown, and the error label that says
// why Next is off.
void lengthen_account_page (GtkWidget *page);

// Fixture: a fresh installer window for each test, shown on the virtual
// display, destroyed and checked to be finalized afterwards.
class WindowTest : public ::testing::Test
{
protected:
  void SetUp () override;
  void TearDown () override;

  AdwNavigationView *view (void);
  AdwNavigationPage *visible_page (void);
  std::string visible_tag (void);
  std::vector<std::string> stack_tags (void);

  // The visible page's bottom button, or null when it has none.
  GtkWidget *page_button (void);

  // Advances with zarn_window_next until the page of step is visible,
  // the disk page's probe answered.
  void go_to (guint step);

  // Gives the window a disk and its plan, as the disk page would.
  void choose_disk (const char *path, const char *model, const char *serial,
                    guint64 size);

  // The welcome page and then the summary (of a 2 TB NVMe disk) on each
  // firmware whose pages warn: each is brought into view, settled by
  // settle, found to hold its warning's row, and handed to check by a
  // name such as "welcome, legacy".
  void each_firmware_warning_page (
      const std::function<void ()> &settle,
      const std::function<void (const std::string &name)> &check);

  ZarnWindow *window = nullptr;
};

// Points PATH at a directory of the test's own for the life of the
// object: empty (no lsblk at all) or holding tests/fake-lsblk as lsblk,
// which prints the given text.
class ScopedLsblk
{
public:
  ScopedLsblk ();                          // no lsblk on PATH
  explicit ScopedLsblk (const char *json); // fake lsblk printing json

  ScopedLsblk (const ScopedLsblk &) = delete;
  ScopedLsblk &operator= (const ScopedLsblk &) = delete;

private:
  testutil::FakeLsblk lsblk;
  testutil::ScopedEnv scope;
};

} // namespace gui
