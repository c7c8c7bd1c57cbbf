#!/usr/bin/env bash
# wine_start_test.sh BUILD: `tools/wine-session start` succeeds only with a session that runs
# programs, and a start that fails or is interrupted leaves nothing of it running and nothing
# recorded. In prefixes made for this run: a prefix path that names a file (Wine cannot boot it),
# and a new prefix whose first boot is interrupted (SIGINT to the starter's process group, as
# Ctrl-C sends it), which the next start then boots.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: wine_start_test.sh BUILD}" && pwd)
T=$(mktemp -d "$build/wine-start-test.XXXXXX")
unset DISPLAY
failures=0
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }

. "$root/tests/harness/prefix_processes.sh"

# A moment's grace for processes on their way out, then the ones left, which are ended.
left_behind() {
  local left=""
  for _ in $(seq 1 50); do
    left=$(prefix_processes "$1")
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  local p
  for p in $left; do
    echo "  $p $(tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline")"
    kill -9 "$p" 2>/dev/null
  done
  return 1
}

cleanup() {
  KV_PREFIX=$T/prefix "$root/tools/wine-session" stop
  rm -rf "$T"
}
trap cleanup EXIT

# A prefix path that names a file.
: >"$T/file"
out=$(KV_PREFIX=$T/file "$root/tools/wine-session" start 2>&1)
rc=$?
[ $rc != 0 ] || fail "a start in a prefix that names a file succeeded"
if ! left=$(left_behind "$T/file"); then fail "a start in a prefix that names a file left processes:"; echo "$left"; fi
[ -e "$T/file.session" ] && fail "a start in a prefix that names a file left a record of its session"
[ $failures = 0 ] || echo "its output: $out"

# A first boot interrupted: the starter leads a process group of its own, which the signal reaches.
# A program that this script starts in the background would ignore SIGINT, as a shell without job
# control has it; the starter gets it back, as the foreground program of a terminal has it.
export KV_PREFIX=$T/prefix
setsid env --default-signal=INT "$root/tools/wine-session" start >"$T/start.out" 2>&1 &
starter=$!
booting=0
for _ in $(seq 1 600); do
  for p in $(prefix_processes "$KV_PREFIX"); do
    tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline" | grep -q wineboot && booting=1
  done
  [ $booting = 1 ] && break
  kill -0 "$starter" 2>/dev/null || break
  sleep 0.1
done
[ $booting = 1 ] || fail "the first start never ran wineboot"
kill -INT -- "-$starter" 2>/dev/null
ended=0
for _ in $(seq 1 600); do
  kill -0 "$starter" 2>/dev/null || { ended=1; break; }
  sleep 0.1
done
if [ $ended = 1 ]; then
  wait "$starter"
  rc=$?
  [ $rc != 0 ] || fail "an interrupted start ended with exit code 0"
else
  fail "an interrupted start had not ended a minute after the signal"
  kill -9 "$starter" 2>/dev/null
fi
if ! left=$(left_behind "$KV_PREFIX"); then fail "an interrupted start left processes:"; echo "$left"; fi
[ -e "$KV_PREFIX.session" ] && fail "an interrupted start left a record of its session"

# The next start boots the prefix and runs programs.
if "$root/tools/wine-session" start 2>"$T/restart.out"; then
  [ -n "$("$root/tools/wine-session" env)" ] || fail "the session started after the interrupted one is not up"
  "$root/tools/wine-run" cmd.exe /c exit 0 || fail "the session started after the interrupted one runs no program"
else
  fail "the start after an interrupted one failed: $(cat "$T/restart.out")"
fi
"$root/tools/wine-session" stop
if ! left=$(left_behind "$KV_PREFIX"); then fail "the session's stop left processes:"; echo "$left"; fi

if [ $failures -gt 0 ]; then
  echo "$failures failed; the interrupted start's output:"
  cat "$T/start.out"
  exit 1
fi
echo "Starts that could not run programs failed and left nothing; the next start booted the prefix"
