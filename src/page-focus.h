// SPDX-License-Identifier: GPL-3.0-or-later
// Where the keyboard focus goes on a page, and what a screen reader hears
// of it: every page follows these, so that a person who moves by keyboard
// or listens meets every page the same way.
#pragma once

#include <adwaita.h>

G_BEGIN_DECLS

// The page puts the focus in its content (not its header bar) once it is
// in, and a screen reader names the page as the focus enters it.
void page_focus_on_arrival (AdwNavigationPage *page);
// Gives first the keyboard focus whenever page comes into view, so that
// a person starts on the first thing to fill in or choose.
void page_set_first_focus (AdwNavigationPage *page, GtkWidget *first);
// A scrolled window is no stop for the keyboard of its own, and none at
// all while nothing inside it can take the focus.
void page_scroller_pass_focus_through (GtkWidget *scrolled);
// The page's content was built again after the page was shown: the
// controls it holds now become stops for the keyboard (and those it no
// longer holds stop being).
void page_content_changed (AdwNavigationPage *page);
// Names widget by name alone: what GTK labels it by (its row's title,
// its own label) no longer does, so a screen reader says the name once.
void page_name_once (GtkWidget *widget, const char *name);
// Names row, a combo row that takes the focus as its page comes in, by
// the page's title and its own: a screen reader says nothing of where a
// combo box sits, and the person would hear no page at all.  Said on
// every visit to the row, once.
void page_name_with_title (AdwNavigationPage *page, AdwPreferencesRow *row);

G_END_DECLS
