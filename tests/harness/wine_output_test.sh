#!/usr/bin/env bash
# wine_output_test.sh BUILD: a test program's output ends with the program, whatever Wine process
# it started. Wine ends a prefix's desktop process about a second after the last program of the
# prefix, and the next program that makes a window starts a new one, which inherits that
# program's standard output; another program then keeps the desktop in use. Here, in a session
# of the build's own (build/ARCH/wine-prefix-harness) left idle first: a test program makes a
# window (and so the desktop) and passes at once, its output read through a pipe as CTest reads
# it; half a second later another program shows a window and holds it. The first pipe must close
# while the second program still runs.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: wine_output_test.sh BUILD}" && pwd)
bin=$build/bin
export KV_PREFIX=$build/wine-prefix-harness
unset DISPLAY
T=$(mktemp -d)
cleanup() {
  touch "$T/stop"
  "$root/tools/wine-session" stop
  rm -rf "$T"
}
trap cleanup EXIT
"$root/tools/wine-session" start || { echo "FAILED: the harness's Wine session did not start"; exit 1; }
# Idle: the session's desktop process goes.
sleep 4

{
  "$root/tools/wine-run" "$bin/classlib_core_test.exe" \
    --gtest_filter=Units.AFailedStartLeavesTheStartedOnesToStop 2>&1 | cat >"$T/first.out"
  touch "$T/first.closed"
} &
first=$!
sleep 0.5
stop=Z:$(echo "$T/stop" | tr / '\\')
"$root/tools/wine-run" "$bin/harness_child.exe" hold "$stop" 120000 &
second=$!

# Up to a minute for the first program's output to end; the second program holds meanwhile.
for _ in $(seq 1 600); do
  [ -e "$T/first.closed" ] && break
  sleep 0.1
done
closed_while_held=0
[ -e "$T/first.closed" ] && kill -0 "$second" 2>/dev/null && closed_while_held=1
touch "$T/stop"
wait "$second"
held=$?
wait "$first"

rc=0
if ! grep -q '\[  PASSED  \] 1 test' "$T/first.out"; then
  echo "FAILED: the first program did not pass; its output:"
  cat "$T/first.out"
  rc=1
fi
if [ $held != 0 ]; then
  echo "FAILED: the holding program ended with exit code $held, not 0 (told to stop)"
  rc=1
fi
if [ $closed_while_held != 1 ]; then
  echo "FAILED: the first program's output stayed open while another program of the session ran"
  rc=1
fi
[ $rc = 0 ] && echo "The first program's output ended with it, while the second still ran"
exit $rc
