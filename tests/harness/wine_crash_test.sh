#!/usr/bin/env bash
# wine_crash_test.sh BUILD: a Windows program that crashes in the project's Wine prefix ends at
# once, with a failing exit code and Wine's account of the fault (and a backtrace) in its output,
# rather than waiting in Wine's crash dialog, which nobody answers on a virtual display, until a
# test's time-out ends it. The program reads the address 8; a minute is the most it may take.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: wine_crash_test.sh BUILD}
out=$(mktemp)
trap 'rm -f "$out"' EXIT

timeout -k 10 60 "$root/tools/wine-run" "$build/bin/harness_child.exe" crash >"$out" 2>&1
rc=$?
failed=0
fail() { echo "FAILED: $1"; failed=1; }
[ $rc = 124 ] || [ $rc = 137 ] && fail "the crashed program had not ended after a minute"
[ $rc = 0 ] && fail "the crashed program ended with exit code 0"
grep -q '^crashing' "$out" || fail "the program did not run up to its crash"
grep -q 'Unhandled.*at address' "$out" || fail "the output does not name the fault"
grep -q '^Backtrace:' "$out" || fail "the output holds no backtrace"
if [ $failed = 1 ]; then
  echo "exit code $rc; the output:"
  cat "$out"
  exit 1
fi
echo "The crashed program ended with exit code $rc: $(grep -m1 'Unhandled' "$out")"
