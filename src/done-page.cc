// Placeholder until the install flow lands.
#include "window.h"

AdwNavigationPage *
done_page_new (ZarnWindow *window)
{
  return page_frame_new ("done", "done", nullptr, nullptr, nullptr);
}
