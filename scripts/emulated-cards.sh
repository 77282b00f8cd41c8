#!/usr/bin/env bash
# Starts the program on emulated cards over the real USB backend (libftdi and
# libusb on emulated FT232H chips behind the kernel's USB interface, umockdev),
# so a report from a user with a card can be reproduced without one.
#
#   scripts/emulated-cards.sh [EMULATOR OPTION]... DESCRIPTION... [-- PROGRAM ARGUMENT...]
#
# Each DESCRIPTION is one device, in bus order: a card's chip when it names the
# card family (Orx2500_...), else a plain FTDI serial converter. Arguments
# after "--" go to orx2500_gui (any argument: API mode). Emulator options, for
# every card (see tests/usb_emulation/emulator/usb_emulator_main.cpp):
#   --dump DIR          at the end, the simulator's dump of every device in DIR
#   --id VID:PID        the cards' USB ids (then set ORX_USB_IDS to match)
#   --port-a MODE       the EEPROM's port A: uart, 245-fifo (the card's), cpu-fifo
#   --cbus PIN=FUNC     an EEPROM CBUS pin, e.g. 8=TRISTATE (the card's: IOMODE on 5, 6, 8, 9)
#   --blank-eeprom      the EEPROM was never programmed
# The program works in the folder this script is started from. It runs the
# build in BUILD_DIR (default: build/ in the checkout) as it is when that holds
# orx2500_gui and orx_usb_emulator: nothing is installed or built, and the
# checkout is not written to (it may be read-only). Otherwise it installs what
# is missing and builds those two targets there first. Examples:
#   scripts/emulated-cards.sh Orx2500_E_SN322_M8
#   scripts/emulated-cards.sh --port-a uart --dump /tmp/orx-dump Orx2500_E_SN322_M8 -- api
#   BUILD_DIR=/srv/orx-build scripts/emulated-cards.sh Orx2500_E_SN322_M8 -- api
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
[ $# -gt 0 ] || { sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }

emulator_args=()
program_args=()
while [ $# -gt 0 ]; do
  if [ "$1" = -- ]; then
    shift
    program_args=("$@")
    break
  fi
  emulator_args+=("$1")
  shift
done

gui="$build/panel/orx2500_gui"
emulator="$build/tests/orx_usb_emulator"
if [ ! -x "$gui" ] || [ ! -x "$emulator" ]; then
  echo "emulated-cards.sh: building orx2500_gui and orx_usb_emulator in $build" >&2
  "$root/scripts/install_deps.sh"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    if [ "$build" = "$root/build" ]; then
      cmake -S "$root" --preset default >/dev/null
    else
      cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
  fi
  cmake --build "$build" --target orx2500_gui orx_usb_emulator
fi
exec "$emulator" "${emulator_args[@]+"${emulator_args[@]}"}" -- "$gui" "${program_args[@]+"${program_args[@]}"}"
