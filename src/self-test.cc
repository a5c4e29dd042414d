// Placeholder until the install flow lands.
#include "window.h"

void
zarn_window_self_test (ZarnWindow *self)
{
  g_return_if_fail (ZARN_IS_WINDOW (self));
}
