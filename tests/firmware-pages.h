// SPDX-License-Identifier: GPL-3.0-or-later
// The pages on a firmware of the test's choosing: every page built while
// a ScopedFirmware lives reads its state.  The widget tests otherwise
// read UEFI with Secure Boot off (tests/gui-test.cc).
#pragma once

#include "firmware-fixture.h"
#include "firmware-warning.h"

namespace firmware
{

inline const State *&
shown ()
{
  static const State *state = nullptr;
  return state;
}

inline ZarnFirmware *
read_shown (void)
{
  return of (shown () != nullptr ? *shown () : state ("uefi-off"));
}

class ScopedFirmware
{
public:
  explicit ScopedFirmware (const State &state)
  {
    shown () = &state;
    firmware_warning_set_reader (read_shown);
  }
  ~ScopedFirmware () { shown () = nullptr; }
  ScopedFirmware (const ScopedFirmware &) = delete;
  ScopedFirmware &operator= (const ScopedFirmware &) = delete;
};

// What the pages say for a state, or null titles where they say nothing.
struct Words
{
  const char *state;
  const char *title;
  const char *subtitle;
};

inline const Words words[] = {
  { "legacy", "This computer did not start the installer through UEFI",
    "The installed system starts only through UEFI, so this computer may "
    "not start it. Restart and choose this medium's UEFI entry in the "
    "firmware's boot menu, or turn off legacy (BIOS or CSM) booting in the "
    "firmware's settings." },
  { "uefi-off", nullptr, nullptr },
  { "uefi-absent", nullptr, nullptr },
  { "uefi-on", "Secure Boot is on",
    "Zarn's boot loader is not signed yet, so the firmware will refuse to "
    "start the installed system. Turn Secure Boot off in the firmware's "
    "settings before you start it." },
  { "uefi-setup-on", "Secure Boot is on",
    "Zarn's boot loader is not signed yet, so the firmware will refuse to "
    "start the installed system. Turn Secure Boot off in the firmware's "
    "settings before you start it." },
  { "uefi-unknown", "The installer could not tell whether Secure Boot is on",
    "Zarn's boot loader is not signed yet: if Secure Boot is on, the "
    "firmware will refuse to start the installed system. Check the "
    "firmware's settings, and turn Secure Boot off if it is on." },
};

// The states whose pages warn.
inline std::vector<const Words *>
warned ()
{
  std::vector<const Words *> all;
  for (const Words &w : words)
    if (w.title != nullptr)
      all.push_back (&w);
  return all;
}

} // namespace firmware
