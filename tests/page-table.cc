// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the wizard's page table for the walks, one page a line in page
// order: tag, title, heading and button label (empty for none), separated
// by tabs.  The walks know a page by these, and read them from here so
// that the table in src/page-table.h stays the one list of pages.
#include "page-table.h"

#include <cstdio>

int
main (void)
{
  for (const ZarnPageRow &row : zarn_page_table)
    std::printf ("%s\t%s\t%s\t%s\n", row.tag, row.title, row.heading,
                 row.button_label != nullptr ? row.button_label : "");
  return 0;
}
