#!/usr/bin/env bash
# The decisions of tools/setup-wine32, as a table. Each row is a machine: its answers (whether the
# kernel runs 32-bit programs itself, root, binfmt_misc, what is installed, whether the package
# lists update) come from the row, never from this machine, and every change the script makes is
# logged instead of made. apt-get and apt-cache are stand-ins on PATH that also check the guards
# of each call, and so is sleep, whose pauses are logged instead of waited. The machine's own
# files that the script names (the record of the registration) are taken into the row's folder,
# with the path they have on the machine. A row may interrupt the set-up, a real process, while
# the stand-in apt-get blocks.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0

fail() {
  echo "FAILED: $row_name: $1"
  echo "  log:"; sed 's/^/    /' "$T/log"
  echo "  output:"; sed 's/^/    /' "$T/out" 2>/dev/null
  failures=$((failures + 1))
}

# The stand-in for apt-get: logs the call and fails an update or an install where the row says so,
# with apt's messages. Standard input must be /dev/null: a test of a terminal cannot tell where no
# terminal is (CI). Each call must run in a process group of its own, which a terminal's Ctrl-C
# does not reach. The package lists and the downloads must have a time limit; dpkg (an install
# that is not --download-only) must have none, and must download nothing: it takes what the
# download left in the cache.
write_apt_get() {
  mkdir -p "$T/bin"
  cat >"$T/bin/apt-get" <<'APT'
#!/usr/bin/env bash
log=$T/log
args=" $* "
[ /dev/stdin -ef /dev/null ] || echo "GUARDS-MISSING: standard input is not /dev/null" >>"$log"
limited=0
[ "$(cat /proc/$PPID/comm 2>/dev/null)" = timeout ] && limited=1
read -r _ _ _ _ pgid _ </proc/$$/stat
[ "$pgid" = $$ ] || { [ $limited = 1 ] && [ "$pgid" = "$PPID" ]; } ||
  echo "GUARDS-MISSING: apt-get in its caller's process group, which a terminal's Ctrl-C reaches" >>"$log"
for fd in /proc/$$/fd/*; do
  [ "$(readlink "$fd")" != "$T/out" ] ||
    echo "GUARDS-MISSING: apt-get holds the set-up's own output (${fd##*/})" >>"$log"
done
[ "${DEBIAN_FRONTEND:-}" = noninteractive ] || echo "GUARDS-MISSING: DEBIAN_FRONTEND" >>"$log"
for guard in " -y " "Dpkg::Options::=--force-confold" "DPkg::Lock::Timeout="; do
  case "$args" in *"$guard"*) ;; *) echo "GUARDS-MISSING: $guard" >>"$log" ;; esac
done

# block STEP: where the row blocks STEP (M_BLOCK), waits for the row's signal and logs how the call
# ended: "apt STEP ended by SIGNAL", "apt STEP released" (the row let dpkg's step go on) or, when
# neither came within about a minute, "apt STEP never ended".
block() {
  [ "$M_BLOCK" = "$1" ] || return 0
  echo $$ >"$T/apt.pid"
  for signal in INT TERM HUP; do
    trap "echo 'apt $1 ended by SIG$signal' >>'$log'; kill \$pause 2>/dev/null; exit 143" $signal
  done
  touch "$T/blocked"
  for _ in $(seq 600); do
    [ -e "$T/release" ] && { echo "apt $1 released" >>"$log"; return; }
    command -p sleep 0.1 & pause=$!
    wait $pause
  done
  echo "apt $1 never ended" >>"$log"
  exit 100
}

case "$args" in
  *" update "*)
    [ $limited = 1 ] || echo "GUARDS-MISSING: no time limit on the update" >>"$log"
    [ "${LC_ALL:-}" = C ] || echo "GUARDS-MISSING: the update's messages not in English (LC_ALL=C)" >>"$log"
    # Another update holds the lists' lock the first M_LISTS_LOCKED times (or always); apt-get
    # update does not wait for it.
    locked=$(cat "$T/lists-locked" 2>/dev/null || echo 0)
    if [ "$M_LISTS_LOCKED" = always ] || [ "$locked" -lt "$M_LISTS_LOCKED" ]; then
      echo $((locked + 1)) >"$T/lists-locked"
      echo "lists locked" >>"$log"
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
      echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
      exit 100
    fi
    echo "apt update" >>"$log"
    block update
    # A source that cannot be reached is only a warning, unless any error must fail the update.
    unreachable=""
    case "$M_UPDATE_FAILS" in
      all)
        echo "E: The repository 'http://deb.debian.org/debian bookworm Release' does not have a Release file." >&2
        exit 100 ;;
      backports)
        if [ -e "$T/backports-listed" ]; then
          echo "E: The repository 'http://deb.debian.org/debian bookworm-backports Release' does not have a Release file." >&2
          exit 100
        fi ;;
      backports-unreachable)
        { [ -e "$T/backports-listed" ] || [ "$M_LISTED" = 1 ]; } &&
          unreachable="http://deb.debian.org/debian/dists/bookworm-backports/InRelease  Could not connect to deb.debian.org:80" ;;
      i386-unreachable)
        [ -e "$T/arch" ] &&
          unreachable="http://deb.debian.org/debian/dists/bookworm/main/binary-i386/Packages  Could not connect to deb.debian.org:80" ;;
      other-unreachable)
        unreachable="https://packages.example.com/apt/dists/stable/InRelease  Could not resolve 'packages.example.com'" ;;
    esac
    if [ -n "$unreachable" ]; then
      echo "W: Failed to fetch $unreachable" >&2
      echo "W: Some index files failed to download. They have been ignored, or old ones used instead." >&2
      case "$args" in *" --error-on=any "*) exit 100 ;; esac
    fi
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
    case "$args" in
      *" --download-only "*)
        [ $limited = 1 ] || echo "GUARDS-MISSING: no time limit on the download" >>"$log"
        echo "apt download ${release:+-t $release }${pkgs[*]}" >>"$log"
        block download
        # A release whose lists could not be fetched is unknown, and so is a package of them; the
        # row's package is not found.
        case "$M_UPDATE_FAILS:$release" in
          backports-unreachable:*-backports)
            echo "E: The value '$release' is invalid for APT::Default-Release as such a release is not available in the sources" >&2
            exit 100 ;;
        esac
        for p in "${pkgs[@]}"; do
          case "$M_UPDATE_FAILS:$p" in
            i386-unreachable:*:i386*) echo "E: Unable to locate package ${p%%=*}" >&2; exit 100 ;;
          esac
          if [ "${p%%=*}" = "$M_INSTALL_FAILS" ]; then
            case "$p" in
              *=*) echo "E: Version '${p#*=}' for '${p%%=*}' was not found" >&2 ;;
              *) echo "E: Unable to locate package $p" >&2 ;;
            esac
            exit 100
          fi
          echo "$p" >>"$T/cache"
        done
        exit 0 ;;
    esac
    [ $limited = 0 ] || echo "GUARDS-MISSING: a time limit over dpkg, which can end it halfway" >>"$log"
    case "$args" in
      *" --no-download "*) ;;
      *) echo "GUARDS-MISSING: --no-download (a download without a time limit)" >>"$log" ;;
    esac
    block dpkg
    echo "apt install ${release:+-t $release }${pkgs[*]}" >>"$log"
    for p in "${pkgs[@]}"; do
      grep -qxF -- "$p" "$T/cache" 2>/dev/null || { echo "E: $p is not in the cache" >&2; exit 100; }
    done
    for p in "${pkgs[@]}"; do
      echo "${p%%=*}" >>"$T/installed"
      [ "${p%%=*}" = qemu-user ] && { [ -n "$release" ] && echo 10 || echo "$M_CANDIDATE"; } >"$T/qemu"
    done
    exit 0 ;;
esac
echo "apt $*" >>"$log"
APT
  chmod +x "$T/bin/apt-get"
  # The releases of the lists apt read, as apt-cache policy names them: backports by its archive
  # (oldstable-backports) and its codename. A backports line that apt does not read
  # (M_LISTED=ignored: commented out, Enabled: no, a file *.save) names none.
  cat >"$T/bin/apt-cache" <<'APT'
#!/usr/bin/env bash
[ "$(cat /proc/$PPID/comm 2>/dev/null)" = timeout ] || echo "GUARDS-MISSING: no time limit on apt-cache" >>"$T/log"
[ "$*" = policy ] || { echo "apt-cache $*" >>"$T/log"; exit 0; }
echo "Package files:"
echo " 100 /var/lib/dpkg/status"
echo "     release a=now"
if [ "$M_LISTED" = 1 ]; then
  echo " 100 http://deb.debian.org/debian bookworm-backports/main amd64 Packages"
  echo "     release o=Debian Backports,a=oldstable-backports,n=bookworm-backports,l=Debian Backports,c=main,b=amd64"
  echo "     origin deb.debian.org"
fi
echo " 500 http://deb.debian.org/debian bookworm/main amd64 Packages"
echo "     release v=12.15,o=Debian,a=oldstable,n=bookworm,l=Debian,c=main,b=amd64"
echo "     origin deb.debian.org"
echo "Pinned packages:"
APT
  chmod +x "$T/bin/apt-cache"
  cat >"$T/bin/sleep" <<'APT'
#!/usr/bin/env bash
echo "pause $*" >>"$T/log"
APT
  chmod +x "$T/bin/sleep"
}

# The machine of the row, in place of the script's questions and changes.
fake_machine() {
  log() { echo "$1" >>"$T/log"; }
  is_root() { [ "$M_ROOT" = 1 ]; }
  installed() { grep -qx "$1" "$T/installed" 2>/dev/null; }
  has_i386_arch() { [ -e "$T/arch" ]; }
  add_i386_arch() { log add-arch; touch "$T/arch"; }
  # dpkg keeps an architecture while packages of it are installed (M_ARCH_HELD=1).
  remove_i386_arch() { log remove-arch; [ "$M_ARCH_HELD" = 0 ] && rm -f "$T/arch"; }
  wine_version() { echo 8.0; }
  qemu_major() { cat "$T/qemu" 2>/dev/null || echo "$M_QEMU"; }
  qemu_candidate_major() { echo "$M_CANDIDATE"; }
  release_codename() { echo bookworm; }
  add_backports_list() { log add-list; touch "$T/backports-listed"; }
  remove_backports_list() { log remove-list; rm -f "$T/backports-listed"; }
  binfmt_mounted() { [ -e "$T/mounted" ]; }
  mount_binfmt() { log mount; [ "$M_MOUNTABLE" = 1 ] && touch "$T/mounted"; }
  binfmt_enabled() { [ "$M_BINFMT" = enabled ]; }
  entry_state() { cat "$T/entry"; }
  register_entry() { log register; echo enabled >"$T/entry"; }
  remove_entry() { log remove-entry; echo absent >"$T/entry"; }
  enable_entry() { log enable-entry; echo enabled >"$T/entry"; }
  disable_entry() { log disable-entry; [ "$M_DISABLE_FAILS" = 0 ] && echo disabled >"$T/entry"; }
  emulator_id() { echo "1:$(qemu_major)"; }
  # The probe's exit code and the shell's complaint. As on a real machine, an enabled entry of ours
  # hands the probe to the emulator, which answers "i686"; the script must never ask so.
  run_probe() {
    log probe
    if [ "$(entry_state)" = enabled ]; then
      log "PROBED-THROUGH-KV-I386: the answer is our own emulator's"
      return 32
    fi
    case "$M_PROBE" in
      x86_64) return 64 ;;
      i686) return 32 ;;
      timeout) return 124 ;;
      enoexec)
        echo "kv-i386-probe: line 1: $probe: cannot execute binary file: Exec format error"
        echo "kv-i386-probe: line 1: $probe: Success"
        return 126 ;;
      denied)
        echo "kv-i386-probe: line 1: $probe: Permission denied"
        echo "kv-i386-probe: line 1: exec: $probe: cannot execute: Permission denied"
        return 126 ;;
    esac
  }
  wine32_starts() { [ "$M_WINE_STARTS" = 1 ]; }
}

# The set-up of the checkout CHECKOUT, sourced, on the row's machine; its standard input is not
# /dev/null, as on a terminal or in CI.
run_setup() {
  local checkout=$1
  . "$checkout/tools/setup-wine32"
  fake_machine
  state=$T/state
  apt_log=$T/apt.log
  record=$T$record
  mkdir -p "$(dirname "$record")"
  main <<<"y"
}

# await FILE [TEXT]: waits, for about a minute at the most, until FILE is there (and holds TEXT).
await() {
  local _
  for _ in $(seq 600); do
    if [ $# = 1 ]; then [ -e "$1" ] && return; else grep -qF -- "$2" "$1" 2>/dev/null && return; fi
    sleep 0.1
  done
  return 1
}

# interrupt PID SIGNAL STEP: once the stand-in apt-get blocks STEP, interrupts the set-up that runs
# as PID: INT and HUP go to its process group, as a terminal's Ctrl-C and hang-up do, TERM to its
# process alone. dpkg's step goes on once the set-up has said that it waits for it.
interrupt() {
  local pid=$1 signal=$2 step=$3
  await "$T/blocked" || { fail "apt-get never blocked at the $step"; return; }
  if [ "$signal" = TERM ]; then kill -TERM "$pid"; else kill "-$signal" -- "-$pid"; fi
  if [ "$step" = dpkg ]; then
    await "$T/out" "waiting for dpkg" || fail "the set-up never said that it waits for dpkg"
    touch "$T/release"
  fi
}

# row NAME MACHINE EXPECTATIONS...: MACHINE sets the row's answers over the defaults below:
# M_PROBE, what became of the probe (x86_64 or i686: it ran and answered; enoexec: the kernel
# refused its format; denied: it could not start; timeout: it did not end), by default x86_64
# where M_NATIVE=1 and enoexec otherwise; M_STAMP, the record of the registration (ours: of the
# emulator there; old: another); M_LISTED, a backports line (1: one that apt reads; ignored: one
# that it does not); M_UPDATE_FAILS, the package lists that fail to update (all; backports, once
# listed; backports-unreachable, i386-unreachable and other-unreachable: a source that cannot be
# reached, which apt-get update only warns about, and whose packages then cannot be downloaded);
# M_LISTS_LOCKED, how many updates find the lists' lock held by another (or always);
# M_INSTALL_FAILS, a package whose download fails; M_ARCH_HELD=1, dpkg keeps the i386
# architecture; M_DISABLE_FAILS=1, the entry kv-i386 cannot be switched off; M_EARLIER=1, the
# set-up of another checkout ran on the machine before this one; M_BLOCK, the apt-get step that
# blocks (update, download or dpkg) until the row interrupts the set-up with M_SIGNAL (INT, TERM
# or HUP).
# Expectations: rc=N, state=TEXT (the start of the state file), has=ITEM... in order (log lines
# beginning so, separated by ","), lacks=ITEM... (no log line contains any), says=TEXT (a line
# of the output contains it), waited=SECONDS (the pauses add up to it). apt-get must not outlive
# the set-up.
row() {
  row_name=$1
  local machine=$2 signal step; shift 2
  signal=$(eval "$machine"; echo "${M_SIGNAL:-}")
  step=$(eval "$machine"; echo "${M_BLOCK:-}")
  T=$(mktemp -d)
  export T
  : >"$T/log"
  # The set-up runs in a process group of its own, as under a terminal.
  set -m
  (
    M_NATIVE=0 M_PROBE="" M_ROOT=1 M_WINE32=0 M_ARCH=0 M_QEMU=0 M_CANDIDATE=7 M_LISTED=0
    M_MOUNTED=1 M_MOUNTABLE=1 M_BINFMT=enabled M_ENTRY=absent M_STAMP=none M_UPDATE_FAILS=none
    M_LISTS_LOCKED=0 M_INSTALL_FAILS=none M_ARCH_HELD=0 M_DISABLE_FAILS=0 M_WINE_STARTS=1
    M_EARLIER=0 M_BLOCK=none
    eval "$machine"
    [ -n "$M_PROBE" ] || { [ "$M_NATIVE" = 1 ] && M_PROBE=x86_64 || M_PROBE=enoexec; }
    export M_UPDATE_FAILS M_LISTS_LOCKED M_INSTALL_FAILS M_CANDIDATE M_LISTED M_BLOCK
    [ "$M_WINE32" = 1 ] && echo wine32:i386 >>"$T/installed"
    [ "$M_ARCH" = 1 ] && touch "$T/arch"
    [ "$M_MOUNTED" = 1 ] && touch "$T/mounted"
    echo "$M_ENTRY" >"$T/entry"
    write_apt_get
    export PATH="$T/bin:$PATH"
    if [ "$M_EARLIER" = 1 ]; then
      mkdir -p "$T/other/tools"
      cp "$root/tools/setup-wine32" "$root/tools/apt-env" "$T/other/tools/"
      (run_setup "$T/other") >/dev/null 2>&1
      : >"$T/log"
    fi
    checkout=$root
    (
      . "$checkout/tools/setup-wine32"
      record=$T$record
      mkdir -p "$(dirname "$record")"
      case "$M_STAMP" in
        ours) echo "emulated 1:$M_QEMU" >"$record" ;;
        old) echo "1:$M_QEMU" >"$record" ;;
      esac
    )
    run_setup "$checkout" >"$T/out" 2>&1
  ) &
  local pid=$!
  set +m
  [ -z "$signal" ] || interrupt "$pid" "$signal" "$step"
  wait "$pid"
  local rc=$? expectation apt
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
      says=*)
        grep -qF -- "${expectation#says=}" "$T/out" ||
          fail "the output lacks \"${expectation#says=}\": $(cat "$T/out")" ;;
      waited=*)
        local waited
        waited=$(awk '$1 == "pause" { s += $2 } END { print s + 0 }' "$T/log")
        [ "$waited" = "${expectation#waited=}" ] || fail "the pauses add up to $waited s, not ${expectation#waited=}" ;;
    esac
  done
  apt=$(cat "$T/apt.pid" 2>/dev/null)
  if [ -n "$apt" ] && kill -0 "$apt" 2>/dev/null; then
    fail "apt-get outlived the set-up"
    kill -TERM "$apt"
  fi
  grep -q GUARDS-MISSING "$T/log" && fail "an apt call without its guards"
  grep -q PROBED-THROUGH-KV-I386 "$T/log" && fail "the probe ran through the entry kv-i386"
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
  rc=1 "state=apt-get update failed with the i386 architecture (E: The repository 'http://deb.debian.org/debian bookworm Release' does not have a Release file.)" \
  "has=add-arch,apt update,remove-arch" "lacks=apt install"
row "native kernel, i386 there, the update fails" "M_NATIVE=1 M_ARCH=1 M_UPDATE_FAILS=all" \
  rc=1 "state=apt-get update failed with the i386 architecture (E: The repository" "has=apt update" \
  "lacks=add-arch,remove-arch,apt install"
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
  rc=1 "state=apt-get update failed with bookworm-backports (E: The repository 'http://deb.debian.org/debian bookworm-backports Release' does not have a Release file.)" \
  "has=add-list,apt update,remove-list" "lacks=apt install,register"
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

# The probe's verdict: only the kernel's refusal of the format calls for the emulator.
row "32-bit programs run through another party's emulator or a 32-bit personality" \
  "M_PROBE=i686" \
  rc=0 state=ready "has=probe,add-arch,apt update,apt install wine32:i386=8.0" \
  "lacks=qemu-user,mount,register,add-list"
row "the probe cannot start" "M_PROBE=denied" \
  rc=1 "state=the 32-bit probe did not start (Permission denied)" "has=probe" \
  "lacks=apt ,add-arch,add-list,mount,register,remove-entry" says="(Permission denied)"
row "the probe does not end" "M_PROBE=timeout" \
  rc=1 "state=the 32-bit probe did not start (it did not end within 30 s); nothing was changed" \
  "has=probe" "lacks=apt ,add-arch,add-list,mount,register,remove-entry"
row "the probe cannot start, an earlier set-up's entry switched off for it" \
  "M_PROBE=denied M_WINE32=1 M_ARCH=1 M_QEMU=10 M_ENTRY=enabled M_STAMP=old" \
  rc=1 "state=the 32-bit probe did not start (Permission denied)" \
  "has=disable-entry,probe,enable-entry" "lacks=apt ,remove-entry,register"

# An entry of an earlier set-up on a kernel that runs 32-bit programs itself.
row "native kernel, the disabled entry of an earlier set-up" \
  "M_NATIVE=1 M_WINE32=1 M_ARCH=1 M_QEMU=10 M_ENTRY=disabled" \
  rc=0 state=ready "has=probe,remove-entry" "lacks=register,enable-entry,apt "
row "native kernel, the disabled entry of an earlier set-up, no root" \
  "M_NATIVE=1 M_ROOT=0 M_WINE32=1 M_ARCH=1 M_QEMU=10 M_ENTRY=disabled" \
  rc=0 state=ready "has=probe" "lacks=register,enable-entry,remove-entry,apt " \
  says="left the disabled binfmt_misc entry kv-i386"
row "emulating kernel, the entry of an earlier set-up cannot be switched off" \
  "M_WINE32=1 M_ARCH=1 M_QEMU=10 M_ENTRY=enabled M_STAMP=old M_DISABLE_FAILS=1" \
  rc=0 state=ready "lacks=probe,remove-entry,register,enable-entry,apt " \
  says="it could not be switched off to ask the kernel"
row "native kernel, the entry of an earlier set-up, no root" \
  "M_NATIVE=1 M_ROOT=0 M_WINE32=1 M_ARCH=1 M_QEMU=10 M_ENTRY=enabled" \
  rc=0 state=ready "lacks=disable-entry,remove-entry,register,apt " \
  says="32-bit programs run through the binfmt_misc entry kv-i386 of an earlier set-up"

# The record is the machine's: another checkout's set-up finds it and changes nothing.
row "emulating kernel, another checkout set the machine up before" "M_MOUNTED=0 M_EARLIER=1" \
  rc=0 state=ready "lacks=probe,disable-entry,enable-entry,remove-entry,register,apt ,mount"

# A source or architecture that was added but cannot be reached, or does not serve the install:
# apt-get update warns, the install fails, and the addition is taken away. A refusal names apt's
# last error line.
row "emulating kernel, the added backports cannot be reached" \
  "M_WINE32=1 M_ARCH=1 M_UPDATE_FAILS=backports-unreachable" \
  rc=1 "state=apt-get could not install qemu-user -t bookworm-backports (E: The value 'bookworm-backports' is invalid for APT::Default-Release as such a release is not available in the sources)" \
  "has=add-list,apt update,apt download -t bookworm-backports qemu-user,remove-list" \
  "lacks=apt install,register" \
  "says=apt-get update warned: W: Failed to fetch http://deb.debian.org/debian/dists/bookworm-backports/InRelease  Could not connect to deb.debian.org:80; W: Some index files failed to download."
row "emulating kernel, backports listed already and cannot be reached" \
  "M_WINE32=1 M_ARCH=1 M_LISTED=1 M_UPDATE_FAILS=backports-unreachable" \
  rc=1 "state=apt-get could not install qemu-user -t bookworm-backports (E: The value" \
  "has=apt update,apt download -t bookworm-backports qemu-user" "lacks=add-list,remove-list,register"
row "native kernel, the added i386 lists cannot be reached" \
  "M_NATIVE=1 M_UPDATE_FAILS=i386-unreachable" \
  rc=1 "state=apt-get could not install wine32:i386 8.0 (E: Unable to locate package wine32:i386)" \
  "has=add-arch,apt update,apt download wine32:i386=8.0,remove-arch" "lacks=apt install" \
  "says=apt-get update warned: W: Failed to fetch http://deb.debian.org/debian/dists/bookworm/main/binary-i386/Packages"
row "emulating kernel, the emulator from the added backports fails to install" \
  "M_WINE32=1 M_ARCH=1 M_INSTALL_FAILS=qemu-user" \
  rc=1 "state=apt-get could not install qemu-user -t bookworm-backports (E: Unable to locate package qemu-user)" \
  "has=add-list,apt update,apt download -t bookworm-backports qemu-user,remove-list" \
  "lacks=apt install,register"
row "native kernel, Wine's 32-bit half fails to install after adding i386" \
  "M_NATIVE=1 M_INSTALL_FAILS=wine32:i386" \
  rc=1 "state=apt-get could not install wine32:i386 8.0 (E: Version '8.0' for 'wine32:i386' was not found)" \
  "has=add-arch,apt update,apt download wine32:i386=8.0,remove-arch" "lacks=apt install"
row "native kernel, i386 there, Wine's 32-bit half fails to install" \
  "M_NATIVE=1 M_ARCH=1 M_INSTALL_FAILS=wine32:i386" \
  rc=1 "state=apt-get could not install wine32:i386 8.0 (E: Version" \
  "has=apt update,apt download wine32:i386=8.0" "lacks=add-arch,remove-arch,apt install"
row "native kernel, dpkg keeps the added i386 architecture" \
  "M_NATIVE=1 M_INSTALL_FAILS=wine32:i386 M_ARCH_HELD=1" \
  rc=1 "state=apt-get could not install wine32:i386 8.0" "has=add-arch,apt download,remove-arch" \
  "says=kept the i386 architecture: dpkg refused to remove it (packages of it are installed)"

# Another source of the machine that cannot be reached only warns: the addition serves and stays.
row "native kernel, another source cannot be reached" "M_NATIVE=1 M_UPDATE_FAILS=other-unreachable" \
  rc=0 state=ready "has=add-arch,apt update,apt install wine32:i386=8.0" "lacks=remove-arch" \
  "says=apt-get update warned: W: Failed to fetch https://packages.example.com/apt/dists/stable/InRelease"
row "emulating kernel, another source cannot be reached" \
  "M_WINE32=1 M_ARCH=1 M_UPDATE_FAILS=other-unreachable" \
  rc=0 state=ready "has=add-list,apt update,apt install -t bookworm-backports qemu-user,register" \
  "lacks=remove-list" says="apt-get update warned: W: Failed to fetch https://packages.example.com/"

# Backports counts as listed only where apt knows the release, by its archive or its codename.
row "emulating kernel, backports only in a line apt does not read" "M_WINE32=1 M_ARCH=1 M_LISTED=ignored" \
  rc=0 state=ready "has=add-list,apt update,apt install -t bookworm-backports qemu-user,register" \
  "lacks=remove-list"
row "emulating kernel, backports known to apt as oldstable-backports" "M_WINE32=1 M_ARCH=1 M_LISTED=1" \
  rc=0 state=ready "has=apt update,apt install -t bookworm-backports qemu-user,register" "lacks=add-list"

# apt-get update does not wait for another update's lock; the set-up tries again for 5 minutes.
row "native kernel, another update holds the lists' lock for a while" "M_NATIVE=1 M_LISTS_LOCKED=2" \
  rc=0 state=ready "has=add-arch,lists locked,pause 5,lists locked,pause 5,apt update,apt install wine32:i386" \
  "lacks=remove-arch" waited=10
row "native kernel, another update holds the lists' lock throughout" "M_NATIVE=1 M_LISTS_LOCKED=always" \
  rc=1 "state=apt-get update failed with the i386 architecture (E: Unable to lock directory /var/lib/apt/lists/)" \
  "has=add-arch,lists locked,pause 5,remove-arch" "lacks=apt update,apt download" waited=300

# An interrupted set-up ends the apt call it started and takes its addition away; dpkg's step is
# let finish, and its install keeps what it needed.
row "native kernel, Ctrl-C during the update after adding i386" \
  "M_NATIVE=1 M_BLOCK=update M_SIGNAL=INT" \
  rc=1 "state=interrupted by SIGINT" "has=add-arch,apt update,apt update ended by SIGTERM,remove-arch" \
  "lacks=apt download,apt install,never ended"
row "emulating kernel, TERM during the download from the added backports" \
  "M_WINE32=1 M_ARCH=1 M_BLOCK=download M_SIGNAL=TERM" \
  rc=1 "state=interrupted by SIGTERM" \
  "has=add-list,apt update,apt download -t bookworm-backports qemu-user,apt download ended by SIGTERM,remove-list" \
  "lacks=apt install,register,never ended"
row "native kernel, the terminal hangs up during dpkg's step" \
  "M_NATIVE=1 M_BLOCK=dpkg M_SIGNAL=HUP" \
  rc=1 "state=interrupted by SIGHUP" "has=add-arch,apt download,apt dpkg released,apt install wine32:i386=8.0" \
  "lacks=remove-arch,ended by,never ended,register" says="interrupted by SIGHUP: waiting for dpkg to finish"

# The download has a time limit and dpkg none (the stand-in checks each call).
row "native kernel, the download before the install" "M_NATIVE=1" \
  rc=0 state=ready "has=apt update,apt download wine32:i386=8.0,apt install wine32:i386=8.0"

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "setup-wine32: every row passed"
