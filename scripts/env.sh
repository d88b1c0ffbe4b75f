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

# Starts Xvfb when there is no display; sets KRONVEL_XVFB_PID.
kronvel_display() {
  KRONVEL_XVFB_PID=""
  if [ -z "${DISPLAY:-}" ]; then
    local n=99
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    KRONVEL_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    echo "Using a headless display (Xvfb $DISPLAY)"
  fi
}

# One prefix per build folder, made once; a persistent wineserver for speed.
kronvel_wine() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    # A crashing test should end, not wait in Wine's debugger for a terminal.
    wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
      >/dev/null 2>&1 || true
    wineserver -w
  fi
  wineserver -p >/dev/null 2>&1 &
  # Start Wine's own services and its desktop process now, detached from any
  # pipe: a test that happened to start them would hand them its output pipe,
  # and ctest would wait for that pipe forever.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

kronvel_cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${KRONVEL_XVFB_PID:-}" ]; then kill "$KRONVEL_XVFB_PID" 2>/dev/null || true; fi
}
