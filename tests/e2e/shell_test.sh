#!/usr/bin/env bash
# The program as a user starts, hides, brings back and ends it.
. "$(dirname "$0")/lib.sh"

start_shows_window() {
  k_reset
  k_start
  k_wait_for "a visible window" 10 k_visible
  read -r l t r b <<<"$(k_window_rect)"
  panel_drawn() { K_SEEN="#$(k_pixel "$K_SHOT" $(( (l + r) / 2 )) $(( b - 12 )))" && [ "$K_SEEN" = "#12131A" ]; }
  k_until_shot "the panel colour near the bottom is not #12131A" start panel_drawn
  k_quit
  local rc; rc=$(k_wait_exit first 15)
  [ "$rc" = 0 ] || k_fail "exit code $rc after Выход"
}

not_iconic() { [ "$(k_probe iconic)" = 0 ]; }

second_instance_activates_first() {
  k_reset
  k_start
  k_probe hide
  k_wait_for "the window to hide" 5 k_hidden
  k_spawn second
  local rc; rc=$(k_wait_exit second 15)
  [ "$rc" = 0 ] || k_fail "second instance ended with $rc"
  k_wait_for "the first window to show again" 5 k_visible
  k_probe minimize
  k_spawn second
  rc=$(k_wait_exit second 15)
  [ "$rc" = 0 ] || k_fail "second instance ended with $rc"
  k_wait_for "the minimised window to be restored" 5 not_iconic
  k_quit
  k_wait_exit first 15 >/dev/null
}

autostart_stays_hidden() {
  k_reset
  k_start --autostart
  sleep 2  # time enough to show, were it to
  k_hidden || k_fail "the window shows after a hidden start"
  read -r l t r b <<<"$(k_window_rect)"
  [ "$l" -ge 0 ] && [ "$t" -ge 0 ] || k_fail "hidden window left at $l,$t instead of centred"
  k_probe tray 0x0202   # left button released over the tray icon
  k_wait_for "the tray click to show the window" 5 k_visible
  k_quit
  k_wait_exit first 15 >/dev/null
}

close_hides_to_tray() {
  k_reset
  k_start
  k_probe close
  k_wait_for "the close to hide the window" 5 k_hidden
  k_running first || k_fail "the program ended on close with close_to_tray on"
  k_quit
  local rc; rc=$(k_wait_exit first 15)
  [ "$rc" = 0 ] || k_fail "exit code $rc"
}

# At log-off, shutdown or an installer's request the program ends as "Выход"
# ends, close_to_tray on: its clean-up is done before WM_ENDSESSION returns.
session_end_exits_cleanly() {
  k_reset
  k_start
  local seen; seen=$(k_probe end-session 0)
  [ "$seen" = "1 1 1" ] || k_fail "a session that goes on: answer, marked window, tray icon = $seen"
  k_running first || k_fail "the program ended although the session goes on"
  seen=$(k_probe end-session 1)
  [ "$seen" = "1 0 0" ] || k_fail "when WM_ENDSESSION returned: answer, marked window, tray icon = $seen"
  [ "$(k_probe hotkey-free 0 0x2D)" = 1 ] || k_fail "the Insert hotkey is still registered"
  local rc; rc=$(k_wait_exit first 15)
  [ "$rc" = 0 ] || k_fail "exit code $rc after the end of the session"
}

# The session ends while the tray menu's own loop runs: the icon is gone when
# WM_ENDSESSION returns, and the program ends cleanly once the menu has.
session_end_in_the_tray_menu_exits_cleanly() {
  k_reset
  k_start
  local seen; seen=$(k_probe end-session-in-menu)
  [ "$seen" = "1 0" ] || k_fail "when WM_ENDSESSION returned: answer, tray icon = $seen"
  local rc; rc=$(k_wait_exit first 15)
  [ "$rc" = 0 ] || k_fail "exit code $rc after the end of the session"
  ! grep -qiE "unhandled|page fault|exception" "$K_SHOTS/first.out" || k_fail "a fault: $(head -3 "$K_SHOTS/first.out")"
}

# Escape leaves the tray's window in the foreground after its menu: Alt+F4
# there keeps the icon, and the hidden window still comes back from it.
alt_f4_after_the_tray_menu_keeps_the_tray() {
  k_reset
  k_start
  k_probe close
  k_wait_for "the close to hide the window" 5 k_hidden
  local seen; seen=$(k_probe menu-escape-alt-f4)
  [ "$seen" = "1 1" ] || k_fail "after Escape and Alt+F4: tray window, tray icon = $seen"
  k_probe tray 0x0202
  k_wait_for "the tray click to show the window" 5 k_visible
  k_quit
  k_wait_exit first 15 >/dev/null
}

run_value() {
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Kronvel 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *Kronvel *REG_SZ *//p'
}
set_run_value() {
  wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Kronvel /t REG_SZ /d "$1" /f >/dev/null 2>&1
}

autostart_value_repaired_at_start() {
  k_reset
  local command; command="\"$(winepath -w "$KRONVEL_EXE" 2>/dev/null | tr -d '\r')\" --autostart"
  k_start
  [ -z "$(run_value)" ] || k_fail "a start without a Run value wrote one"
  k_quit; k_wait_exit first 15 >/dev/null

  set_run_value '"C:\Old\Kronvel.exe" --autostart'
  k_start
  [ "$(run_value)" = "$command" ] || k_fail "stale Run value not repaired: $(run_value)"
  k_quit; k_wait_exit first 15 >/dev/null

  local lower; lower=$(printf '%s' "$command" | tr 'A-Z' 'a-z')
  set_run_value "$lower"
  k_start
  [ "$(run_value)" = "$lower" ] || k_fail "a Run value differing only in letter case was rewritten"
  k_quit; k_wait_exit first 15 >/dev/null
  k_reset
}

K_CASE=$1
"$1"
echo "PASS: $1"
