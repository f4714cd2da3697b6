#!/usr/bin/env bash
# Runs a command on a private Xvfb display; exits 77 (skipped) without Xvfb.
# Xvfb picks the display number itself (-displayfd), so parallel runs don't
# collide. -noreset: without it the server resets whenever its last client
# leaves, and a client connecting during the reset is refused ("Can't open
# display"); the smoke run's xwininfo polls leave and join while the program
# starts.
set -euo pipefail
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  [[ -s "$work/display" ]] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "Xvfb did not start: skipped"; cat "$work/xvfb.log"; exit 77
  fi
  sleep 0.1
done
if [[ ! -s "$work/display" ]]; then
  echo "Xvfb gave no display: skipped"; exit 77
fi
export DISPLAY=":$(head -n1 "$work/display")"
status=0
"$@" || status=$?
exit "$status"
