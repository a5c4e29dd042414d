// SPDX-License-Identifier: GPL-3.0-or-later
#include "live-keyboard.h"

#include <gio/gio.h>
#include <string.h>

#ifdef GDK_WINDOWING_X11
#include <X11/XKBlib.h>
#include <X11/extensions/XKBrules.h>
#include <gdk/x11/gdkx.h>
#endif

namespace
{

constexpr char xkb_rules_dir[] = "/usr/share/X11/xkb/rules";
constexpr char input_sources_schema[] = "org.gnome.desktop.input-sources";

// GNOME Shell owns its name on the session bus for as long as it runs,
// on Wayland and on X alike; an installed input-sources schema alone
// says nothing, as any desktop may ship it.
gboolean
gnome_shell_runs (void)
{
  GApplication *app = g_application_get_default ();
  GDBusConnection *bus
      = app != nullptr ? g_application_get_dbus_connection (app) : nullptr;
  if (bus == nullptr)
    return FALSE;

  g_autoptr (GVariant) reply = g_dbus_connection_call_sync (
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new ("(s)", "org.gnome.Shell"), G_VARIANT_TYPE ("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr)
    g_variant_get (reply, "(b)", &owned);
  return owned;
}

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

// GNOME Shell switches to a new source only when the list changes, and
// then to the first of its own most recently used ones that the list
// still holds: a source added or moved to the front is not switched to.
// So the list is first cut to the chosen source alone, which the shell
// must switch to, and the user's other sources come back after it once
// the keymap has changed (or after a while, should it not change).  The
// chosen one stays first in mru-sources and sources, which is where a
// new session starts.  "current" is deprecated and no longer read.
constexpr char restore_key[] = "zarn-input-sources-restore";
constexpr char user_sources_key[] = "zarn-input-sources-user";
constexpr guint restore_wait_ms = 2000;

struct SourcesRestore
{
  // Owned.
  GSettings *settings;
  GVariant *sources; // the whole list, the chosen source first
  gulong handler;
  guint timeout;
  // Borrowed: the seat holds it.
  GdkDevice *device;
};

void
sources_restore_free (gpointer data)
{
  auto *restore = static_cast<SourcesRestore *> (data);
  // Whatever ends the wait, the user's sources are not left cut.
  g_settings_set_value (restore->settings, "sources", restore->sources);
  g_settings_sync ();
  if (restore->device != nullptr)
    g_clear_signal_handler (&restore->handler, restore->device);
  g_clear_handle_id (&restore->timeout, g_source_remove);
  g_clear_object (&restore->settings);
  g_clear_pointer (&restore->sources, g_variant_unref);
  g_free (restore);
}

void
on_restore_keymap (GdkDevice *device, GParamSpec *pspec, GdkDisplay *display)
{
  // The keymap of the cut list holds one layout; one that holds more is
  // still an earlier list's.
  g_auto (GStrv) names = gdk_device_get_layout_names (device);
  if (names != nullptr && g_strv_length (names) == 1)
    g_object_set_data (G_OBJECT (display), restore_key, nullptr);
}

gboolean
on_restore_timeout (gpointer data)
{
  auto *display = static_cast<GdkDisplay *> (data);
  auto *restore = static_cast<SourcesRestore *> (
      g_object_get_data (G_OBJECT (display), restore_key));
  if (restore != nullptr)
    restore->timeout = 0;
  g_object_set_data (G_OBJECT (display), restore_key, nullptr);
  return G_SOURCE_REMOVE;
}

GVariant *
sources_of_one (const char *id)
{
  GVariantBuilder builder;
  g_variant_builder_init (&builder, G_VARIANT_TYPE ("a(ss)"));
  g_variant_builder_add (&builder, "(ss)", "xkb", id);
  return g_variant_builder_end (&builder);
}

gboolean
apply_to_gnome (GdkDisplay *display, const ZarnKeyboardLayout *layout,
                GError **error)
{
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

  g_autoptr (GSettings) settings = g_settings_new (input_sources_schema);
  g_autofree char *id = input_source_id (layout);
  // The user's own sources, as they were before the installer's first
  // switch: a layout chosen and then replaced is not left behind.
  auto *user = static_cast<GVariant *> (
      g_object_get_data (G_OBJECT (display), user_sources_key));
  if (user == nullptr)
    {
      user = g_settings_get_value (settings, "sources");
      g_object_set_data_full (
          G_OBJECT (display), user_sources_key, user,
          reinterpret_cast<GDestroyNotify> (g_variant_unref));
    }
  // Dropping it writes the user's list back before this switch cuts it.
  g_object_set_data (G_OBJECT (display), restore_key, nullptr);

  auto *restore = g_new0 (SourcesRestore, 1);
  restore->settings = G_SETTINGS (g_object_ref (settings));
  restore->sources = g_variant_ref_sink (sources_with_first (user, id));

  g_settings_set_value (settings, "mru-sources", restore->sources);
  g_settings_set_value (settings, "sources", sources_of_one (id));
  g_settings_sync ();

  restore->device = zarn_live_keyboard_device (display);
  if (restore->device != nullptr)
    restore->handler
        = g_signal_connect (restore->device, "notify::layout-names",
                            G_CALLBACK (on_restore_keymap), display);
  restore->timeout
      = g_timeout_add (restore_wait_ms, on_restore_timeout, display);
  g_object_set_data_full (G_OBJECT (display), restore_key, restore,
                          sources_restore_free);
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
apply_to_x11 (GdkDisplay *display, const ZarnKeyboardLayout *layout,
              GError **error)
{
  // GTK 4.18 deprecates its X11 backend's calls, not the backend: the
  // X display is still the only way to reach the server's keymap.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  Display *xdisplay = gdk_x11_display_get_xdisplay (display);
  G_GNUC_END_IGNORE_DEPRECATIONS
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
#endif

// xkeyboard-config's rules list every layout and variant with the
// description that their symbols give the keymap's group, which is the
// name GTK reports.
struct RulesReader
{
  GHashTable *descriptions; // "de" or "de(nodeadkeys)" to its description
  GString *text;
  char *layout;
  char *name;
  char *description;
  gboolean in_variant;
};

void
on_rules_start (GMarkupParseContext *context, const char *element,
                const char **, const char **, gpointer data, GError **)
{
  auto *reader = static_cast<RulesReader *> (data);
  g_string_truncate (reader->text, 0);
  if (strcmp (element, "variant") == 0)
    reader->in_variant = TRUE;
  else if (strcmp (element, "configItem") == 0)
    {
      g_clear_pointer (&reader->name, g_free);
      g_clear_pointer (&reader->description, g_free);
    }
}

gboolean
inside (GMarkupParseContext *context, const char *parent)
{
  const GSList *stack = g_markup_parse_context_get_element_stack (context);
  return stack != nullptr && stack->next != nullptr
         && strcmp (static_cast<const char *> (stack->next->data), parent) == 0;
}

gboolean
inside_layout (GMarkupParseContext *context)
{
  for (const GSList *e = g_markup_parse_context_get_element_stack (context);
       e != nullptr; e = e->next)
    if (strcmp (static_cast<const char *> (e->data), "layout") == 0)
      return TRUE;
  return FALSE;
}

void
on_rules_end (GMarkupParseContext *context, const char *element, gpointer data,
              GError **)
{
  auto *reader = static_cast<RulesReader *> (data);
  if (strcmp (element, "variant") == 0)
    reader->in_variant = FALSE;
  else if (inside (context, "configItem") && strcmp (element, "name") == 0)
    g_free (reader->name), reader->name = g_strdup (reader->text->str);
  else if (inside (context, "configItem")
           && strcmp (element, "description") == 0)
    g_free (reader->description),
        reader->description = g_strdup (reader->text->str);
  else if (strcmp (element, "configItem") == 0 && inside_layout (context)
           && reader->name != nullptr && reader->description != nullptr)
    {
      if (!reader->in_variant)
        {
          g_free (reader->layout);
          reader->layout = g_strdup (reader->name);
          g_hash_table_insert (reader->descriptions, g_strdup (reader->layout),
                               g_strdup (reader->description));
        }
      else if (reader->layout != nullptr)
        g_hash_table_insert (
            reader->descriptions,
            g_strdup_printf ("%s(%s)", reader->layout, reader->name),
            g_strdup (reader->description));
    }
}

void
on_rules_text (GMarkupParseContext *, const char *text, gsize length,
               gpointer data, GError **)
{
  g_string_append_len (static_cast<RulesReader *> (data)->text, text, length);
}

GHashTable *
rules_descriptions_load (void)
{
  GHashTable *descriptions
      = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  g_autofree char *path
      = g_build_filename (xkb_rules_dir, "evdev.xml", nullptr);
  g_autofree char *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents (path, &contents, &length, nullptr))
    return descriptions;

  static const GMarkupParser parser
      = { on_rules_start, on_rules_end, on_rules_text, nullptr, nullptr };
  RulesReader reader = { descriptions, g_string_new (nullptr) };
  GMarkupParseContext *context = g_markup_parse_context_new (
      &parser, G_MARKUP_IGNORE_QUALIFIED, &reader, nullptr);
  g_markup_parse_context_parse (context, contents, length, nullptr);
  g_markup_parse_context_end_parse (context, nullptr);
  g_markup_parse_context_free (context);
  g_string_free (reader.text, TRUE);
  g_free (reader.layout);
  g_free (reader.name);
  g_free (reader.description);
  return descriptions;
}

} // namespace

ZarnLiveKeyboardWay
zarn_live_keyboard_way (GdkDisplay *display)
{
  g_return_val_if_fail (GDK_IS_DISPLAY (display), ZARN_LIVE_KEYBOARD_NONE);

  if (gnome_shell_runs ())
    return ZARN_LIVE_KEYBOARD_GNOME;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY (display))
    return ZARN_LIVE_KEYBOARD_XKB;
#endif
  return ZARN_LIVE_KEYBOARD_NONE;
}

gboolean
zarn_live_keyboard_apply (GdkDisplay *display, const ZarnKeyboardLayout *layout,
                          GError **error)
{
  g_return_val_if_fail (GDK_IS_DISPLAY (display), FALSE);
  g_return_val_if_fail (layout != nullptr, FALSE);

  switch (zarn_live_keyboard_way (display))
    {
    case ZARN_LIVE_KEYBOARD_GNOME:
      return apply_to_gnome (display, layout, error);
#ifdef GDK_WINDOWING_X11
    case ZARN_LIVE_KEYBOARD_XKB:
      return apply_to_x11 (display, layout, error);
#endif
    default:
      g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                   "this compositor chooses the keyboard layout itself");
      return FALSE;
    }
}

GdkDevice *
zarn_live_keyboard_device (GdkDisplay *display)
{
  g_return_val_if_fail (GDK_IS_DISPLAY (display), nullptr);

  GdkSeat *seat = gdk_display_get_default_seat (display);
  return seat != nullptr ? gdk_seat_get_keyboard (seat) : nullptr;
}

char *
zarn_live_keyboard_active_name (GdkDisplay *display)
{
  GdkDevice *keyboard = zarn_live_keyboard_device (display);
  if (keyboard == nullptr)
    return nullptr;

  g_auto (GStrv) names = gdk_device_get_layout_names (keyboard);
  int active = gdk_device_get_active_layout_index (keyboard);
  if (names == nullptr || active < 0
      || static_cast<guint> (active) >= g_strv_length (names))
    return nullptr;
  return g_strdup (names[active]);
}

const ZarnKeyboardLayout *
zarn_keyboard_layout_for_name (const char *name)
{
  g_return_val_if_fail (name != nullptr, nullptr);

  g_autoptr (GHashTable) descriptions = rules_descriptions_load ();
  for (const ZarnKeyboardLayout &row : zarn_keyboard_layouts)
    {
      g_autofree char *key
          = row.variant[0] == '\0'
                ? g_strdup (row.layout)
                : g_strdup_printf ("%s(%s)", row.layout, row.variant);
      auto *description
          = static_cast<const char *> (g_hash_table_lookup (descriptions, key));
      if (description != nullptr && strcmp (description, name) == 0)
        return &row;
    }
  return nullptr;
}

char *
zarn_live_keyboard_in_effect (GdkDisplay *display,
                              const ZarnKeyboardLayout **row)
{
  g_autofree char *name = zarn_live_keyboard_active_name (display);
  const ZarnKeyboardLayout *found
      = name != nullptr ? zarn_keyboard_layout_for_name (name) : nullptr;
  if (row != nullptr)
    *row = found;
  if (found != nullptr)
    return g_strdup (found->label);
  return g_steal_pointer (&name);
}

void
zarn_layout_watch_start (ZarnLayoutWatch *watch, GdkDisplay *display,
                         GCallback func, gpointer data)
{
  *watch = {};
  watch->device = zarn_live_keyboard_device (display);
  if (watch->device == nullptr)
    return;
  // A new keymap comes as "changed" on X and as new layout names on
  // Wayland; a switch between the keymap's layouts only moves the index.
  const char *signals[]
      = { "changed", "notify::layout-names", "notify::active-layout-index" };
  for (int i = 0; i < 3; i++)
    watch->handlers[i]
        = g_signal_connect_swapped (watch->device, signals[i], func, data);
}

void
zarn_layout_watch_stop (ZarnLayoutWatch *watch)
{
  if (watch->device == nullptr)
    return;
  for (gulong &handler : watch->handlers)
    g_clear_signal_handler (&handler, watch->device);
  watch->device = nullptr;
}
