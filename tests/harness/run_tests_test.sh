#!/usr/bin/env bash
# What tools/run-tests says and returns, over builds of a few stand-in tests (CTest files
# written here) and with 32-bit Wine set up or not: architectures asked for by name must run, a
# build without tests fails its run, and the cases left out are named.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

# A copy of the scripts, whose Wine session is a stand-in.
mkdir -p "$T/tools"
cp "$root/tools/run-tests" "$root/tools/second-runs" "$root/tools/wine-env" "$T/tools/"
printf '#!/bin/sh\nexit 0\n' >"$T/tools/wine-session"
chmod +x "$T/tools/"*

# build ARCH TEST...: a build whose tests are the named ones, each requiring the Wine session's
# fixture, as the real build's do, and passing but for a case named *.EndedFromOutside.
build() {
  local arch=$1; shift
  local file=$T/build/$arch/CTestTestfile.cmake
  mkdir -p "$T/build/$arch"
  : >"$file"
  [ $# -gt 0 ] || return 0
  {
    echo 'add_test(wine_session.start "true")'
    echo 'set_tests_properties(wine_session.start PROPERTIES FIXTURES_SETUP wine_session)'
    echo 'add_test(wine_session.stop "true")'
    echo 'set_tests_properties(wine_session.stop PROPERTIES FIXTURES_CLEANUP wine_session)'
  } >>"$file"
  local t
  for t in "$@"; do
    echo "add_test($t \"true\")" >>"$file"
    echo "set_tests_properties($t PROPERTIES FIXTURES_REQUIRED wine_session)" >>"$file"
    # A case ended from outside: its program never says that it ran to its end.
    case "$t" in
      *.EndedFromOutside) echo "set_tests_properties($t PROPERTIES PASS_REGULAR_EXPRESSION \"ran to its end\")" >>"$file" ;;
    esac
  done
}

# row NAME WINE32-STATE ENVIRONMENT EXPECTATIONS...: rc=N, says=TEXT (a line of the output
# contains it), lacks=TEXT (no line does).
row() {
  local name=$1 wine32=$2 environment=$3; shift 3
  echo "$wine32" >"$T/build/wine32.state"
  local out rc
  out=$(env -u KV_TEST_ARCHS -u KV_TEST_I686_ALL $environment bash "$T/tools/run-tests" 2>&1)
  rc=$?
  local e
  for e in "$@"; do
    case "$e" in
      rc=*) [ "$rc" = "${e#rc=}" ] || { echo "FAILED: $name: exit code $rc, not ${e#rc=}"; failures=$((failures + 1)); } ;;
      says=*) grep -qF -- "${e#says=}" <<<"$out" || { echo "FAILED: $name: does not say \"${e#says=}\""; failures=$((failures + 1)); } ;;
      lacks=*) grep -qF -- "${e#lacks=}" <<<"$out" && { echo "FAILED: $name: says \"${e#lacks=}\""; failures=$((failures + 1)); } ;;
    esac
  done
  [ $failures = 0 ] || { echo "--- output of run-tests:"; echo "$out"; }
}

build x86_64 base_test.One xml_conformance_test.Suite
build i686 base_test.One xml_conformance_test.Suite xml_conformance_test.Other
row "the i686 tests asked for on a machine without 32-bit Wine" "installing wine32:i386 needs root" \
  "KV_TEST_ARCHS=i686 KV_TEST_I686_ALL=1" \
  rc=1 "says=The 32-bit (i686) tests did not run: installing wine32:i386 needs root"
row "the default run on a machine without 32-bit Wine" "installing wine32:i386 needs root" "" \
  rc=0 "says=The 32-bit (i686) tests did not run: installing wine32:i386 needs root" "says=100% tests passed"
row "the default run with 32-bit Wine" ready "" \
  rc=0 "says=Left out of the i686 run (make test-i686 runs them): xml_conformance_test.Suite xml_conformance_test.Other" \
  "lacks=did not run"
row "every i686 test" ready "KV_TEST_ARCHS=i686 KV_TEST_I686_ALL=1" \
  rc=0 "lacks=Left out" "says=100% tests passed, 0 tests failed out of 5"
build x86_64 base_test.One base_test.EndedFromOutside
row "a case whose output lacks its required line, twice" ready "KV_TEST_ARCHS=x86_64" \
  rc=1 "says=Tests that needed a second run (x86_64) (1):" \
  "says=base_test.EndedFromOutside (second run: Failed  Required regular expression not found. Regex=[ran to its end])"
build x86_64
row "a build without tests" ready "KV_TEST_ARCHS=x86_64" rc=1

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "run-tests: every row passed"
