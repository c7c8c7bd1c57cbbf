#!/usr/bin/env bash
# The prefix boot of tools/wine-env marks a prefix booted, updated for 32-bit programs, told
# where Wine's own fonts are, or told to end a crashed program at once, only when the step
# succeeded, so a failed one is tried again by the next session; a boot or update that failed
# fails the session's start. Wine and its server are stand-ins here that log each call and fail
# where the row says.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

cat >"$T/wine" <<'WINE'
#!/usr/bin/env bash
echo "$*" >>"$T/log"
case "$*" in
  "wineboot --init"*) [ "$BOOT" = ok ] ;;
  "wineboot --update"*) [ "$UPDATE" = ok ] ;;
  *Fonts*) [ "$FONTS" = ok ] ;;
  *WineDbg*) [ "$CRASHES" = ok ] ;;
esac
WINE
chmod +x "$T/wine"
export T

# boot BOOT UPDATE WINE32 [FONTS [CRASHES]]: one session's boot of the prefix; prints which marks
# it has after, and "(failed)" when the boot failed.
boot() {
  (
    export BOOT=$1 UPDATE=$2 FONTS=${4:-ok} CRASHES=${5:-ok}
    wine32=$3
    . "$root/tools/wine-env"
    export WINEPREFIX=$T/prefix
    KV_WINE_FONTS=$T/fonts
    KV_WINE=("$T/wine")
    KV_WINESERVER=true
    kv_wine32_ready() { [ "$wine32" = yes ]; }
    mkdir -p "$WINEPREFIX"
    kv_boot_prefix 2>/dev/null
    rc=$?
    marks=""
    [ -f "$WINEPREFIX/.kv-booted" ] && marks="booted"
    [ -f "$WINEPREFIX/.kv-wow64" ] && marks="$marks wow64"
    [ -f "$WINEPREFIX/.kv-fonts" ] && marks="$marks fonts"
    [ -f "$WINEPREFIX/.kv-crashes" ] && marks="$marks crashes"
    [ $rc = 0 ] || marks="$marks (failed)"
    echo "${marks# }"
  )
}

# Each row: a run of sessions over one prefix, each "BOOT UPDATE WINE32 [FONTS [CRASHES]] =>
# MARKS|CALL".
check() {
  local name=$1; shift
  rm -rf "$T/prefix" "$T/log"
  local step=0 session
  for session in "$@"; do
    step=$((step + 1))
    local args=${session%% => *} want=${session#* => }
    local want_marks=${want%%|*} want_call=${want#*|}
    : >"$T/log"
    local got
    got=$(boot $args)
    if [ "$got" != "$want_marks" ]; then
      echo "FAILED: $name, session $step: marks \"$got\", not \"$want_marks\""
      failures=$((failures + 1))
    fi
    if [ -n "$want_call" ] && ! CALL=$want_call awk 'index($0, ENVIRON["CALL"]) == 1 { found = 1 } END { exit !found }' "$T/log"; then
      echo "FAILED: $name, session $step: no call \"$want_call\" (calls: $(tr '\n' ';' <"$T/log"))"
      failures=$((failures + 1))
    fi
  done
}

mkdir -p "$T/fonts"
check "a boot that fails is done again" \
  "fail ok yes => (failed)|wineboot --init" \
  "ok ok yes => booted wow64 fonts crashes|wineboot --init"
check "a 32-bit update that fails is done again" \
  "ok ok no => booted fonts crashes|wineboot --init" \
  "ok fail yes => booted fonts crashes (failed)|wineboot --update" \
  "ok ok yes => booted wow64 fonts crashes|wineboot --update"
check "Wine's fonts named in the prefix, again after a failure" \
  "ok ok yes fail => booted wow64 crashes|reg add HKCU\\Software\\Wine\\Fonts /v Path /d Z:${T//\//\\}\\fonts /f" \
  "ok ok yes ok => booted wow64 fonts crashes|reg add HKCU\\Software\\Wine\\Fonts"
check "a crashed program ends without Wine's crash dialog, again after a failure" \
  "ok ok yes ok fail => booted wow64 fonts|reg add HKCU\\Software\\Wine\\WineDbg /v ShowCrashDialog /t REG_DWORD /d 0 /f" \
  "ok ok yes ok ok => booted wow64 fonts crashes|reg add HKCU\\Software\\Wine\\WineDbg"
check "a booted and updated prefix is left alone" \
  "ok ok yes => booted wow64 fonts crashes|wineboot --init" \
  "fail fail yes fail fail => booted wow64 fonts crashes|"

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "wine-env: every row passed"
