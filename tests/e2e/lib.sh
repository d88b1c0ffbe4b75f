# Helpers for end-to-end scripts: run Kronvel.exe under Wine on the test
# display and look at it from outside. Needs DISPLAY, WINEPREFIX (scripts/test
# sets them), KRONVEL_EXE and KRONVEL_PROBE (the ctest entry sets them).
set -euo pipefail

K_USER_DIR="$WINEPREFIX/drive_c/users/$(id -un)"
K_CONFIG_DIR="$K_USER_DIR/AppData/Roaming/Kronvel"
K_CONFIG="$K_CONFIG_DIR/config.json"
K_SHOTS="${K_SHOTS:-$(dirname "$KRONVEL_EXE")/e2e-shots}"
mkdir -p "$K_SHOTS"

# A failure keeps a shot of the screen as it was, to look at afterwards.
k_fail() {
  echo "FAIL: $*" >&2
  import -window root "$K_SHOTS/failed-${K_CASE:-case}.png" 2>/dev/null || true
  exit 1
}
k_probe() { wine "$KRONVEL_PROBE" "$@" 2>/dev/null | tr -d '\r'; }

# No running Kronvel, no settings, no Run value.
k_reset() {
  k_kill_all
  rm -rf "$K_CONFIG_DIR"
  wine reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Kronvel /f >/dev/null 2>&1 || true
}

# Ends the Kronvel processes that the tests started, and only those (a test
# that timed out may have left one): a Kronvel that the user started from the
# same build goes on.
K_PIDS_FILE="$K_SHOTS/started.pids"
k_kill_all() {
  local pid live=()
  while read -r pid; do k_ours "$pid" && live+=("$pid"); done < <(cat "$K_PIDS_FILE" 2>/dev/null)
  : >"$K_PIDS_FILE"
  [ ${#live[@]} -gt 0 ] || return 0
  kill "${live[@]}" 2>/dev/null || true
  for _ in $(seq 50); do
    k_any_ours "${live[@]}" || return 0
    sleep 0.1
  done
  for pid in "${live[@]}"; do k_ours "$pid" && kill -9 "$pid" 2>/dev/null; done
  return 0
}
# The process is still a Kronvel of this build (its number may come back for
# another). Silent once it has gone: a failed redirection reports on the
# stderr that redirections before it set up.
k_ours() { tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline" | grep -qF "$KRONVEL_EXE"; }
k_any_ours() { local pid; for pid in "$@"; do k_ours "$pid" && return 0; done; return 1; }

# k_spawn NAME ARGS...: runs Kronvel in the background; its exit code lands
# in $K_SHOTS/NAME.rc (a command substitution cannot `wait` for it).
k_spawn() {
  local name=$1; shift
  rm -f "$K_SHOTS/$name.rc" "$K_SHOTS/$name.pid"
  (
    rc=0
    wine "$KRONVEL_EXE" "$@" >"$K_SHOTS/$name.out" 2>&1 &
    echo $! >"$K_SHOTS/$name.pid"
    wait $! || rc=$?
    echo "$rc" >"$K_SHOTS/$name.rc"
  ) &
  until [ -s "$K_SHOTS/$name.pid" ]; do sleep 0.05; done
  cat "$K_SHOTS/$name.pid" >>"$K_PIDS_FILE"
}

# Starts the first instance and waits for its marked window.
k_start() {
  k_spawn first "$@"
  k_wait_for "the marked main window" 30 k_probe main
}

# k_wait_for WHAT SECONDS COMMAND...: polls COMMAND until it succeeds.
k_wait_for() {
  local what=$1 secs=$2; shift 2
  local end=$((SECONDS + secs))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || k_fail "timed out waiting for $what"
    sleep 0.2
  done
}

# k_wait_exit NAME SECONDS: the exit code, or a failure on time-out.
k_wait_exit() {
  local rc_file="$K_SHOTS/$1.rc" end=$((SECONDS + $2))
  until [ -s "$rc_file" ]; do
    [ $SECONDS -lt $end ] || k_fail "$1 still running after ${2}s"
    sleep 0.2
  done
  cat "$rc_file"
}
k_running() { [ ! -s "$K_SHOTS/$1.rc" ]; }

k_visible() { [ "$(k_probe visible)" = 1 ]; }
k_hidden() { [ "$(k_probe visible)" = 0 ]; }

# A shot that could not be taken is no shot: the file may still hold an older one.
k_shot() { import -window root "$K_SHOTS/$1.png" && echo "$K_SHOTS/$1.png"; }
# k_until_shot WHAT NAME TEST...: shoots NAME until TEST passes, reading the
# shot as $K_SHOT: what it looks at may still be on its way (a repaint, a
# switch's run, the view). A failure after K_SHOT_SECS (10) s names WHAT and
# what TEST last saw (it may leave that in K_SEEN).
k_until_shot() {
  local what=$1 name=$2 end=$((SECONDS + ${K_SHOT_SECS:-10}))
  shift 2
  K_SEEN=""
  until K_SHOT=$(k_shot "$name") && "$@"; do
    [ $SECONDS -lt $end ] || k_fail "$what${K_SEEN:+ (seen: $K_SEEN)}"
    sleep 0.2
  done
}

# k_toast_watch, before what shows a toast; then k_toast_came_and_went TEXT:
# a toast came saying TEXT (a pattern, "TITLE: BODY") and has gone, so that
# nothing lies over the window any more. The watch runs inside Wine from
# before the toast can show, however slowly the machine starts a probe. The
# toast has K_TOAST_SECS (20) s to come, and as long again to go.
K_TOAST_OUT="$K_SHOTS/toast-watch.out"
k_toast_watch() {
  rm -f "$K_TOAST_OUT"
  wine "$KRONVEL_PROBE" toast-came-and-went $((${K_TOAST_SECS:-20} * 1000)) >"$K_TOAST_OUT" 2>/dev/null &
  K_TOAST_PID=$!
  k_wait_for "the toast watch to begin" 30 grep -q '^watching' "$K_TOAST_OUT"
}
k_toast_came_and_went() {
  [ -n "${K_TOAST_PID:-}" ] || k_fail "no toast watch was begun (waiting for $1)"
  local rc=0 seen
  wait "$K_TOAST_PID" || rc=$?
  K_TOAST_PID=""
  seen=$(sed -n 2p "$K_TOAST_OUT" | tr -d '\r')
  [ "$rc" = 0 ] || k_fail "no toast came and went within ${K_TOAST_SECS:-20} s (waiting for $1)"
  [[ "$seen" == $1 ]] || k_fail "the toast said $seen, not $1"
}

# Tests for k_wait_for to ask again on every poll (a "$(...)" in its own
# arguments would be asked once, before the wait).
k_clipboard_is() { [ "$(k_probe clipboard)" = "$1" ]; }
# k_pixel FILE X Y: the colour as RRGGBB.
k_pixel() { convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }

# The main window's client area origin on screen (no window manager: no frame offset).
k_window_rect() { k_probe rect; }

k_quit() { k_probe menu-quit; }

# The window's client-area origin on screen (CX, CY): the outer rectangle
# less Wine's own frame.
k_client_origin() {
  read -r l t r b <<<"$(k_window_rect)"
  local frame=$(( (r - l - 460) / 2 ))
  CX=$(( l + frame ))
  CY=$(( b - frame - 720 ))
}

# Starts Kronvel, waits for its window and gives it the X focus: Wine sees
# keys only while one of its windows has it.
k_start_focused() {
  k_start "$@"
  k_wait_for "a visible window" 10 k_visible
  k_client_origin
  local id; id=$(xdotool search --name '^Kronvel$' | head -1)
  [ -n "$id" ] || k_fail "no X window named Kronvel"
  xdotool windowfocus "$id"
  k_wait_for "the window in front" 10 k_in_front
  # Its first picture is there: the panel's colour in the client area, at
  # the place the window has now (Wine may still be placing its frame).
  panel_drawn() {
    k_client_origin
    K_SEEN=$(k_pixel "$K_SHOT" $((CX + 8)) $((CY + 300))) && [ "${K_SEEN^^}" = 12131A ]
  }
  k_until_shot "the window's first picture" start-focused panel_drawn
}
k_in_front() { [ "$(k_probe foreground)" = 1 ]; }

# The fake OBS server in the background, live with this timecode; sets K_FAKE_PORT.
K_FAKE_PID=""
k_fake_obs() {
  [ -n "${KRONVEL_FAKE_OBS:-}" ] || k_fail "no fake OBS program"
  local out="$K_SHOTS/fake_obs.out"
  rm -f "$out"
  wine "$KRONVEL_FAKE_OBS" --port 0 "$@" >"$out" 2>/dev/null &
  K_FAKE_PID=$!
  k_wait_for "the fake OBS port" 15 grep -q '^[0-9]' "$out"
  K_FAKE_PORT=$(head -1 "$out" | tr -d '\r')
}

# A loopback port held closed in the background, where nobody answers; sets K_CLOSED_PORT.
K_CLOSED_PID=""
k_closed_port() {
  [ -n "${KRONVEL_FAKE_OBS:-}" ] || k_fail "no fake OBS program"
  local out="$K_SHOTS/closed_port.out"
  rm -f "$out"
  wine "$KRONVEL_FAKE_OBS" --closed >"$out" 2>/dev/null &
  K_CLOSED_PID=$!
  k_wait_for "the closed port" 15 grep -q '^[0-9]' "$out"
  K_CLOSED_PORT=$(head -1 "$out" | tr -d '\r')
}

k_cleanup() {
  k_kill_all
  if [ -n "$K_FAKE_PID" ]; then kill "$K_FAKE_PID" 2>/dev/null || true; fi
  if [ -n "$K_CLOSED_PID" ]; then kill "$K_CLOSED_PID" 2>/dev/null || true; fi
}
trap k_cleanup EXIT
