// SPDX-License-Identifier: GPL-3.0-or-later
// What a page's builder needs besides the page kit: the window it fills
// in, and the page table that gives it its step, its tag, its title and
// its button, and declares it.
#pragma once

#include "page-table.h"
#include "window.h"
