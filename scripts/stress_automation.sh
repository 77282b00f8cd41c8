#!/usr/bin/env bash
# Long stress run of the automation server (clients/python/tests/stress_driver.py):
# CLIENTS client processes (the Python client, orx2500-cmd, a raw send-ahead
# client, in turn) started with the server, sending for SECONDS; waveform files
# renamed over while they are read; the server killed with SIGKILL and started
# again KILLS times (default: one kill a minute, at least 2). At the end the
# checker holds the card's USB traces against what every client was told.
#   usage: scripts/stress_automation.sh [SECONDS [CLIENTS [KILLS [SEED]]]]
# Uses the program built by the default preset (ORX_GUI overrides the path).
# Prints the figures as JSON; exit status 0 when the checker found nothing.
# The scratch folder is removed unless the run failed or ORX_STRESS_KEEP=1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-900}
clients=${2:-6}
kills=${3:-$(( seconds / 60 > 2 ? seconds / 60 : 2 ))}
seed=${4:-$RANDOM}
export ORX_GUI=${ORX_GUI:-$root/build/panel/orx2500_gui}
[ -x "$ORX_GUI" ] || { echo "stress: no program at $ORX_GUI (build the default preset first)" >&2; exit 2; }
python=/usr/bin/python3
[ -x "$python" ] || python=python3

work=$(mktemp -d "${TMPDIR:-/tmp}/orx_stress.XXXXXX")
status=0
"$python" "$root/clients/python/tests/stress_driver.py" "$work/run" --seconds "$seconds" --clients "$clients" \
  --kills "$kills" --seed "$seed" || status=$?
if [ "$status" != 0 ] || [ "${ORX_STRESS_KEEP:-0}" = 1 ]; then
  echo "stress: scratch folder kept: $work" >&2
else
  rm -rf "$work"
fi
exit "$status"
