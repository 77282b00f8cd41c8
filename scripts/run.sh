#!/usr/bin/env bash
# Installs what is missing, builds the program and opens its window. Without a
# real card attached (and without ORX_SIMULATE set) one simulated Orx2500 is used.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target orx2500_gui
exec build/panel/orx2500_gui "$@"
