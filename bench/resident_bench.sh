#!/usr/bin/env bash
# Whole-process figures of `zelk report` and of the running app on the generated home of about
# 1 GiB in about 3,000 files (made by scan_bench.sh under bench/out/home-1g), each printed with
# its reference measured in the same run:
#   cold `zelk report --json` (an empty data folder, both cores)   vs `wc -l` over the same files
#   second `zelk report --json` over unchanged logs                 vs `zelk --version` (start-up),
#     wall and CPU seconds
#   the app on its web backend: resident memory after the cold scan and its peak, then one
#   scheduled pass over unchanged logs: CPU and bytes written       vs the cold pass's CPU
set -euo pipefail
build="${1:-build}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
zelk="$(cd "$build" && pwd)/app/zelk"
home="$here/out/home-1g"
if [[ ! -x $zelk || ! -d $home/.claude ]]; then
  echo "resident: zelk or the generated home (scan_bench.sh) missing, skipped"
  exit 0
fi
work="$(mktemp -d)"
app=""
cleanup() {
  if [[ -n $app ]]; then kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

list="$work/list"
find "$home/.claude/projects" "$home/.codex/sessions" -name '*.jsonl' -print0 >"$list"
xargs -0 cat <"$list" >/dev/null # warm the page cache

seconds() { # command...: wall seconds of one run
  local start
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}
cpu_seconds() { # command...: user + system seconds of one run (10 ms steps), "-" without time(1)
  if [[ ! -x /usr/bin/time ]]; then echo -; return; fi
  /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>&1
  awk '{ printf "%.2f\n", $1 + $2 }' "$work/time"
}
median() { sort -g | sed -n "$(( ($1 + 1) / 2 ))p"; }
runs=3

# Cold report and wc -l taken in turn, so that both see the same machine.
cold=() wc=()
for i in $(seq $runs); do
  wc+=("$(seconds xargs -0 -a "$list" wc -l)")
  rm -rf "$work/cold"
  cold+=("$(seconds env HOME="$home" XDG_DATA_HOME="$work/cold" "$zelk" report --json)")
done
cold_s=$(printf '%s\n' "${cold[@]}" | median $runs)
wc_s=$(printf '%s\n' "${wc[@]}" | median $runs)
awk -v c="$cold_s" -v w="$wc_s" 'BEGIN {
  printf "report cold: %.3f s vs wc -l %.3f s = %.2fx\n", c, w, c / w }'

# Second run over unchanged logs, on the cache the last cold run left; start-up alone as reference.
warm=() start=()
for i in $(seq $runs); do
  start+=("$(seconds env HOME="$home" XDG_DATA_HOME="$work/cold" "$zelk" --version)")
  warm+=("$(seconds env HOME="$home" XDG_DATA_HOME="$work/cold" "$zelk" report --json)")
done
warm_s=$(printf '%s\n' "${warm[@]}" | median $runs)
start_s=$(printf '%s\n' "${start[@]}" | median $runs)
opened="not counted (no strace)"
if command -v strace >/dev/null; then
  strace -f -qq -e trace=open,openat -o "$work/trace" \
    env HOME="$home" XDG_DATA_HOME="$work/cold" "$zelk" report --json >/dev/null 2>&1
  opened="$(grep -c '\.jsonl"' "$work/trace" || true) log files opened"
fi
warm_cpu=() start_cpu=()
for i in $(seq $runs); do
  start_cpu+=("$(cpu_seconds env HOME="$home" XDG_DATA_HOME="$work/cold" "$zelk" --version)")
  warm_cpu+=("$(cpu_seconds env HOME="$home" XDG_DATA_HOME="$work/cold" "$zelk" report --json)")
done
warm_cpu_s=$(printf '%s\n' "${warm_cpu[@]}" | median $runs)
start_cpu_s=$(printf '%s\n' "${start_cpu[@]}" | median $runs)
awk -v s="$warm_s" -v r="$start_s" -v o="$opened" -v sc="$warm_cpu_s" -v rc="$start_cpu_s" 'BEGIN {
  printf "report second run: %.3f s (%s s CPU) vs zelk --version %.3f s (%s s CPU), %s\n", s, sc, r, rc, o }'

# The app on its web backend, with a data folder of its own.
ticks=$(getconf CLK_TCK)
cpu() { awk -v t="$ticks" '{ printf "%.3f\n", ($14 + $15) / t }' "/proc/$1/stat"; }
written() { awk '/^wchar/ { print $2 }' "/proc/$1/io"; }
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
fifo="$work/out"
mkfifo "$fifo"
HOME="$home" XDG_DATA_HOME="$work/app" "$zelk" --web >"$fifo" 2>"$work/app.err" &
app=$!
exec 3<"$fifo"
while read -r -t 300 line <&3; do
  [[ $line == title* ]] && break
done
cat <&3 >/dev/null & # later title lines
sleep 2
cold_cpu=$(cpu "$app")
rss_kb=$(status_kb "$app" VmRSS)
peak_kb=$(status_kb "$app" VmHWM)
w0=$(written "$app")
c0=$(cpu "$app")
sleep 62 # one scheduled pass, 60 s after the start
w1=$(written "$app")
c1=$(cpu "$app")
awk -v r="$rss_kb" -v p="$peak_kb" -v c="$cold_cpu" -v d="$(awk -v a="$c0" -v b="$c1" 'BEGIN { print b - a }')" \
  -v w=$((w1 - w0)) 'BEGIN {
  printf "app resident after the cold scan: %.0f MB (peak %.0f MB)\n", r / 1024, p / 1024
  printf "app idle pass: %.0f ms CPU, %.1f KiB written vs the cold pass %.0f ms CPU\n", d * 1000, w / 1024, c * 1000
  printf "app writes per idle day (1,440 passes): %.1f MB\n", w * 1440 / 1e6 }'
