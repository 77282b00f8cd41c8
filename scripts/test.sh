#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then the
# reliability stages: the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, every fuzz target for a short time, and a short
# soak of the automation server. ORX_QUICK=1 stops after the first stage.
#
# The first stage's ctest output is the one to read; the later stages print
# one line each and their full output only when they fail.
#
# Tests write only in scratch folders of their own: a run that leaves any file
# in the source tree outside the build folders fails, ignored files included.
set -euo pipefail
cd "$(dirname "$0")/.."

# The source tree as git sees it, ignored files included, without the build
# folders of the presets (build, build-asan, build-fuzz) and tool caches.
tree_state() {
  git rev-parse --is-inside-work-tree >/dev/null 2>&1 || return 0
  git status --porcelain --ignored | grep -Ev '^!! (build[^/]*|\.cache)/$' || true
}
tree_before=$(tree_state)
expect_clean_tree() {
  local now
  now=$(tree_state)
  [ "$now" = "$tree_before" ] && return 0
  echo "== the tests left files in the source tree (each test writes in a scratch folder of its own):"
  diff <(printf '%s\n' "$tree_before") <(printf '%s\n' "$now") | sed -n 's/^[<>] /   /p'
  return 1
}

scripts/install_deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default -j2
expect_clean_tree

[ "${ORX_QUICK:-0}" = 1 ] && exit 0

stage_start=$SECONDS
stage() {  # stage NAME LOG COMMAND...: runs the command, its output to LOG
  local name=$1 log=$2
  shift 2
  local t0=$SECONDS
  if ! "$@" >"$log" 2>&1; then
    echo "== $name: FAILED (last lines of $log)"
    tail -60 "$log"
    return 1
  fi
  echo "== $name: passed in $((SECONDS - t0)) s"
}

mkdir -p build/ci
asan_suite() {
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j2
  ctest --preset asan -j2
}
stage "sanitizer build (ASan + UBSan), whole suite" build/ci/asan.log asan_suite
# Said in other words than ctest's summary, which CI takes from the first stage.
sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/   asan suite: \2 tests run, \1 failed/p' build/ci/asan.log

stage "fuzz targets, 30 s each under ASan + UBSan" build/ci/fuzz.log fuzz/run.sh all "${ORX_FUZZ_SECONDS:-30}"
sed 's/^/   /' build/ci/fuzz.log | grep 'fuzz '

stage "soak of the automation server" build/ci/soak.log scripts/soak.sh "${ORX_SOAK_FILES:-600}"
sed 's/^/   /' build/ci/soak.log | grep 'soak:'

echo "== reliability stages took $((SECONDS - stage_start)) s"
expect_clean_tree
