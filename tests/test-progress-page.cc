// SPDX-License-Identifier: GPL-3.0-or-later
// The progress page, its worker and its failure view, on the real widgets.
// The backends are the dry run, or the dry run with one stage replaced so
// that it fails, handed to the page through the window's backend factory.
#include "gui-test.h"

#include <atomic>
#include <cmath>

#include <glib/gstdio.h>

#include "install-window.h"
#include "pages.h"
#include "progress-page.h"
#include "test-backends.h"
#include "private-tmpdir.h"
#include "test-util.h"

namespace
{

using gui::ScopedLsblk;

// A temporary directory of this process's own, set before main because
// GLib reads TMPDIR once: the saved log goes there, and a test can turn
// it into something no one, root included, can write into.
auto *const private_tmp_dir = ::testing::AddGlobalTestEnvironment (
    new PrivateTmpDir ("zarn-progress-page-XXXXXX"));

using testbackend::failure;

std::atomic<int> backends_freed;
void (*dry_run_destroy) (ZarnBackend *backend);

void
counting_destroy (ZarnBackend *backend)
{
  backends_freed++;
  dry_run_destroy (backend);
}

// backend, counted when it is released.
ZarnBackend *
counted (ZarnBackend *backend)
{
  dry_run_destroy = backend->destroy;
  backend->destroy = counting_destroy;
  return backend;
}

// The dry run, counted when it is released.
ZarnBackend *
dry_run_new (gpointer user_data)
{
  return counted (testbackend::dry_run_new ());
}

// The dry run with the stage of `failure` replaced, counted.
ZarnBackend *
failing_backend_new (gpointer user_data)
{
  return counted (testbackend::failing_new (user_data));
}

std::string
buffer_text (GtkTextBuffer *buffer)
{
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds (buffer, &start, &end);
  g_autofree char *text
      = gtk_text_buffer_get_text (buffer, &start, &end, FALSE);
  return text;
}

std::string
first_line (const std::string &text)
{
  return text.substr (0, text.find ('\n'));
}

std::string
saved_log_path (void)
{
  g_autofree char *path
      = g_build_filename (g_get_tmp_dir (), "zarn-install.log", nullptr);
  return path;
}

std::string
file_text (const std::string &path)
{
  g_autofree char *text = nullptr;
  g_autoptr (GError) error = nullptr;
  if (!g_file_get_contents (path.c_str (), &text, nullptr, &error))
    return std::string ("<") + error->message + ">";
  return text;
}

class ProgressPageTest : public gui::WindowTest
{
protected:
  void SetUp () override
  {
    gui::WindowTest::SetUp ();
    choose_disk ("/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
                 G_GUINT64_CONSTANT (1000204886016));
    ZarnConfig *cfg = zarn_window_get_config (window);
    g_free (cfg->username);
    cfg->username = g_strdup ("tester");
    backends_freed = 0;
  }

  // Walks to the progress page, which starts a run with this factory.
  void start (ZarnBackendFactory factory)
  {
    progress_page_set_backend_factory (window, factory, nullptr);
    go_to (ZARN_STEP_PROGRESS);
    ASSERT_EQ (visible_tag (), "progress");
    page = GTK_WIDGET (visible_page ());
    bar = gui::find_one (page, GTK_TYPE_PROGRESS_BAR);
    ASSERT_NE (bar, nullptr);
    // The stage label sits right above the bar, the sub-step right below.
    stage_label = gtk_widget_get_prev_sibling (bar);
    step_label = gtk_widget_get_next_sibling (bar);
    log_view = gui::find_one (page, GTK_TYPE_TEXT_VIEW);
    ASSERT_NE (log_view, nullptr);
  }

  AdwStatusPage *failure_view (void)
  {
    std::vector<GtkWidget *> found = gui::find_all (page, ADW_TYPE_STATUS_PAGE);
    return found.size () == 1 ? ADW_STATUS_PAGE (found[0]) : nullptr;
  }

  void run_until_failure_view (void)
  {
    ASSERT_TRUE (
        gui::wait_for ([&] { return failure_view () != nullptr; }, 30000))
        << "no failure view; visible page " << visible_tag ();
  }

  GtkWidget *commands_row (void)
  {
    return gui::find_one (page, ADW_TYPE_EXPANDER_ROW);
  }

  GtkTextBuffer *buffer (void)
  {
    return gtk_text_view_get_buffer (GTK_TEXT_VIEW (log_view));
  }

  // The dialog presented on the window, or null.
  AdwAlertDialog *dialog (void)
  {
    AdwDialog *dialog = adw_application_window_get_visible_dialog (
        ADW_APPLICATION_WINDOW (window));
    return ADW_IS_ALERT_DIALOG (dialog) ? ADW_ALERT_DIALOG (dialog) : nullptr;
  }

  void close_dialog (void)
  {
    ASSERT_NE (dialog (), nullptr);
    adw_dialog_force_close (ADW_DIALOG (dialog ()));
    ASSERT_TRUE (gui::wait_for ([&] { return dialog () == nullptr; }, 5000));
  }

  ScopedLsblk no_lsblk;
  GtkWidget *page = nullptr;
  GtkWidget *bar = nullptr;
  // What the tests' signal handlers record.  Kept here, not on a test's
  // stack: a test that gives up waiting returns while the worker runs on,
  // and the handlers may still be called until the window goes in
  // TearDown.
  struct Seen
  {
    std::vector<double> fractions;
    std::vector<std::string> stages;
    std::vector<std::string> steps;
    GtkTextBuffer *log = nullptr;
    int lines_at_done = -1;
  } seen;
  GtkWidget *stage_label = nullptr;
  GtkWidget *step_label = nullptr;
  GtkWidget *log_view = nullptr;
};

TEST_F (ProgressPageTest, BuildsUnpoppableAndStartsAtZero)
{
  start (dry_run_new);

  auto *nav_page = ADW_NAVIGATION_PAGE (page);
  EXPECT_STREQ (adw_navigation_page_get_title (nav_page), "Installing");
  EXPECT_FALSE (adw_navigation_page_get_can_pop (nav_page));
  EXPECT_EQ (page_button (), nullptr);

  // The first reports may have arrived already; the widgets are what the
  // page is made of either way.
  EXPECT_NE (gui::find_label (page, "Installing Zarn"), nullptr);
  EXPECT_NE (gui::find_label (page, "This will take a few minutes."), nullptr);
  EXPECT_TRUE (gtk_widget_has_css_class (stage_label, "heading"));
  EXPECT_EQ (gtk_label_get_xalign (GTK_LABEL (stage_label)), 0.0f);
  EXPECT_TRUE (gtk_widget_has_css_class (step_label, "dim-label"));
  EXPECT_EQ (gtk_label_get_ellipsize (GTK_LABEL (step_label)),
             PANGO_ELLIPSIZE_MIDDLE);

  auto *text_view = GTK_TEXT_VIEW (log_view);
  EXPECT_FALSE (gtk_text_view_get_editable (text_view));
  EXPECT_TRUE (gtk_text_view_get_monospace (text_view));
  EXPECT_EQ (gtk_text_view_get_wrap_mode (text_view), GTK_WRAP_WORD_CHAR);

  GtkWidget *commands = commands_row ();
  ASSERT_NE (commands, nullptr);
  EXPECT_STREQ (adw_preferences_row_get_title (ADW_PREFERENCES_ROW (commands)),
                "Commands");
  EXPECT_EQ (gui::row_subtitle (commands), "Every command this install issues");
  EXPECT_TRUE (adw_expander_row_get_expanded (ADW_EXPANDER_ROW (commands)));
  EXPECT_NE (gtk_widget_get_ancestor (log_view, ADW_TYPE_EXPANDER_ROW),
             nullptr);
  // The expander's row that holds the log has a name of its own.
  GtkWidget *log_row
      = gtk_widget_get_ancestor (log_view, GTK_TYPE_LIST_BOX_ROW);
  ASSERT_NE (log_row, commands);
  g_autofree char *unnamed = gtk_test_accessible_check_property (
      GTK_ACCESSIBLE (log_row), GTK_ACCESSIBLE_PROPERTY_LABEL, "Command log");
  EXPECT_EQ (unnamed, nullptr) << unnamed;

  // The header bar offers no way back to the summary.
  std::vector<GtkWidget *> back
      = gui::find_all (page, GTK_TYPE_BUTTON, [] (GtkWidget *w) {
          return g_strcmp0 (gtk_actionable_get_action_name (GTK_ACTIONABLE (w)),
                            "navigation.pop")
                     == 0
                 && gtk_widget_is_visible (w);
        });
  EXPECT_TRUE (back.empty ());
}

TEST_F (ProgressPageTest, DryRunFillsTheBarAndEndsOnTheDonePage)
{
  start (dry_run_new);
  std::vector<double> &fractions = seen.fractions;
  g_signal_connect (bar, "notify::fraction",
                    G_CALLBACK (+[] (GtkProgressBar *bar, GParamSpec *,
                                     std::vector<double> *seen) {
                      seen->push_back (gtk_progress_bar_get_fraction (bar));
                    }),
                    &fractions);

  ASSERT_TRUE (gui::wait_for ([&] { return visible_tag () == "done"; }, 30000));

  // The progress page stays below the done page, showing the end state.
  EXPECT_EQ (stack_tags ().size (), size_t (ZARN_N_STEPS));
  EXPECT_DOUBLE_EQ (gtk_progress_bar_get_fraction (GTK_PROGRESS_BAR (bar)),
                    1.0);
  EXPECT_EQ (gui::label_text (stage_label), "Finishing");
  EXPECT_EQ (gui::label_text (step_label), "");

  // Each stage starts where the weights of the earlier ones end.
  ASSERT_FALSE (fractions.empty ());
  for (size_t i = 1; i < fractions.size (); i++)
    EXPECT_LE (fractions[i - 1], fractions[i]) << "report " << i;

  // Below the page's heading line the log begins and ends as the golden
  // run's does.
  std::string log = buffer_text (buffer ());
  auto golden = testutil::Golden ("dry-run-sda.expected").log ();
  ASSERT_FALSE (golden.empty ());
  EXPECT_EQ (first_line (log), "# dry run — nothing below is executed");
  EXPECT_EQ (first_line (log.substr (log.find ('\n') + 1)), golden.front ());
  EXPECT_TRUE (
      g_str_has_suffix (log.c_str (), ("\n" + golden.back () + "\n").c_str ()));
  // A command spanning several lines is one log line, shown as several.
  EXPECT_NE (log.find ("\n$ cat >/mnt/etc/fstab <<'EOF'\n  | PARTUUID="),
             std::string::npos);
}

// A backend that reports a fixed series, to check the overall fraction
// against the stage weights.
struct Report
{
  int stage;
  const char *text;
  double fraction;
};

constexpr Report reports[] = {
  { 0, "first", 0.5 },   // half of 0.02
  { 1, "second", 0.5 },  // 0.02 + half of 0.04
  { 3, "copying", 0.5 }, // 0.02 + 0.04 + 0.01 + half of 0.70
  { 2, nullptr, 0.0 },   // going back is shown as it is reported
  { -1, "odd", 0.5 },    // a stage out of range counts every stage before it
  { 6, nullptr, 0.5 },   { 6, nullptr, 1.0 },
};

gboolean
report_series (ZarnBackend *backend, const ZarnPartitionPlan *plan,
               GError **error)
{
  for (const Report &r : reports)
    backend->progress (r.stage, r.text, r.fraction, backend->user_data);
  return TRUE;
}

ZarnBackend *
reporting_backend_new (gpointer user_data)
{
  ZarnBackend *backend = dry_run_new (user_data);
  backend->name = "series";
  quiet::silence_stages (backend);
  backend->partition = report_series;
  return backend;
}

TEST_F (ProgressPageTest, BarFollowsTheStageWeights)
{
  // The page is built and its first reports queued before the handlers
  // below exist, but none runs before the main loop does.
  progress_page_set_backend_factory (window, reporting_backend_new, nullptr);
  go_to (ZARN_STEP_SUMMARY);
  zarn_window_next (window);
  page = GTK_WIDGET (visible_page ());
  bar = gui::find_one (page, GTK_TYPE_PROGRESS_BAR);
  ASSERT_NE (bar, nullptr);
  stage_label = gtk_widget_get_prev_sibling (bar);
  step_label = gtk_widget_get_next_sibling (bar);
  log_view = gui::find_one (page, GTK_TYPE_TEXT_VIEW);

  g_signal_connect (
      bar, "notify::fraction",
      G_CALLBACK (+[] (GtkProgressBar *bar, GParamSpec *, Seen *seen) {
        seen->fractions.push_back (gtk_progress_bar_get_fraction (bar));
      }),
      &seen);
  g_signal_connect (
      step_label, "notify::label",
      G_CALLBACK (+[] (GtkLabel *label, GParamSpec *, Seen *seen) {
        seen->steps.push_back (gtk_label_get_text (label));
      }),
      &seen);
  g_signal_connect (
      stage_label, "notify::label",
      G_CALLBACK (+[] (GtkLabel *label, GParamSpec *, Seen *seen) {
        seen->stages.push_back (gtk_label_get_text (label));
      }),
      &seen);

  ASSERT_TRUE (gui::wait_for ([&] { return visible_tag () == "done"; }, 30000));

  // Past the last stage every weight is counted: the full bar.
  const double expected[] = { 0.01, 0.04, 0.42, 0.06, 1.0, 0.95, 1.0 };
  ASSERT_EQ (seen.fractions.size (), G_N_ELEMENTS (expected));
  for (size_t i = 0; i < seen.fractions.size (); i++)
    EXPECT_NEAR (seen.fractions[i], expected[i], 1e-12) << "report " << i;

  EXPECT_EQ (seen.stages, (std::vector<std::string>{
                              "Partitioning the disk", "Creating filesystems",
                              "Copying the system", "Mounting the target",
                              "Working", "Finishing" }));
  EXPECT_EQ (seen.steps, (std::vector<std::string>{
                             "first", "second", "copying", "", "odd", "" }));
  EXPECT_EQ (first_line (buffer_text (buffer ())),
             "# series — nothing below is executed");
}

// A flood of lines, more than the page moves into its view in one go:
// each one reaches the buffer, in order, before the completion moves on
// to the done page.
constexpr guint flood_lines = 12000;

TEST_F (ProgressPageTest, FloodArrivesWholeAndInOrderBeforeTheDonePage)
{
  testbackend::flood_lines = flood_lines;
  // Built without running the main loop, which the flood would outrun.
  progress_page_set_backend_factory (
      window,
      [] (gpointer) { return counted (testbackend::flooding_new (nullptr)); },
      nullptr);
  go_to (ZARN_STEP_SUMMARY);
  zarn_window_next (window);
  page = GTK_WIDGET (visible_page ());
  log_view = gui::find_one (page, GTK_TYPE_TEXT_VIEW);
  ASSERT_NE (log_view, nullptr);
  seen.log = buffer ();
  g_signal_connect (
      view (), "pushed", G_CALLBACK (+[] (AdwNavigationView *, Seen *seen) {
        seen->lines_at_done = gtk_text_buffer_get_line_count (seen->log);
      }),
      &seen);

  ASSERT_TRUE (gui::wait_for ([&] { return visible_tag () == "done"; }, 60000));

  // The header, the flood, and the empty line after the last newline.
  EXPECT_EQ (seen.lines_at_done, static_cast<int> (flood_lines) + 2);
  std::string expected = "# log flood — nothing below is executed\n";
  for (guint i = 0; i < flood_lines; i++)
    expected += testbackend::flood_line (i) + "\n";
  EXPECT_TRUE (buffer_text (seen.log) == expected);
}

// Once a flood stops, the log rests on its newest line.  The view lays
// out a long log's lines only after they are shown, and the heights it
// finds for the lines above must not push the newest one out of view.
// The run is held at its clean-up until then, so that the done page does
// not cover the log.
TEST_F (ProgressPageTest, LogRestsOnTheNewestLineAfterAFlood)
{
  testbackend::flood_lines = flood_lines;
  testbackend::hold_runs ();
  start ([] (gpointer) {
    return counted (testbackend::held_flooding_new (nullptr));
  });
  ASSERT_TRUE (gui::wait_for (
      [&] {
        return gtk_text_buffer_get_line_count (buffer ())
               == static_cast<int> (flood_lines) + 2;
      },
      60000));
  // Everything the view still has to lay out.
  gui::flush ();

  EXPECT_TRUE (installwindow::newest_line_visible (GTK_TEXT_VIEW (log_view)));
  testbackend::release_held_runs ();
  EXPECT_TRUE (gui::wait_for ([&] { return visible_tag () == "done"; }, 30000));
}

struct FailureCase
{
  const char *name;
  testbackend::Failure failure;
  const char *description; // before the closing paragraph
  bool disk_changed;
};

const FailureCase failure_cases[] = {
  // The clean-up stage still issues its commands, but nothing had been
  // issued before it.
  { "before any command",
    { ZARN_STAGE_PARTITION, nullptr, "wipefs: /dev/sda: probing failed" },
    "Partitioning the disk failed.\n\nwipefs: /dev/sda: probing failed",
    false },
  { "after its first command",
    { ZARN_STAGE_PARTITION, "wipefs --all --force /dev/sda",
      "wipefs: /dev/sda: device busy" },
    "Partitioning the disk failed.\n\nwipefs: /dev/sda: device busy",
    true },
  { "in a later stage",
    { ZARN_STAGE_MOUNT, nullptr, "mount: /mnt: wrong fs type." },
    "Mounting the target failed.\n\nmount: /mnt: wrong fs type.",
    true },
  { "with markup in the message",
    { ZARN_STAGE_BOOTLOADER, nullptr, "grub-mkimage: <x86_64-efi> & co" },
    "Installing the bootloader failed.\n\ngrub-mkimage: <x86_64-efi> & co",
    true },
  { "only in the clean-up",
    { ZARN_STAGE_FINISH, nullptr, "umount: /mnt: target is busy." },
    "Finishing failed.\n\numount: /mnt: target is busy.",
    true },
};

// Between the summary and the erase, another disk took /dev/sda's place,
// as a USB disk unplugged and another plugged in does.  The run ends on
// the refusal, before its first command, never on "Dry run complete";
// "Start again" probes afresh and lists the disk that is there now.
TEST_F (ProgressPageTest, DiskReplacedAfterThePickEndsOnTheRefusal)
{
  go_to (ZARN_STEP_SUMMARY);
  ScopedLsblk replaced (
      testutil::read_file (
          testutil::source_path (
              "tests/fixtures/lsblk-virtual-sda-replaced.json"))
          .c_str ());
  start (dry_run_new);
  run_until_failure_view ();

  AdwStatusPage *status = failure_view ();
  EXPECT_EQ (visible_tag (), "progress");
  const char *description
      = "Partitioning the disk failed.\n\n/dev/sda is no longer the disk "
        "that was chosen: WDC WD10EZEX-08WN4A0 — /dev/sda, serial "
        "WD-WCC6Y1234567 — 1.0 TB (1000204886016 bytes) was chosen, and "
        "Kingston DataTraveler 3.0 — /dev/sda, serial "
        "E0D55EA573F5F4B0B9C50E2B — 62.0 GB (62008590336 bytes) is there "
        "now\n\nNothing was written to any disk.";
  EXPECT_NE (gui::find_label (GTK_WIDGET (status), description), nullptr)
      << adw_status_page_get_description (status);
  GtkTextIter start_iter, end_iter;
  gtk_text_buffer_get_bounds (buffer (), &start_iter, &end_iter);
  g_autofree char *log
      = gtk_text_buffer_get_text (buffer (), &start_iter, &end_iter, FALSE);
  for (const std::string &line : testutil::split_lines (log))
    EXPECT_FALSE (g_str_has_prefix (line.c_str (), "$ ")) << line;

  gui::click (gui::find_button (GTK_WIDGET (status), "Start again"));
  ASSERT_TRUE (gui::wait_for (
      [&] {
        if (visible_tag () != "disk")
          return false;
        for (const std::string &text :
             gui::visible_texts (GTK_WIDGET (visible_page ())))
          if (text.find ("Kingston DataTraveler 3.0") != std::string::npos)
            return true;
        return false;
      },
      30000))
      << "the disk page after Start again does not list the disk there now";
}

TEST_F (ProgressPageTest, FailureViewNamesTheStageAndWhetherTheDiskChanged)
{
  for (const FailureCase &c : failure_cases)
    {
      SCOPED_TRACE (c.name);
      failure = c.failure;
      zarn_window_rewind_to (window, ZARN_STEP_SUMMARY);
      start (failing_backend_new);
      run_until_failure_view ();

      AdwStatusPage *status = failure_view ();
      EXPECT_EQ (visible_tag (), "progress");
      EXPECT_STREQ (adw_status_page_get_title (status),
                    "The installation failed");
      EXPECT_STREQ (adw_status_page_get_icon_name (status),
                    "dialog-error-symbolic");

      // What a person reads, markup resolved.
      std::string description = c.description;
      description += c.disk_changed
                         ? "\n\nThe disk has been changed and will not boot. "
                           "Its previous contents are gone and cannot be "
                           "recovered. You can start again, which will erase "
                           "and re-partition it from scratch."
                         : "\n\nNothing was written to any disk.";
      EXPECT_NE (gui::find_label (GTK_WIDGET (status), description.c_str ()),
                 nullptr)
          << adw_status_page_get_description (status);

      // The message goes on top, above the heading, which no longer holds
      // and goes with the bar and its labels; the log stays open below.
      GtkWidget *box = gtk_widget_get_parent (bar);
      EXPECT_EQ (gtk_widget_get_first_child (box), GTK_WIDGET (status));
      GtkWidget *heading = gtk_widget_get_next_sibling (GTK_WIDGET (status));
      EXPECT_NE (gui::find_label (heading, "Installing Zarn"), nullptr);
      EXPECT_FALSE (gtk_widget_get_visible (heading));
      EXPECT_FALSE (gtk_widget_get_visible (bar));
      EXPECT_FALSE (gtk_widget_get_visible (stage_label));
      EXPECT_FALSE (gtk_widget_get_visible (step_label));
      EXPECT_TRUE (
          adw_expander_row_get_expanded (ADW_EXPANDER_ROW (commands_row ())));
      EXPECT_FALSE (
          adw_navigation_page_get_can_pop (ADW_NAVIGATION_PAGE (page)));

      GtkWidget *save = gui::find_button (GTK_WIDGET (status), "Save log");
      GtkWidget *again = gui::find_button (GTK_WIDGET (status), "Start again");
      ASSERT_NE (save, nullptr);
      ASSERT_NE (again, nullptr);
      EXPECT_EQ (gtk_widget_get_next_sibling (save), again);
      EXPECT_TRUE (gtk_widget_has_css_class (save, "pill"));
      EXPECT_FALSE (gtk_widget_has_css_class (save, "suggested-action"));
      EXPECT_TRUE (gtk_widget_has_css_class (again, "pill"));
      EXPECT_TRUE (gtk_widget_has_css_class (again, "suggested-action"));

      // Shown whole above the log, once laid out, not cut off inside the
      // status page.
      graphene_rect_t bounds = {};
      auto fits = [&] {
        return gtk_widget_compute_bounds (again, GTK_WIDGET (status), &bounds)
               && bounds.size.height > 0.0f
               && bounds.origin.y + bounds.size.height
                      <= (float)gtk_widget_get_height (GTK_WIDGET (status));
      };
      EXPECT_TRUE (gui::wait_for (fits, 2000))
          << "button at " << bounds.origin.y << "+" << bounds.size.height
          << ", status page " << gtk_widget_get_height (GTK_WIDGET (status));
    }
}

// Without a plan the runner refuses to start, with no error record and
// without naming a stage.
TEST_F (ProgressPageTest, RunThatCannotStartGivesNoFurtherDetail)
{
  zarn_window_choose_disk (window, nullptr, nullptr);
  g_test_expect_message (nullptr, G_LOG_LEVEL_CRITICAL,
                         "*zarn_backend_run_full*"
                         "cfg != NULL && plan != NULL*");
  adw_navigation_view_push (view (), progress_page_new (window));
  page = GTK_WIDGET (visible_page ());
  bar = gui::find_one (page, GTK_TYPE_PROGRESS_BAR);
  run_until_failure_view ();
  g_test_assert_expected_messages ();

  EXPECT_NE (gui::find_label (GTK_WIDGET (failure_view ()),
                              "Working failed.\n\nNo further detail.\n\n"
                              "Nothing was written to any disk."),
             nullptr)
      << adw_status_page_get_description (failure_view ());
  EXPECT_EQ (buffer_text (gtk_text_view_get_buffer (
                 GTK_TEXT_VIEW (gui::find_one (page, GTK_TYPE_TEXT_VIEW)))),
             "# dry run — nothing below is executed\n");
}

TEST_F (ProgressPageTest, LogKeepsTheNewestLineInView)
{
  failure = { ZARN_STAGE_FINISH, nullptr, "umount: /mnt: target is busy." };
  start (failing_backend_new);
  run_until_failure_view ();

  GtkAdjustment *adj
      = gtk_scrollable_get_vadjustment (GTK_SCROLLABLE (log_view));
  // A whole dry run does not fit in the view's 260 pixels.  The newest
  // line sits at the bottom edge; below it there is only the view's own
  // bottom margin.
  int margin = gtk_text_view_get_bottom_margin (GTK_TEXT_VIEW (log_view));
  ASSERT_TRUE (gui::wait_for (
      [&] {
        return gtk_adjustment_get_upper (adj)
                   > 2 * gtk_adjustment_get_page_size (adj)
               && gtk_adjustment_get_value (adj)
                          + gtk_adjustment_get_page_size (adj)
                      >= gtk_adjustment_get_upper (adj) - margin - 1;
      },
      5000))
      << "value " << gtk_adjustment_get_value (adj) << " page "
      << gtk_adjustment_get_page_size (adj) << " upper "
      << gtk_adjustment_get_upper (adj);
}

// A window size; 0 by 0 keeps the window's default.
struct Size
{
  int width;
  int height;
};

class FailureViewAtSize : public ProgressPageTest,
                          public ::testing::WithParamInterface<Size>
{
};

// Whoever wants to know why it failed sees the message and the log's
// end together, without scrolling the page, on the small screens too.
TEST_P (FailureViewAtSize, ShowsTheLogsLastLineWithoutScrolling)
{
  const Size &size = GetParam ();
  if (size.width > 0)
    gtk_window_set_default_size (GTK_WINDOW (window), size.width, size.height);
  failure = { ZARN_STAGE_COPY, nullptr, "cp: /mnt: no space left on device" };
  start (failing_backend_new);
  run_until_failure_view ();

  GtkWidget *log_scroller
      = gtk_widget_get_ancestor (log_view, GTK_TYPE_SCROLLED_WINDOW);
  GtkWidget *page_scroller = gtk_widget_get_ancestor (
      gtk_widget_get_parent (log_scroller), GTK_TYPE_SCROLLED_WINDOW);
  ASSERT_NE (page_scroller, nullptr);
  GtkAdjustment *page_adj = gtk_scrolled_window_get_vadjustment (
      GTK_SCROLLED_WINDOW (page_scroller));
  graphene_rect_t bounds = {};
  auto in_view = [&] {
    return gtk_widget_compute_bounds (log_scroller, page_scroller, &bounds)
           && bounds.size.height >= 100.0f && bounds.origin.y >= 0.0f
           && bounds.origin.y + bounds.size.height
                  <= (float)gtk_widget_get_height (page_scroller)
           && gtk_adjustment_get_value (page_adj) == 0.0
           && installwindow::newest_line_visible (GTK_TEXT_VIEW (log_view));
  };
  EXPECT_TRUE (gui::wait_for (in_view, 2000))
      << "log at " << bounds.origin.y << "+" << bounds.size.height << ", page "
      << gtk_widget_get_height (page_scroller) << " scrolled to "
      << gtk_adjustment_get_value (page_adj) << ", last line "
      << (installwindow::newest_line_visible (GTK_TEXT_VIEW (log_view))
              ? "shown"
              : "hidden");
  EXPECT_LE (gtk_widget_get_height (GTK_WIDGET (window)),
             size.height > 0 ? size.height : G_MAXINT);
}

INSTANTIATE_TEST_SUITE_P (Sizes, FailureViewAtSize,
                          ::testing::Values (Size{ 0, 0 }, Size{ 1024, 768 },
                                             Size{ 800, 600 }),
                          [] (const ::testing::TestParamInfo<Size> &info) {
                            if (info.param.width == 0)
                              return std::string ("Default");
                            return std::to_string (info.param.width) + "x"
                                   + std::to_string (info.param.height);
                          });

TEST_F (ProgressPageTest, SaveLogTwiceWritesTheWholeLogEachTime)
{
  failure
      = { ZARN_STAGE_COPY, "sfdisk /dev/sda <<'EOF'\n  | label: gpt\n  | EOF",
          "cp: /mnt: no space left on device" };
  start (failing_backend_new);
  run_until_failure_view ();

  std::string log = buffer_text (buffer ());
  EXPECT_EQ (first_line (log), "# dry run — nothing below is executed");
  EXPECT_NE (
      log.find ("\n$ sfdisk /dev/sda <<'EOF'\n  | label: gpt\n  | EOF\n"),
      std::string::npos);

  std::string path = saved_log_path ();
  g_remove (path.c_str ());
  std::string body = "Saved to " + path;

  gui::click (gui::find_button (page, "Save log"));
  ASSERT_NE (dialog (), nullptr);
  EXPECT_STREQ (adw_alert_dialog_get_heading (dialog ()), "Log saved");
  EXPECT_EQ (adw_alert_dialog_get_body (dialog ()), body);
  EXPECT_STREQ (adw_alert_dialog_get_response_label (dialog (), "ok"), "OK");
  EXPECT_EQ (file_text (path), log);
  close_dialog ();

  // The second save replaces the file as a whole, longer or not.
  std::string stale (log.size () * 2, 'x');
  ASSERT_TRUE (
      g_file_set_contents (path.c_str (), stale.c_str (), -1, nullptr));
  gui::click (gui::find_button (page, "Save log"));
  ASSERT_NE (dialog (), nullptr);
  EXPECT_EQ (adw_alert_dialog_get_body (dialog ()), body);
  EXPECT_EQ (file_text (path), log);
  close_dialog ();

  g_remove (path.c_str ());
}

TEST_F (ProgressPageTest, StartAgainShowsTheDiskPageWithNothingChosen)
{
  failure = { ZARN_STAGE_MOUNT, nullptr, "mount: /mnt: wrong fs type." };
  start (failing_backend_new);
  run_until_failure_view ();

  gui::click (gui::find_button (page, "Start again"));
  page = nullptr;

  EXPECT_EQ (visible_tag (), "disk");
  EXPECT_EQ (zarn_window_get_step (window), (guint)ZARN_STEP_DISK);
  EXPECT_EQ (stack_tags (), (std::vector<std::string>{ "welcome", "language",
                                                       "keyboard", "disk" }));
  GtkWidget *disk_page = GTK_WIDGET (visible_page ());
  std::vector<GtkWidget *> chosen
      = gui::find_all (disk_page, GTK_TYPE_CHECK_BUTTON, [] (GtkWidget *w) {
          return gtk_check_button_get_active (GTK_CHECK_BUTTON (w));
        });
  EXPECT_TRUE (chosen.empty ());
  ASSERT_NE (gui::find_button (disk_page, "Next"), nullptr);
  EXPECT_FALSE (
      gtk_widget_get_sensitive (gui::find_button (disk_page, "Next")));

  // The dropped page released its backend.
  EXPECT_TRUE (gui::wait_for ([] { return backends_freed == 1; }, 5000));
}

// A regular file where the temporary directory should be: nothing can be
// created below it, not even by root.
TEST_F (ProgressPageTest, SaveLogIntoAnUnwritableTmpDirSaysWhy)
{
  failure = { ZARN_STAGE_PARTITION, nullptr, "wipefs: /dev/sda: busy" };
  start (failing_backend_new);
  run_until_failure_view ();

  std::string tmp = g_get_tmp_dir ();
  std::string away = tmp + ".away";
  ASSERT_EQ (g_rename (tmp.c_str (), away.c_str ()), 0) << g_strerror (errno);
  ASSERT_TRUE (
      g_file_set_contents (tmp.c_str (), "not a directory\n", -1, nullptr));

  for (int attempt = 0; attempt < 2; attempt++)
    {
      gui::click (gui::find_button (page, "Save log"));
      ASSERT_NE (dialog (), nullptr);
      EXPECT_STREQ (adw_alert_dialog_get_heading (dialog ()),
                    "Could not save the log");
      std::string body = adw_alert_dialog_get_body (dialog ());
      EXPECT_NE (body.find (tmp + "/zarn-install.log"), std::string::npos)
          << body;
      EXPECT_NE (body.find ("Not a directory"), std::string::npos) << body;
      EXPECT_STREQ (adw_alert_dialog_get_response_label (dialog (), "ok"),
                    "OK");
      close_dialog ();
      EXPECT_NE (failure_view (), nullptr);
    }

  g_remove (tmp.c_str ());
  ASSERT_EQ (g_rename (away.c_str (), tmp.c_str ()), 0);
}

// Whether a thread of this process bears the worker's name.
bool
install_thread_running (void)
{
  g_autoptr (GDir) tasks = g_dir_open ("/proc/self/task", 0, nullptr);
  if (tasks == nullptr)
    return false;
  while (const char *task = g_dir_read_name (tasks))
    {
      g_autofree char *path
          = g_build_filename ("/proc/self/task", task, "comm", nullptr);
      g_autofree char *name = nullptr;
      if (g_file_get_contents (path, &name, nullptr, nullptr)
          && g_strcmp0 (g_strchomp (name), "zarn-install") == 0)
        return true;
    }
  return false;
}

// Closing the window while the worker runs.  The window here belongs to
// no application, so the test itself decides when it goes.
class CloseDuringRun : public ::testing::Test
{
protected:
  // The machine holds the disk the run is for: the runner looks at it
  // again before its first command.
  ScopedLsblk machine{
    R"({"blockdevices": [{"name":"vda", "size":21474836480, "model":"QEMU HARDDISK", "serial":null, "type":"disk", "rm":false, "ro":false}]})"
  };

  void SetUp () override
  {
    backends_freed = 0;
    window = zarn_window_new (nullptr);
    g_weak_ref_init (&window_ref, window);
    gtk_window_present (GTK_WINDOW (window));

    g_autoptr (ZarnDisk) disk
        = zarn_disk_new ("/dev/vda", "QEMU HARDDISK", nullptr,
                         G_GUINT64_CONSTANT (21474836480), FALSE);
    installwindow::prepare (window, disk, "tester", dry_run_new, nullptr);
    installwindow::walk_to_summary (window);
    gui::flush ();
  }

  void TearDown () override { g_weak_ref_clear (&window_ref); }

  bool window_finalized (void)
  {
    g_autoptr (GObject) alive = G_OBJECT (g_weak_ref_get (&window_ref));
    return alive == nullptr;
  }

  // Starts the run without returning to the main loop.
  AdwNavigationPage *start (void)
  {
    zarn_window_next (window);
    return adw_navigation_view_get_visible_page (
        zarn_window_get_navigation_view (window));
  }

  // Closes the window; the worker and its queued messages must then run
  // out against a page that is gone, and free everything at the end.
  void close_and_drain (void)
  {
    gtk_window_destroy (GTK_WINDOW (window));
    window = nullptr;
    EXPECT_FALSE (window_finalized ())
        << "the window went while the worker could still need it";
    EXPECT_TRUE (gui::wait_for (
        [&] { return window_finalized () && backends_freed == 1; }, 30000))
        << "finalized " << window_finalized () << ", backends freed "
        << backends_freed;
    gui::flush ();
    EXPECT_EQ (backends_freed, 1);
  }

  ZarnWindow *window = nullptr;
  GWeakRef window_ref;
};

TEST_F (CloseDuringRun, BeforeTheFirstReport)
{
  start ();
  EXPECT_EQ (backends_freed, 0);
  close_and_drain ();
}

TEST_F (CloseDuringRun, DuringTheCopyStage)
{
  AdwNavigationPage *page = start ();
  GtkWidget *bar = gui::find_one (GTK_WIDGET (page), GTK_TYPE_PROGRESS_BAR);
  ASSERT_NE (bar, nullptr);
  GtkWidget *stage_label = gtk_widget_get_prev_sibling (bar);
  ASSERT_TRUE (gui::wait_for (
      [&] { return gui::label_text (stage_label) == "Copying the system"; },
      30000));
  EXPECT_EQ (backends_freed, 0);
  close_and_drain ();
}

TEST_F (CloseDuringRun, WhileTheCompletionIsQueued)
{
  start ();

  // Without running the main loop, wait for the worker to end: it queues
  // the completion behind every report of the run as its last act.  The
  // thread names itself once it runs.
  gint64 deadline = g_get_monotonic_time () + 30 * G_USEC_PER_SEC;
  while (!install_thread_running ())
    {
      ASSERT_LT (g_get_monotonic_time (), deadline) << "no worker thread";
      g_usleep (1000);
    }
  while (install_thread_running ())
    {
      ASSERT_LT (g_get_monotonic_time (), deadline) << "the worker never ended";
      g_usleep (2000);
    }
  EXPECT_TRUE (g_main_context_pending (nullptr));
  close_and_drain ();
}

} // namespace
