#!/usr/bin/env bash
# End to end on a Linux desktop: zelk with the gtk backend against a fixture home folder,
# under Xvfb (started by with_xvfb.sh) with the XEmbed tray host trayer. Clicks the tray
# icon, checks the popover and the dashboard come up with the fixture's figures and saves
# screenshots of both. Usage: gtk_e2e.sh <zelk> <screenshot folder>. Exit 77: skipped.
set -uo pipefail

zelk=$1
shots=$2
skip() { echo "SKIPPED: $*" >&2; exit 77; }
fail() { echo "FAILED: $*" >&2; [[ -f ${log:-} ]] && tail -n 30 "$log" >&2; exit 1; }

[[ -n ${DISPLAY:-} ]] || skip "no X display (run through with_xvfb.sh)"
for tool in xdotool import trayer xprop; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps)"
done

work=$(mktemp -d)
log=$work/zelk.log
cleanup() {
  [[ -n ${zelk_pid:-} ]] && kill "$zelk_pid" 2>/dev/null
  [[ -n ${tray_pid:-} ]] && kill "$tray_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# waitfor <seconds> <command...>: polls until the command succeeds.
waitfor() {
  local limit=$(( $1 * 10 )); shift
  for ((i = 0; i < limit; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# painted <window>: the window shows more than a bare background (a page that has drawn).
painted() {
  local colours
  colours=$(import -window "$1" -format '%k' info: 2>/dev/null) || return 1
  ((colours > 100))
}

# Fixture: two Claude Code requests made a few minutes ago (today, local time).
home=$work/home
mkdir -p "$home/.claude/projects/alpha" "$home/.claude/projects/beta" "$home/Downloads"
stamp=$(date -u -d '-5 minutes' +%Y-%m-%dT%H:%M:%S.000Z)
line() { # project model id input output
  printf '{"type":"assistant","cwd":"/work/%s","sessionId":"s-%s","requestId":"req-%s","timestamp":"%s","message":{"id":"msg-%s","type":"message","role":"assistant","model":"%s","usage":{"input_tokens":%s,"cache_creation_input_tokens":0,"cache_read_input_tokens":0,"output_tokens":%s}}}\n' \
    "$1" "$3" "$3" "$stamp" "$3" "$2" "$4" "$5"
}
# 1,000,000 x $3/M + 100,000 x $15/M = $4.50 over five requests (a prompt above 200,000 tokens
# would take the long-context rates); 500,000 x $1/M + 200,000 x $5/M = $1.50.
for id in 1a 1b 1c 1d 1e; do
  line alpha claude-sonnet-4-5 "$id" 200000 20000
done >"$home/.claude/projects/alpha/s1.jsonl"
line beta claude-haiku-4-5 2 500000 200000 >"$home/.claude/projects/beta/s2.jsonl"
expected='$6.00'

trayer --edge top --align center --widthtype request --height 28 --SetDockType true \
  --transparent false --expand false >"$work/trayer.log" 2>&1 &
tray_pid=$!
waitfor 30 xdotool search --classname trayer ||
  fail "the tray host trayer did not start: $(cat "$work/trayer.log")"

# No price download reaches the network: a proxy that refuses every connection.
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
  XDG_CACHE_HOME=$home/.cache XDG_DOWNLOAD_DIR=$home/Downloads \
  https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 \
  "$zelk" >"$log" 2>&1 &
zelk_pid=$!
sleep 0.5
grep -q "not available yet" "$log" && skip "this zelk has no desktop mode yet"
kill -0 "$zelk_pid" 2>/dev/null || fail "zelk ended at start"

# The tray icon's window carries the title: today's cost from the fixture.
waitfor 40 xdotool search --name "^\\$expected\$" ||
  fail "no tray icon titled $expected (titles: $(xdotool search --name '^\$' getwindowname %@ 2>/dev/null | tr '\n' ' '))"
icon=$(xdotool search --name "^\\$expected\$" | head -n1)
eval "$(xdotool getwindowgeometry --shell "$icon")"
ix=$X iy=$Y iw=$WIDTH ih=$HEIGHT
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
waitfor 20 xdotool search --onlyvisible --name '^Zelk$' || fail "the popover did not open on a click"
popover=$(xdotool search --onlyvisible --name '^Zelk$' | head -n1)
# Centred under the icon (380 wide), its top 4 pixels below the icon's bottom edge.
want_x=$(awk -v x="$ix" -v w="$iw" 'BEGIN { v = x + w * 0.5 - 190; printf "%d", (v < 0 ? v - 0.5 : v + 0.5) }')
want_y=$((iy + ih + 4))
placed=false
for _ in $(seq 100); do
  eval "$(xdotool getwindowgeometry --shell "$popover")"
  [[ $X == "$want_x" && $Y == "$want_y" ]] && placed=true && break
  sleep 0.1
done
$placed || fail "popover at $X,$Y, expected $want_x,$want_y under the icon at $ix,$iy ${iw}x$ih"
echo "tray icon at $ix,$iy (${iw}x$ih); popover at $X,$Y"
# WebKit's processes start at the first show: on a busy machine that takes seconds.
waitfor 60 painted "$popover" || fail "the popover's page stayed blank"
sleep 1 # the figures follow the first paint
# A message the page could not take means it shows stale or no figures.
grep -q "did not reach the page" "$log" && fail "the page did not take zelk's messages"
mkdir -p "$shots"
import -window root "$shots/gtk-popover.png" || fail "no screenshot"

# Into the popover's page: Tab to "Open dashboard ↗" and press it. Before it come the Cursor
# row's "Connect →" (the fixture has no Cursor cookie), the day strip (one stop: today) and the
# refresh button.
xdotool key --clearmodifiers Tab Tab Tab Tab Return
waitfor 20 xdotool search --onlyvisible --name '^Zelk dashboard$' ||
  fail "the dashboard did not open from the popover"
dashboard=$(xdotool search --onlyvisible --name '^Zelk dashboard$' | head -n1)
waitfor 60 painted "$dashboard" || fail "the dashboard's page stayed blank"
sleep 2 # its tables and chart follow the first paint
import -window root "$shots/gtk-dashboard.png" || fail "no screenshot"
grep -q "did not reach the page" "$log" && fail "the dashboard did not take zelk's messages"
echo "screenshots: $shots/gtk-popover.png $shots/gtk-dashboard.png"
