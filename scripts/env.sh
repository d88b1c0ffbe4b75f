# Sourced by the scripts: the build folder, a Wine prefix of its own, a display.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KRONVEL_BUILD_DIR:-$root/build}"  # another folder: a separate build
export KRONVEL_BUILD_DIR="$build"
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono/Gecko install prompts

kronvel_build() {
  cmake --preset windows -B "$build" -DKRONVEL_DEPS="$build/_deps" >/dev/null
  cmake --build "$build" -j "$(nproc)"
}

# Starts a headless Xvfb of its own and points DISPLAY at it; sets
# KRONVEL_XVFB_PID. A number another server holds (perhaps one taken a
# moment ago by a run starting beside this one) makes Xvfb end at once; it
# writes the number (-displayfd) only once it is up itself.
# -noreset: by default an X server resets when its last client leaves, and
# a client that connects meanwhile is refused or cut off. Between two tests,
# or two steps of a script, that is a Wine process or a tool failing at
# random on a busy machine.
kronvel_private_display() {
  local n=99 ready
  ready=$(mktemp)
  while :; do
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$ready" >/dev/null 2>&1 &
    KRONVEL_XVFB_PID=$!
    for _ in $(seq 100); do
      [ ! -s "$ready" ] && kill -0 "$KRONVEL_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    [ -s "$ready" ] && break
    kill "$KRONVEL_XVFB_PID" 2>/dev/null || true
    n=$((n + 1))
    [ "$n" -lt 200 ] || { rm -f "$ready"; echo "no Xvfb display could be started" >&2; return 1; }
  done
  rm -f "$ready"
  export DISPLAY=":$n"
}

# scripts/run: the user's display, or a headless one when there is none.
kronvel_display() {
  KRONVEL_XVFB_PID=""
  if [ -z "${DISPLAY:-}" ]; then
    kronvel_private_display
    echo "Using a headless display (Xvfb $DISPLAY)"
  fi
}

# scripts/test: always a display of its own, whatever DISPLAY says. The
# end-to-end tests click and type; on the user's display they would do so on
# the user's own windows.
kronvel_test_display() {
  kronvel_private_display
  echo "Testing on a headless display of its own (Xvfb $DISPLAY)"
}

# One prefix per build folder, made once.
kronvel_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
}

# The prefix, and a persistent wineserver for speed.
kronvel_wine() {
  kronvel_wine_prefix
  wineserver -p >/dev/null 2>&1 &
  # Start Wine's own services and its desktop process now, detached from any
  # pipe: a test that happened to start them would hand them its output pipe,
  # and ctest would wait for that pipe forever.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# In the test prefix a crash ends at once and says where: Wine's debugger,
# started without asking (AeDebug), prints the backtrace and ends the
# process, instead of showing its crash dialog, which nobody answers on a
# headless display. Set on every run, so that a prefix made before has it.
kronvel_crashes_end_at_once() {
  local aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  wine reg add "$aedebug" /v Debugger /d 'winedbg --auto %ld %ld' /f >/dev/null 2>&1
  wine reg add "$aedebug" /v Auto /d 1 /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
}

kronvel_cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${KRONVEL_XVFB_PID:-}" ]; then kill "$KRONVEL_XVFB_PID" 2>/dev/null || true; fi
}
