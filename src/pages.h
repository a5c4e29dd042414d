// SPDX-License-Identifier: GPL-3.0-or-later
// What a page's builder needs besides the page kit: the window it fills
// in, the page table that gives it its step and declares it, and the
// page it frames by its row.
#pragma once

#include "page-focus.h"
#include "page-table.h"
#include "page.h"
#include "window.h"
