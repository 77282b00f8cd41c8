#!/bin/sh
# Runs a test program whole, in a scratch folder of its own, with its standard
# error sent to a regular file as a user logging a run would send it. A test
# that lowers the file-size limit must leave standard error usable for the
# tests after it; with a pipe (as ctest gives) that is never put to the test.
#   stderr_to_file.sh PROGRAM [ARGS...]
set -u
scratch=$(mktemp -d "$PWD/stderr_to_file.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
status=0
(cd "$scratch" && "$@" 2>"$scratch/stderr.txt") || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- exit status $status; the last lines of its standard error:"
  tail -n 40 "$scratch/stderr.txt"
fi
exit "$status"
