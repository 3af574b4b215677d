#!/usr/bin/env bash
# Zelk in real panels from Debian, under Xvfb with a session bus (started by with_xvfb.sh)
# and the window manager openbox: xfce4-panel, whose status tray is a StatusNotifierWatcher
# (and an XEmbed tray), at the top and at the bottom in a light and a dark theme, and
# trayer, an XEmbed tray only. Checks that
# - with no tray Zelk says so on standard error and opens the dashboard, and a panel started
#   after it gets the icon; when that panel goes and an XEmbed tray comes, the icon moves
#   there; never two icons at once;
# - the StatusNotifierItem's title carries the amount;
# - the icon stands out from the panel (contrast of at least 3:1) in both themes;
# - the popover opens inside the work area without covering the icon, for a top and a
#   bottom panel; a click on the icon closes it, and so does Escape;
# - a right click on the XEmbed icon opens the menu, whose last entry quits Zelk.
# Screenshots of every panel land in the given folder.
# Usage: tray_panels.sh <zelk> <screenshot folder>. Exit 77: skipped.
set -uo pipefail

zelk=$1
shots=$2
# shellcheck source=fixture_home.sh
source "$(dirname "${BASH_SOURCE[0]}")/fixture_home.sh"
skip() { echo "SKIPPED: $*" >&2; exit 77; }
fail() {
  echo "FAILED: $*" >&2
  [[ -f ${log:-} ]] && tail -n 30 "$log" >&2
  [[ -d ${shots:-} ]] && import -window root "$shots/tray-failure.png" 2>/dev/null
  exit 1
}

[[ -n ${DISPLAY:-} ]] || skip "no X display (run through with_xvfb.sh)"
[[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || skip "no session bus (dbus-run-session is in the package dbus)"
for tool in xfce4-panel openbox trayer xdotool import convert gdbus xprop; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps)"
done
xfconfd=$(compgen -G '/usr/lib/*/xfce4/xfconf/xfconfd' | head -n1)
[[ -x $xfconfd ]] || skip "xfconfd is not installed (scripts/install-deps: xfconf)"

work=$(mktemp -d)
log=$work/zelk.log
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$shots"

home=$work/home
write_fixture_home "$home"
title="Zelk — $expected today"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
waitfor 20 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"

# ---- the desktop's parts ----

# start_zelk [GTK theme]: Zelk on the fixture home, its output in $log. No price download
# reaches the network: a proxy that refuses every connection.
start_zelk() {
  HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
    XDG_CACHE_HOME=$home/.cache XDG_DOWNLOAD_DIR=$home/Downloads GTK_THEME=${1:-Adwaita} \
    https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 \
    "$zelk" >"$log" 2>&1 &
  zelk_pid=$!
  pids+=("$zelk_pid")
}

stop_zelk() {
  kill "$zelk_pid" 2>/dev/null
  wait "$zelk_pid" 2>/dev/null
}

# start_panel <top|bottom> <light|dark>: xfce4-panel with one 28-pixel panel across the
# screen holding its status tray at the right end, reading its settings from a private
# settings daemon.
start_panel() {
  local edge=$1 theme=$2 config=$work/xfce-$1-$2 position dark=false gtk=Adwaita
  [[ $edge == top ]] && position='p=6;x=0;y=0' || position='p=10;x=0;y=0'
  [[ $theme == dark ]] && dark=true gtk=Adwaita:dark
  mkdir -p "$config/xfce4/xfconf/xfce-perchannel-xml"
  cat >"$config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="$dark"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="$position"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
XML
  XDG_CONFIG_HOME=$config "$xfconfd" >"$work/xfconfd.log" 2>&1 &
  xfconfd_pid=$!
  pids+=("$xfconfd_pid")
  waitfor 20 owned org.xfce.Xfconf || fail "xfconfd did not start: $(cat "$work/xfconfd.log")"
  XDG_CONFIG_HOME=$config GTK_THEME=$gtk xfce4-panel --disable-wm-check >"$work/panel.log" 2>&1 &
  panel_pid=$!
  pids+=("$panel_pid")
  waitfor 30 owned org.kde.StatusNotifierWatcher ||
    fail "xfce4-panel's status tray did not start: $(tail -n 5 "$work/panel.log")"
  waitfor 20 panel_reserved "$edge" || fail "the $edge panel reserved no room: $(workarea)"
}

stop_panel() {
  kill "$panel_pid" "$xfconfd_pid" 2>/dev/null
  wait "$panel_pid" "$xfconfd_pid" 2>/dev/null
  waitfor 20 not owned org.kde.StatusNotifierWatcher || fail "the status tray stayed"
}

# start_trayer <light|dark>: trayer at the bottom right, painted in a light or dark grey.
start_trayer() {
  local tint=0xf0f0f0
  [[ $1 == dark ]] && tint=0x303030
  trayer --edge bottom --align right --widthtype request --height 28 --SetDockType true \
    --SetPartialStrut true --transparent true --alpha 0 --tint "$tint" --expand false \
    >"$work/trayer.log" 2>&1 &
  trayer_pid=$!
  pids+=("$trayer_pid")
  waitfor 30 xdotool search --classname trayer || fail "trayer did not start"
}

owned() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true; }
not() { ! "$@"; }

# The work area as "x y width height".
workarea() { xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | awk '{ print $1, $2, $3, $4 }'; }
panel_reserved() {
  local ax ay aw ah
  read -r ax ay aw ah <<<"$(workarea)"
  if [[ $1 == top ]]; then ((ay >= 28)); else ((ay == 0 && ah <= 772)); fi
}

# The StatusNotifierItems the watcher knows, one "service/path" a line.
sn_items() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
    RegisteredStatusNotifierItems 2>/dev/null | grep -o "'[^']*'" | tr -d "'"
}
sn_title_is() {
  local item service path
  item=$(sn_items | head -n1)
  [[ -n $item ]] || return 1
  service=${item%%/*}
  path=/${item#*/}
  gdbus call --session --dest "$service" --object-path "$path" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Title |
    grep -qF "'$1'"
}

# The XEmbed icon: GtkStatusIcon names its window after the title.
first_window() {
  local window
  window=$(xdotool search "$@" 2>/dev/null | head -n1)
  [[ -n $window ]] && echo "$window"
}
xembed_icon() { first_window --name "^\\$expected\$"; }
popover() { first_window --onlyvisible --name '^Zelk$'; }

# contrast <image> <x> <y> <width> <height>: the contrast ratio (WCAG) between the region's
# commonest colour (the panel) and the colour that differs most from it (the icon's ink).
contrast() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -alpha off -format %c histogram:info:- |
    awk '
      function lin(c) { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
      {
        count = $1 + 0; rgb = $2; gsub(/[()]/, "", rgb); split(rgb, c, ",")
        lum = 0.2126 * lin(c[1]) + 0.7152 * lin(c[2]) + 0.0722 * lin(c[3])
        if (count > most) { most = count; background = lum }
        if (count >= 3) { n++; lums[n] = lum }
      }
      END {
        ratio = 1
        for (i = 1; i <= n; i++) {
          hi = lums[i] > background ? lums[i] : background
          lo = lums[i] > background ? background : lums[i]
          r = (hi + 0.05) / (lo + 0.05)
          if (r > ratio) ratio = r
        }
        printf "%.2f\n", ratio
      }'
}

# check_contrast <name> <x> <y> <width> <height>: screenshot <name>.png, icon region checked.
check_contrast() {
  local name=$1 ratio
  import -window root "$shots/$name.png" || fail "no screenshot"
  ratio=$(contrast "$shots/$name.png" "$2" "$3" "$4" "$5")
  echo "$name: icon contrast $ratio:1"
  awk -v r="$ratio" 'BEGIN { exit !(r >= 3) }' || fail "$name: the icon does not stand out (contrast $ratio:1)"
}

# painted <window>: the window shows more than a bare background (a page that has drawn).
painted() {
  local colours
  colours=$(import -window "$1" -format '%k' info: 2>/dev/null) || return 1
  ((colours > 100))
}

# The xfce panel's status tray region: the right end of the panel's rows.
panel_rows() { [[ $1 == top ]] && echo 0 || echo 772; }

# check_popover <icon x y w h>: the visible popover lies inside the work area and off the icon.
check_popover() {
  local ix=$1 iy=$2 iw=$3 ih=$4 window ax ay aw ah
  waitfor 30 popover || fail "no popover"
  window=$(popover)
  read -r ax ay aw ah <<<"$(workarea)"
  # Placing it may take the window manager a moment.
  for _ in $(seq 50); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    ((X >= ax && Y >= ay && X + WIDTH <= ax + aw && Y + HEIGHT <= ay + ah)) &&
      ((X >= ix + iw || X + WIDTH <= ix || Y >= iy + ih || Y + HEIGHT <= iy)) && break
    sleep 0.1
  done
  echo "popover at $X,$Y ${WIDTH}x$HEIGHT; icon at $ix,$iy ${iw}x$ih; work area $ax,$ay ${aw}x$ah"
  ((X >= ax && Y >= ay && X + WIDTH <= ax + aw && Y + HEIGHT <= ay + ah)) ||
    fail "the popover leaves the work area"
  ((X >= ix + iw || X + WIDTH <= ix || Y >= iy + ih || Y + HEIGHT <= iy)) ||
    fail "the popover covers the icon"
}

# shoot_popover <name>: a screenshot once the popover's page has drawn.
shoot_popover() {
  waitfor 60 painted "$(popover)" || fail "the popover's page stayed blank"
  sleep 1 # the figures follow the first paint
  import -window root "$shots/$1.png"
}

# ---- no tray, then a panel after Zelk, then an XEmbed tray in its place ----

# no_tray_dashboard: the message, then the dashboard, drawn.
no_tray_dashboard() {
  waitfor 30 grep -qxF "zelk: no system tray found; opening the dashboard (the tray icon appears when a panel starts)" "$log" ||
    fail "no word about the missing tray"
  waitfor 30 xdotool search --onlyvisible --name '^Zelk dashboard$' || fail "no dashboard without a tray"
  dashboard=$(first_window --onlyvisible --name '^Zelk dashboard$')
  waitfor 60 painted "$dashboard" || fail "the dashboard's page stayed blank"
  sleep 2 # its header follows the first paint
}

# The dashboard's header offers "Quit Zelk" after 30d, 90d and Export CSV.
start_zelk
no_tray_dashboard
import -window root "$shots/tray-none-dashboard.png"
xdotool key --clearmodifiers Tab Tab Tab Tab Return
for _ in $(seq 100); do kill -0 "$zelk_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$zelk_pid" 2>/dev/null && fail "the dashboard without a tray offered no way to quit"
wait "$zelk_pid"
code=$?
((code == 0)) || fail "zelk quit from the dashboard with $code"

start_zelk
no_tray_dashboard

start_panel top light
waitfor 30 sn_title_is "$title" || fail "the panel started after Zelk got no item titled \"$title\" (items: $(sn_items))"
[[ -z $(xembed_icon) ]] || fail "an XEmbed icon besides the StatusNotifierItem"
sleep 1 # the panel draws the icon
check_contrast tray-top-light 1080 0 200 28
# The host opens the menu on a click; "Show usage" puts the popover under the panel.
xdotool mousemove 1265 14 click 1
sleep 1
xdotool key Down Return
check_popover 0 0 1280 28
shoot_popover tray-top-popover
xdotool key Escape
waitfor 10 not popover || fail "Escape left the popover open"

stop_panel
start_trayer light
waitfor 30 xembed_icon || fail "the icon did not move to the XEmbed tray"
[[ -z $(sn_items) ]] || fail "a StatusNotifierItem is left"
icon=$(xembed_icon)
eval "$(xdotool getwindowgeometry --shell "$icon")"
ix=$X iy=$Y iw=$WIDTH ih=$HEIGHT
check_contrast xembed-bottom-light "$ix" "$iy" "$iw" "$ih"

# A click opens the popover above the bottom tray; the next click on the icon closes it.
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
check_popover "$ix" "$iy" "$iw" "$ih"
shoot_popover xembed-bottom-popover
sleep 0.5
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
waitfor 10 not popover || fail "a click on the icon left the popover open"

# The menu on a right click; its last entry quits.
sleep 0.5
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 3
sleep 1
import -window root "$shots/xembed-bottom-menu.png"
xdotool key Up Return
for _ in $(seq 100); do kill -0 "$zelk_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$zelk_pid" 2>/dev/null && fail "\"Quit Zelk\" on the right-click menu did not quit"
wait "$zelk_pid"
code=$?
((code == 0)) || fail "zelk quit with $code"
kill "$trayer_pid"
wait "$trayer_pid" 2>/dev/null

# ---- a bottom panel in a dark theme, the popover from its menu ----

start_panel bottom dark
start_zelk Adwaita:dark
waitfor 40 sn_title_is "$title" || fail "no item titled \"$title\" (items: $(sn_items))"
sleep 1
check_contrast tray-bottom-dark 1080 772 200 28
# The host opens the menu on a click; its first entry shows the popover above the panel.
xdotool mousemove 1265 786 click 1
sleep 1
xdotool key Down Return
check_popover 0 772 1280 28
shoot_popover tray-bottom-popover
xdotool key Escape
waitfor 10 not popover || fail "Escape left the popover open"

# The panel goes, a dark XEmbed tray comes: the icon follows, in the theme's light ink.
stop_panel
start_trayer dark
waitfor 30 xembed_icon || fail "the icon did not move to the XEmbed tray"
eval "$(xdotool getwindowgeometry --shell "$(xembed_icon)")"
sleep 1
check_contrast xembed-bottom-dark "$X" "$Y" "$WIDTH" "$HEIGHT"
stop_zelk
kill "$trayer_pid"
wait "$trayer_pid" 2>/dev/null

# ---- the other two panels ----

for panel in "top dark" "bottom light"; do
  read -r edge theme <<<"$panel"
  start_panel "$edge" "$theme"
  [[ $theme == dark ]] && start_zelk Adwaita:dark || start_zelk Adwaita
  waitfor 40 sn_title_is "$title" || fail "no item titled \"$title\" (items: $(sn_items))"
  sleep 1
  check_contrast "tray-$edge-$theme" 1080 "$(panel_rows "$edge")" 200 28
  stop_zelk
  stop_panel
done
echo "screenshots: $shots/tray-*.png $shots/xembed-*.png"
