#!/usr/bin/env bash
# Installs what is missing, builds the program and opens its window. Without a
# real card attached (and without ORX_SIMULATE set) one simulated Orx2500 is used.
# The program works in the directory this script is started from: command
# files, "MSeg_Default.txt" and the calibration files live there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install_deps.sh"
cmake -S "$root" --preset default >/dev/null
cmake --build "$root/build" --target orx2500_gui
exec "$root/build/panel/orx2500_gui" "$@"
