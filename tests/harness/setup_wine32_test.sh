#!/usr/bin/env bash
# The decisions of tools/setup-wine32, as a table. Each row is a machine: its answers (whether the
# kernel runs 32-bit programs itself, root, binfmt_misc, what is installed, whether the package
# lists update) come from the row, never from this machine, and every change the script makes is
# logged instead of made. apt-get is a stand-in on PATH that also checks the guards of each call.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0

fail() {
  echo "FAILED: $row_name: $1"
  echo "  log:"; sed 's/^/    /' "$T/log"
  failures=$((failures + 1))
}

# The stand-in for apt-get: logs the call and fails an update where the row says so.
write_apt_get() {
  mkdir -p "$T/bin"
  cat >"$T/bin/apt-get" <<'APT'
#!/usr/bin/env bash
log=$T/log
args=" $* "
[ -t 0 ] && echo "GUARDS-MISSING: reads a terminal" >>"$log"
[ "$(cat /proc/$PPID/comm 2>/dev/null)" = timeout ] || echo "GUARDS-MISSING: no time limit" >>"$log"
[ "${DEBIAN_FRONTEND:-}" = noninteractive ] || echo "GUARDS-MISSING: DEBIAN_FRONTEND" >>"$log"
for guard in " -y " "Dpkg::Options::=--force-confold" "DPkg::Lock::Timeout="; do
  case "$args" in *"$guard"*) ;; *) echo "GUARDS-MISSING: $guard" >>"$log" ;; esac
done
case "$args" in
  *" update "*)
    echo "apt update" >>"$log"
    case "$M_UPDATE_FAILS" in
      all) exit 100 ;;
      backports) [ -e "$T/backports-listed" ] && exit 100 ;;
    esac
    exit 0 ;;
  *" install "*)
    case "$args" in *" --no-remove "*) ;; *) echo "GUARDS-MISSING: --no-remove" >>"$log" ;; esac
    release=""
    pkgs=()
    set -- "$@"
    while [ $# -gt 0 ]; do
      case "$1" in
        -t) release=$2; shift ;;
        -o) shift ;;
        -*|install) ;;
        *) pkgs+=("$1") ;;
      esac
      shift
    done
    echo "apt install ${release:+-t $release }${pkgs[*]}" >>"$log"
    for p in "${pkgs[@]}"; do
      echo "${p%%=*}" >>"$T/installed"
      [ "${p%%=*}" = qemu-user ] && { [ -n "$release" ] && echo 10 || echo "$M_CANDIDATE"; } >"$T/qemu"
    done
    exit 0 ;;
esac
echo "apt $*" >>"$log"
APT
  chmod +x "$T/bin/apt-get"
}

# The machine of the row, in place of the script's questions and changes.
fake_machine() {
  log() { echo "$1" >>"$T/log"; }
  is_root() { [ "$M_ROOT" = 1 ]; }
  installed() { grep -qx "$1" "$T/installed" 2>/dev/null; }
  has_i386_arch() { [ -e "$T/arch" ]; }
  add_i386_arch() { log add-arch; touch "$T/arch"; }
  remove_i386_arch() { log remove-arch; rm -f "$T/arch"; }
  wine_version() { echo 8.0; }
  qemu_major() { cat "$T/qemu" 2>/dev/null || echo "$M_QEMU"; }
  qemu_candidate_major() { echo "$M_CANDIDATE"; }
  release_codename() { echo bookworm; }
  backports_listed() { [ -e "$T/backports-listed" ] || [ "$M_LISTED" = 1 ]; }
  add_backports_list() { log add-list; touch "$T/backports-listed"; }
  remove_backports_list() { log remove-list; rm -f "$T/backports-listed"; }
  binfmt_mounted() { [ -e "$T/mounted" ]; }
  mount_binfmt() { log mount; [ "$M_MOUNTABLE" = 1 ] && touch "$T/mounted"; }
  binfmt_enabled() { [ "$M_BINFMT" = enabled ]; }
  entry_state() { cat "$T/entry"; }
  register_entry() { log register; echo enabled >"$T/entry"; }
  remove_entry() { log remove-entry; echo absent >"$T/entry"; }
  enable_entry() { log enable-entry; echo enabled >"$T/entry"; }
  disable_entry() { log disable-entry; echo disabled >"$T/entry"; }
  emulator_id() { echo "1:$(qemu_major)"; }
  # As on a real machine, an enabled entry hands the probe to the emulator.
  kernel_runs_i386() { log probe; [ "$M_NATIVE" = 1 ] && [ "$(entry_state)" != enabled ]; }
  wine32_starts() { [ "$M_WINE_STARTS" = 1 ]; }
}

# row NAME MACHINE EXPECTATIONS...: MACHINE sets the row's answers over the defaults below.
# Expectations: rc=N, state=TEXT (the start of the state file), has=ITEM... in order (log lines
# beginning so, separated by ","), lacks=ITEM... (no log line contains any).
row() {
  row_name=$1
  local machine=$2; shift 2
  T=$(mktemp -d)
  export T
  : >"$T/log"
  (
    M_NATIVE=0 M_ROOT=1 M_WINE32=0 M_ARCH=0 M_QEMU=0 M_CANDIDATE=7 M_LISTED=0 M_MOUNTED=1
    M_MOUNTABLE=1 M_BINFMT=enabled M_ENTRY=absent M_STAMP=none M_UPDATE_FAILS=none M_WINE_STARTS=1
    eval "$machine"
    export M_UPDATE_FAILS M_CANDIDATE
    [ "$M_WINE32" = 1 ] && echo wine32:i386 >>"$T/installed"
    [ "$M_ARCH" = 1 ] && touch "$T/arch"
    [ "$M_MOUNTED" = 1 ] && touch "$T/mounted"
    echo "$M_ENTRY" >"$T/entry"
    write_apt_get
    export PATH="$T/bin:$PATH"
    . "$root/tools/setup-wine32"
    fake_machine
    state=$T/state
    stamp=$T/stamp
    case "$M_STAMP" in
      ours) echo "emulated 1:$M_QEMU" >"$stamp" ;;
      old) echo "1:$M_QEMU" >"$stamp" ;;
    esac
    main >"$T/out" 2>&1
  )
  local rc=$? expectation
  for expectation in "$@"; do
    case "$expectation" in
      rc=*) [ "$rc" = "${expectation#rc=}" ] || fail "exit code $rc, not ${expectation#rc=}" ;;
      state=*)
        case "$(cat "$T/state" 2>/dev/null)" in
          "${expectation#state=}"*) ;;
          *) fail "state \"$(cat "$T/state" 2>/dev/null)\", not \"${expectation#state=}\"" ;;
        esac ;;
      has=*)
        local at=0 item n
        IFS=, read -ra items <<<"${expectation#has=}"
        for item in "${items[@]}"; do
          n=$(awk -v from="$at" -v item="$item" 'NR > from && index($0, item) == 1 { print NR; exit }' "$T/log")
          if [ -z "$n" ]; then fail "no \"$item\" after line $at of the log"; break; fi
          at=$n
        done ;;
      lacks=*)
        IFS=, read -ra items <<<"${expectation#lacks=}"
        for item in "${items[@]}"; do
          grep -qF -- "$item" "$T/log" && fail "the log has \"$item\""
        done ;;
    esac
  done
  grep -q GUARDS-MISSING "$T/log" && fail "an apt call without its guards"
  rm -rf "$T"
}

row "native kernel, Wine's 32-bit half missing" "M_NATIVE=1" \
  rc=0 state=ready "has=probe,add-arch,apt update,apt install wine32:i386=8.0" \
  "lacks=qemu-user,mount,register,add-list,enable-entry"
row "native kernel, everything there, no root" "M_NATIVE=1 M_ROOT=0 M_WINE32=1 M_ARCH=1" \
  rc=0 state=ready "lacks=apt ,add-arch,mount,register"
row "native kernel, the entry an earlier set-up registered" \
  "M_NATIVE=1 M_WINE32=1 M_ARCH=1 M_QEMU=10 M_ENTRY=enabled M_STAMP=old" \
  rc=0 state=ready "has=disable-entry,probe,remove-entry" "lacks=register,enable-entry,apt "
row "native kernel, the update fails after adding i386" "M_NATIVE=1 M_UPDATE_FAILS=all" \
  rc=1 "state=apt-get update failed with the i386 architecture" "has=add-arch,apt update,remove-arch" \
  "lacks=apt install"
row "emulating kernel, nothing there" "M_MOUNTED=0" \
  rc=0 state=ready \
  "has=probe,mount,add-arch,apt update,apt install wine32:i386,add-list,apt update,apt install -t bookworm-backports qemu-user,register"
row "emulating kernel, no root" "M_ROOT=0 M_MOUNTED=0" \
  rc=1 "state=installing wine32:i386 needs root" "lacks=apt ,mount,add-arch,add-list,register"
row "emulating kernel, no binfmt_misc" "M_MOUNTED=0 M_MOUNTABLE=0" \
  rc=1 "state=the kernel refused to mount binfmt_misc" "has=mount" "lacks=apt ,add-arch,add-list,register"
row "emulating kernel, binfmt_misc disabled" "M_BINFMT=disabled" \
  rc=1 "state=binfmt_misc is disabled" "lacks=apt ,add-arch,register"
row "emulating kernel, the backports update fails" "M_WINE32=1 M_ARCH=1 M_UPDATE_FAILS=backports" \
  rc=1 "state=apt-get update failed with bookworm-backports" "has=add-list,apt update,remove-list" \
  "lacks=apt install,register"
row "emulating kernel, backports already listed and failing" \
  "M_WINE32=1 M_ARCH=1 M_LISTED=1 M_UPDATE_FAILS=all" \
  rc=1 "state=apt-get update failed with bookworm-backports" "has=apt update" "lacks=add-list,remove-list"
row "emulating kernel, the release's emulator is new enough" "M_WINE32=1 M_ARCH=1 M_CANDIDATE=9" \
  rc=0 state=ready "has=apt install qemu-user,register" "lacks=add-list,-t bookworm-backports"
row "emulating kernel, the entry already there" "M_WINE32=1 M_ARCH=1 M_QEMU=10 M_ENTRY=enabled M_STAMP=ours" \
  rc=0 state=ready "lacks=probe,register,disable-entry,enable-entry,apt ,mount"
row "emulating kernel, the entry there but disabled" \
  "M_WINE32=1 M_ARCH=1 M_QEMU=10 M_ENTRY=disabled M_STAMP=ours" \
  rc=0 state=ready "has=probe,enable-entry" "lacks=register,remove-entry"
row "emulating kernel, the emulator replaced since it was registered" \
  "M_WINE32=1 M_ARCH=1 M_QEMU=10 M_ENTRY=enabled M_STAMP=old" \
  rc=0 state=ready "has=disable-entry,probe,enable-entry,remove-entry,register"
row "emulating kernel, the entry there, no root" \
  "M_ROOT=0 M_WINE32=1 M_ARCH=1 M_QEMU=10 M_ENTRY=enabled" \
  rc=0 state=ready "lacks=register,disable-entry,apt "
row "emulating kernel, 32-bit Wine does not start" \
  "M_WINE32=1 M_ARCH=1 M_QEMU=10 M_ENTRY=enabled M_STAMP=ours M_WINE_STARTS=0" \
  rc=1 "state=32-bit Wine does not start under the emulator"

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "setup-wine32: every row passed"
