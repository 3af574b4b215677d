#!/usr/bin/env bash
# A budget alert as a real desktop notification: zelk with the gtk backend, under Xvfb with
# its own session bus (with_xvfb.sh), the notification daemon dunst and the XEmbed tray host
# trayer. A home that spent $6.00 today against a $5 daily budget: the tray title carries the
# mark, dunst shows one notification naming the budget, the amount and the pace, and a restart
# shows none again. Usage: notify_gtk.sh <zelk>. Exit 77: skipped.
set -uo pipefail

zelk=$1
skip() { echo "SKIPPED: $*" >&2; exit 77; }
fail() { echo "FAILED: $*" >&2; [[ -f ${log:-} ]] && tail -n 30 "$log" >&2; exit 1; }

[[ -n ${DISPLAY:-} ]] || skip "no X display (run through with_xvfb.sh)"
[[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || skip "no session bus (dbus-run-session is not installed)"
for tool in dunst dunstctl trayer xdotool dbus-send python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps)"
done

work=$(mktemp -d)
log=$work/zelk.log
cleanup() {
  for pid in ${zelk_pid:-} ${tray_pid:-} ${dunst_pid:-}; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

waitfor() {
  local limit=$(( $1 * 10 )); shift
  for ((i = 0; i < limit; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Today's usage, made a few minutes ago: $6.00 (see fixture_home.sh for the arithmetic).
# shellcheck source=fixture_home.sh
source "$(dirname "${BASH_SOURCE[0]}")/fixture_home.sh"
home=$work/home
data=$home/.local/share/dev.vantor.zelk
write_fixture_home "$home"
mkdir -p "$data"
printf '{\n  "dailyBudgetUSD": 5\n}' >"$data/settings.json"
title='$6.00 !'
summary='Zelk: $6.00 today — over your $5 daily budget'

dunst >"$work/dunst.log" 2>&1 &
dunst_pid=$!
has_daemon() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q true
}
waitfor 20 has_daemon || skip "dunst did not start: $(tail -n 3 "$work/dunst.log")"

trayer --edge top --align center --widthtype request --height 28 --SetDockType true \
  --transparent false --expand false >"$work/trayer.log" 2>&1 &
tray_pid=$!
waitfor 30 xdotool search --classname trayer || fail "the tray host trayer did not start"

start_zelk() {
  HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
    XDG_CACHE_HOME=$home/.cache https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 \
    "$zelk" >>"$log" 2>&1 &
  zelk_pid=$!
}
stop_zelk() {
  kill "$zelk_pid" 2>/dev/null
  wait "$zelk_pid" 2>/dev/null
  zelk_pid=
}
count() { dunstctl count "$1"; }
shown() { (($(count displayed) + $(count history) >= 1)); }

start_zelk
waitfor 40 xdotool search --name "^\\$title\$" ||
  fail "no tray icon titled \"$title\" (titles: $(xdotool search --name '^\$' getwindowname %@ 2>/dev/null | tr '\n' ' '))"
waitfor 20 shown || fail "dunst showed no notification: $(cat "$work/dunst.log")"
dunstctl close-all
waitfor 10 test "$(count history)" -ge 1 || fail "the notification did not reach dunst's history"
dunstctl history >"$work/history.json"
python3 - "$work/history.json" "$summary" <<'PY' || fail "the notification is not the alert"
import json, re, sys
history = json.load(open(sys.argv[1]))["data"][0]
texts = [(n["appname"]["data"], n["summary"]["data"], n["body"]["data"]) for n in history]
assert len(texts) == 1, texts
app, summary, body = texts[0]
assert summary == sys.argv[2], summary
assert re.fullmatch(r"On pace for \$\d+\.\d\d this month\.", body), body
assert app == "Zelk", app
print("notification:", summary, "/", body)
PY

# A restart: the same figures, the same budget, no second notification.
# A pass over unchanged figures writes nothing; logs touched (same bytes, a newer time) are read
# again, so the scan state's rewrite tells that the restarted zelk made its pass.
stop_zelk
before=$(stat -c %.9Y "$data/scan-state.json")
find "$home" -name '*.jsonl' -exec touch {} +
start_zelk
saved() { [[ $(stat -c %.9Y "$data/scan-state.json") != "$before" ]]; }
waitfor 40 saved || fail "the restarted zelk made no pass"
waitfor 40 xdotool search --name "^\\$title\$" || fail "the restarted zelk shows no \"$title\""
sleep 1 # a notification would be on its way by now
[[ $(count displayed) == 0 && $(count history) == 1 ]] ||
  fail "a restart raised the alert again ($(count displayed) shown, $(count history) in history)"
grep -q "no desktop notifications" "$log" && fail "zelk could not notify: $(grep 'no desktop' "$log")"
echo "one notification across a restart"
