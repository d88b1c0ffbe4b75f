#!/usr/bin/env bash
# One press of the real hotkey, as a user makes it: the timecode reaches the
# clipboard, a toast shows it, and the window shows the result.
. "$(dirname "$0")/lib.sh"

FAKE_PID=""
cleanup() {
  k_kill_all
  if [ -n "$FAKE_PID" ]; then kill "$FAKE_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT

# Settings that point at PORT; the rest stay default.
use_port() {
  mkdir -p "$K_CONFIG_DIR"
  printf '{"port": %s}' "$1" >"$K_CONFIG"
}

start_focused() {
  k_start
  k_wait_for "a visible window" 10 k_visible
  local id; id=$(xdotool search --name '^Kronvel$' | head -1)
  [ -n "$id" ] || k_fail "no X window named Kronvel"
  # Wine sees keys only while one of its windows has the X focus.
  xdotool windowfocus "$id"
  sleep 1
}

press_insert() { xdotool keydown Insert; sleep 0.1; xdotool keyup Insert; }

# Pixels of the window that differ between two shots.
changed_pixels() {
  read -r l t r b <<<"$(k_window_rect)"
  compare -metric AE -fuzz 5% -extract "$((r - l))x$((b - t))+$l+$t" "$1" "$2" null: 2>&1 | cut -d' ' -f1
}

hotkey_press_delivers_the_timecode() {
  [ -n "${KRONVEL_FAKE_OBS:-}" ] || k_fail "no fake OBS program"
  k_reset
  local out="$K_SHOTS/fake_obs.out"
  wine "$KRONVEL_FAKE_OBS" --port 0 --timecode 00:12:34.567 >"$out" 2>/dev/null &
  FAKE_PID=$!
  k_wait_for "the fake OBS port" 15 grep -q '^[0-9]' "$out"
  use_port "$(head -1 "$out" | tr -d '\r')"
  k_probe set-clipboard "nothing yet"
  start_focused
  local before; before=$(k_shot action-before)
  press_insert
  k_wait_for "the timecode on the clipboard" 15 test "$(k_probe clipboard)" = 00:12:34
  # The toast lives about two seconds: look at it first.
  k_wait_for "a toast saying Скопировано: 00:12:34" 5 test "$(k_probe toast-text)" = "Скопировано: 00:12:34"
  local after; after=$(k_shot action-success-toast)
  [ "$(changed_pixels "$before" "$after")" -gt 500 ] || k_fail "the window did not show the result"
}

hotkey_press_without_obs_shows_the_error() {
  k_reset
  use_port 1   # nothing listens there
  start_focused
  press_insert
  local want="Ошибка: Нет связи с OBS (127.0.0.1:1). OBS запущен, WebSocket-сервер включён?"
  k_wait_for "a toast saying $want" 10 test "$(k_probe toast-text)" = "$want"
  k_shot action-error-toast >/dev/null
}

"$1"
echo "PASS: $1"
