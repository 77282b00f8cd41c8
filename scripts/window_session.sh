# Sourced by the scripts that drive the real window under Xvfb
# (scripts/screenshots.sh, scripts/screenshots_scaled.sh, bench/make_wfm_click.sh):
# a scratch folder to work in, removed with the program at exit, polling, and
# the program started on one simulated card. The sourcing script sets `root`
# (the source tree) first; it starts the program with start_window, or itself
# with its pid in `pid`.
gui=$root/build/panel/orx2500_gui

# Outside X, sourced as `. window_session.sh --build TARGET...`: installs what
# the project needs and builds TARGET..., and sets up nothing else; the
# sourcing script then runs itself again under xvfb-run.
if [ "${1:-}" = --build ]; then
  shift
  "$root/scripts/install_deps.sh"
  (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default --target "$@" >/dev/null)
  return 0
fi
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

wait_until() {  # wait_until DESCRIPTION COMMAND...: polls for up to 120 s
  local what=$1
  shift
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.2
  done
  echo "$(basename "$0"): gave up waiting for $what" >&2
  exit 1
}

# After the program was started in the background (its pid in `pid`): its
# window in `window` once start-up detection is done, its top-left corner in
# `left` and `top`.
wait_for_window() {
  window=
  find_window() { window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1); [ -n "$window" ]; }
  wait_until "the window" find_window
  wait_until "start-up detection" test -e Orx_GUI_Running.txt
  eval "$(xdotool getwindowgeometry --shell "$window")"
  left=$X top=$Y
}

# start_window [VAR=VALUE...]: the program in window mode on one simulated
# Orx2500 with these settings, its USB trace in trace.jsonl and its standard
# error in program_err.txt; returns when wait_for_window has.
start_window() {
  env "$@" ORX_SIMULATE=Orx2500_E_SN253_M8 ORX_USB_TRACE=trace.jsonl "$gui" 2>program_err.txt &
  pid=$!
  wait_for_window
}

# The bank writes in the trace so far (writes of 100 bytes and more).
bulk_writes() { grep -c '"call":"FT_Write".*"n":[0-9]\{3,\}' trace.jsonl 2>/dev/null || true; }

# wait_for_download DESCRIPTION COMMAND...: runs the command (a click, a key)
# and waits until the download it starts is in the trace.
wait_for_download() {
  local what=$1 before
  shift
  before=$(bulk_writes)
  "$@"
  more_bulk_writes() { [ "$(bulk_writes)" -gt "$before" ]; }
  wait_until "$what" more_bulk_writes
}
