#!/usr/bin/env bash
# One press of the real hotkey, as a user makes it: the timecode reaches the
# clipboard, a toast shows it, and the window shows the result.
. "$(dirname "$0")/lib.sh"

# Settings that point at PORT; the rest stay default.
use_port() {
  mkdir -p "$K_CONFIG_DIR"
  printf '{"port": %s}' "$1" >"$K_CONFIG"
}

press_insert() { xdotool keydown Insert sleep 0.1 keyup Insert; }

# Pixels of the window that differ between two shots.
changed_pixels() {
  read -r l t r b <<<"$(k_window_rect)"
  # compare ends with 1 when the shots differ, which is no failure here
  { compare -metric AE -fuzz 5% -extract "$((r - l))x$((b - t))+$l+$t" "$1" "$2" null: 2>&1 || true; } | cut -d' ' -f1
}

hotkey_press_delivers_the_timecode() {
  k_reset
  k_fake_obs --timecode 00:12:34.567
  use_port "$K_FAKE_PORT"
  k_probe set-clipboard "nothing yet"
  k_start_focused
  local before; before=$(k_shot action-before)
  k_toast_watch
  press_insert
  k_toast_came_and_went "Скопировано: 00:12:34"
  k_clipboard_is 00:12:34 || k_fail "the clipboard holds $(k_probe clipboard), not 00:12:34"
  # The window, once the toast no longer lies over it.
  window_changed() { K_SEEN="$(changed_pixels "$before" "$K_SHOT") pixels changed"; [ "${K_SEEN%% *}" -gt 500 ]; }
  k_until_shot "the window did not show the result" action-success window_changed
}

hotkey_press_without_obs_shows_the_error() {
  k_reset
  k_closed_port
  use_port "$K_CLOSED_PORT"
  k_start_focused
  k_toast_watch
  press_insert
  local want="Ошибка: Нет связи с OBS (127.0.0.1:$K_CLOSED_PORT). OBS запущен, WebSocket-сервер включён?"
  k_toast_came_and_went "$want"
}

quick_click_on_the_main_button_counts() {
  k_reset
  k_closed_port
  use_port "$K_CLOSED_PORT"
  k_start_focused
  # A press and release closer together than one frame.
  k_toast_watch
  xdotool mousemove $((CX + 230)) $((CY + 249)) click 1
  k_toast_came_and_went "Ошибка: *"  # the click started an action
}

K_CASE=$1
"$1"
echo "PASS: $1"
