// The builders of the wizard's pages, in page order.  Each takes the
// window and returns a new page, built with the page kit.
#pragma once

#include "window.h"

G_BEGIN_DECLS

AdwNavigationPage *welcome_page_new (ZarnWindow *window);
AdwNavigationPage *language_page_new (ZarnWindow *window);
AdwNavigationPage *keyboard_page_new (ZarnWindow *window);
AdwNavigationPage *disk_page_new (ZarnWindow *window);
AdwNavigationPage *timezone_page_new (ZarnWindow *window);
AdwNavigationPage *account_page_new (ZarnWindow *window);
AdwNavigationPage *summary_page_new (ZarnWindow *window);
AdwNavigationPage *progress_page_new (ZarnWindow *window);
AdwNavigationPage *done_page_new (ZarnWindow *window);

G_END_DECLS
