// SPDX-License-Identifier: GPL-3.0-or-later
// A page of the wizard and its button's protocol: apply, then move on.
#include "page.h"

#include "page-focus.h"
#include "page-kit.h"
#include "window.h"

struct _ZarnPage
{
  AdwNavigationPage parent_instance;

  // Borrowed: the row the page was framed by (null: the button applies
  // nothing), and the button, which the widget tree holds (null: none).
  const ZarnPageRow *row;
  GtkWidget *button;
  ZarnPageShown shown; // null: nothing to do in view

  // Owned: what the button applies, and how it goes.
  gpointer state;
  GDestroyNotify free_state;

  // The apply asked a question, not yet answered.
  gboolean asking;
};

G_DEFINE_FINAL_TYPE (ZarnPage, zarn_page, ADW_TYPE_NAVIGATION_PAGE)

namespace
{

void
free_state (ZarnPage *self)
{
  gpointer state = g_steal_pointer (&self->state);
  GDestroyNotify free_func = g_steal_pointer (&self->free_state);
  if (state != nullptr && free_func != nullptr)
    free_func (state);
}

// The wizard moves on from the window the page is in; a page that has
// left its window by now has nothing to move on from.
void
page_go_on (ZarnPage *self)
{
  GtkRoot *root = gtk_widget_get_root (GTK_WIDGET (self));
  if (ZARN_IS_WINDOW (root))
    zarn_window_next (ZARN_WINDOW (root));
}

void
on_button_clicked (GtkButton *button, ZarnPage *self)
{
  GtkRoot *root = gtk_widget_get_root (GTK_WIDGET (self));
  // A press while the page asks is no second answer.
  if (self->row == nullptr || self->asking || !ZARN_IS_WINDOW (root))
    return;

  ZarnWindow *window = ZARN_WINDOW (root);
  switch (self->row->apply (window, self->state))
    {
    case ZARN_APPLY_STAY:
      break;
    case ZARN_APPLY_NEXT:
      zarn_window_next (window);
      break;
    case ZARN_APPLY_ASKED:
      self->asking = TRUE;
      break;
    }
}

GtkWidget *
content_box_new (void)
{
  GtkWidget *box = gtk_box_new (GTK_ORIENTATION_VERTICAL, 18);
  gtk_widget_set_margin_top (box, 24);
  gtk_widget_set_margin_bottom (box, 24);
  gtk_widget_set_margin_start (box, 12);
  gtk_widget_set_margin_end (box, 12);
  return box;
}

// The content, in a column no wider than reads well, scrolling up and
// down only.
GtkWidget *
scroller_new (GtkWidget *box)
{
  GtkWidget *clamp = adw_clamp_new ();
  adw_clamp_set_maximum_size (ADW_CLAMP (clamp), 640);
  adw_clamp_set_child (ADW_CLAMP (clamp), box);

  GtkWidget *scrolled = gtk_scrolled_window_new ();
  gtk_scrolled_window_set_policy (GTK_SCROLLED_WINDOW (scrolled),
                                  GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand (scrolled, TRUE);
  page_scroller_pass_focus_through (scrolled);
  // A scrollbar that stays in sight tells that the page goes on below;
  // an overlay one shows only once the pointer moves.
  gtk_scrolled_window_set_overlay_scrolling (GTK_SCROLLED_WINDOW (scrolled),
                                             FALSE);
  gtk_scrolled_window_set_child (GTK_SCROLLED_WINDOW (scrolled), clamp);
  return scrolled;
}

// The bottom bar, outside the scrolled content so that it never scrolls
// away, holding the one button.
GtkWidget *
button_bar_new (const char *button_label)
{
  GtkWidget *bar = gtk_box_new (GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_margin_top (bar, 12);
  gtk_widget_set_margin_bottom (bar, 12);
  gtk_widget_set_margin_start (bar, 12);
  gtk_widget_set_margin_end (bar, 12);
  gtk_widget_set_halign (bar, GTK_ALIGN_END);

  GtkWidget *button = gtk_button_new_with_label (button_label);
  gtk_widget_add_css_class (button, "suggested-action");
  gtk_widget_add_css_class (button, "pill");
  gtk_box_append (GTK_BOX (bar), button);
  return bar;
}

} // namespace

static void
zarn_page_dispose (GObject *object)
{
  ZarnPage *self = ZARN_PAGE (object);

  self->button = nullptr;
  G_OBJECT_CLASS (zarn_page_parent_class)->dispose (object);
  // After the widgets, whose handlers may still reach the state as they
  // go; before anything else can.
  free_state (self);
}

// The navigation view calls this for every way a page comes into view,
// so that no page need connect "showing" nor ask the view what it shows.
static void
zarn_page_showing (AdwNavigationPage *page)
{
  ZarnPage *self = ZARN_PAGE (page);

  auto showing = ADW_NAVIGATION_PAGE_CLASS (zarn_page_parent_class)->showing;
  if (showing != nullptr)
    showing (page);
  GtkRoot *root = gtk_widget_get_root (GTK_WIDGET (self));
  if (self->shown != nullptr && ZARN_IS_WINDOW (root))
    self->shown (ZARN_WINDOW (root), self->state);
}

static void
zarn_page_class_init (ZarnPageClass *klass)
{
  G_OBJECT_CLASS (klass)->dispose = zarn_page_dispose;
  ADW_NAVIGATION_PAGE_CLASS (klass)->showing = zarn_page_showing;
}

static void
zarn_page_init (ZarnPage *self)
{
}

AdwNavigationPage *
page_frame_new (const char *title, const char *tag, const char *button_label,
                GtkWidget **out_box, GtkWidget **out_button)
{
  GtkWidget *toolbar_view = adw_toolbar_view_new ();
  adw_toolbar_view_add_top_bar (ADW_TOOLBAR_VIEW (toolbar_view),
                                adw_header_bar_new ());
  GtkWidget *box = content_box_new ();
  adw_toolbar_view_set_content (ADW_TOOLBAR_VIEW (toolbar_view),
                                scroller_new (box));

  auto *self = ZARN_PAGE (g_object_new (ZARN_TYPE_PAGE, "child", toolbar_view,
                                        "title", title, "tag", tag, nullptr));
  if (button_label != nullptr)
    {
      GtkWidget *bar = button_bar_new (button_label);
      adw_toolbar_view_add_bottom_bar (ADW_TOOLBAR_VIEW (toolbar_view), bar);
      self->button = gtk_widget_get_first_child (bar);
      g_signal_connect (self->button, "clicked", G_CALLBACK (on_button_clicked),
                        self);
    }
  page_focus_on_arrival (ADW_NAVIGATION_PAGE (self));

  if (out_box != nullptr)
    *out_box = box;
  if (out_button != nullptr)
    *out_button = self->button;
  return ADW_NAVIGATION_PAGE (self);
}

ZarnPage *
page_frame_new_for_step (guint step, GtkWidget **out_box)
{
  g_return_val_if_fail (step < ZARN_N_STEPS, nullptr);

  const ZarnPageRow &row = zarn_page_table[step];
  auto *self = ZARN_PAGE (
      page_frame_new (row.title, row.tag, row.button_label, out_box, nullptr));
  self->row = &row;
  return self;
}

AdwNavigationPage *
page_frame_new_final (guint step, GtkWidget **out_box)
{
  g_return_val_if_fail (step < ZARN_N_STEPS, nullptr);

  auto *page = ADW_NAVIGATION_PAGE (page_frame_new_for_step (step, out_box));
  adw_navigation_page_set_can_pop (page, FALSE);
  return page;
}

GtkWidget *
page_heading_new_for_step (guint step, const char *subtitle)
{
  g_return_val_if_fail (step < ZARN_N_STEPS, nullptr);

  return page_heading_new (zarn_page_table[step].heading, subtitle);
}

void
page_set_state (ZarnPage *page, gpointer state, GDestroyNotify free_state_func)
{
  g_return_if_fail (ZARN_IS_PAGE (page));

  free_state (page);
  page->state = state;
  page->free_state = free_state_func;
}

gpointer
page_get_state (ZarnPage *page)
{
  g_return_val_if_fail (ZARN_IS_PAGE (page), nullptr);

  return page->state;
}

void
page_set_shown (ZarnPage *page, ZarnPageShown shown)
{
  g_return_if_fail (ZARN_IS_PAGE (page));

  page->shown = shown;
}

void
page_finish_apply (ZarnPage *page, gboolean go_on)
{
  g_return_if_fail (ZARN_IS_PAGE (page));

  if (!page->asking)
    return;
  page->asking = FALSE;
  if (go_on)
    page_go_on (page);
}

void
page_set_complete (ZarnPage *page, gboolean complete)
{
  g_return_if_fail (ZARN_IS_PAGE (page) && page->button != nullptr);

  gtk_widget_set_sensitive (page->button, complete);
}

void
page_activate_button (ZarnPage *page)
{
  g_return_if_fail (ZARN_IS_PAGE (page) && page->button != nullptr);

  if (gtk_widget_get_sensitive (page->button))
    gtk_widget_activate (page->button);
}

void
page_set_status (ZarnPage *page, GtkWidget *status)
{
  g_return_if_fail (ZARN_IS_PAGE (page) && page->button != nullptr);

  GtkWidget *bar = gtk_widget_get_parent (page->button);
  // The status takes the bar's width, the button keeps its place at the
  // end.
  gtk_widget_set_halign (bar, GTK_ALIGN_FILL);
  gtk_widget_set_hexpand (page->button, TRUE);
  gtk_widget_set_halign (page->button, GTK_ALIGN_END);
  gtk_widget_set_hexpand (status, TRUE);
  gtk_widget_set_valign (status, GTK_ALIGN_CENTER);
  gtk_box_prepend (GTK_BOX (bar), status);
}

void
page_set_destructive (ZarnPage *page)
{
  g_return_if_fail (ZARN_IS_PAGE (page) && page->button != nullptr);

  gtk_widget_remove_css_class (page->button, "suggested-action");
  gtk_widget_add_css_class (page->button, "destructive-action");
}

void
page_set_first_focus_button (ZarnPage *page)
{
  g_return_if_fail (ZARN_IS_PAGE (page) && page->button != nullptr);

  page_set_first_focus (ADW_NAVIGATION_PAGE (page), page->button);
}
