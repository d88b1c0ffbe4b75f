#!/usr/bin/env bash
# scripts/test and scripts/bench run on a headless display of their own,
# never on the one DISPLAY names: there the end-to-end tests would click and
# type on somebody's own windows, and the benchmarks would take the
# clipboard. Each command runs for real, with DISPLAY naming a decoy X server
# started here and, first on PATH, stand-ins (standin.sh) for the heavy tools
# it calls; those that would draw open a window on the display they get.
# setup runs for real too, in a build folder of its own that has what it
# checks for.
#   usage: test_display_test.sh BUILD_DIR   (where setup put Dear ImGui)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
real_build=$(cd "${1:?usage: test_display_test.sh BUILD_DIR}" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d)
decoy_pid="" watcher_pid="" window_pid=""
cleanup() {
  local pid
  # What a failed check left: stand-ins, and the servers they drew on.
  for pid in $(ls "$scratch/running" 2>/dev/null) $(cat "$scratch/servers" 2>/dev/null); do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "$window_pid" "$watcher_pid" "$decoy_pid"; do
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' TERM INT

# waits up to 20 s for a command to succeed
within_20s() {
  local end=$((SECONDS + 20))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
}
# a zombie counts as gone: nobody here reaps an orphan
alive() { local s; s=$(ps -o stat= -p "$1") && [ "${s#Z}" = "$s" ]; }
gone() { ! alive "$1"; }

mkdir -p "$scratch/bin" "$scratch/running" "$scratch/build/_deps"
for tool in cmake ctest wine wineserver wineboot python3 apt-get sudo; do
  ln -s "$here/standin.sh" "$scratch/bin/$tool"
done
# setup finds the sources there and fetches nothing.
[ -f "$real_build/_deps/imgui/imgui.cpp" ] || fail "no Dear ImGui sources in $real_build/_deps/imgui"
ln -s "$real_build/_deps/imgui" "$scratch/build/_deps/imgui"
: >"$scratch/other.exe"

number_file="$scratch/decoy-number"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
decoy_pid=$!
within_20s test -s "$number_file" || fail "the decoy X server did not start"
decoy=":$(cat "$number_file")"

# Every top-level window the decoy makes, however briefly, shows in the
# watcher's output as a CreateNotify. A root property set after each command
# marks where its part ends, once the watcher has seen it (set again until
# then: the watcher may not be listening yet).
events="$scratch/decoy-events"
xev -display "$decoy" -root -event substructure -event property >"$events" 2>/dev/null &
watcher_pid=$!
marks=0
marked() {
  grep -q "(KRONVEL_MARK_$marks)" "$events" && return
  xprop -display "$decoy" -root -f "KRONVEL_MARK_$marks" 8s -set "KRONVEL_MARK_$marks" x
  return 1
}
mark_decoy() {
  marks=$((marks + 1))
  within_20s marked || fail "the decoy's watcher does not answer"
}
windows_since_last_mark() {
  sed -n "/(KRONVEL_MARK_$((marks - 1)))/,/(KRONVEL_MARK_$marks)/p" "$events" | grep -c '^CreateNotify' || true
}
mark_decoy
xmessage -display "$decoy" -name kronvel-watch -title kronvel-watch "watched" >/dev/null 2>&1 &
window_pid=$!
within_20s grep -q '^CreateNotify' "$events" || fail "the decoy's windows do not reach its watcher"
kill "$window_pid"
wait "$window_pid" 2>/dev/null || true
window_pid=""
mark_decoy

# command and arguments | the stand-ins it must call | those it must not;
# tool:text is a call of the tool whose arguments hold text. The window
# benchmark builds Dear ImGui's example and passes it on, and keeps no
# persistent wineserver: with one, a start's time depends on the one before.
rows=(
  "scripts/test|cmake wineboot wineserver:-p wine ctest|"
  "scripts/bench|cmake wineboot wineserver:-p wine|"
  "scripts/bench window OTHER.exe 1 1|cmake:imgui_example_dx11 wineboot wineserver:-w python3:imgui_example_dx11.exe|wineserver:-p"
)
# whether the log has a call of tool, or tool:text
called() {
  local tool=${1%%:*} text=""
  [ "$tool" = "$1" ] || text=${1#*:}
  awk -F'\t' -v t="$tool" -v s="$text" '$1 == t && index($5, s) { found = 1 } END { exit !found }' "$log"
}
failures=()
for row in "${rows[@]}"; do
  command=${row%%|*} calls=${row#*|}
  expected=${calls%%|*} unexpected=${calls#*|}
  log="$scratch/log" out="$scratch/out"
  : >"$log"
  read -ra argv <<<"$command"
  argv=("${argv[@]/#OTHER.exe/$scratch/other.exe}")
  status=0
  env DISPLAY="$decoy" PATH="$scratch/bin:$PATH" KRONVEL_BUILD_DIR="$scratch/build" \
    KRONVEL_STANDIN_LOG="$log" KRONVEL_STANDIN_RUNNING="$scratch/running" \
    "$root/${argv[0]}" "${argv[@]:1}" >"$out" 2>&1 </dev/null || status=$?
  mark_decoy
  problems=()
  [ "$status" -eq 0 ] || problems+=("it ended with status $status: $(tail -n 3 "$out" | tr '\n' ' ')")
  refused=$(awk -F'\t' '$3 == "refused" { print $1 " " $5 }' "$log")
  [ -z "$refused" ] || problems+=("setup went to apt, though the suite's own setup left nothing missing: $refused")
  for call in $expected; do
    called "$call" || problems+=("it never called $call")
  done
  for call in $unexpected; do
    ! called "$call" || problems+=("it called $call")
  done
  # Those that would draw: on a display that is not the decoy, with a window shown there.
  while IFS=$'\t' read -r tool display outcome server args; do
    case $outcome in ran | refused) continue ;; esac
    if [ "$display" = "$decoy" ]; then
      problems+=("$tool ($args) ran on the display DISPLAY names ($decoy)")
    elif [ "$outcome" != shown ]; then
      problems+=("$tool ($args) on $display: $outcome")
    fi
  done <"$log"
  created=$(windows_since_last_mark)
  [ "$created" -eq 0 ] || problems+=("$created window(s) opened on the display DISPLAY names ($decoy)")
  # The command's own X server ends with it.
  for server in $(awk -F'\t' -v d="$decoy" '$4 != "-" && $2 != d { print $4 }' "$log" | sort -u); do
    if ! within_20s gone "$server"; then
      echo "$server" >>"$scratch/servers"
      problems+=("its X server (process $server) still runs after it ended")
    fi
  done
  if [ ${#problems[@]} -gt 0 ]; then
    failures+=("$command:")
    for p in "${problems[@]}"; do failures+=("  $p"); done
  else
    echo "PASS: $command: on $(awk -F'\t' '$3 == "shown" { print $2; exit }' "$log"), not $decoy"
  fi
done
if [ ${#failures[@]} -gt 0 ]; then
  printf 'FAIL: %s\n' "${failures[@]}" >&2
  exit 1
fi
