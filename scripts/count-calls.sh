#!/usr/bin/env bash
# Counts the server requests of steady passes of the live process list, by kind:
# every system call that reaches the Wine server is one request. Starts a Wine
# server of its own that logs every request, runs the list bench in its counting
# mode (N idle children, then K passes between two markers) and prints, per
# request kind, the calls made per pass by the bench's own thread.
#
#   bash scripts/count-calls.sh [N [K [64|32]]]     (default 100 10 64)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-100}
k=${2:-10}
bits=${3:-64}
. "$root/scripts/wine-env.sh"
"$lk_wineserver" -k 2>/dev/null || true
log=$(mktemp /tmp/lk-server-log.XXXXXX)
"$lk_wineserver" -f -d1 2>"$log" &
server=$!
trap '"$lk_wineserver" -k 2>/dev/null || true; wait $server 2>/dev/null || true; rm -f "$log"' EXIT
"$lk_wine64" wineboot </dev/null >/dev/null 2>&1 || true
exe=kn_listbench64.exe
wine=$lk_wine64
if [ "$bits" = 32 ]; then exe=kn_listbench.exe; wine=wine; fi
(cd "$root/build/bin" && "$wine" "$exe" --calls "$n" "$k")
"$lk_wineserver" -k 2>/dev/null || true
wait $server 2>/dev/null || true
# The bench's thread is the one that asked for the begin marker; its requests
# between the markers are the passes'.
awk -v k="$k" '
  /open_mutex\( .*name=L"lk-count-begin"/ { split($1, a, ":"); tid = a[1]; on = 1; next }
  on && /open_mutex\( .*name=L"lk-count-end"/ { on = 0; next }
  on && index($0, tid ": ") == 1 && $2 ~ /\($/ {
    sub(/\($/, "", $2); n[$2]++; total++
  }
  END {
    for (r in n) printf "calls_per_pass.%s: %.1f\n", r, n[r] / k
    printf "calls_per_pass.total: %.1f\n", total / k
  }' "$log" | sort
[ -n "${LK_KEEP_LOG:-}" ] && cp "$log" "$LK_KEEP_LOG"
true
