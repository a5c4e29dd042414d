// SPDX-License-Identifier: GPL-3.0-or-later
// The progress page: runs the install on the worker thread "zarn-install"
// and shows its stage, the overall progress and every line it logs.  When
// the run ends it moves on to the done page or becomes the failure view.
#include "progress-page.h"
#include "progress-page-private.h"

#include "page-kit.h"
#include "pages.h"
#include "zarn-dry-run.h"

namespace
{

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

constexpr const char *factory_key = "zarn-backend-factory";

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

  if (page->window != nullptr)
    g_object_remove_weak_pointer (G_OBJECT (page->window),
                                  (gpointer *)&page->window);
  g_clear_error (&page->error);
  g_clear_pointer (&page->backend, zarn_backend_free);
  // The copy's passwords are wiped as it goes.
  g_clear_pointer (&page->cfg, zarn_config_free);
  g_clear_pointer (&page->plan, zarn_partition_plan_free);
  g_clear_pointer (&page->log, zarn_log_pump_unref);
  g_free (page);
}

G_DEFINE_AUTOPTR_CLEANUP_FUNC (ProgressPage, progress_page_unref)

gboolean
progress_page_is_gone (const ProgressPage *page)
{
  return page->content_box == nullptr || page->window == nullptr;
}

void
on_content_box_destroy (GtkWidget *box, ProgressPage *page)
{
  zarn_log_pump_detach (page->log);
  page->heading = nullptr;
  page->progress_bar = nullptr;
  page->stage_label = nullptr;
  page->step_label = nullptr;
  page->log_scroller = nullptr;
  page->log_view = nullptr;
  page->log_buffer = nullptr;
  page->commands_expander = nullptr;
  page->content_box = nullptr;
  page->failure_status = nullptr;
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

// Main thread: the pump's slices of whole lines go in as they are.
void
append_to_log_buffer (const char *text, gsize len, gpointer data)
{
  auto *page = static_cast<ProgressPage *> (data);
  GtkTextIter end;

  gtk_text_buffer_get_end_iter (page->log_buffer, &end);
  gtk_text_buffer_insert (page->log_buffer, &end, text, len);
}

// The newest line at the bottom edge of the view.
void
scroll_log_to_end (gpointer data)
{
  auto *page = static_cast<ProgressPage *> (data);
  GtkTextIter end;

  gtk_text_buffer_get_end_iter (page->log_buffer, &end);
  gtk_text_buffer_place_cursor (page->log_buffer, &end);
  gtk_text_view_scroll_to_mark (page->log_view,
                                gtk_text_buffer_get_insert (page->log_buffer),
                                0.0, TRUE, 0.0, 1.0);
}

const ZarnLogPumpSink log_sink = { append_to_log_buffer, scroll_log_to_end };

// While the run goes on, the log stays at its end between slices too.
// The view lays out a long log's lines only after they are shown, and the
// heights it then finds for the lines above the view push the newest
// line down, out of view; after the last slice nothing else would bring
// it back.
void
on_log_laid_out (GtkTextView *view, GtkAdjustment *adjustment)
{
  progress_page_log_to_end (adjustment);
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

// Worker thread, and once on the main thread for the header line.
void
on_backend_log (const char *text, gpointer user_data)
{
  zarn_log_pump_push (static_cast<ProgressPage *> (user_data)->log, text);
}

void on_install_finished (gpointer data);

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

  // The worker's reference on the page state goes to the completion,
  // which comes after the log's last line.
  zarn_log_pump_then (page->log, on_install_finished, page);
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
  g_signal_connect_object (
      gtk_scrollable_get_vadjustment (GTK_SCROLLABLE (view)), "changed",
      G_CALLBACK (on_log_laid_out), view, G_CONNECT_SWAPPED);
  // The view takes the focus itself and scrolls with the cursor keys; the
  // scrolled window and the row around it would be silent extra stops.
  gtk_widget_set_focusable (scrolled, FALSE);
  gtk_widget_set_size_request (scrolled, -1, progress_log_min_height);
  page->log_scroller = scrolled;

  GtkWidget *expander = adw_expander_row_new ();
  adw_preferences_row_set_title (ADW_PREFERENCES_ROW (expander), "Commands");
  // The outer row takes the focus too, and has no name of its own.
  gtk_accessible_update_property (
      GTK_ACCESSIBLE (expander), GTK_ACCESSIBLE_PROPERTY_LABEL, "Commands", -1);
  adw_expander_row_set_subtitle (ADW_EXPANDER_ROW (expander),
                                 "Every command this install issues");
  GtkWidget *row = gtk_list_box_row_new ();
  gtk_list_box_row_set_child (GTK_LIST_BOX_ROW (row), scrolled);
  // The row that holds the log is read out on the way to it.
  gtk_accessible_update_property (
      GTK_ACCESSIBLE (row), GTK_ACCESSIBLE_PROPERTY_LABEL, "Command log", -1);
  gtk_list_box_row_set_activatable (GTK_LIST_BOX_ROW (row), FALSE);
  gtk_widget_set_focusable (row, FALSE);
  adw_expander_row_add_row (ADW_EXPANDER_ROW (expander), row);
  adw_expander_row_set_expanded (ADW_EXPANDER_ROW (expander), TRUE);
  page->commands_expander = ADW_EXPANDER_ROW (expander);

  return page_group_new (nullptr, expander, nullptr);
}

// The log is at least progress_log_min_height high (the failed one under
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
  GtkWidget *scroller = page->log_scroller;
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
  gboolean running = gtk_widget_get_visible (GTK_WIDGET (page->progress_bar));
  int minimum
      = running ? progress_log_min_height : progress_log_min_height_failed;
  int room = height + gtk_widget_get_height (outer) - natural;
  // The failure view gives up room of its own before the log goes below
  // the fold, and takes it back when the window grows.
  if (!running && progress_page_fit_failure (page, minimum - room))
    {
      progress_page_fill_log_later (page);
      return G_SOURCE_REMOVE;
    }
  int wanted = MAX (minimum, room);
  if (wanted != height)
    gtk_widget_set_size_request (scroller, -1, wanted);
  return G_SOURCE_REMOVE;
}

void
on_page_height_changed (GtkAdjustment *outer, GParamSpec *pspec,
                        ProgressPage *page)
{
  progress_page_fill_log_later (page);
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

  page->heading = page_heading_new_for_step (ZARN_STEP_PROGRESS,
                                             "This will take a few minutes.");
  gtk_box_append (box, page->heading);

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

// Called once on the main thread, after the log's last line: the worker's
// reference on the page state ends here.
void
on_install_finished (gpointer data)
{
  g_autoptr (ProgressPage) page = static_cast<ProgressPage *> (data);

  if (progress_page_is_gone (page))
    return;

  // What follows is for a person to read and scroll.
  g_signal_handlers_disconnect_by_func (
      gtk_scrollable_get_vadjustment (GTK_SCROLLABLE (page->log_view)),
      (gpointer)on_log_laid_out, page->log_view);
  if (page->ok)
    {
      // The done page offers the log for saving.
      zarn_window_keep_log (page->window, page->log_buffer);
      zarn_window_next (page->window);
    }
  else
    progress_page_show_failure (page);
}

} // namespace

void
progress_page_fill_log_later (ProgressPage *page)
{
  g_idle_add (log_fill_idle, progress_page_ref (page));
}

void
progress_page_log_to_end (GtkAdjustment *log_adjustment)
{
  gtk_adjustment_set_value (
      log_adjustment, gtk_adjustment_get_upper (log_adjustment)
                          - gtk_adjustment_get_page_size (log_adjustment));
}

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
  AdwNavigationPage *nav_page = page_frame_new_final (ZARN_STEP_PROGRESS, &box);

  auto *page = g_new0 (ProgressPage, 1);
  g_atomic_ref_count_init (&page->ref_count);
  page->log = zarn_log_pump_new (&log_sink, page);
  page->window = window;
  g_object_add_weak_pointer (G_OBJECT (window), (gpointer *)&page->window);
  page->content_box = GTK_BOX (box);
  page->failed_stage = -1;
  // This page is built as the install is confirmed: what the person
  // confirmed is what runs, whatever the window holds afterwards.
  page->cfg = zarn_config_copy (zarn_window_get_config (window));
  const ZarnPartitionPlan *plan = zarn_window_get_plan (window);
  page->plan = plan != nullptr ? zarn_partition_plan_copy (plan) : nullptr;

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

  g_thread_unref (
      g_thread_new ("zarn-install", install_thread, progress_page_ref (page)));
  return nav_page;
}
