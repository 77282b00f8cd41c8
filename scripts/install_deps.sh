#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  libpugixml-dev libftdi1-dev libusb-1.0-0-dev zlib1g-dev
  umockdev libumockdev-dev libglib2.0-dev  # only the USB emulation tests; the rest builds without
  xvfb xauth xdotool x11-utils imagemagick
  locales
  python3 python3-pytest python3-numpy
  python3-pyvisa python3-pyvisa-py  # the SCPI server's tests: a client nobody here wrote
  libtirpc-dev rpcsvc-proto rpcbind  # VXI-11: the RPC library, rpcgen, and the port mapper its tests use
  iproute2  # the VXI-11 tests' network of their own (ip link set lo up)
  dpkg-dev file
  lintian appstream desktop-file-utils  # the package's test: Debian's checker, the metainfo and menu entry validators
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests that check the program under a decimal-comma locale need one.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "generating locale de_DE.UTF-8"
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
