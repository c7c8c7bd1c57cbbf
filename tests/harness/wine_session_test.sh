#!/usr/bin/env bash
# wine_session_test.sh BUILD: the Wine tests of a parallel ctest share one session, and the end of
# one leaves the programs of the others running. Here, in a Wine session of its own and with none
# up before: a small CTest project with the build's fixture wine_session (WineSession.cmake) and
# two Wine tests, run with `ctest -j2`. The short test's program starts first; the long test's
# program starts once it runs, the short one ends once the long one runs, and the long one ends,
# with exit code 0, when told to after the short test ended. Ending a session ends every program
# of it, so the long test passes only when the short one's end left the session up; after ctest
# the session must be down, no process of it left.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: wine_session_test.sh BUILD}" && pwd)
child=$build/bin/harness_child.exe
prefix=$root/build/wine-prefix-harness
export KV_PREFIX=$prefix
unset DISPLAY
T=$(mktemp -d)
ctest_pid=""
cleanup() {
  touch "$T/stop"
  if [ -n "$ctest_pid" ] && kill -0 "$ctest_pid" 2>/dev/null; then
    for _ in $(seq 1 100); do kill -0 "$ctest_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$ctest_pid" 2>/dev/null
    wait "$ctest_pid" 2>/dev/null
  fi
  "$root/tools/wine-session" stop
  rm -rf "$T"
}
trap cleanup EXIT

# A file of the temporary folder as the Windows programs name it.
win() { echo "Z:$(echo "$T/$1" | tr / '\\')"; }

# The processes of the session (Wine's programs, its wineserver, its Xvfb), whose environment
# names its prefix.
session_processes() {
  local p
  for p in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "WINEPREFIX=$prefix" && echo "${p#/proc/}"
  done
}

# No session of the prefix is up before (another test's left behind would hide the fault).
"$root/tools/wine-session" stop

# A test passes when its program printed "awaited" and ended with exit code 0: a program that its
# session's end stopped ends with exit code 0 too, having printed nothing.
cat >"$T/short.sh" <<EOF
"$root/tools/wine-run" "$child" await '$(win short.up)' '$(win long.up)' 60000 >"$T/short.out"
rc=\$?
touch "$T/short.ended"
echo "exit code \$rc, output: \$(cat "$T/short.out")"
[ \$rc = 0 ] && grep -q '^awaited' "$T/short.out"
EOF
cat >"$T/long.sh" <<EOF
for _ in \$(seq 1 600); do [ -e "$T/short.up" ] && break; sleep 0.1; done
"$root/tools/wine-run" "$child" await '$(win long.up)' '$(win stop)' 120000 >"$T/long.out"
rc=\$?
echo "exit code \$rc, output: \$(cat "$T/long.out")"
[ \$rc = 0 ] && grep -q '^awaited' "$T/long.out"
EOF
mkdir "$T/project"
cat >"$T/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(SessionFixture NONE)
enable_testing()
include("$root/cmake/WineSession.cmake")
kv_wine_session_fixture()
add_test(NAME short COMMAND bash "$T/short.sh")
add_test(NAME long COMMAND bash "$T/long.sh")
set_tests_properties(short long PROPERTIES TIMEOUT 180)
kv_wine_tests(short long)
EOF
if ! cmake -S "$T/project" -B "$T/build" >"$T/cmake.out" 2>&1; then
  echo "FAILED: the small CTest project did not configure:"
  cat "$T/cmake.out"
  exit 1
fi

(cd "$T/build" && exec ctest -j2 --output-on-failure) >"$T/ctest.out" 2>&1 &
ctest_pid=$!
# Up to four minutes for the short test to end (the session's first start boots the prefix).
for _ in $(seq 1 2400); do
  [ -e "$T/short.ended" ] && break
  kill -0 "$ctest_pid" 2>/dev/null || break
  sleep 0.1
done
touch "$T/stop"
wait "$ctest_pid"
ctest_rc=$?
ctest_pid=""
# The clean-up test waits for the daemons to end; a moment's grace for processes on their way out.
left=""
for _ in $(seq 1 50); do
  left=$(session_processes)
  [ -z "$left" ] && break
  sleep 0.1
done

rc=0
passed() { grep -qE "Test +#[0-9]+: $1 \.+ +Passed" "$T/ctest.out"; }
for t in wine_session.start short long wine_session.stop; do
  if ! passed "$t"; then
    echo "FAILED: the test $t did not pass"
    rc=1
  fi
done
if [ $ctest_rc != 0 ] || [ $rc != 0 ]; then
  echo "ctest ended with exit code $ctest_rc; its output:"
  cat "$T/ctest.out"
  rc=1
fi
if [ -n "$("$root/tools/wine-session" env)" ]; then
  echo "FAILED: the session was still up after ctest"
  rc=1
fi
if [ -n "$left" ]; then
  echo "FAILED: processes of the session were left after ctest:"
  for p in $left; do echo "  $p $(tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline")"; done
  rc=1
fi
[ $rc = 0 ] && echo "The long test ran on after the short one ended; the session was down after ctest"
exit $rc
