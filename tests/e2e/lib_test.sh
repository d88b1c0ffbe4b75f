#!/usr/bin/env bash
# The helpers' own waits and checks. A wait whose time-out passed, or a shot
# check that took any shot, would let through every fault it stands guard
# over; so each case here gives a helper a state that never comes, where it
# must fail with its message and within its time-out, or one that comes,
# where it must pass. Short time-outs through the helpers' knobs.
#   lib_test.sh GROUP   runs the cases named GROUP.*
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# case | what it runs, as a test would | outcome: pass[: what it prints] or
# fail: the message (a pattern) | at most, seconds
CASES='
wait_for.never         | k_wait_for "the flag" 2 flag_up                                  | fail: timed out waiting for the flag | 10
wait_for.comes         | later 1 raise_flag; k_wait_for "the flag" 10 flag_up             | pass                                 | 15
until_shot.never       | K_SHOT_SECS=2 k_until_shot "no green window" green green_window  | fail: no green window (seen: #*)     | 20
until_shot.comes       | later 1 show_green_window; k_until_shot "no green window" green green_window | pass          | 20
until_shot.no_screen   | k_shot stale >/dev/null; DISPLAY=nowhere:0 K_SHOT_SECS=2 k_until_shot "no shot" stale true | fail: no shot | 20
wait_exit.never        | k_wait_exit sleeper 2                                            | fail: sleeper still running after 2s | 10
wait_exit.comes        | later 1 ends_with sleeper 7; k_wait_exit sleeper 10              | pass: 7                              | 15
toast_watch.never      | K_TOAST_SECS=2; k_toast_watch; k_toast_came_and_went "Check: one" | fail: no toast came and went within 2 s (waiting for Check: one) | 45
toast_watch.other_text | k_toast_watch; k_probe show-toast Check two; k_toast_came_and_went "Check: one" | fail: the toast said Check: two, not Check: one | 45
toast_watch.stays      | K_TOAST_SECS=2; k_toast_watch; hold_toast 60000 Check one; k_toast_came_and_went "Check: one" | fail: no toast came and went within 2 s (waiting for Check: one) | 45
toast_watch.earlier    | hold_toast 3000 Check one; K_TOAST_SECS=6; k_toast_watch; k_toast_came_and_went "Check: one" | fail: no toast came and went within 6 s (waiting for Check: one) | 45
toast_watch.unbegun    | k_toast_came_and_went "Check: one"                               | fail: no toast watch was begun (waiting for Check: one) | 10
toast_watch.comes      | k_toast_watch; k_probe show-toast Check one; k_toast_came_and_went "Check: one" | pass       | 45
'

# What the cases run, in a shell of their own with lib.sh, as a test's.
case_fixtures() {
  K_FLAG="$K_SHOTS/flag"
  rm -f "$K_FLAG" "$K_SHOTS"/*.rc
  later() { local secs=$1; shift; (sleep "$secs"; "$@") & }
  raise_flag() { touch "$K_FLAG"; }
  flag_up() { [ -e "$K_FLAG" ]; }
  ends_with() { echo "$2" >"$K_SHOTS/$1.rc"; }
  # A window of a colour nothing else on the test display has, at a known place.
  show_green_window() { xmessage -bg '#2E8B57' -geometry 160x90+200+150 -buttons '' ' ' >/dev/null 2>&1 & }
  green_window() { K_SEEN="#$(k_pixel "$K_SHOT" 280 195)" && [ "$K_SEEN" = "#2E8B57" ]; }
  # hold_toast MS TITLE BODY: a toast that stays MS ms, there when this returns.
  hold_toast() {
    local out="$K_SHOTS/held-toast.out"
    rm -f "$out"
    wine "$KRONVEL_PROBE" hold-toast "$@" >"$out" 2>/dev/null &
    k_wait_for "the held toast" 30 grep -q '^shown' "$out"
  }
}

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

if [ "${1:-}" = case ]; then
  . "$here/lib.sh"
  case_fixtures
  K_CASE="lib_test-$2"
  eval "$3"
  exit 0
fi

group=$1
export K_SHOTS
K_SHOTS=$(mktemp -d)
trap 'rm -rf "$K_SHOTS"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ran=0
while IFS='|' read -r name code outcome at_most; do
  name=$(trim "$name") code=$(trim "$code") outcome=$(trim "$outcome") at_most=$(trim "$at_most")
  [ "${name%%.*}" = "$group" ] || continue
  ran=$((ran + 1))
  start=${EPOCHREALTIME/./}
  rc=0
  # In a process group of its own (timeout's), which goes afterwards with
  # whatever the case left running: a window, a probe.
  timeout -k 5 "$at_most" bash "$0" case "$name" "$code" >"$K_SHOTS/out" 2>"$K_SHOTS/err" &
  group_id=$!
  wait "$group_id" || rc=$?
  kill -- "-$group_id" 2>/dev/null || true
  took=$(( (${EPOCHREALTIME/./} - start) / 100000 ))
  took="$((took / 10)).$((took % 10)) s"
  printed=$(tr -d '\r' <"$K_SHOTS/out")
  said=$(sed -n 's/^FAIL: //p' "$K_SHOTS/err" | head -1)
  [ "$rc" != 124 ] && [ "$rc" != 137 ] || fail "$name: still waiting after $at_most s"
  case $outcome in
    pass*)
      [ "$rc" = 0 ] || fail "$name: failed ($said) where it should pass"
      want=${outcome#pass}
      want=$(trim "${want#:}")
      [ "$printed" = "$want" ] || fail "$name: printed '$printed', not '$want'"
      ;;
    fail*)
      want=$(trim "${outcome#fail:}")
      [ "$rc" != 0 ] || fail "$name: passed where it should fail with: $want"
      # shellcheck disable=SC2053  # the message is a pattern
      [[ "$said" == $want ]] || fail "$name: failed with '$said', not '$want'"
      ;;
  esac
  echo "ok: $name ($took)"
done <<<"$CASES"
[ "$ran" -gt 0 ] || fail "no cases named $group.*"
echo "PASS: $group"
