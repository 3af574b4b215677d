#!/usr/bin/env bash
# Runs a command on a private Xvfb display with its own session bus; exits 77 (skipped) with
# the reason when Xvfb cannot start.
set -uo pipefail

if ! command -v Xvfb >/dev/null; then
  echo "SKIPPED: Xvfb is not installed (apt-get install xvfb)" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'kill "${xvfb_pid:-}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
# A loaded CI machine can take a while to bring the server up.
for _ in $(seq 300); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
if [[ ! -s $work/display ]]; then
  echo "SKIPPED: Xvfb could not start: $(tail -n 3 "$work/xvfb.log")" >&2
  exit 77
fi
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11
if command -v dbus-run-session >/dev/null; then
  dbus-run-session -- "$@"
else
  "$@"
fi
