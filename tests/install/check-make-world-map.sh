#!/usr/bin/env bash
# check-make-world-map.sh SCRIPT: without npm on the PATH, the map maker says in one line that it
# needs npm and how to get it, exits 1 and writes nothing (no Python traceback).
set -uo pipefail
script=$1
command -v python3 >/dev/null || { echo "skipped: python3 is not installed"; exit 77; }
# The interpreter itself, not a wrapper that needs the PATH.
python=$(python3 -c 'import sys; print(sys.executable)')
temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT
mkdir "$temp/empty-path"
err=$(env -i PATH="$temp/empty-path" HOME="$temp" "$python" "$script" --output "$temp/world.lbwm" 2>&1 >/dev/null)
status=$?
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ $status -eq 1 ] || fail "exit status $status, not 1"
[ "$(wc -l <<<"$err")" -eq 1 ] || fail "more than one line: $err"
grep -q 'needs npm (sudo apt-get install npm)' <<<"$err" || fail "does not say it needs npm: $err"
[ ! -e "$temp/world.lbwm" ] || fail "wrote the output"
exit $((failures > 0))
