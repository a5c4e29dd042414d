# SPDX-License-Identifier: GPL-3.0-or-later
"""What the installer's walks share: reading the accessible tree, the
AT-SPI walk itself, the keyboard walk built on it, and the page order
taken from the installer's self-test.  The walks' scripts beside this
package import it from their own directory."""

from .tree import *  # noqa: F401,F403
from .tree import Atspi, GLib  # noqa: F401
from .walk import (  # noqa: F401
    FAILED_HEADING, LOG_HEADER, PageOrder, Walk, WalkError,
    add_account_options, add_common_options, add_page_table_option,
    defaults, fake_lsblk_env, log, read_page_table,
    option_parser, run_walk, walk_to_end,
)
from .keys import KeyboardWalk  # noqa: F401
from .reader import ScreenReaderWalk, add_reader_options  # noqa: F401
