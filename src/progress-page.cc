// Placeholder until the install flow lands.
#include "window.h"

AdwNavigationPage *
progress_page_new (ZarnWindow *window)
{
  return page_frame_new ("progress", "progress", nullptr, nullptr, nullptr);
}
