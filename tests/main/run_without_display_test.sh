#!/usr/bin/env bash
# scripts/run --demo without a display: it says what is missing and stops before it builds or
# starts anything, and touches nothing under the user's home.
set -u
root=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
out=$(env -u DISPLAY HOME="$home" XDG_DATA_HOME= XDG_CONFIG_HOME= "$root/scripts/run" --demo 2>&1)
status=$?
fail() { echo "FAIL: $*"; echo "--- output:"; echo "$out"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
grep -q "no X display" <<<"$out" || fail "no word about the missing display"
grep -q "xvfb-run -a scripts/run --demo" <<<"$out" || fail "no way out named"
grep -q "^run: building" <<<"$out" && fail "it built before checking the display"
[ -z "$(ls -A "$home")" ] || fail "it wrote into the home folder: $(ls -A "$home")"
echo "ok"
