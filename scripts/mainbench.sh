#!/usr/bin/env bash
# The whole cost of the main program against Wine's task manager, measured from
# the host: each program runs alone with 100 idle child processes, one after the
# other in the project's prefix, and its processor time is that of its own
# processes plus the Wine server's over the same span (every system call a
# program makes is work of the server too). The floor is a program that only
# takes ten raw process snapshots a second. Prints one "name: value" line per
# figure.
#
#   bash scripts/mainbench.sh [seconds [refresh-ms ...]]   (default 30, 100 500 1000)
#   LK_BENCH_LONG=600 bash scripts/mainbench.sh             (also: the 64-bit program's
#                                                            memory over ten minutes at 0.1 s)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
span=${1:-30}
shift || true
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(100 500 1000)

. "$root/scripts/wine-env.sh"
trap lk_wine_stop EXIT
lk_wine_start
bin=$root/build/bin
hz=$(getconf CLK_TCK)

# Host processes of this prefix whose command line holds the pattern.
pids_of() {
  local p
  for p in $(pgrep -f "$1" || true); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then echo "$p"; fi
  done
  return 0
}
server_pid() { pids_of 'wineserver' | head -1; }
# Clock ticks of user and system time of the given processes together.
ticks() {
  local total=0 p
  for p in "$@"; do
    # A process may end between the listing and the reading.
    local t
    t=$(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || true)
    [ -n "$t" ] || continue
    total=$((total + t))
  done
  echo "$total"
}
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# measure NAME WHAT PATTERN [INTERVAL]: runs the bench's single mode and prints
# the program's and the server's processor time per second and its memory.
measure() {
  local name=$1 what=$2 pattern=$3 interval=${4:-100}
  local out
  out=$(mktemp /tmp/lk-mainbench.XXXXXX)
  (cd "$bin" && "$lk_wine64" lk_mainbench64.exe --single "$what" "$span" "$interval" >"$out" 2>/dev/null) &
  local bench=$!
  while ! grep -q '^measure begin' "$out" 2>/dev/null; do
    if ! kill -0 $bench 2>/dev/null; then
      echo "error: $name did not start"; cat "$out"; rm -f "$out"; return 1
    fi
    sleep 0.2
  done
  local server progs
  server=$(server_pid)
  progs=$(pids_of "$pattern" | tr '\n' ' ')
  local s0 p0 t0
  s0=$(ticks $server)
  t0=$(date +%s.%N)
  # Only processes that live through the whole span count (a short-lived helper
  # matched by the pattern would otherwise be counted at one end only).
  local -A start=()
  local p
  for p in $progs; do start[$p]=$(ticks "$p"); done
  while ! grep -q '^measure end' "$out" 2>/dev/null; do sleep 0.2; done
  local s1 p1 t1 kept=""
  s1=$(ticks $server)
  t1=$(date +%s.%N)
  p0=0
  p1=0
  for p in $progs; do
    [ -r "/proc/$p/stat" ] || continue
    kept="$kept $p"
    p0=$((p0 + start[$p]))
    p1=$((p1 + $(ticks "$p")))
  done
  progs=$kept
  for p in $progs; do
    echo "$name rss kb $(tr '\0' ' ' <"/proc/$p/cmdline" | awk '{print $1}' | sed 's|.*[\\/]||'): $(rss_kb "$p")"
  done
  wait $bench || true
  grep '^startup ms' "$out" | sed "s/^/$name /" || true
  awk -v n="$name" -v s0="$s0" -v s1="$s1" -v p0="$p0" -v p1="$p1" -v t0="$t0" -v t1="$t1" -v hz="$hz" 'BEGIN {
    secs = t1 - t0
    prog = (p1 - p0) * 1000 / hz / secs
    srv = (s1 - s0) * 1000 / hz / secs
    printf "%s program cpu ms/s: %.1f\n%s server cpu ms/s: %.1f\n%s whole cpu ms/s: %.1f\n", n, prog, n, srv, n, prog + srv
  }'
  rm -f "$out"
}

echo "span s: $span"
echo "processors: $(nproc)"
results=$(mktemp /tmp/lk-mainbench-all.XXXXXX)
{
  measure idle idle 'lk_mainbench64.exe --single idle'
  measure floor floor 'lk_mainbench64.exe --single floor'
  measure taskmgr taskmgr 'taskmgr.exe'
  for r in "${rates[@]}"; do measure "larkon@$r" larkon 'larkon64.exe' "$r"; done
  measure "larkon32@1000" larkon32 '[Ll]arkon(64)?\.exe' 1000
} | tee "$results"

# The ratios the goals are stated in.
awk '
  / whole cpu ms\/s: / { split($0, a, " whole cpu ms/s: "); whole[a[1]] = a[2] }
  END {
    tm = whole["taskmgr"]; fl = whole["floor"]
    for (k in whole) if (k ~ /^larkon@/) {
      if (tm > 0) printf "ratio %s/taskmgr: %.2f\n", k, whole[k] / tm
      if (fl > 0) printf "ratio %s/floor: %.2f\n", k, whole[k] / fl
    }
  }' "$results" | sort
rm -f "$results"

if [ -n "${LK_BENCH_LONG:-}" ]; then
  # Memory of the 64-bit program at 0.1 s over a long span, sampled each minute.
  out=$(mktemp /tmp/lk-mainbench.XXXXXX)
  (cd "$bin" && "$lk_wine64" lk_mainbench64.exe --single larkon "$LK_BENCH_LONG" 100 >"$out" 2>/dev/null) &
  bench=$!
  while ! grep -q '^measure begin' "$out" 2>/dev/null; do sleep 0.5; done
  p=$(pids_of 'larkon64.exe' | head -1)
  for ((m = 0; m * 60 <= LK_BENCH_LONG; ++m)); do
    echo "long larkon64 rss kb at minute $m: $(rss_kb "$p")"
    sleep 60
  done
  wait $bench || true
  rm -f "$out"
fi
