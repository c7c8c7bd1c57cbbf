#!/usr/bin/env bash
# wine_session_test.sh BUILD: the Wine tests of a parallel ctest share one session, and the end of
# one leaves the programs of the others running. Here, in Wine prefixes made for this run, so that
# no other user holds their sessions: a small CTest project with the build's fixture wine_session
# (WineSession.cmake) and two Wine tests, run with `ctest -j2`. The short test's program starts
# first; the long test's program starts once it runs, the short one ends once the long one runs,
# and the long one ends, with exit code 0, when told to after the short test ended. Ending a
# session ends every program of it, so the long test passes only when the short one's end left
# the session up; after ctest the session must be down, no process of it left. The same again
# with both programs on the 16-bit display of tools/wine-display, whose prefix has a session of
# its own that its callers share in the same way (a ctest of each build at the same moment).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: wine_session_test.sh BUILD}" && pwd)
child=$build/bin/harness_child.exe
prefix=$(mktemp -d "$build/wine-prefix-session.XXXXXX")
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
  KV_PREFIX=$prefix-16 "$root/tools/wine-session" stop
  rm -rf "$T" "$prefix" "$prefix".* "$prefix"-16 "$prefix"-16.*
}
trap cleanup EXIT

# A file of the temporary folder as the Windows programs name it.
win() { echo "Z:$(echo "$T/$1" | tr / '\\')"; }

. "$root/tests/harness/prefix_processes.sh"

# scenario NAME RUNNER...: the two tests, whose programs run through RUNNER, in a ctest -j2.
rc=0
scenario() {
  local name=$1; shift
  local runner="$*" D=$T/$name
  mkdir -p "$D/project"
  rm -f "$T/stop"
  # A test passes when its program printed "awaited" and ended with exit code 0: a program that
  # its session's end stopped ends with exit code 0 too, having printed nothing.
  cat >"$D/short.sh" <<SCRIPT
$runner "$child" await '$(win "$name/short.up")' '$(win "$name/long.up")' 60000 >"$D/short.out"
rc=\$?
touch "$D/short.ended"
echo "exit code \$rc, output: \$(cat "$D/short.out")"
[ \$rc = 0 ] && grep -q '^awaited' "$D/short.out"
SCRIPT
  cat >"$D/long.sh" <<SCRIPT
for _ in \$(seq 1 600); do [ -e "$D/short.up" ] && break; sleep 0.1; done
$runner "$child" await '$(win "$name/long.up")' '$(win stop)' 120000 >"$D/long.out"
rc=\$?
echo "exit code \$rc, output: \$(cat "$D/long.out")"
[ \$rc = 0 ] && grep -q '^awaited' "$D/long.out"
SCRIPT
  cat >"$D/project/CMakeLists.txt" <<SCRIPT
cmake_minimum_required(VERSION 3.20)
project(SessionFixture NONE)
enable_testing()
include("$root/cmake/WineSession.cmake")
kv_wine_session_fixture()
add_test(NAME short COMMAND bash "$D/short.sh")
add_test(NAME long COMMAND bash "$D/long.sh")
set_tests_properties(short long PROPERTIES TIMEOUT 300)
kv_wine_tests(short long)
SCRIPT
  if ! cmake -S "$D/project" -B "$D/build" >"$D/cmake.out" 2>&1; then
    echo "FAILED: $name: the small CTest project did not configure:"
    cat "$D/cmake.out"
    rc=1
    return
  fi

  (cd "$D/build" && exec ctest -j2 --output-on-failure) >"$D/ctest.out" 2>&1 &
  ctest_pid=$!
  # Up to five minutes for the short test to end (a session's first start boots its prefix).
  for _ in $(seq 1 3000); do
    [ -e "$D/short.ended" ] && break
    kill -0 "$ctest_pid" 2>/dev/null || break
    sleep 0.1
  done
  touch "$T/stop"
  wait "$ctest_pid"
  local ctest_rc=$?
  ctest_pid=""
  # The clean-up test waits for the daemons to end; a moment's grace for processes on their way
  # out.
  local left=""
  for _ in $(seq 1 50); do
    left=$(prefix_processes "$prefix" "$prefix-16")
    [ -z "$left" ] && break
    sleep 0.1
  done

  local failed=0 t p
  for t in wine_session.start short long wine_session.stop; do
    if ! grep -qE "Test +#[0-9]+: $t \.+ +Passed" "$D/ctest.out"; then
      echo "FAILED: $name: the test $t did not pass"
      failed=1
    fi
  done
  if [ $ctest_rc != 0 ] || [ $failed != 0 ]; then
    echo "ctest ended with exit code $ctest_rc; its output:"
    cat "$D/ctest.out"
    failed=1
  fi
  if [ -n "$("$root/tools/wine-session" env)" ] || [ -n "$(KV_PREFIX=$prefix-16 "$root/tools/wine-session" env)" ]; then
    echo "FAILED: $name: a session was still up after ctest"
    failed=1
  fi
  if [ -n "$left" ]; then
    echo "FAILED: $name: processes of the sessions were left after ctest:"
    for p in $left; do echo "  $p $(tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline")"; done
    failed=1
  fi
  [ $failed = 0 ] || rc=1
}

scenario session "$root/tools/wine-run"
scenario display16 "$root/tools/wine-display" 16
[ $rc = 0 ] && echo "The long test ran on after the short one ended, in the session and on the 16-bit display; the sessions were down after ctest"
exit $rc
