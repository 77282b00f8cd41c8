#!/usr/bin/env bash
# Run by the packaging_deb test: makes the Debian package with cpack, checks
# its control fields and files, unpacks it into a staging folder (dpkg-deb -x)
# and starts the unpacked program in API mode on a simulated card, which must
# answer one command file sent by the unpacked orx2500-cmd.
# Usage: check_deb.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build=$1 work=$2 version=$3
deb=orx2500_${version}_amd64.deb
fail() { echo "check_deb: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
[ -f "$work/$deb" ] || fail "no $deb (made: $(ls "$work"))"

field() { dpkg-deb -f "$work/$deb" "$1"; }
[ "$(field Package)" = orx2500 ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for lib in python3 libqt6widgets6 libftdi1-2 libusb-1.0-0 libpugixml1v5 zlib1g libc6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

staging=$work/staging
dpkg-deb -x "$work/$deb" "$staging"
for f in usr/bin/orx2500_gui usr/bin/orx2500-cmd usr/lib/udev/rules.d/60-orx2500.rules \
         usr/share/applications/orx2500.desktop usr/share/icons/hicolor/scalable/apps/orx2500.svg \
         usr/lib/python3/dist-packages/orx2500/__init__.py usr/lib/python3/dist-packages/orx2500/client.py \
         usr/lib/python3/dist-packages/orx2500/waveform.py usr/lib/python3/dist-packages/orx2500/cli.py \
         usr/lib/systemd/system/orx2500-api.service usr/share/orx2500/orx2500.default \
         usr/share/doc/orx2500/automation.md usr/share/doc/orx2500/copyright usr/share/doc/orx2500/changelog; do
  [ -e "$staging/$f" ] || fail "not in the package: /$f"
done
for script in postinst prerm postrm; do
  dpkg-deb -I "$work/$deb" $script >/dev/null || fail "no $script"
done
grep -q 'ATTR{product}=="Orx2500_\*"' "$staging/usr/lib/udev/rules.d/60-orx2500.rules" ||
  fail "the udev rule does not match the cards by their product string"
unit=$staging/usr/lib/systemd/system/orx2500-api.service
for line in 'EnvironmentFile=-/etc/default/orx2500' 'KillSignal=SIGTERM' 'User=orx2500'; do
  grep -qxF "$line" "$unit" || fail "the service unit lacks $line"
done
grep -q '^ExecStart=.*orx2500_gui api' "$unit" || fail "the service unit does not start API mode"
grep -q '^#ORX_WORKDIR=' "$staging/usr/share/orx2500/orx2500.default" || fail "the settings example lacks ORX_WORKDIR"

folder=$work/server
mkdir -p "$folder"
cd "$folder"
ORX_SIMULATE=Orx2500_E_SN253_M8 QT_QPA_PLATFORM=offscreen "$staging/usr/bin/orx2500_gui" api \
  >/dev/null 2>"$work/server_stderr.txt" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for ((i = 0; i < 600; i++)); do
  [ -e Orx_CMD_Running.txt ] && break
  kill -0 $pid 2>/dev/null || { cat "$work/server_stderr.txt"; fail "the unpacked program ended at start"; }
  sleep 0.1
done
printf 'SetClkRate 1 2.0e9\n' |
  PYTHONPATH=$staging/usr/lib/python3/dist-packages /usr/bin/python3 "$staging/usr/bin/orx2500-cmd" -t 30 - \
    >"$work/reply.json" || fail "orx2500-cmd exited $?"
grep -q '"call": "Orx2500_SetClkRate"' "$work/reply.json" || fail "unexpected reply: $(cat "$work/reply.json")"
printf 'unload_api\n' |
  PYTHONPATH=$staging/usr/lib/python3/dist-packages /usr/bin/python3 "$staging/usr/bin/orx2500-cmd" -t 30 - >/dev/null ||
  fail "unload not answered"
wait $pid || fail "the program ended with status $?"
trap - EXIT
echo "check_deb: $deb ($(du -k "$work/$deb" | cut -f1) KiB) installs, unpacks and answers a command file"
