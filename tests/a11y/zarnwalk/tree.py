# SPDX-License-Identifier: GPL-3.0-or-later
"""Reading the installer's accessible tree over the accessibility bus
(AT-SPI): roles, names, states, children and actions, each read so that
a control gone from the bus reads as empty rather than raising."""

import faulthandler
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# get_action_name is the call every libatspi in use has; its newer
# spelling is missing from some.
warnings.filterwarnings("ignore", category=DeprecationWarning)
# A walk that dies inside a library says where, instead of ending with a
# bare status.
faulthandler.enable()

R = Atspi.Role
S = Atspi.StateType

# Roles a person operates; each needs a name a screen reader can speak.
INTERACTIVE_ROLES = {
    R.PUSH_BUTTON,
    R.TOGGLE_BUTTON,
    R.CHECK_BOX,
    R.RADIO_BUTTON,
    R.COMBO_BOX,
    R.ENTRY,
    R.PASSWORD_TEXT,
    R.SPIN_BUTTON,
    R.SLIDER,
    R.LINK,
    R.MENU_ITEM,
    R.SWITCH if hasattr(R, "SWITCH") else R.TOGGLE_BUTTON,
}

# GTK exposes a password field as plain text; older toolkits as password.
SECRET = (R.PASSWORD_TEXT, R.TEXT)
DIALOGS = (R.DIALOG, R.ALERT)
SWITCHES = (R.CHECK_BOX, R.TOGGLE_BUTTON) + ((R.SWITCH,) if hasattr(R, "SWITCH") else ())


def name_of(acc):
    try:
        return acc.get_name() or ""
    except GLib.Error:
        return ""


def description_of(acc):
    """What a screen reader says after the name: the accessible description."""
    try:
        return acc.get_description() or ""
    except GLib.Error:
        return ""


def role_of(acc):
    try:
        return acc.get_role()
    except GLib.Error:
        return R.INVALID


def states(acc):
    try:
        return acc.get_state_set()
    except GLib.Error:
        return None


def has_state(acc, state):
    s = states(acc)
    return s is not None and s.contains(state)


def children(acc):
    try:
        n = acc.get_child_count()
    except GLib.Error:
        return
    for i in range(n):
        try:
            child = acc.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None:
            yield child


def walk_tree(acc, showing_only=True):
    """Every accessible under acc (acc included), depth first; with
    showing_only, subtrees that are not on screen are left out."""
    stack = [acc]
    while stack:
        node = stack.pop()
        if showing_only and node is not acc and not has_state(node, S.SHOWING):
            continue
        yield node
        stack.extend(reversed(list(children(node))))


def action_names(acc, limit=32):
    """The names of acc's actions.  Asked one by one: GTK 4.18 leaks the
    list it builds to answer the count of a widget's own actions."""
    names = []
    for i in range(limit):
        try:
            name = acc.get_action_name(i)
        except GLib.Error:
            break
        if not name:
            break
        names.append(name)
    return names


def text_of(acc):
    """The whole text of a text accessible; raises GLib.Error."""
    return Atspi.Text.get_text(acc, 0, -1)


def words(text):
    return [w.strip(",;()") for w in text.split()]


def device_in(text):
    """The device path that a disk's name holds, or None."""
    return next((w for w in words(text) if w.startswith("/dev/")), None)


def inside(acc, role):
    """Some parent of acc has this role; a parent that has gone from the
    bus ends the way up."""
    try:
        up = acc.get_parent()
        while up is not None:
            if role_of(up) == role:
                return True
            up = up.get_parent()
    except GLib.Error:
        pass
    return False


def same(a, b):
    """a and b are one accessible: one object path in one application,
    however many proxies libatspi made of it."""
    def key(acc):
        app = getattr(acc, "app", None)
        return getattr(app, "bus_name", None), getattr(acc, "path", None)
    return key(a) == key(b)


def in_tree(acc):
    """acc is still in its application's tree: from acc up to the
    application, every parent lists the one below it among its children.
    A control that GTK has taken out of the tree (the page a navigation
    view has just covered) still reads as showing and still names its
    parent, so neither its states nor its way up tell; only a listing
    that holds it does.  A parent gone from the bus counts as out."""
    node = acc
    try:
        while role_of(node) != R.APPLICATION:
            up = node.get_parent()
            if up is None:
                return False
            up.clear_cache()
            if not any(same(child, node) for child in children(up)):
                return False
            node = up
    except GLib.Error:
        return False
    return True


def describe(acc):
    return "%s %r" % (acc.get_role_name(), name_of(acc))


def ancestry(acc):
    """Where acc stands, from its parent up to the window."""
    chain = []
    up = acc.get_parent()
    while up is not None and role_of(up) != R.APPLICATION:
        chain.append(describe(up))
        up = up.get_parent()
    return " < ".join(chain) or "nothing"


def texts(acc, showing_only=False):
    """The names of acc and everything under it."""
    return [name_of(a) for a in walk_tree(acc, showing_only)]


def pump_events():
    """Hands the walk what the bus has brought in: events, replies."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def library_gap_of(acc, role):
    """What the toolkit leaves unnamed on its own, in words, or None."""
    if role == R.LIST_ITEM and inside(acc, R.COMBO_BOX):
        # The combo row's popover list: libadwaita's, not ours.
        return "a combo row's list item has no name"
    if role == R.SCROLL_PANE and (inside(acc, R.DIALOG) or inside(acc, R.ALERT)):
        return "a dialog's scrolled window is a focusable scroll pane without a name"
    if role == R.PANEL:
        # An expander row's inner list of rows.
        return "an expander row's inner list is a focusable panel without a name"
    return None


def join_bus():
    """Joins the accessibility bus, waiting as long for an answer as a
    slow installer needs.  libatspi gives a call 0.8 s by default; an
    installer under a sanitizer, sharing the CPUs with other tests, can
    take longer, and every reader here turns a failed call into an empty
    name or no children, which would read as a fault of the installer."""
    Atspi.init()
    Atspi.set_timeout(15000, 30000)
