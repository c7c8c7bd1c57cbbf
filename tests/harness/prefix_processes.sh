# Sourced by the harness's Wine tests. prefix_processes PREFIX...: the pids of the processes whose
# environment names one of the Wine prefixes (their Wine programs, wineservers and Xvfbs), one a
# line.
prefix_processes() {
  local p wanted=()
  for p in "$@"; do wanted+=(-e "WINEPREFIX=$p"); done
  for p in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "${wanted[@]}" && echo "${p#/proc/}"
  done
}
