#!/usr/bin/env bash
# What the Wine session's records decide (tools/wine-env), over tables of records whose processes
# are real ones made here: which users of the session still count when one lets it go (stopped or
# kept), whether a recorded Xvfb is the session's own, that sessions started at the same moment
# take displays of their own, and that a prefix whose lock file cannot be made starts nothing.
# Wine itself does not run: the session's stop and the wineserver are stand-ins where a row needs
# them.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
T=$(mktemp -d)
spawned=()
cleanup() {
  local p
  for p in "${spawned[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$T"
}
trap cleanup EXIT
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }
. "$root/tests/harness/prefix_processes.sh"

# A process's pid and start time as its stat file gives them, whatever its state.
raw_mark() {
  local stat
  read -r stat <"/proc/$1/stat" || return 1
  local fields=(${stat##*) })
  echo "$1:${fields[19]}"
}

# The processes of the rows: the caller, another user, one that ended and was reaped, and one that
# ended but whose parent has not waited for it (a zombie keeps its stat file and start time).
sleep 600 & caller=$!; spawned+=($!)
sleep 600 & other=$!; spawned+=($!)
sleep 600 & spare=$!; spawned+=($!)
sleep 0 & dead=$!
dead_mark=$(raw_mark "$dead" 2>/dev/null || echo "$dead:1")
wait "$dead"
bash -c 'sleep 0.5 & echo $! >"$1"; exec sleep 600' zombie-parent "$T/zombie.pid" &
spawned+=($!)
for _ in $(seq 1 100); do [ -s "$T/zombie.pid" ] && break; sleep 0.01; done
zombie=$(cat "$T/zombie.pid")
zombie_mark=$(raw_mark "$zombie")
for _ in $(seq 1 100); do
  [ "$(sed -E 's/.*\) (.).*/\1/' "/proc/$zombie/stat" 2>/dev/null)" = Z ] && break
  sleep 0.05
done
caller_mark=$(raw_mark "$caller")
other_mark=$(raw_mark "$other")
# The other user's pid with a start time it does not have: a process that had its pid before.
wrong_mark=$other:$((${other_mark#*:} - 1))

# with_env CODE: runs CODE with tools/wine-env sourced for a prefix of the rows' own; the session's
# stop writes "stopped" and the wineserver does nothing.
with_env() {
  (
    export KV_PREFIX=$T/prefix
    . "$root/tools/wine-env"
    KV_WINESERVER=true
    kv_session_down() { echo stopped >"$T/verdict"; rm -f "$KV_STATE"; }
    eval "$1"
  )
}

# users_row NAME ACTION CALLER USERS EXPECTED REMAINING: the users file holds USERS (marks, space
# separated); CALLER holds (ACTION hold, with a session up) or lets go (ACTION release) of the
# session; EXPECTED is "stopped" or "kept", REMAINING the users file after, in any order.
users_row() {
  local name=$1 action=$2 caller_pid=$3 users=$4 expected=$5 remaining=$6
  rm -f "$T/verdict" "$T/prefix.users"
  tr ' ' '\n' <<<"$users" | grep . >"$T/prefix.users"
  if [ "$action" = hold ]; then
    with_env "kv_session_alive() { return 0; }; kv_session_hold $caller_pid"
  else
    with_env "kv_session_release $caller_pid"
  fi
  local verdict=kept got want
  [ -f "$T/verdict" ] && verdict=$(cat "$T/verdict")
  [ "$verdict" = "$expected" ] || fail "$name: the session was $verdict, not $expected"
  got=$(sort "$T/prefix.users" 2>/dev/null | paste -sd ' ' -)
  want=$(tr ' ' '\n' <<<"$remaining" | grep . | sort | paste -sd ' ' -)
  [ "$got" = "$want" ] || fail "$name: the users left are \"$got\", not \"$want\""
}

users_row "the last user lets go" release "$caller" "$caller_mark" stopped ""
users_row "another user still runs" release "$caller" "$caller_mark $other_mark" kept "$other_mark"
users_row "the other user has ended" release "$caller" "$caller_mark $dead_mark" stopped ""
users_row "the other user's pid now names another process" release "$caller" "$caller_mark $wrong_mark" stopped ""
users_row "the other user has ended but is not reaped" release "$caller" "$caller_mark $zombie_mark" stopped ""
users_row "a caller not recorded, beside a running user" release "$caller" "$other_mark" kept "$other_mark"
users_row "a caller not recorded, beside an ended user" release "$caller" "$dead_mark $zombie_mark" stopped ""
users_row "a new user joins; the ended ones go" hold "$caller" "$other_mark $dead_mark $zombie_mark $wrong_mark" kept \
  "$other_mark $caller_mark"

# xvfb_row NAME MARK EXPECTED-ALIVE PROCESS-AFTER-STOP: a session whose state file names an Xvfb by
# MARK is up or down, and its stop ends the process of the mark's pid (ended) or leaves it
# (running).
xvfb_row() {
  local name=$1 mark=$2 expected=$3 after=$4
  printf 'KV_XVFB_MARK=%s\nKV_DISPLAY=:77\n' "$mark" >"$T/prefix.session"
  local got
  got=$(with_env 'if kv_session_alive; then echo up; else echo down; fi')
  [ "$got" = "$expected" ] || fail "$name: the session was taken for $got, not $expected"
  (export KV_PREFIX=$T/prefix; . "$root/tools/wine-env"; KV_WINESERVER=true; kv_session_down)
  got=ended
  kill -0 "${mark%%:*}" 2>/dev/null && got=running
  [ "$got" = "$after" ] || fail "$name: after the session's stop the process of pid ${mark%%:*} was $got, not $after"
  [ -f "$T/prefix.session" ] && fail "$name: the state file was left after the session's stop"
}

xvfb_row "the session's own Xvfb" "$(raw_mark "$spare")" up ended
xvfb_row "an Xvfb whose pid now names another process" "$wrong_mark" down running
xvfb_row "an Xvfb that has ended" "$dead_mark" down ended

# Sessions of several prefixes that start at the same moment: each its own display and Xvfb.
starters=4
racers=()
for i in $(seq 1 $starters); do
  (
    export KV_PREFIX=$T/race-$i
    . "$root/tools/wine-env"
    unset DISPLAY
    while [ ! -e "$T/go" ]; do sleep 0.01; done
    kv_start_xvfb && echo "$DISPLAY $KV_XVFB_MARK" >"$T/xvfb.$i"
  ) &
  racers+=($!)
done
touch "$T/go"
wait "${racers[@]}"
displays=() servers=()
for i in $(seq 1 $starters); do
  if [ ! -s "$T/xvfb.$i" ]; then
    fail "sessions started at once: session $i has no display"
    continue
  fi
  read -r d m <"$T/xvfb.$i"
  displays+=("$d")
  servers+=("${m%%:*}")
  [ "$(raw_mark "${m%%:*}" 2>/dev/null)" = "$m" ] || fail "sessions started at once: the Xvfb of session $i ($m) does not run"
done
for p in "${servers[@]}"; do spawned+=("$p"); done
distinct=$(printf '%s\n' "${displays[@]}" | sort -u | wc -l)
[ "$distinct" = "${#displays[@]}" ] || fail "sessions started at once share displays: ${displays[*]}"
distinct=$(printf '%s\n' "${servers[@]}" | sort -u | wc -l)
[ "$distinct" = "${#servers[@]}" ] || fail "sessions started at once share an Xvfb: ${servers[*]}"
for p in "${servers[@]}"; do kill "$p" 2>/dev/null; done

# A prefix in a folder that does not exist: no lock file, so nothing starts.
for tool in wine-session wine-run; do
  args=(start)
  [ $tool = wine-run ] && args=(cmd.exe /c exit 0)
  out=$(KV_PREFIX=$T/missing/prefix DISPLAY= "$root/tools/$tool" "${args[@]}" 2>&1)
  rc=$?
  [ $rc != 0 ] || fail "$tool with its prefix in a missing folder: exit code 0"
  grep -q "cannot make the lock file" <<<"$out" || fail "$tool with its prefix in a missing folder does not say why: $out"
  for p in $(prefix_processes "$T/missing/prefix"); do
    fail "$tool with its prefix in a missing folder left a process: $(tr '\0' ' ' <"/proc/$p/cmdline")"
    kill "$p" 2>/dev/null
  done
done

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "wine-env's records: every row passed"
