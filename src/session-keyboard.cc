// SPDX-License-Identifier: GPL-3.0-or-later
// Switching the session's keyboard, and putting the person's input
// sources back on the way out.
#include "session-keyboard.h"

#include <gio/gio.h>
#include <string.h>

#include <utility>

#include "keyboard-rules.h"

#ifdef GDK_WINDOWING_X11
#include <X11/XKBlib.h>
#include <X11/extensions/XKBrules.h>
#include <gdk/x11/gdkx.h>
#endif

struct _ZarnSessionKeyboard
{
  GObject parent_instance;

  // Borrowed: the display holds this record.
  GdkDisplay *display;

  // Owned.  GNOME Shell owns its name on the session bus for as long as
  // it runs, on Wayland and on X alike; an installed input-sources
  // schema alone says nothing, as any desktop may ship it.
  guint shell_watch;
  ZarnLiveKeyboardWay way;
  // A row of the static table, chosen while the bus had not answered.
  const ZarnKeyboardLayout *asked;

  // Owned, under GNOME: the input sources, the person's own list as it
  // was before the installer's first switch, and, while the list is cut
  // to the chosen source alone, the whole list to put back.
  GSettings *settings;
  GVariant *user_sources;
  GVariant *whole_sources;
  const ZarnKeyboardLayout *cut_to;
  guint put_back_timeout;
  gulong keymap_handler;
  // Borrowed: the seat holds it.
  GdkDevice *keymap_device;

  // Under X: a keymap is loading on its own thread, and the layout to
  // load once it is done (a row of the static table), if any.
  gboolean x_loading;
  const ZarnKeyboardLayout *x_next;
};

enum
{
  SIGNAL_WAY_CHANGED,
  N_SIGNALS
};

static guint session_keyboard_signals[N_SIGNALS];

G_DEFINE_FINAL_TYPE (ZarnSessionKeyboard, zarn_session_keyboard, G_TYPE_OBJECT)

namespace
{

constexpr char session_key[] = "zarn-session-keyboard";
constexpr char input_sources_schema[] = "org.gnome.desktop.input-sources";
constexpr char xkb_rules_dir[] = "/usr/share/X11/xkb/rules";

// GNOME's name for an xkb input source: "de", or "us+dvorak".
char *
input_source_id (const ZarnKeyboardLayout *layout)
{
  if (layout->variant[0] == '\0')
    return g_strdup (layout->layout);
  return g_strdup_printf ("%s+%s", layout->layout, layout->variant);
}

// sources with ("xkb", id) first and every other source after it, in the
// order they had.
GVariant *
sources_with_first (GVariant *sources, const char *id)
{
  GVariantBuilder builder;
  g_variant_builder_init (&builder, G_VARIANT_TYPE ("a(ss)"));
  g_variant_builder_add (&builder, "(ss)", "xkb", id);

  GVariantIter iter;
  const char *type = nullptr;
  const char *name = nullptr;
  g_variant_iter_init (&iter, sources);
  while (g_variant_iter_next (&iter, "(&s&s)", &type, &name))
    if (strcmp (type, "xkb") != 0 || strcmp (name, id) != 0)
      g_variant_builder_add (&builder, "(ss)", type, name);
  return g_variant_builder_end (&builder);
}

GVariant *
sources_of_one (const char *id)
{
  GVariantBuilder builder;
  g_variant_builder_init (&builder, G_VARIANT_TYPE ("a(ss)"));
  g_variant_builder_add (&builder, "(ss)", "xkb", id);
  return g_variant_builder_end (&builder);
}

// GNOME Shell 48 orders a new list by its own most recently used
// sources, which it keeps in memory and reads from mru-sources only at
// its start, and switches to the first of them; it follows the list's
// own order only when it held one source before.  So no write that
// keeps the person's sources makes it switch: not a source added first,
// nor mru-sources written first, nor both in one change.  The list is
// cut to the chosen source alone, which the shell must switch to, and
// the whole list, the chosen source first, comes back as soon as the
// shell's keymap shows the switch (or after a while, should it not).
// mru-sources holds the whole list all along, and the chosen source
// stays first in both, which is where a new session starts.
constexpr guint put_back_wait_ms = 2000;

// Queues the whole list; the settings write it out on their own time,
// or at once on the way out.
void
put_back_sources (ZarnSessionKeyboard *self)
{
  if (self->whole_sources == nullptr)
    return;
  if (self->keymap_device != nullptr)
    g_clear_signal_handler (&self->keymap_handler, self->keymap_device);
  self->keymap_device = nullptr;
  g_clear_handle_id (&self->put_back_timeout, g_source_remove);
  g_settings_set_value (self->settings, "sources", self->whole_sources);
  g_clear_pointer (&self->whole_sources, g_variant_unref);
  self->cut_to = nullptr;
}

// The shell's keymap for the cut list holds the chosen layout first, and
// after it at most the layout of the shell's own language.  The
// keymap of an earlier list holds more, or another first.
void
on_cut_keymap (GdkDevice *device, GParamSpec *pspec, ZarnSessionKeyboard *self)
{
  const char *chosen = zarn_keyboard_layout_description (self->cut_to);
  g_auto (GStrv) names = gdk_device_get_layout_names (device);
  if (chosen != nullptr && names != nullptr && names[0] != nullptr
      && strcmp (names[0], chosen) == 0 && g_strv_length (names) <= 2)
    put_back_sources (self);
}

gboolean
on_put_back_timeout (gpointer data)
{
  auto *self = ZARN_SESSION_KEYBOARD (data);
  self->put_back_timeout = 0;
  put_back_sources (self);
  return G_SOURCE_REMOVE;
}

gboolean
gnome_settings_ready (ZarnSessionKeyboard *self, GError **error)
{
  if (self->settings != nullptr)
    return TRUE;

  GSettingsSchemaSource *schemas = g_settings_schema_source_get_default ();
  g_autoptr (GSettingsSchema) schema
      = schemas != nullptr ? g_settings_schema_source_lookup (
                                 schemas, input_sources_schema, TRUE)
                           : nullptr;
  if (schema == nullptr)
    {
      g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                   "GNOME's input sources schema is not installed");
      return FALSE;
    }
  self->settings = g_settings_new (input_sources_schema);
  return TRUE;
}

gboolean
apply_to_gnome (ZarnSessionKeyboard *self, const ZarnKeyboardLayout *layout,
                GError **error)
{
  if (!gnome_settings_ready (self, error))
    return FALSE;

  // The person's own sources, as they were before the installer's first
  // switch: a layout chosen and then replaced is not left behind.
  if (self->user_sources == nullptr)
    self->user_sources = g_settings_get_value (self->settings, "sources");
  put_back_sources (self);

  g_autofree char *id = input_source_id (layout);
  self->whole_sources
      = g_variant_ref_sink (sources_with_first (self->user_sources, id));
  self->cut_to = layout;
  g_settings_set_value (self->settings, "mru-sources", self->whole_sources);
  g_settings_set_value (self->settings, "sources", sources_of_one (id));

  self->keymap_device = zarn_live_keyboard_device (self->display);
  if (self->keymap_device != nullptr)
    self->keymap_handler
        = g_signal_connect (self->keymap_device, "notify::layout-names",
                            G_CALLBACK (on_cut_keymap), self);
  self->put_back_timeout
      = g_timeout_add (put_back_wait_ms, on_put_back_timeout, self);
  return TRUE;
}

#ifdef GDK_WINDOWING_X11
struct RulesNames
{
  char *rules_file = nullptr;
  XkbRF_VarDefsRec vars = {};

  ~RulesNames ()
  {
    free (rules_file);
    free (vars.model);
    free (vars.layout);
    free (vars.variant);
    free (vars.options);
  }
};

void
replace_var (char **field, const char *value)
{
  free (*field);
  *field = value != nullptr && value[0] != '\0' ? strdup (value) : nullptr;
}

void
free_components (XkbComponentNamesRec *names)
{
  for (char *field : { names->keymap, names->keycodes, names->types,
                       names->compat, names->symbols, names->geometry })
    free (field);
}

// As setxkbmap does: the server's own rules and model, with the new
// layout and variant and no options of the old layout (they belong to
// it), turned into keymap components and loaded.
gboolean
load_x11_keymap (Display *xdisplay, const ZarnKeyboardLayout *layout,
                 GError **error)
{
  RulesNames names;
  if (!XkbRF_GetNamesProp (xdisplay, &names.rules_file, &names.vars)
      || names.rules_file == nullptr)
    {
      replace_var (&names.rules_file, "evdev");
      replace_var (&names.vars.model, "pc105");
    }
  replace_var (&names.vars.layout, layout->layout);
  replace_var (&names.vars.variant, layout->variant);

  g_autofree char *path
      = names.rules_file[0] == '/'
            ? g_strdup (names.rules_file)
            : g_build_filename (xkb_rules_dir, names.rules_file, nullptr);
  XkbRF_RulesPtr rules
      = XkbRF_Load (path, const_cast<char *> ("C"), True, True);
  if (rules == nullptr)
    {
      g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                   "cannot read the keyboard rules %s", path);
      return FALSE;
    }

  XkbComponentNamesRec components = {};
  Bool found = XkbRF_GetComponents (rules, &names.vars, &components);
  XkbRF_Free (rules, True);
  XkbDescPtr keymap = nullptr;
  if (found)
    keymap = XkbGetKeyboardByName (
        xdisplay, XkbUseCoreKbd, &components, XkbGBN_AllComponentsMask,
        XkbGBN_AllComponentsMask & ~XkbGBN_GeometryMask, True);
  free_components (&components);
  if (keymap == nullptr)
    {
      g_set_error (error, G_IO_ERROR, G_IO_ERROR_FAILED,
                   "the X server did not load the layout %s(%s)",
                   layout->layout, layout->variant);
      return FALSE;
    }
  XkbFreeKeyboard (keymap, XkbAllComponentsMask, True);
  // Other clients, and a later setxkbmap, read the layout from here.
  XkbRF_SetNamesProp (xdisplay, names.rules_file, &names.vars);
  XFlush (xdisplay);
  return TRUE;
}

struct KeymapLoad
{
  const ZarnKeyboardLayout *layout; // a row of the static table
  char *display_name;               // owned
};

void
keymap_load_free (gpointer data)
{
  auto *load = static_cast<KeymapLoad *> (data);
  g_free (load->display_name);
  g_free (load);
}

// The server compiles a keymap before it answers, which takes longer
// than a frame: the load runs on a thread, over a connection of its own,
// and GTK hears of the new keymap as of any other client's.
void
load_x11_keymap_in_thread (GTask *task, gpointer source, gpointer data,
                           GCancellable *cancellable)
{
  auto *load = static_cast<KeymapLoad *> (data);
  const char *name = load->display_name;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  int reason = 0;
  Display *xdisplay
      = XkbOpenDisplay (name, nullptr, nullptr, &major, &minor, &reason);
  if (xdisplay == nullptr)
    {
      g_task_return_new_error (task, G_IO_ERROR, G_IO_ERROR_FAILED,
                               "cannot reach the X server %s", name);
      return;
    }
  GError *error = nullptr;
  gboolean loaded = load_x11_keymap (xdisplay, load->layout, &error);
  XCloseDisplay (xdisplay);
  if (loaded)
    g_task_return_boolean (task, TRUE);
  else
    g_task_return_error (task, error);
}

void start_x11_load (ZarnSessionKeyboard *self,
                     const ZarnKeyboardLayout *layout);

void
on_x11_loaded (GObject *source, GAsyncResult *result, gpointer)
{
  auto *self = ZARN_SESSION_KEYBOARD (source);
  g_autoptr (GError) error = nullptr;
  if (!g_task_propagate_boolean (G_TASK (result), &error))
    g_message ("keyboard layout not applied: %s", error->message);
  self->x_loading = FALSE;
  if (const ZarnKeyboardLayout *next = std::exchange (self->x_next, nullptr))
    start_x11_load (self, next);
}

void
start_x11_load (ZarnSessionKeyboard *self, const ZarnKeyboardLayout *layout)
{
  // One load at a time, in the order chosen; of those chosen meanwhile
  // only the last counts.
  if (self->x_loading)
    {
      self->x_next = layout;
      return;
    }
  self->x_loading = TRUE;
  g_autoptr (GTask) task = g_task_new (self, nullptr, on_x11_loaded, nullptr);
  auto *load = g_new0 (KeymapLoad, 1);
  load->layout = layout;
  load->display_name = g_strdup (gdk_display_get_name (self->display));
  g_task_set_task_data (task, load, keymap_load_free);
  g_task_run_in_thread (task, load_x11_keymap_in_thread);
}
#endif

gboolean
apply_now (ZarnSessionKeyboard *self, const ZarnKeyboardLayout *layout,
           GError **error)
{
  switch (self->way)
    {
    case ZARN_LIVE_KEYBOARD_GNOME:
      return apply_to_gnome (self, layout, error);
#ifdef GDK_WINDOWING_X11
    case ZARN_LIVE_KEYBOARD_XKB:
      start_x11_load (self, layout);
      return TRUE;
#endif
    case ZARN_LIVE_KEYBOARD_ASKING:
      self->asked = layout;
      return TRUE;
    default:
      g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                   "this compositor chooses the keyboard layout itself");
      return FALSE;
    }
}

ZarnLiveKeyboardWay
way_without_shell (GdkDisplay *display)
{
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY (display))
    return ZARN_LIVE_KEYBOARD_XKB;
#endif
  return ZARN_LIVE_KEYBOARD_NONE;
}

void
way_found (ZarnSessionKeyboard *self, ZarnLiveKeyboardWay way)
{
  if (way == self->way)
    return;
  self->way = way;
  if (const ZarnKeyboardLayout *asked = std::exchange (self->asked, nullptr))
    {
      g_autoptr (GError) error = nullptr;
      if (!apply_now (self, asked, &error)
          && !g_error_matches (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
        g_message ("keyboard layout not applied: %s", error->message);
    }
  g_signal_emit (self, session_keyboard_signals[SIGNAL_WAY_CHANGED], 0);
}

void
on_shell_appeared (GDBusConnection *, const char *, const char *, gpointer data)
{
  way_found (ZARN_SESSION_KEYBOARD (data), ZARN_LIVE_KEYBOARD_GNOME);
}

void
on_shell_vanished (GDBusConnection *, const char *, gpointer data)
{
  auto *self = ZARN_SESSION_KEYBOARD (data);
  way_found (self, way_without_shell (self->display));
}

ZarnSessionKeyboard *
session_keyboard_new (GdkDisplay *display)
{
  auto *self = ZARN_SESSION_KEYBOARD (
      g_object_new (ZARN_TYPE_SESSION_KEYBOARD, nullptr));
  self->display = display;

  // The application's own connection: a program without one has no
  // session bus to find GNOME Shell on.
  GApplication *app = g_application_get_default ();
  GDBusConnection *bus
      = app != nullptr ? g_application_get_dbus_connection (app) : nullptr;
  if (bus == nullptr)
    self->way = way_without_shell (display);
  else
    self->shell_watch = g_bus_watch_name_on_connection (
        bus, "org.gnome.Shell", G_BUS_NAME_WATCHER_FLAGS_NONE,
        on_shell_appeared, on_shell_vanished, self, nullptr);
  return self;
}

ZarnSessionKeyboard *
session_keyboard_find (GdkDisplay *display)
{
  return ZARN_SESSION_KEYBOARD (
      g_object_get_data (G_OBJECT (display), session_key));
}

void
put_back_and_flush (ZarnSessionKeyboard *self)
{
  put_back_sources (self);
  // The one wait on the main thread: the process may end as soon as
  // this returns, and a write still queued would be lost with it.
  if (self->settings != nullptr)
    g_settings_sync ();
}

} // namespace

static void
zarn_session_keyboard_dispose (GObject *object)
{
  ZarnSessionKeyboard *self = ZARN_SESSION_KEYBOARD (object);

  put_back_and_flush (self);
  if (self->shell_watch != 0)
    g_bus_unwatch_name (self->shell_watch);
  self->shell_watch = 0;
  g_clear_object (&self->settings);
  g_clear_pointer (&self->user_sources, g_variant_unref);

  G_OBJECT_CLASS (zarn_session_keyboard_parent_class)->dispose (object);
}

static void
zarn_session_keyboard_class_init (ZarnSessionKeyboardClass *klass)
{
  G_OBJECT_CLASS (klass)->dispose = zarn_session_keyboard_dispose;

  session_keyboard_signals[SIGNAL_WAY_CHANGED] = g_signal_new (
      "way-changed", G_TYPE_FROM_CLASS (klass), G_SIGNAL_RUN_LAST, 0, nullptr,
      nullptr, nullptr, G_TYPE_NONE, 0);
}

static void
zarn_session_keyboard_init (ZarnSessionKeyboard *self)
{
  self->way = ZARN_LIVE_KEYBOARD_ASKING;
}

ZarnSessionKeyboard *
zarn_session_keyboard_get (GdkDisplay *display)
{
  g_return_val_if_fail (GDK_IS_DISPLAY (display), nullptr);

  ZarnSessionKeyboard *self = session_keyboard_find (display);
  if (self == nullptr)
    {
      self = session_keyboard_new (display);
      g_object_set_data_full (G_OBJECT (display), session_key, self,
                              g_object_unref);
    }
  return self;
}

ZarnLiveKeyboardWay
zarn_live_keyboard_way (GdkDisplay *display)
{
  g_return_val_if_fail (GDK_IS_DISPLAY (display), ZARN_LIVE_KEYBOARD_NONE);

  return zarn_session_keyboard_get (display)->way;
}

GdkDevice *
zarn_live_keyboard_device (GdkDisplay *display)
{
  g_return_val_if_fail (GDK_IS_DISPLAY (display), nullptr);

  GdkSeat *seat = gdk_display_get_default_seat (display);
  return seat != nullptr ? gdk_seat_get_keyboard (seat) : nullptr;
}

gboolean
zarn_live_keyboard_apply (GdkDisplay *display, const ZarnKeyboardLayout *layout,
                          GError **error)
{
  g_return_val_if_fail (GDK_IS_DISPLAY (display), FALSE);
  g_return_val_if_fail (layout != nullptr, FALSE);

  return apply_now (zarn_session_keyboard_get (display), layout, error);
}

void
zarn_live_keyboard_put_back (GdkDisplay *display)
{
  g_return_if_fail (GDK_IS_DISPLAY (display));

  // A session never switched has nothing to put back.
  if (ZarnSessionKeyboard *self = session_keyboard_find (display))
    put_back_and_flush (self);
}
