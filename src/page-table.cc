// SPDX-License-Identifier: GPL-3.0-or-later
// What the page table's rows name besides the pages' own builders and
// applies.
#include "page-table.h"

ZarnApplyResult
page_apply_nothing (ZarnWindow *window, gpointer state)
{
  return ZARN_APPLY_NEXT;
}
