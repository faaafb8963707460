#!/usr/bin/env bash
# Runs a command on a desktop of its own: a virtual X server (1280 x 1024) with the openbox window
# manager, which maximises every new window as users' desktops do.
#
#   with_desktop.sh COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb_pid="" wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.02
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "with_desktop: no X server" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"

export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
# The server answers once it has announced its number; when several desktops start at once a
# client can still be turned away for a moment, so the window manager gets a few tries.
for _ in $(seq 250); do
  xprop -root >/dev/null 2>&1 && break
  sleep 0.02
done
for try in 1 2 3 4 5; do
  openbox --config-file "$here/openbox-rc.xml" >"$work/wm.log" 2>&1 &
  wm_pid=$!
  # The window manager is up once it has announced itself on the root window.
  for _ in $(seq 250); do
    wm_up && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.02
  done
  wm_up && break
  kill "$wm_pid" 2>/dev/null || true
  wait "$wm_pid" 2>/dev/null || true
  wm_pid=""
  sleep 0.2
done
wm_up || { cat "$work/wm.log" "$work/xvfb.log" >&2; echo "with_desktop: no window manager" >&2; exit 1; }

"$@"
