// SPDX-License-Identifier: GPL-3.0-or-later
// The failure view: the progress page after a failed run, with what
// failed and why above the log, "Save log" and "Start again".
#include "progress-page-private.h"

#include "page-kit.h"
#include "save-log.h"

namespace
{

void
on_save_log (GtkButton *button, ProgressPage *page)
{
  save_log (GTK_WIDGET (button), page->log_buffer);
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
  progress_page_log_to_end (adjustment);
}

constexpr const char *failure_icon = "dialog-error-symbolic";

int
natural_height (GtkWidget *widget)
{
  // A view shown at once (a run refused before its first command) is
  // fitted before its first allocation; it will take its box's width,
  // and measuring it for none makes GTK warn.
  int width = gtk_widget_get_width (widget);
  if (width <= 0)
    width = gtk_widget_get_width (gtk_widget_get_parent (widget));
  int natural = 0;
  gtk_widget_measure (widget, GTK_ORIENTATION_VERTICAL, width, nullptr,
                      &natural, nullptr, nullptr);
  return natural;
}

} // namespace

gboolean
progress_page_fit_failure (ProgressPage *page, int lacking)
{
  AdwStatusPage *status = page->failure_status;
  if (status == nullptr)
    return FALSE;

  // On a small screen (800 by 600) the message, the buttons and the log's
  // end fit together only without the icon, which says nothing that the
  // title does not.
  if (lacking > 0 && page->failure_icon_room == 0)
    {
      int with_icon = natural_height (GTK_WIDGET (status));
      adw_status_page_set_icon_name (status, nullptr);
      page->failure_icon_room
          = MAX (1, with_icon - natural_height (GTK_WIDGET (status)));
      return TRUE;
    }
  if (lacking <= -page->failure_icon_room && page->failure_icon_room > 0)
    {
      adw_status_page_set_icon_name (status, failure_icon);
      page->failure_icon_room = 0;
      return TRUE;
    }
  return FALSE;
}

void
progress_page_show_failure (ProgressPage *page)
{
  g_autofree char *description = failure_description (page);
  GtkWidget *status
      = page_status_new (failure_icon, "The installation failed", description);
  AdwStatusPage *status_page = ADW_STATUS_PAGE (status);
  adw_status_page_set_child (
      status_page,
      page_button_pair_new ("Save log", G_CALLBACK (on_save_log), "Start again",
                            G_CALLBACK (on_start_again), page));
  // It shares the page with the heading and the log below it.
  gtk_widget_add_css_class (status, "compact");
  gtk_box_prepend (page->content_box, status);
  page->failure_status = status_page;

  gtk_widget_set_visible (GTK_WIDGET (page->progress_bar), FALSE);
  gtk_widget_set_visible (GTK_WIDGET (page->stage_label), FALSE);
  gtk_widget_set_visible (GTK_WIDGET (page->step_label), FALSE);
  adw_expander_row_set_expanded (page->commands_expander, TRUE);

  // Whoever wants to know why it failed reads the log's end, which must
  // show below the message at the default size.  The heading above the
  // bar ("This will take a few minutes.") no longer holds, and the log
  // may be shorter, taking whatever height is left.
  gtk_widget_set_visible (page->heading, FALSE);
  gtk_widget_set_size_request (page->log_scroller, -1,
                               progress_log_min_height_failed);
  progress_page_fill_log_later (page);
  // The view is about to get shorter, once laid out again: keep its last
  // line in sight then.
  g_signal_connect (
      gtk_scrollable_get_vadjustment (GTK_SCROLLABLE (page->log_view)),
      "changed", G_CALLBACK (on_log_resized_keep_end), nullptr);
}
