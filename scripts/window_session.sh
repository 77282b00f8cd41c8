# Sourced by the scripts that drive the real window under Xvfb
# (scripts/screenshots.sh, scripts/screenshots_scaled.sh, bench/make_wfm_click.sh):
# a scratch folder to work in, removed with the program at exit, and polling.
# The sourcing script sets `root` (the source tree) first and starts the
# program with its pid in `pid`.
gui=$root/build/panel/orx2500_gui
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
