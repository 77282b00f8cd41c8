#!/usr/bin/env bash
# Run by the packaging_deb test: makes the Debian package with cpack, has
# Debian's checker (lintian) look at it, validates its desktop entry and
# AppStream metainfo, checks its control fields and files, unpacks it into a
# staging folder (dpkg-deb -x) and starts the unpacked program in API mode
# (with SCPI) on a simulated card, which must answer one command file sent by
# the unpacked orx2500-cmd; every version it reports must be the project's.
# Usage: check_deb.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build=$1 work=$2 version=$3
deb=orx2500_${version}_amd64.deb
fail() { echo "check_deb: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
[ -f "$work/$deb" ] || fail "no $deb (made: $(ls "$work"))"

# Debian's checker has nothing to say: no error, no warning, no information
# tag (among them those of a binary built without Debian's hardening), past
# the package's own overrides, each of which says why.
lintian -I "$work/$deb" >"$work/lintian.txt" 2>&1 || true
if grep -qE '^[EWI]: ' "$work/lintian.txt"; then
  cat "$work/lintian.txt" >&2
  fail "lintian: $(grep -cE '^[EWI]: ' "$work/lintian.txt") tags"
fi
if grep -vqx 'running with root privileges is not recommended!' "$work/lintian.txt"; then
  cat "$work/lintian.txt" >&2
  fail "lintian did not run cleanly"
fi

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
         usr/lib/python3/dist-packages/orx2500/_version.py \
         usr/share/man/man1/orx2500_gui.1.gz usr/share/man/man1/orx2500-cmd.1.gz \
         usr/share/metainfo/example.velmar.orx2500.metainfo.xml \
         usr/share/doc/orx2500/README.md usr/share/doc/orx2500/docs/window.md \
         usr/share/doc/orx2500/docs/troubleshooting.md usr/share/doc/orx2500/docs/installing.md \
         usr/share/doc/orx2500/docs/automation.md \
         usr/share/doc/orx2500/copyright usr/share/doc/orx2500/changelog.gz; do
  [ -e "$staging/$f" ] || fail "not in the package: /$f"
done
for script in postinst prerm postrm; do
  dpkg-deb -I "$work/$deb" $script >/dev/null || fail "no $script"
done
desktop-file-validate "$staging/usr/share/applications/orx2500.desktop" >&2 ||
  fail "desktop-file-validate refuses the desktop entry"
appstreamcli validate --no-net "$staging/usr/share/metainfo/example.velmar.orx2500.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
  { cat "$work/appstream.txt" >&2; fail "appstreamcli validate refuses the metainfo"; }
grep -q '<launchable type="desktop-id">orx2500.desktop</launchable>' \
  "$staging/usr/share/metainfo/example.velmar.orx2500.metainfo.xml" || fail "the metainfo does not name the desktop entry"
# Every environment variable the program reads is in its manual page.
for variable in ORX_SIMULATE ORX_SIM_DUMP ORX_USB_TRACE ORX_USB_IDS ORX_SCPI ORX_SCPI_IDLE_S ORX_VXI11 ORX_SUPPORT_EMAIL; do
  gzip -dc "$staging/usr/share/man/man1/orx2500_gui.1.gz" | grep -q "^\.B $variable\$" ||
    fail "orx2500_gui(1) does not describe $variable"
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
ORX_SIMULATE=Orx2500_E_SN253_M8 QT_QPA_PLATFORM=offscreen "$staging/usr/bin/orx2500_gui" --scpi=127.0.0.1:0 \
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
cmd() { PYTHONPATH=$staging/usr/lib/python3/dist-packages /usr/bin/python3 "$staging/usr/bin/orx2500-cmd" "$@"; }
cmd -t 30 --cards >"$work/cards.txt" || fail "orx2500-cmd --cards exited $?"
grep -q '^card 1: Orx2500_E_SN253_M8 (Orx2500, serial 253): open, stopped, clock 2 GHz' "$work/cards.txt" ||
  fail "orx2500-cmd --cards: $(cat "$work/cards.txt")"

# One version everywhere: the project's, as the package, the program, its
# SCPI identity, the Python package and orx2500-cmd report it.
scpi_port=$(sed -n 's/^orx2500: SCPI server listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server_stderr.txt")
[ -n "$scpi_port" ] || fail "the program did not say where its SCPI server listens: $(cat "$work/server_stderr.txt")"
idn=$(/usr/bin/python3 -c '
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30) as s:
    s.sendall(b"*IDN?\n")
    answer = b""
    while not answer.endswith(b"\n"):
        part = s.recv(4096)
        if not part:
            break
        answer += part
print(answer.decode().strip())' "$scpi_port") || fail "no *IDN? answer"
changelog_version=$(gzip -dc "$staging/usr/share/doc/orx2500/changelog.gz" | sed -n '1s/^orx2500 (\([^)]*\)).*/\1/p')
metainfo_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$staging/usr/share/metainfo/example.velmar.orx2500.metainfo.xml")
declare -A versions=(
  [package]=$(field Version)
  [changelog]=$changelog_version
  [metainfo]=$metainfo_version
  ["orx2500_gui --version"]=$(cd "$work" && timeout 60 "$staging/usr/bin/orx2500_gui" --version | sed -n '1s/^orx2500_gui //p')
  ["*IDN?"]=${idn##*,}
  [orx2500.__version__]=$(PYTHONPATH=$staging/usr/lib/python3/dist-packages /usr/bin/python3 -c 'import orx2500; print(orx2500.__version__)')
  ["orx2500-cmd --version"]=$(cmd --version | sed -n '1s/^orx2500-cmd //p')
)
"$staging/usr/bin/orx2500_gui" --help | grep -qF "/usr/share/doc/orx2500/docs/automation.md" ||
  fail "orx2500_gui --help does not name the installed automation.md"
for what in "${!versions[@]}"; do
  [ "${versions[$what]}" = "$version" ] || fail "$what says version \"${versions[$what]}\", the project is $version"
done

printf 'unload_api\n' |
  PYTHONPATH=$staging/usr/lib/python3/dist-packages /usr/bin/python3 "$staging/usr/bin/orx2500-cmd" -t 30 - >/dev/null ||
  fail "unload not answered"
wait $pid || fail "the program ended with status $?"
trap - EXIT
echo "check_deb: $deb ($(du -k "$work/$deb" | cut -f1) KiB) installs, unpacks and answers a command file"
