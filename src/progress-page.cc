// The progress page: runs the install on the worker thread "zarn-install"
// and shows its stage, the overall progress and every line it logs.  When
// the run ends it moves on to the done page or becomes the failure view.
#include "progress-page.h"

#include "page-kit.h"
#include "pages.h"

#include <cstring>

// The page state is shared by the page, the worker and every message the
// worker queues, and reference counted, because a message may reach the
// main loop after the page is gone.  The last reference is always dropped
// on the main thread: the worker hands its own to the completion.
//
// The worker also holds a reference on the window from the build of the
// page to the completion.  The window frees its settings and plan only
// when it is finalized, so closing it mid-install frees nothing the
// worker reads; GTK disposes a closed window, and with it this page, when
// that last reference goes.
struct ProgressPage
{
  gatomicrefcount ref_count;

  // Borrowed: the page lives in it.
  ZarnWindow *window;

  // Borrowed widgets.  All null once the page is gone, so a late message
  // touches nothing.
  GtkProgressBar *progress_bar;
  GtkLabel *stage_label;
  GtkLabel *step_label;
  GtkTextView *log_view;
  GtkTextBuffer *log_buffer;
  AdwExpanderRow *commands_expander;
  GtkBox *content_box;

  // Owned.
  ZarnBackend *backend;

  // Written by the worker before it queues the completion, which is the
  // only reader.
  gboolean ok;
  GError *error; // owned
  int failed_stage;
  gboolean disk_changed;

  // Borrowed from the window, which the worker keeps alive.
  const ZarnConfig *cfg;
  const ZarnPartitionPlan *plan;

  // Log lines on their way to the buffer.  The worker appends them;
  // log_idle moves them in, a slice per main-loop iteration, so that a
  // flood of lines neither queues one callback per line nor holds the
  // main loop for the whole flood.
  GMutex log_lock;
  GString *log_pending;     // guarded by log_lock; every line ends in "\n"
  gsize log_taken;          // guarded by log_lock; bytes already moved in
  gboolean log_idle_queued; // guarded by log_lock
};

// One progress report on its way to the main loop.
struct ProgressUpdate
{
  ProgressPage *page; // owns a reference
  guint stage;
  double fraction;
  char *text; // owned; null when the report had none
};

struct BackendFactory
{
  ZarnBackendFactory func;
  gpointer user_data;
};

namespace
{

constexpr const char *factory_key = "zarn-backend-factory";

// Heights of the log view while the install runs and under the failure
// view, where the message above it needs the room.
constexpr int log_min_height = 260;
constexpr int log_min_height_failed = 120;

// A flood of log lines goes into the view in slices of about 400 lines
// of 80 characters, for at most a quarter of a frame at 60 Hz per
// main-loop iteration.  The view's own layout and drawing of those lines
// come on top, in the frame after, and the two together must stay within
// one frame.  Half a frame left too little room for them (the longest
// hold of the main loop was 9 to 10 ms of main-thread time, against 6 to
// 7.5 ms now), and a smaller budget does not slow the flood down.
constexpr gsize log_slice_bytes = 32 * 1024;
constexpr gint64 log_budget_us = 4000;

ProgressPage *
progress_page_ref (ProgressPage *page)
{
  g_atomic_ref_count_inc (&page->ref_count);
  return page;
}

void
progress_page_unref (ProgressPage *page)
{
  if (!g_atomic_ref_count_dec (&page->ref_count))
    return;

  g_clear_error (&page->error);
  g_clear_pointer (&page->backend, zarn_backend_free);
  g_string_free (page->log_pending, TRUE);
  g_mutex_clear (&page->log_lock);
  g_free (page);
}

} // namespace

G_DEFINE_AUTOPTR_CLEANUP_FUNC (ProgressPage, progress_page_unref)

namespace
{

gboolean
progress_page_is_gone (const ProgressPage *page)
{
  return page->content_box == nullptr;
}

void
on_content_box_destroy (GtkWidget *box, ProgressPage *page)
{
  page->progress_bar = nullptr;
  page->stage_label = nullptr;
  page->step_label = nullptr;
  page->log_view = nullptr;
  page->log_buffer = nullptr;
  page->commands_expander = nullptr;
  page->content_box = nullptr;
}

// The content box's destroy handler holds the page's own reference.
void
release_page_reference (gpointer data, GClosure *closure)
{
  progress_page_unref (static_cast<ProgressPage *> (data));
}

// Overall progress: every earlier stage in full, plus this stage's share
// of its own weight.  Stages beyond the last weigh nothing, so the sum
// stops there (a negative stage arrives as a huge unsigned one).
double
overall_fraction (guint stage, double fraction)
{
  double overall = 0.0;

  for (guint s = 0; s < stage && s < ZARN_N_STAGES; s++)
    overall += zarn_stage_weight (static_cast<int> (s));
  return overall + zarn_stage_weight (static_cast<int> (stage)) * fraction;
}

gboolean
progress_idle (gpointer data)
{
  auto *update = static_cast<ProgressUpdate *> (data);
  ProgressPage *page = update->page;

  if (!progress_page_is_gone (page))
    {
      double overall = overall_fraction (update->stage, update->fraction);

      gtk_progress_bar_set_fraction (page->progress_bar, overall);
      gtk_label_set_text (page->stage_label,
                          zarn_stage_name (static_cast<int> (update->stage)));
      gtk_label_set_text (page->step_label,
                          update->text != nullptr ? update->text : "");
    }

  g_free (update->text);
  progress_page_unref (update->page);
  g_free (update);
  return G_SOURCE_REMOVE;
}

// The next slice of the pending log, whole lines of about
// log_slice_bytes (or one longer line), or null when nothing is pending.
// The caller holds the lock.
char *
take_log_slice (ProgressPage *page)
{
  GString *pending = page->log_pending;
  gsize start = page->log_taken;

  if (start == pending->len)
    return nullptr;

  gsize end = MIN (start + log_slice_bytes, pending->len);
  const char *last = g_strrstr_len (pending->str + start, end - start, "\n");
  if (last == nullptr)
    last = strchr (pending->str + end, '\n');
  end = last - pending->str + 1;

  char *slice = g_strndup (pending->str + start, end - start);
  page->log_taken = end;
  if (end == pending->len)
    {
      g_string_truncate (pending, 0);
      page->log_taken = 0;
    }
  return slice;
}

void
append_to_log_buffer (ProgressPage *page, const char *text)
{
  GtkTextIter end;

  gtk_text_buffer_get_end_iter (page->log_buffer, &end);
  gtk_text_buffer_insert (page->log_buffer, &end, text, -1);
}

// The newest line at the bottom edge of the view.
void
scroll_log_to_end (ProgressPage *page)
{
  GtkTextIter end;

  gtk_text_buffer_get_end_iter (page->log_buffer, &end);
  gtk_text_buffer_place_cursor (page->log_buffer, &end);
  gtk_text_view_scroll_to_mark (page->log_view,
                                gtk_text_buffer_get_insert (page->log_buffer),
                                0.0, TRUE, 0.0, 1.0);
}

// Moves slices of the pending log into the view for at most
// log_budget_us per main-loop iteration, so that drawing and input get
// their turn during a flood, and stays queued until nothing is pending.
gboolean
log_idle (gpointer data)
{
  auto *page = static_cast<ProgressPage *> (data);
  gint64 deadline = g_get_monotonic_time () + log_budget_us;
  gboolean moved = FALSE;
  gboolean more = TRUE;

  while (more && g_get_monotonic_time () < deadline)
    {
      g_autofree char *slice = nullptr;

      g_mutex_lock (&page->log_lock);
      if (progress_page_is_gone (page))
        {
          g_string_truncate (page->log_pending, 0);
          page->log_taken = 0;
        }
      slice = take_log_slice (page);
      more = page->log_taken != 0;
      page->log_idle_queued = more;
      g_mutex_unlock (&page->log_lock);

      if (slice == nullptr)
        break;
      append_to_log_buffer (page, slice);
      moved = TRUE;
    }

  if (moved)
    scroll_log_to_end (page);
  if (more)
    return G_SOURCE_CONTINUE;
  progress_page_unref (page);
  return G_SOURCE_REMOVE;
}

gboolean
log_is_draining (ProgressPage *page)
{
  g_mutex_lock (&page->log_lock);
  gboolean draining = page->log_idle_queued;
  g_mutex_unlock (&page->log_lock);
  return draining;
}

// Worker thread: copy the report and hand it to the main loop.
void
on_backend_progress (int stage, const char *text, double fraction,
                     gpointer user_data)
{
  auto *page = static_cast<ProgressPage *> (user_data);
  auto *update = g_new0 (ProgressUpdate, 1);

  update->page = progress_page_ref (page);
  update->stage = static_cast<guint> (stage);
  update->fraction = fraction;
  update->text = g_strdup (text);
  g_idle_add (progress_idle, update);
}

// Worker thread, and once on the main thread for the header line: keep a
// copy of the line, and queue log_idle unless it is queued already.
void
on_backend_log (const char *text, gpointer user_data)
{
  auto *page = static_cast<ProgressPage *> (user_data);

  g_mutex_lock (&page->log_lock);
  g_string_append (page->log_pending, text);
  g_string_append_c (page->log_pending, '\n');
  gboolean queue = !page->log_idle_queued;
  page->log_idle_queued = TRUE;
  g_mutex_unlock (&page->log_lock);

  if (queue)
    g_idle_add (log_idle, progress_page_ref (page));
}

gboolean on_install_finished (gpointer data);

gpointer
install_thread (gpointer data)
{
  auto *page = static_cast<ProgressPage *> (data);
  ZarnRunReport report = { -1, 0, 0, FALSE };

  page->ok = zarn_backend_run_full (page->backend, page->cfg, page->plan,
                                    &report, &page->error);
  if (!page->ok)
    {
      page->failed_stage = report.failed_stage;
      page->disk_changed = report.disk_changed;
    }

  // The worker's references, on the page state and on the window, go to
  // the completion.
  g_idle_add (on_install_finished, page);
  return nullptr;
}

ZarnBackend *
backend_new (ZarnWindow *window)
{
  auto *factory = static_cast<BackendFactory *> (
      g_object_get_data (G_OBJECT (window), factory_key));

  if (factory != nullptr)
    return factory->func (factory->user_data);
  return zarn_backend_dry_run_new ();
}

GtkWidget *
log_view_group_new (ProgressPage *page)
{
  GtkWidget *view = gtk_text_view_new ();
  GtkTextView *text_view = GTK_TEXT_VIEW (view);

  gtk_text_view_set_editable (text_view, FALSE);
  gtk_text_view_set_monospace (text_view, TRUE);
  gtk_text_view_set_wrap_mode (text_view, GTK_WRAP_WORD_CHAR);
  // The card's own padding, so the text does not touch its edge.
  gtk_text_view_set_left_margin (text_view, 12);
  gtk_text_view_set_right_margin (text_view, 12);
  gtk_text_view_set_top_margin (text_view, 8);
  gtk_text_view_set_bottom_margin (text_view, 8);
  gtk_accessible_update_property (
      GTK_ACCESSIBLE (view), GTK_ACCESSIBLE_PROPERTY_LABEL, "Command log", -1);
  page->log_view = text_view;
  page->log_buffer = gtk_text_view_get_buffer (text_view);

  GtkWidget *scrolled = gtk_scrolled_window_new ();
  gtk_scrolled_window_set_child (GTK_SCROLLED_WINDOW (scrolled), view);
  // The view takes the focus itself and scrolls with the cursor keys; the
  // scrolled window and the row around it would be silent extra stops.
  gtk_widget_set_focusable (scrolled, FALSE);
  gtk_widget_set_size_request (scrolled, -1, log_min_height);

  GtkWidget *expander = adw_expander_row_new ();
  adw_preferences_row_set_title (ADW_PREFERENCES_ROW (expander), "Commands");
  // The outer row takes the focus too, and has no name of its own.
  gtk_accessible_update_property (
      GTK_ACCESSIBLE (expander), GTK_ACCESSIBLE_PROPERTY_LABEL, "Commands", -1);
  adw_expander_row_set_subtitle (ADW_EXPANDER_ROW (expander),
                                 "Every command this install issues");
  GtkWidget *row = gtk_list_box_row_new ();
  gtk_list_box_row_set_child (GTK_LIST_BOX_ROW (row), scrolled);
  gtk_list_box_row_set_activatable (GTK_LIST_BOX_ROW (row), FALSE);
  gtk_widget_set_focusable (row, FALSE);
  adw_expander_row_add_row (ADW_EXPANDER_ROW (expander), row);
  adw_expander_row_set_expanded (ADW_EXPANDER_ROW (expander), TRUE);
  page->commands_expander = ADW_EXPANDER_ROW (expander);

  GtkWidget *group = adw_preferences_group_new ();
  adw_preferences_group_add (ADW_PREFERENCES_GROUP (group), expander);
  return group;
}

// The log is at least log_min_height high (log_min_height_failed under
// the failure view), and takes whatever height the window leaves below
// it.  A list row does not grow by itself, so the spare height is
// measured, after layout, whenever the page's height changes.
gboolean
log_fill_idle (gpointer data)
{
  g_autoptr (ProgressPage) page = static_cast<ProgressPage *> (data);
  if (progress_page_is_gone (page))
    return G_SOURCE_REMOVE;

  GtkWidget *outer = gtk_widget_get_ancestor (GTK_WIDGET (page->content_box),
                                              GTK_TYPE_SCROLLED_WINDOW);
  GtkWidget *content
      = gtk_scrolled_window_get_child (GTK_SCROLLED_WINDOW (outer));
  GtkWidget *scroller = gtk_widget_get_ancestor (GTK_WIDGET (page->log_view),
                                                 GTK_TYPE_SCROLLED_WINDOW);
  // Before its first layout the page has no width to measure for, and a
  // width below the content's minimum makes GTK warn; the page's first
  // allocation changes its height and brings this back.
  int width = gtk_widget_get_width (content);
  if (width <= 0)
    return G_SOURCE_REMOVE;
  int natural = 0;
  gtk_widget_measure (content, GTK_ORIENTATION_VERTICAL, width, nullptr,
                      &natural, nullptr, nullptr);
  int height = 0;
  gtk_widget_get_size_request (scroller, nullptr, &height);
  int minimum = gtk_widget_get_visible (GTK_WIDGET (page->progress_bar))
                    ? log_min_height
                    : log_min_height_failed;
  int wanted = MAX (minimum, height + gtk_widget_get_height (outer) - natural);
  if (wanted != height)
    gtk_widget_set_size_request (scroller, -1, wanted);
  return G_SOURCE_REMOVE;
}

void
log_fill_later (ProgressPage *page)
{
  g_idle_add (log_fill_idle, progress_page_ref (page));
}

void
on_page_height_changed (GtkAdjustment *outer, GParamSpec *pspec,
                        ProgressPage *page)
{
  log_fill_later (page);
}

void
log_fill_page (ProgressPage *page)
{
  GtkWidget *outer = gtk_widget_get_ancestor (GTK_WIDGET (page->content_box),
                                              GTK_TYPE_SCROLLED_WINDOW);
  g_signal_connect_data (
      gtk_scrolled_window_get_vadjustment (GTK_SCROLLED_WINDOW (outer)),
      "notify::page-size", G_CALLBACK (on_page_height_changed),
      progress_page_ref (page), release_page_reference,
      static_cast<GConnectFlags> (0));
}

void
append_progress_widgets (ProgressPage *page)
{
  GtkBox *box = page->content_box;

  gtk_box_append (box, page_heading_new ("Installing Zarn",
                                         "This will take a few minutes."));

  GtkWidget *stage_label = gtk_label_new ("Starting");
  gtk_label_set_xalign (GTK_LABEL (stage_label), 0.0f);
  gtk_widget_add_css_class (stage_label, "heading");
  gtk_box_append (box, stage_label);
  page->stage_label = GTK_LABEL (stage_label);

  GtkWidget *bar = gtk_progress_bar_new ();
  gtk_progress_bar_set_fraction (GTK_PROGRESS_BAR (bar), 0.0);
  // Its value reaches assistive technology; this says what it measures.
  gtk_accessible_update_property (GTK_ACCESSIBLE (bar),
                                  GTK_ACCESSIBLE_PROPERTY_LABEL,
                                  "Installation progress", -1);
  gtk_box_append (box, bar);
  page->progress_bar = GTK_PROGRESS_BAR (bar);

  GtkWidget *step_label = gtk_label_new ("");
  gtk_label_set_xalign (GTK_LABEL (step_label), 0.0f);
  gtk_label_set_ellipsize (GTK_LABEL (step_label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_widget_add_css_class (step_label, "dim-label");
  gtk_box_append (box, step_label);
  page->step_label = GTK_LABEL (step_label);

  gtk_box_append (box, log_view_group_new (page));
  log_fill_page (page);
}

} // namespace

void
progress_page_set_backend_factory (ZarnWindow *window,
                                   ZarnBackendFactory factory,
                                   gpointer user_data)
{
  g_return_if_fail (ZARN_IS_WINDOW (window));

  BackendFactory *data = nullptr;
  if (factory != nullptr)
    {
      data = g_new0 (BackendFactory, 1);
      data->func = factory;
      data->user_data = user_data;
    }
  g_object_set_data_full (G_OBJECT (window), factory_key, data, g_free);
}

AdwNavigationPage *
progress_page_new (ZarnWindow *window)
{
  GtkWidget *box = nullptr;
  AdwNavigationPage *nav_page
      = page_frame_new ("Installing", "progress", nullptr, &box, nullptr);
  adw_navigation_page_set_can_pop (nav_page, FALSE);

  auto *page = g_new0 (ProgressPage, 1);
  g_atomic_ref_count_init (&page->ref_count);
  g_mutex_init (&page->log_lock);
  page->log_pending = g_string_new (nullptr);
  page->window = window;
  page->content_box = GTK_BOX (box);
  page->cfg = zarn_window_get_config (window);
  page->plan = zarn_window_get_plan (window);
  page->failed_stage = -1;

  append_progress_widgets (page);

  page->backend = backend_new (window);
  page->backend->progress = on_backend_progress;
  page->backend->log = on_backend_log;
  page->backend->user_data = page;

  g_autofree char *header = g_strdup_printf ("# %s — nothing below is executed",
                                             page->backend->name);
  on_backend_log (header, page);

  // The page's own reference, dropped when the content box goes.
  g_signal_connect_data (box, "destroy", G_CALLBACK (on_content_box_destroy),
                         page, release_page_reference,
                         static_cast<GConnectFlags> (0));

  g_object_ref (window);
  g_thread_unref (
      g_thread_new ("zarn-install", install_thread, progress_page_ref (page)));
  return nav_page;
}

// Failure view, log saving and "Start again".
namespace
{

void
on_save_log (GtkButton *button, ProgressPage *page)
{
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds (page->log_buffer, &start, &end);
  g_autofree char *text
      = gtk_text_buffer_get_text (page->log_buffer, &start, &end, FALSE);
  g_autofree char *path
      = g_build_filename (g_get_tmp_dir (), "zarn-install.log", nullptr);
  g_autoptr (GError) error = nullptr;

  if (!g_file_set_contents (path, text, -1, &error))
    {
      page_show_message (GTK_WIDGET (button), "Could not save the log",
                         error->message);
      return;
    }

  g_autofree char *display_path = g_filename_display_name (path);
  g_autofree char *body = g_strdup_printf ("Saved to %s", display_path);
  page_show_message (GTK_WIDGET (button), "Log saved", body);
}

void
on_start_again (GtkButton *button, ProgressPage *page)
{
  // Rewinding drops this page, and with it possibly the last reference to
  // the page state.
  g_autoptr (ZarnWindow) window = ZARN_WINDOW (g_object_ref (page->window));

  zarn_window_rewind_to (window, ZARN_STEP_DISK);
}

// The status page's description is markup; the stage name and the error
// message are text and must show as they are.
char *
failure_description (const ProgressPage *page)
{
  const char *reason
      = page->error != nullptr ? page->error->message : "No further detail.";
  g_autofree char *stage
      = g_markup_escape_text (zarn_stage_name (page->failed_stage), -1);
  g_autofree char *why = g_markup_escape_text (reason, -1);

  if (page->disk_changed)
    return g_strdup_printf (
        "%s failed.\n\n%s\n\nThe disk has been changed and will not boot. "
        "Its previous contents are gone and cannot be recovered. You can "
        "start again, which will erase and re-partition it from scratch.",
        stage, why);
  return g_strdup_printf (
      "%s failed.\n\n%s\n\nNothing was written to any disk.", stage, why);
}

void
on_log_resized_keep_end (GtkAdjustment *adjustment, gpointer data)
{
  g_signal_handlers_disconnect_by_func (
      adjustment, (gpointer)on_log_resized_keep_end, data);
  gtk_adjustment_set_value (adjustment,
                            gtk_adjustment_get_upper (adjustment)
                                - gtk_adjustment_get_page_size (adjustment));
}

void
show_failure_view (ProgressPage *page)
{
  GtkWidget *status = adw_status_page_new ();
  AdwStatusPage *status_page = ADW_STATUS_PAGE (status);
  g_autofree char *description = failure_description (page);

  adw_status_page_set_icon_name (status_page, "dialog-error-symbolic");
  adw_status_page_set_title (status_page, "The installation failed");
  adw_status_page_set_description (status_page, description);
  adw_status_page_set_child (
      status_page,
      page_button_pair_new ("Save log", G_CALLBACK (on_save_log), "Start again",
                            G_CALLBACK (on_start_again), page));
  // It shares the page with the heading and the log below it.
  gtk_widget_add_css_class (status, "compact");
  page_status_unscroll (status);
  gtk_box_prepend (page->content_box, status);

  gtk_widget_set_visible (GTK_WIDGET (page->progress_bar), FALSE);
  gtk_widget_set_visible (GTK_WIDGET (page->stage_label), FALSE);
  gtk_widget_set_visible (GTK_WIDGET (page->step_label), FALSE);
  adw_expander_row_set_expanded (page->commands_expander, TRUE);

  // Whoever wants to know why it failed reads the log's end, which must
  // show below the message at the default size.  The heading above the
  // bar ("This will take a few minutes.") no longer holds, and the log
  // may be shorter, taking whatever height is left.
  GtkWidget *heading
      = gtk_widget_get_prev_sibling (GTK_WIDGET (page->stage_label));
  gtk_widget_set_visible (heading, FALSE);
  GtkWidget *log_scroller = gtk_widget_get_ancestor (
      GTK_WIDGET (page->log_view), GTK_TYPE_SCROLLED_WINDOW);
  gtk_widget_set_size_request (log_scroller, -1, log_min_height_failed);
  log_fill_later (page);
  // The view is about to get shorter, once laid out again: keep its last
  // line in sight then.
  g_signal_connect (
      gtk_scrollable_get_vadjustment (GTK_SCROLLABLE (page->log_view)),
      "changed", G_CALLBACK (on_log_resized_keep_end), nullptr);
}

// Queued by the worker after its last report, so every update and log
// line of the run has been applied when it runs.
gboolean
on_install_finished (gpointer data)
{
  // The log may still be moving into the view; its last line comes first.
  if (log_is_draining (static_cast<ProgressPage *> (data)))
    return G_SOURCE_CONTINUE;

  g_autoptr (ProgressPage) page = static_cast<ProgressPage *> (data);
  // Dropped first on the way out: for a closed window it is the last
  // reference, and disposing the window drops this page.
  g_autoptr (ZarnWindow) window = page->window;

  if (progress_page_is_gone (page))
    return G_SOURCE_REMOVE;

  if (page->ok)
    zarn_window_next (window);
  else
    show_failure_view (page);
  return G_SOURCE_REMOVE;
}

} // namespace
