#!/usr/bin/env bash
# Stands in, first on PATH, for a tool the scripts call (the name of the link
# it runs as) and notes a line in $KRONVEL_STANDIN_LOG: the name, the DISPLAY
# it was given, what came of it, the X server's process and the arguments
# ("-" for none).
# The tools that would draw (Wine, the test runner, the window benchmark)
# open a real X window on their DISPLAY and wait until it shows. Nothing is
# built and no Wine runs: the suite run around this one keeps its build
# folder and its wineserver.
set -u
name=$(basename "$0")
args="$*"
note() { printf '%s\t%s\t%s\t%s\t%s\n' "$name" "${DISPLAY:--}" "$1" "${2:--}" "${args:--}" >>"$KRONVEL_STANDIN_LOG"; }

case $name in
  apt-get | sudo)
    note refused
    echo "$name $args: refused here" >&2
    exit 1
    ;;
  cmake)
    note ran
    exit 0
    ;;
  wineserver)
    # -k returns once the prefix's Wine processes are gone; here those are
    # the stand-ins the same script started in the background (its Xvfb aside).
    if [ "${1:-}" = -k ]; then
      end=$((SECONDS + 20))
      while ps -o pid=,comm= --ppid "$PPID" | awk -v me=$$ '$1 != me && $2 != "Xvfb" { found = 1 } END { exit !found }' &&
        [ $SECONDS -lt $end ]; do sleep 0.05; done
    fi
    note ran
    exit 0
    ;;
esac

running="$KRONVEL_STANDIN_RUNNING/$$"
: >"$running"
window=""
finish() {
  if [ -n "$window" ]; then kill "$window" 2>/dev/null; wait "$window" 2>/dev/null; fi
  rm -f "$running"
}
trap finish EXIT
trap 'exit 1' TERM INT

xdpyinfo >/dev/null 2>&1 || { note "no X server"; exit 0; }
# The Xvfb the script started for this display, if it did: the test checks
# that it is gone once the script has ended.
server=$(ps -o pid=,args= --ppid "$PPID" | awk -v d="$DISPLAY" '$2 == "Xvfb" && $3 == d { print $1 }')
# A display that resets when its last client leaves refuses or cuts off a
# client that connects meanwhile; a reset clears the root's properties, so
# what an earlier stand-in left there tells.
if [ -n "$server" ] && ! xprop -root KRONVEL_STANDIN_KEPT 2>/dev/null | grep -q '"kept"'; then
  if awk -F'\t' -v s="$server" '$4 == s { found = 1 } END { exit !found }' "$KRONVEL_STANDIN_LOG"; then
    note "its display reset after an earlier tool left it" "$server"
    exit 0
  fi
  xprop -root -f KRONVEL_STANDIN_KEPT 8s -set KRONVEL_STANDIN_KEPT kept
fi
tag="kronvel-standin-$$"
xmessage -name "$tag" -title "$tag" "$name" >/dev/null 2>&1 &
window=$!
end=$((SECONDS + 20))
until xwininfo -name "$tag" 2>/dev/null | grep -q 'Map State: IsViewable'; do
  if [ $SECONDS -ge $end ] || ! kill -0 "$window" 2>/dev/null; then
    note "not shown" "$server"
    exit 0
  fi
  sleep 0.05
done
note shown "$server"
