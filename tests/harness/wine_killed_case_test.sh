#!/usr/bin/env bash
# wine_killed_case_test.sh BUILD: a GoogleTest case passes only when its program ran to its end.
# Under this Wine a program that its session's end stopped exits with code 0, which CTest alone
# would take for a pass. Here the build's own registration of the case Harness.HeldUntilTold
# runs in a ctest of its own, in a Wine session of its own (a prefix made for this run): once told
# to end, it must pass; with its session stopped under it (its wineserver killed, as a stop of the
# session does), it must fail.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: wine_killed_case_test.sh BUILD}" && pwd)
T=$(mktemp -d)
prefix=$(mktemp -d "$build/wine-prefix-killed.XXXXXX")
export KV_PREFIX=$prefix
unset DISPLAY
cleanup() {
  touch "$T/held/end"
  "$root/tools/wine-session" stop
  rm -rf "$T" "$prefix" "$prefix".*
}
trap cleanup EXIT
. "$root/tools/wine-env"

# The ctest's own files stay here; its tests are the build's harness tests.
printf 'subdirs("%s")\n' "$build/tests/harness" >"$T/CTestTestfile.cmake"
mkdir "$T/held"
export KV_HELD_CASE="Z:$(echo "$T/held" | tr / '\\')"

# row NAME ACTION EXPECTED: runs the case, does ACTION once it is up ("end": tells it to end;
# "stop": kills its session's wineserver), and expects ctest to report it EXPECTED.
failures=0
row() {
  local name=$1 action=$2 expected=$3
  rm -f "$T/held/up" "$T/held/end"
  (cd "$T" && exec ctest -R '^harness_test\.Harness\.HeldUntilTold$' --output-on-failure) >"$T/ctest.out" 2>&1 &
  local ctest_pid=$!
  # Up to five minutes for the case to start (the session's first start boots the prefix).
  for _ in $(seq 1 3000); do
    [ -e "$T/held/up" ] && break
    kill -0 "$ctest_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -e "$T/held/up" ]; then
    echo "FAILED: $name: the case did not start"
    failures=$((failures + 1))
  elif [ "$action" = end ]; then
    touch "$T/held/end"
  else
    "$KV_WINESERVER" -k </dev/null >/dev/null 2>&1
  fi
  wait "$ctest_pid"
  local got
  got=$(sed -nE 's/^.*Test +#[0-9]+: harness_test\.Harness\.HeldUntilTold \.+ *(\*\*\*)?([A-Za-z]+).*$/\2/p' "$T/ctest.out")
  if [ "$got" != "$expected" ]; then
    echo "FAILED: $name: the case was reported \"${got:-nothing}\", not \"$expected\"; ctest's output:"
    cat "$T/ctest.out"
    failures=$((failures + 1))
  fi
}

row "a case told to end" end Passed
row "a case whose session was stopped under it" stop Failed

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "A case passed once told to end, and failed when its session was stopped under it"
