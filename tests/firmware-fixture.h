// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware states the tests give the programs, and the harness's
// lines for each, written out: they are the texts a VM's script matches.
// A program run as a process gets its state from tests/with-firmware.sh,
// which mounts a small tree over /sys/firmware in a namespace of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test-util.h"
#include "zarn-firmware.h"

namespace firmware
{

struct State
{
  const char *name; // as tests/with-firmware.sh names it
  gboolean uefi;
  ZarnSecureBoot secure_boot;
  gboolean setup_mode;
  std::vector<std::string> lines; // what the harness prints after the probe
  // The boot-loader stage's note after the fallback path's, or "".
  std::string note;
};

inline const std::string legacy_note
    = "  # this system was not started through UEFI, and BOOTX64.EFI starts "
      "only through UEFI: a machine left in legacy (BIOS/CSM) mode will not "
      "start it. Start the medium through UEFI to be sure.";
inline const std::string secure_boot_note
    = "  # Secure Boot is on and BOOTX64.EFI is not signed: the firmware will "
      "refuse to start it until Secure Boot is turned off in its settings.";
inline const std::string unknown_note
    = "  # Secure Boot's state could not be read from efivarfs: if it is on, "
      "the firmware will refuse to start BOOTX64.EFI, which is not signed.";

inline const std::vector<State> &
states ()
{
  static const std::vector<State> all = {
    { "legacy",
      FALSE,
      ZARN_SECURE_BOOT_UNKNOWN,
      FALSE,
      { "ZARN-TEST: firmware legacy",
        "ZARN-TEST: WARNING not started through UEFI; the installed system "
        "starts only through UEFI" },
      legacy_note },
    { "uefi-off",
      TRUE,
      ZARN_SECURE_BOOT_OFF,
      FALSE,
      { "ZARN-TEST: firmware uefi secure-boot=off" },
      "" },
    { "uefi-absent",
      TRUE,
      ZARN_SECURE_BOOT_OFF,
      FALSE,
      { "ZARN-TEST: firmware uefi secure-boot=off" },
      "" },
    { "uefi-on",
      TRUE,
      ZARN_SECURE_BOOT_ON,
      FALSE,
      { "ZARN-TEST: firmware uefi secure-boot=on",
        "ZARN-TEST: WARNING Secure Boot is on; the installed boot loader is "
        "not signed and the firmware will refuse to start it" },
      secure_boot_note },
    { "uefi-setup-on",
      TRUE,
      ZARN_SECURE_BOOT_ON,
      TRUE,
      { "ZARN-TEST: firmware uefi secure-boot=on setup-mode",
        "ZARN-TEST: WARNING Secure Boot is on; the installed boot loader is "
        "not signed and the firmware will refuse to start it" },
      secure_boot_note },
    { "uefi-unknown",
      TRUE,
      ZARN_SECURE_BOOT_UNKNOWN,
      FALSE,
      { "ZARN-TEST: firmware uefi secure-boot=unknown",
        "ZARN-TEST: WARNING Secure Boot state unknown; if Secure Boot is on, "
        "the firmware will refuse to start the installed boot loader" },
      unknown_note },
  };
  return all;
}

inline const State &
state (const std::string &name)
{
  for (const State &state : states ())
    if (name == state.name)
      return state;
  ADD_FAILURE () << "no firmware state " << name;
  return states ().front ();
}

// The firmware a state stands for.
inline ZarnFirmware *
of (const State &state)
{
  ZarnFirmware *firmware = zarn_firmware_new (state.uefi, state.secure_boot);
  firmware->setup_mode = state.setup_mode;
  return firmware;
}

// The firmware the golden runs were recorded for: UEFI, Secure Boot off,
// as on the machines the installer is for.
inline ZarnFirmware *
recorded ()
{
  return of (state ("uefi-off"));
}

// The harness's lines for the machine the tests run on, whatever it is.
inline std::vector<std::string>
machine_lines ()
{
  g_autoptr (ZarnFirmware) firmware = zarn_firmware_read ();
  for (const State &state : states ())
    if (state.uefi == firmware->uefi
        && state.secure_boot == firmware->secure_boot
        && state.setup_mode == firmware->setup_mode)
      return state.lines;
  ADD_FAILURE () << "this machine's firmware is none of the states";
  return {};
}

// argv run on the firmware of the state named.
inline std::vector<std::string>
on (const std::string &state, const std::vector<std::string> &argv)
{
  // By bash's path: the child's PATH may hold nothing but a stand-in.
  std::vector<std::string> all
      = { "/bin/bash", testutil::source_path ("tests/with-firmware.sh"),
          state };
  all.insert (all.end (), argv.begin (), argv.end ());
  return all;
}

// Whether tests/with-firmware.sh can make its namespace here (root, or
// user namespaces); its reason where it cannot.
inline const std::string &
unusable_reason ()
{
  static const std::string reason = [] {
    testutil::Outcome o = testutil::run (on ("uefi-off", { "true" }));
    if (o.status == 0)
      return std::string ();
    return o.err.empty () ? std::string ("with-firmware.sh failed") : o.err;
  }();
  return reason;
}

} // namespace firmware

// Skips the test where no firmware can be given to a process.
#define SKIP_WITHOUT_FIRMWARE_FIXTURE()                                        \
  do                                                                           \
    {                                                                          \
      if (!firmware::unusable_reason ().empty ())                              \
        GTEST_SKIP () << firmware::unusable_reason ();                         \
    }                                                                          \
  while (0)
