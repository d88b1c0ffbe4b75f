#!/usr/bin/env bash
# The test command's display is a headless one of its own, never the one
# DISPLAY names: there the end-to-end tests would click and type on
# somebody's own windows. A decoy X server, started here, stands in for that
# display; the display step of scripts/test runs with DISPLAY naming it, and
# an X client then opens a window on the display the step chose.
set -euo pipefail
. "$(dirname "$0")/../../scripts/env.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

decoy_pid="" client_pid="" KRONVEL_XVFB_PID=""
cleanup() {
  local pid
  for pid in "$client_pid" "$KRONVEL_XVFB_PID" "$decoy_pid"; do
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

# The top-level windows of a display, by id.
windows_on() { DISPLAY=$1 xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | sort; }
# waits up to 20 s for a command to succeed
within_20s() {
  local end=$((SECONDS + 20))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
shows_the_client() { DISPLAY=$1 xwininfo -root -children | grep -q '"kronvel-display-test"'; }

number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
decoy_pid=$!
within_20s test -s "$number_file" || fail "the decoy X server did not start"
decoy=":$(cat "$number_file")"
rm -f "$number_file"
before=$(windows_on "$decoy")

export DISPLAY=$decoy
kronvel_test_display >/dev/null
xmessage -name kronvel-display-test "a test window" >/dev/null 2>&1 &
client_pid=$!
within_20s shows_the_client "$DISPLAY" || fail "no test window on the display chosen ($DISPLAY)"

after=$(windows_on "$decoy")
[ "$after" = "$before" ] || fail "the test window opened on the display DISPLAY named ($decoy)"
echo "PASS: the test display $DISPLAY, not $decoy"
