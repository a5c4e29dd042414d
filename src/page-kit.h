// SPDX-License-Identifier: GPL-3.0-or-later
// The widgets every page of the wizard is built from, so that all pages
// share one look.
#pragma once

#include <adwaita.h>

G_BEGIN_DECLS

// An entry row of type (ADW_TYPE_ENTRY_ROW or one derived from it) named
// by its title once: GTK labels it by its title and its text field, whose
// own name is the title again, so a screen reader said "Password
// Password".
GtkWidget *page_entry_row_new (GType type, const char *title);
// A large title with an optional dimmed line below it.
GtkWidget *page_heading_new (const char *title, const char *subtitle);
// A wrapping, left-aligned label with one style class (or none).
GtkWidget *page_label_new (const char *text, const char *css_class);
// A wrapping, left-aligned label in the dimmed caption style.
GtkWidget *page_caption_new (const char *text);
// An action row of plain text (never markup: disk models may hold "&"
// or "<") whose subtitle wraps instead of being cut.
GtkWidget *page_row_new (const char *title, const char *subtitle);
// A combo row choosing among choices, a list of GtkStringObjects, whose
// items, in its popup list and in the row, are named by their text.
GtkWidget *page_combo_row_new (const char *title, GListModel *choices);
// Two pill buttons side by side, centred, the second one suggested; both
// "clicked" handlers get user_data.
GtkWidget *page_button_pair_new (const char *label, GCallback on_clicked,
                                 const char *suggested_label,
                                 GCallback on_suggested_clicked,
                                 gpointer user_data);
// An alert with one "OK" response, presented over parent.
void page_show_message (GtkWidget *parent, const char *heading,
                        const char *body);
// Lets a status page that sits inside a page's scrolled content take the
// height of what it shows, instead of scrolling it on its own.
void page_status_unscroll (GtkWidget *status);
// Pieces that several pages build alike.

// A banner saying title, shown from the start.
GtkWidget *page_banner_new (const char *title);
// A status page with icon_name, title and description (markup), which
// takes the height of what it shows inside a page's scrolled content
// (see page_status_unscroll).
GtkWidget *page_status_new (const char *icon_name, const char *title,
                            const char *description);
// A preferences group, titled unless title is null, holding the rows
// given, in order, up to a null.
GtkWidget *page_group_new (const char *title, ...) G_GNUC_NULL_TERMINATED;

G_END_DECLS
