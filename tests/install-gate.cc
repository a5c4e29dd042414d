// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into zarn-installer by the walks that read the progress
// page: holds the install's worker at its first pause until the walk
// opens the gate, by creating the file that ZARN_INSTALL_GATE names.
//
// A dry run lasts a few seconds, and once it ends the done page covers
// the progress page, which the toolkit then takes off the accessibility
// bus.  A walk slowed by a sanitizer or a busy machine would lose that
// race; held here, the page waits for the walk instead, and the
// installer itself stays as it ships.  The dry run paces itself with
// g_usleep on its worker thread, so that is where it can be held.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <glib.h>
#include <pthread.h>
#include <unistd.h>

namespace
{

// The name the installer gives its worker thread.
constexpr const char worker_name[] = "zarn-install";
// How often the gate is looked at while it is shut.
constexpr gulong poll_us = 20000;

using UsleepFunc = void (*) (gulong);

UsleepFunc
real_usleep ()
{
  static const auto real
      = reinterpret_cast<UsleepFunc> (dlsym (RTLD_NEXT, "g_usleep"));
  return real;
}

bool
on_worker ()
{
  char name[16] = "";
  return pthread_getname_np (pthread_self (), name, sizeof name) == 0
         && strcmp (name, worker_name) == 0;
}

// The gate's path, taken from the environment as the library loads.
// Both variables leave the environment then: what the installer starts
// (lsblk) is not to be held, nor to load this library.
char *gate_path = nullptr;

__attribute__ ((constructor)) void
take_gate_from_environment ()
{
  if (const char *gate = getenv ("ZARN_INSTALL_GATE"))
    gate_path = strdup (gate);
  unsetenv ("ZARN_INSTALL_GATE");
  unsetenv ("LD_PRELOAD");
}

} // namespace

extern "C" void
g_usleep (gulong microseconds)
{
  static std::atomic<bool> opened{ false };

  if (gate_path != nullptr && !opened.load () && on_worker ())
    {
      while (access (gate_path, F_OK) != 0)
        real_usleep () (poll_us);
      opened.store (true);
    }
  real_usleep () (microseconds);
}
