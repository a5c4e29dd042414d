// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's disks, followed through udev and read on a thread.
#include "disk-monitor.h"

#include "off-thread.h"
#include "zarn-live-medium.h"
#include "zarn-probe.h"

#include <gudev/gudev.h>

namespace
{

// Turns bursts of udev events into single "changed" signals and, separately, runs disk readings on
// a worker thread, keeping the newest result. An event restarts a timer through
// zarn_disk_monitor_note_change, and its expiry emits "changed"; nothing here starts a reading in
// reply, so a listener has to ask for one. The worker fills a heap-allocated reading, which
// on_read puts in latest before it emits "read". Stopping ends both paths, and dispose goes
// through the same stop.
struct DiskReaders
{
  ZarnDiskProbeFunc probe;
  ZarnBootMediaFunc boot_media;
};

// A plugged disk comes as a burst of events; the listeners hear the
// burst once, when it has settled.
constexpr guint settle_ms = 300;

} // namespace

struct _ZarnDiskMonitor
{
  GObject parent_instance;

  DiskReaders readers;

  // Owned.
  GUdevClient *udev;       // hears block devices come and go
  ZarnDiskReading *latest; // null until the first reading comes
  GCancellable *reading;   // the reading in flight, or null
  guint settle_id;         // the quiet spell after the last change
};

enum
{
  SIGNAL_CHANGED,
  SIGNAL_READ,
  N_SIGNALS
};

static guint monitor_signals[N_SIGNALS];

G_DEFINE_FINAL_TYPE (ZarnDiskMonitor, zarn_disk_monitor, G_TYPE_OBJECT)

namespace
{

// Copes with a partly filled reading, such as one whose probe failed. The array loses only this
// reference, so a page that took its own keeps the disks.
void
reading_free (ZarnDiskReading *reading)
{
  g_clear_pointer (&reading->disks, g_ptr_array_unref);
  g_clear_error (&reading->error);
  g_strfreev (reading->boot_media);
  g_free (reading);
}

void
read_thread (GTask *task, gpointer source, gpointer data,
             GCancellable *cancellable)
{
  auto *readers = static_cast<const DiskReaders *> (data);
  auto *reading = g_new0 (ZarnDiskReading, 1);
  // A failed probe is still a task that succeeds: its error travels inside the reading, so
  // listeners get "read" for failures too.
  reading->disks = readers->probe (&reading->simulated, &reading->error);
  // An empty array is not null, so the medium is still looked up when no disks were listed.
  if (reading->disks != nullptr)
    reading->boot_media = readers->boot_media ();
  // The destroy function frees the reading if nobody collects it from the task.
  g_task_return_pointer (task, reading, (GDestroyNotify)reading_free);
}

void
on_read (GObject *source, GAsyncResult *result, gpointer data)
{
  auto *self = ZARN_DISK_MONITOR (data);
  // Pointers handed out earlier by zarn_disk_monitor_get_latest die here, before "read" is
  // emitted.
  g_clear_pointer (&self->latest, reading_free);
  self->latest = static_cast<ZarnDiskReading *> (
      g_task_propagate_pointer (G_TASK (result), nullptr));
  g_signal_emit (self, monitor_signals[SIGNAL_READ], 0);
}

gboolean
on_settled (gpointer data)
{
  auto *self = ZARN_DISK_MONITOR (data);
  // Forgotten before the signal: returning G_SOURCE_REMOVE destroys the source, and a handler that
  // notes another change must find its new timer's id left alone.
  self->settle_id = 0;
  g_signal_emit (self, monitor_signals[SIGNAL_CHANGED], 0);
  return G_SOURCE_REMOVE;
}

void
on_uevent (GUdevClient *client, const char *action, GUdevDevice *device,
           ZarnDiskMonitor *self)
{
  zarn_disk_monitor_note_change (self);
}

} // namespace

static void
zarn_disk_monitor_dispose (GObject *object)
{
  // Dispose may run more than once; stop clears what it releases, so a repeat finds nothing to do.
  zarn_disk_monitor_stop (ZARN_DISK_MONITOR (object));

  G_OBJECT_CLASS (zarn_disk_monitor_parent_class)->dispose (object);
}

static void
zarn_disk_monitor_finalize (GObject *object)
{
  ZarnDiskMonitor *self = ZARN_DISK_MONITOR (object);

  g_clear_pointer (&self->latest, reading_free);

  G_OBJECT_CLASS (zarn_disk_monitor_parent_class)->finalize (object);
}

static void
zarn_disk_monitor_class_init (ZarnDiskMonitorClass *klass)
{
  G_OBJECT_CLASS (klass)->dispose = zarn_disk_monitor_dispose;
  G_OBJECT_CLASS (klass)->finalize = zarn_disk_monitor_finalize;

  monitor_signals[SIGNAL_CHANGED]
      = g_signal_new ("changed", G_TYPE_FROM_CLASS (klass), G_SIGNAL_RUN_LAST,
                      0, nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  monitor_signals[SIGNAL_READ]
      = g_signal_new ("read", G_TYPE_FROM_CLASS (klass), G_SIGNAL_RUN_LAST, 0,
                      nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

static void
zarn_disk_monitor_init (ZarnDiskMonitor *self)
{
  self->readers = { zarn_disk_probe, zarn_disk_boot_media };

  // A live session runs udev but may run no udisks.
  const char *const subsystems[] = { "block", nullptr };
  self->udev = g_udev_client_new (subsystems);
  // The handler gets self without a reference, so stop has to disconnect it.
  g_signal_connect (self->udev, "uevent", G_CALLBACK (on_uevent), self);
}

ZarnDiskMonitor *
zarn_disk_monitor_new (void)
{
  return ZARN_DISK_MONITOR (g_object_new (ZARN_TYPE_DISK_MONITOR, nullptr));
}

void
zarn_disk_monitor_set_readers (ZarnDiskMonitor *self, ZarnDiskProbeFunc probe,
                               ZarnBootMediaFunc boot_media)
{
  g_return_if_fail (ZARN_IS_DISK_MONITOR (self));

  // Each reader falls back separately, so a custom probe can run beside the default boot_media.
  self->readers.probe = probe != nullptr ? probe : zarn_disk_probe;
  self->readers.boot_media
      = boot_media != nullptr ? boot_media : zarn_disk_boot_media;
}

void
zarn_disk_monitor_read (ZarnDiskMonitor *self)
{
  g_return_if_fail (ZARN_IS_DISK_MONITOR (self));

  // The thread gets its own copy of the pair, so changing the readers meanwhile affects only later
  // readings.
  off_thread_run (&self->reading, read_thread,
                  g_memdup2 (&self->readers, sizeof self->readers), g_free,
                  on_read, self);
}

void
zarn_disk_monitor_stop (ZarnDiskMonitor *self)
{
  g_return_if_fail (ZARN_IS_DISK_MONITOR (self));

  g_clear_handle_id (&self->settle_id, g_source_remove);
  off_thread_cancel (&self->reading);
  if (self->udev != nullptr)
    g_signal_handlers_disconnect_by_data (self->udev, self);
  g_clear_object (&self->udev);
}

gboolean
zarn_disk_monitor_is_reading (ZarnDiskMonitor *self)
{
  g_return_val_if_fail (ZARN_IS_DISK_MONITOR (self), FALSE);

  return self->reading != nullptr;
}

const ZarnDiskReading *
zarn_disk_monitor_get_latest (ZarnDiskMonitor *self)
{
  g_return_val_if_fail (ZARN_IS_DISK_MONITOR (self), nullptr);

  return self->latest;
}

void
zarn_disk_monitor_note_change (ZarnDiskMonitor *self)
{
  g_return_if_fail (ZARN_IS_DISK_MONITOR (self));

  // Each change restarts the wait: events at 0, 100 and 250 ms give one "changed" at about 550 ms,
  // and gaps that stay under 300 ms keep postponing it.
  g_clear_handle_id (&self->settle_id, g_source_remove);
  self->settle_id = g_timeout_add (settle_ms, on_settled, self);
}
