#!/usr/bin/env bash
# The main window as a user sees and drives it: colours on screen, clicks and
# typing through xdotool, and what reaches config.json.
. "$(dirname "$0")/../e2e/lib.sh"

# Where things sit in the 460 x 720 client area, in points (DPI 1 here), with
# the embedded default face. "top": as the window opens; "bottom": scrolled to
# the end with an empty history.
TOP_MAIN_BUTTON=(60 249)
TOP_CARD_SPACE=(300 150)
TOP_PANEL=(8 300)
TOP_PORT_FIELD=(355 410)
TOP_AUTOPASTE_SWITCH=(388 643)
TOP_AUTOPASTE_TRACK=(374 643)  # left of the knob, which sits right while on
TOP_HINT_ROW=(40 281 360 14)    # x y w h of "или горячая клавиша  …"
TOP_TIMECODE=(38 128 380 44)
TOP_STATUS_DOT=(42 194)
BOTTOM_CTRL_CHIP=(63 381)
BOTTOM_CHIP_FILL=(44 372)
BOTTOM_MS_TRACK=(400 447)      # right of the knob, which sits left while off
BOTTOM_FIELD_ID=(200 266)
BOTTOM_AUTOSTART_SWITCH=(388 539)
BOTTOM_HISTORY_ROW=(100 639)    # with one entry
BOTTOM_CLEAR_BUTTON=(368 588)   # with one entry
BOTTOM_CLEAR_BUTTON_3=(395 492) # with three entries: the tray switch's place once they are gone
BOTTOM_TRAY_SWITCH=(395 493)

start_window() {
  k_reset
  k_start_focused
}

# Dear ImGui 1.86 sees a press only when down and up fall in different frames.
# Each gesture is one xdotool run: a second process, started under load,
# could come late, so that a key held past its repeat delay types twice (an
# Enter then leaves the field it began) or two clicks miss the double click.
click_at() {
  xdotool mousemove $((CX + $1)) $((CY + $2)) sleep 0.2 mousedown 1 sleep 0.15 mouseup 1
  sleep 0.4
}
# Two clicks as quick as a hand makes a double click, each press and release
# still in frames of their own.
double_click_at() {
  xdotool mousemove $((CX + $1)) $((CY + $2)) sleep 0.2 mousedown 1 sleep 0.05 mouseup 1 sleep 0.12 \
    mousedown 1 sleep 0.05 mouseup 1
  sleep 0.6
}
key_chord() { xdotool keydown "$@" sleep 0.15 keyup "$@"; sleep 0.1; }
scroll() {  # scroll down|up to the end
  local button=5
  [ "$1" = up ] && button=4
  xdotool mousemove $((CX + 230)) $((CY + 360))
  for _ in $(seq 20); do xdotool click "$button"; done
  sleep 0.6
}
pixel_at() { k_pixel "$1" $((CX + $2)) $((CY + $3)); }
# expect_pixel SHOT X Y COLOUR WHAT: shoots until the point shows COLOUR.
expect_pixel() { k_until_shot "$5 is not #$4" "$1" pixel_is "$2" "$3" "$4"; }
pixel_is() { K_SEEN="#$(pixel_at "$K_SHOT" "$1" "$2")" && [ "$K_SEEN" = "#$3" ]; }
# Width of what is drawn on the card colour inside a band (x y w h).
drawn_width() {
  convert "$1" -crop "$4x$5+$((CX + $2))+$((CY + $3))" +repage -fuzz 3% -fill '#1B1C26' -opaque '#1B1C26' \
    -bordercolor '#1B1C26' -border 1 -trim -format '%w' info: 2>/dev/null
}
# How many pixels of a colour lie inside a band (x y w h); the palette's dark
# colours lie close together, so the match is tight unless a fuzz is given.
count_colour() {
  convert "$1" -crop "$4x$5+$((CX + $2))+$((CY + $3))" +repage -fuzz "${7:-1.5%}" -fill black +opaque "#$6" \
    -fill white -opaque "#$6" -format '%[fx:int(mean*w*h+0.5)]' info:
}
# colour_over N X Y W H COLOUR [FUZZ] / colour_under ...: more (fewer) than N
# pixels of COLOUR in that band of $K_SHOT.
colour_over() { local n=$1; shift; K_SEEN="$(count_colour "$K_SHOT" "$@") pixels" && [ "${K_SEEN% *}" -gt "$n" ]; }
colour_under() { local n=$1; shift; K_SEEN="$(count_colour "$K_SHOT" "$@") pixels" && [ "${K_SEEN% *}" -lt "$n" ]; }
config_has() { grep -q "$1" "$K_CONFIG" 2>/dev/null; }
type_text() { key_chord ctrl+a; xdotool type --delay 60 "$1"; sleep 0.6; }

default_look() {
  start_window
  expect_pixel ui-default "${TOP_PANEL[@]}" 12131A "the panel"
  expect_pixel ui-default "${TOP_CARD_SPACE[@]}" 1B1C26 "the last-timecode card"
  expect_pixel ui-default "${TOP_MAIN_BUTTON[@]}" 7C5CFF "the main button"
  expect_pixel ui-default "${TOP_AUTOPASTE_TRACK[@]}" 7C5CFF "the autopaste switch (on)"
  k_until_shot "no placeholder in #2A2C3A" ui-default colour_over 50 "${TOP_TIMECODE[@]}" 2A2C3A
  expect_pixel ui-default "${TOP_STATUS_DOT[@]}" 8A8FA6 "the status dot before any result"
  scroll down
  expect_pixel ui-default-bottom "${BOTTOM_MS_TRACK[@]}" 2D2F40 "the milliseconds switch (off)"
  expect_pixel ui-default-bottom "${BOTTOM_CHIP_FILL[@]}" 232533 "the Ctrl chip (off)"
}

ctrl_chip_changes_the_hotkey() {
  start_window
  local before; before=$(drawn_width "$(k_shot ui-hint-before)" "${TOP_HINT_ROW[@]}")
  scroll down
  click_at "${BOTTOM_CTRL_CHIP[@]}"
  k_wait_for '"ctrl": true in config.json' 5 config_has '"ctrl": true'
  expect_pixel ui-ctrl-on "${BOTTOM_CHIP_FILL[@]}" 7C5CFF "the Ctrl chip (on)"
  [ "$(k_probe hotkey-free 0x2 0x2D)" = 0 ] || k_fail "Ctrl + Insert is not registered"
  [ "$(k_probe hotkey-free 0 0x2D)" = 1 ] || k_fail "Insert alone is still registered"
  scroll up
  # "Ctrl + " in front of the label widens the centred hint.
  hint_widened() { K_SEEN=$(drawn_width "$K_SHOT" "${TOP_HINT_ROW[@]}") && [ "$K_SEEN" -gt $((before + 25)) ]; }
  k_until_shot "hint width $before: no wider \"Ctrl + Insert\"" ui-hint-after hint_widened
}

port_field_saves_valid_ports() {
  start_window
  click_at "${TOP_PORT_FIELD[@]}"
  type_text "44a56"
  k_wait_for '"port": 4456 in config.json' 5 config_has '"port": 4456'
  type_text "0"
  k_until_shot "the port 0 is not drawn red" ui-port-zero colour_over 3 310 398 90 24 FF5C70 10%
  config_has '"port": 4456' || k_fail "port 0 replaced the saved port"
}

autopaste_off_dims_the_field_id() {
  start_window
  click_at "${TOP_AUTOPASTE_SWITCH[@]}"
  k_wait_for '"autopaste": false in config.json' 5 config_has '"autopaste": false'
  scroll down
  field_dimmed() { K_SEEN=$(pixel_at "$K_SHOT" 44 "${BOTTOM_FIELD_ID[1]}") && [ "$K_SEEN" != 232533 ] && [ "$K_SEEN" != 1B1C26 ]; }
  k_until_shot "the field id is not dimmed" ui-autopaste-off field_dimmed
  click_at "${BOTTOM_FIELD_ID[@]}"
  xdotool type --delay 60 "xy"
  sleep 0.8  # long enough for a wrong save to land
  config_has '"field_id": "evidenceDesc"' || k_fail "the dimmed field id took typing"
  scroll up
  click_at "${TOP_AUTOPASTE_SWITCH[@]}"
  k_wait_for '"autopaste": true in config.json' 5 config_has '"autopaste": true'
  scroll down
  click_at "${BOTTOM_FIELD_ID[@]}"
  key_chord End
  xdotool type --delay 60 "xy"
  k_wait_for "the field id to take typing again" 5 config_has '"field_id": "evidenceDescxy"'
}

# Bright pixels inside a band (x y w h) of a shot: the text of a field, not
# its fill or the light-accent cursor.
text_pixels() {
  convert "$1" -crop "$4x$5+$((CX + $2))+$((CY + $3))" +repage -colorspace Gray -threshold 65% \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}
# The second count within 40 % of the first, which is more than a speck.
similar() { [ "$1" -gt 10 ] && [ $(( $2 * 10 )) -ge $(( $1 * 6 )) ] && [ $(( $2 * 10 )) -le $(( $1 * 14 )) ]; }
password_blob() { grep '"password_enc"' "$K_CONFIG" 2>/dev/null || true; }
password_other_than() { [ "$(password_blob)" != "$1" ]; }

# escape_case NAME "X Y" "BAND" TEXT SAVED: type TEXT into the field at X Y,
# see SAVED in config.json (empty: the protected password changed), press
# Escape, and the text stays saved and on screen, also when the field is clicked again.
escape_case() {
  local name=$1 at=($2) band=($3) text=$4 saved=$5 blob_before blob_typed
  blob_before=$(password_blob)
  click_at "${at[@]}"
  type_text "$text"
  if [ -n "$saved" ]; then
    k_wait_for "$name: $saved in config.json" 5 config_has "$saved"
  else
    k_wait_for "$name: a new protected password" 5 password_other_than "$blob_before"
    blob_typed=$(password_blob)
  fi
  local typed; typed=$(text_pixels "$(k_shot "ui-escape-$name-typed")" "${band[@]}")
  key_chord Escape
  sleep 0.6  # long enough for a wrong save to land
  if [ -n "$saved" ]; then
    config_has "$saved" || k_fail "$name: Escape undid the saved text"
  else
    [ "$(password_blob)" = "$blob_typed" ] || k_fail "$name: Escape saved another password"
  fi
  text_like_typed() { K_SEEN="$(text_pixels "$K_SHOT" "${band[@]}") text pixels" && similar "$typed" "${K_SEEN%% *}"; }
  k_until_shot "$name: not the $typed text pixels seen while typing, after Escape" "ui-escape-$name-left" \
    text_like_typed
  click_at "${at[@]}"
  k_until_shot "$name: not the $typed text pixels seen while typing, when clicked again" \
    "ui-escape-$name-again" text_like_typed
  key_chord Escape
}

escape_keeps_what_was_typed() {
  start_window
  # Long enough for the address to scroll inside its field.
  escape_case address "100 410" "44 402 245 18" obs-studio-machine.example.internal.lan \
    '"host": "obs-studio-machine.example.internal.lan"'
  escape_case port "${TOP_PORT_FIELD[*]}" "312 402 90 18" 77 '"port": 77,'
  escape_case password "150 472" "44 464 310 18" ab ""
  scroll down
  escape_case field-id "${BOTTOM_FIELD_ID[*]}" "44 258 370 18" q '"field_id": "q"'
}

# Width x height of what is drawn in the light accent at the right end of the
# cards, where the switches sit.
focus_frame() {
  convert "$1" -crop "70x720+$((CX + 356))+$CY" +repage -fuzz 1.5% -fill black +opaque '#8F74FF' \
    -fill white -opaque '#8F74FF' -trim -format '%wx%h' info:
}

keyboard_alone_flips_a_switch_and_a_chip() {
  start_window
  # The main button, address, port, password, eye, connection test, autopaste switch, field id.
  for _ in $(seq 8); do key_chord Tab; done
  sleep 0.3
  key_chord Escape
  sleep 0.3
  key_chord Up  # the autopaste switch, above the field id
  # The toolkit's focus frame in the light accent, just around the 40 x 22
  # switch (the scroll area followed the focus, so it is looked for by colour).
  framed_switch() { K_SEEN=$(focus_frame "$K_SHOT") && [[ "$K_SEEN" =~ ^4[4-9]x(2[6-9]|3[0-2])$ ]]; }
  k_until_shot "no focus frame around the autopaste switch" ui-keyboard-switch framed_switch
  key_chord space
  k_wait_for '"autopaste": false in config.json' 5 config_has '"autopaste": false'
  key_chord Down  # the key button, nearest below the switch
  for _ in 1 2 3 4 5; do key_chord Left; done  # along the chips to Ctrl
  key_chord space
  k_wait_for '"ctrl": true in config.json' 5 config_has '"ctrl": true'
  k_shot ui-keyboard-ctrl >/dev/null
  [ "$(k_probe hotkey-free 0x2 0x2D)" = 0 ] || k_fail "Ctrl + Insert is not registered"
}

# key_case NAME REACH SAVED: from the field last left, REACH (arrow keys)
# gives NAME the keyboard focus; Space and Enter each start editing it but
# change nothing on disk; then, editing, Down, Up, Page Down and Page Up keep
# the caret there and a typed 7 lands in the field (SAVED in config.json; empty: the protected
# password changed).
key_case() {
  local name=$1 reach=($2) saved=$3 before="$K_SHOTS/key-case-before.json"
  cp "$K_CONFIG" "$before"
  for key in "${reach[@]}"; do key_chord "$key"; sleep 0.2; done
  local start
  for start in space Return; do
    key_chord "$start"
    sleep 0.6
    cmp -s "$before" "$K_CONFIG" || k_fail "$name: $start changed config.json: $(diff "$before" "$K_CONFIG" | tr '\n' ' ')"
    [ "$start" = Return ] || { key_chord Escape; sleep 0.3; }
  done
  key_chord End
  for key in Down Up Next Prior; do key_chord "$key"; done
  xdotool type --delay 60 7
  if [ -n "$saved" ]; then
    k_wait_for "$name: the 7 typed after the arrow and page keys in the field" 5 config_has "$saved"
  else  # every save protects the password anew: the other lines tell
    password_alone_changed() {
      [ "$(password_blob)" != "$(grep '"password_enc"' "$before")" ] &&
        diff <(grep -v '"password_enc"' "$before") <(grep -v '"password_enc"' "$K_CONFIG")
    }
    k_wait_for "$name: the 7 typed after the arrow and page keys in the field" 5 password_alone_changed
  fi
  key_chord Escape
  sleep 0.3
}

keys_never_overwrite_a_saved_field() {
  start_window
  click_at 100 410
  type_text kronvel-host
  k_wait_for "the address in config.json" 5 config_has '"host": "kronvel-host"'
  key_chord Escape
  key_case address "Down Up" '"host": "kronvel-host7"'
  key_case port "Right" '"port": 44557,'
  key_case password "Left Down" ""
  # Tab goes on from the password past the eye, the connection test and the
  # autopaste switch to the field id, Escape leaves it; then the arrows come
  # back to it.
  for _ in 1 2 3 4; do key_chord Tab; done
  key_chord Escape
  key_case field-id "Up Down" '"field_id": "evidenceDesc7"'
}

# The window as it is, inside its client area.
client_shot() { convert "$(k_shot "$1")" -crop "460x720+$CX+$CY" +repage "$K_SHOTS/$1-client.png"; echo "$K_SHOTS/$1-client.png"; }

ctrl_tab_shows_nothing() {
  start_window
  local before; before=$(client_shot ui-ctrl-tab-before)
  xdotool keydown ctrl keydown Tab
  sleep 0.8  # the toolkit's switcher would show after 0.15 s
  local held; held=$(client_shot ui-ctrl-tab-held)
  xdotool keyup Tab keyup ctrl
  local changed; changed=$(compare -metric AE "$before" "$held" null: 2>&1 || true)
  [ "$changed" -lt 50 ] || k_fail "Ctrl+Tab changed $changed pixels of the window"
}

# A settings file like the program writes, with another hotkey key.
write_config_with_key() {
  mkdir -p "$K_CONFIG_DIR"
  printf '{\n  "host": "localhost",\n  "port": 4455,\n  "password_enc": "",\n  "key": "%s",\n  "ctrl": false,\n  "alt": false,\n  "shift": false,\n  "win": false,\n  "with_ms": false,\n  "close_to_tray": true,\n  "autopaste": true,\n  "field_id": "evidenceDesc"\n}' "$1" >"$K_CONFIG"
}

key_list_opens_on_the_chosen_key() {
  k_reset
  write_config_with_key F5
  k_start_focused
  for _ in $(seq 8); do key_chord Tab; done  # from the main button on to the field id
  key_chord Escape
  key_chord Down  # the Ctrl chip, then along the chips to the key button
  for _ in 1 2 3 4 5; do key_chord Right; done
  key_chord space
  sleep 0.4
  k_shot ui-key-list-open >/dev/null
  key_chord Up
  key_chord Up
  key_chord space
  k_wait_for "a new key in config.json" 5 bash -c "! grep -q '\"key\": \"F5\"' '$K_CONFIG'"
  config_has '"key": "F3"' || k_fail "Up, Up from F5 chose $(grep '"key"' "$K_CONFIG"), not F3"
}

# The first and last column of a band (x y w h) that hold a colour, counted from the band's left.
colour_columns() {
  convert "$1" -crop "$4x$5+$((CX + $2))+$((CY + $3))" +repage -fuzz 6% -fill black +opaque "#$6" \
    -fill white -opaque "#$6" -scale "$4x1!" -threshold 0 txt:- |
    awk -F'[,:]' '/#FFFFFF|white/ { if (first == "") first = $1; last = $1 } END { print first, last }'
}

# The red pill (another program holds Insert) stays clear of the subtitle
# down to the narrowest window.
narrow_window_keeps_the_pill_clear() {
  k_reset
  local held="$K_SHOTS/hold-insert.out"
  wine "$KRONVEL_PROBE" hold-hotkey 0 0x2D 30000 >"$held" 2>/dev/null &
  local holder=$!
  trap 'kill '"$holder"' 2>/dev/null || true; k_cleanup' EXIT
  k_wait_for "Insert held by another program" 10 grep -q held "$held"
  k_start_focused
  local width
  # Header row: the subtitle's grey and, at the right, the pill's red dot and
  # text; the dot's left edge lies 10 points inside the pill.
  pill_clear() {
    local grey red
    read -r _ grey < <(colour_columns "$K_SHOT" 20 18 $((width - 40)) 58 8A8FA6)
    read -r red _ < <(colour_columns "$K_SHOT" 20 18 $((width - 40)) 58 FF5C70)
    K_SEEN="the subtitle to x $grey, the pill from $((red - 10))"
    [ -n "$grey" ] && [ -n "$red" ] && [ "$grey" -lt $((red - 10)) ]
  }
  for width in 460 440 420; do
    k_probe client-size "$width" 720
    k_until_shot "at $width points the subtitle runs into the pill" "ui-header-$width" pill_clear
  done
}

run_value() { wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Kronvel >/dev/null 2>&1; }
no_run_value() { ! run_value; }

autostart_switch_writes_the_run_value() {
  start_window
  scroll down
  click_at "${BOTTOM_AUTOSTART_SWITCH[@]}"
  k_wait_for "the Run value" 10 run_value
  expect_pixel ui-autostart-on 374 "${BOTTOM_AUTOSTART_SWITCH[1]}" 7C5CFF "the autostart switch (on)"
  click_at "${BOTTOM_AUTOSTART_SWITCH[@]}"
  k_wait_for "the Run value to go" 10 no_run_value
}

# The window, connected to a fake OBS, after one press of the main button.
start_with_one_timecode() {
  k_fake_obs --timecode 00:12:34.567
  local port=$K_FAKE_PORT
  start_window
  click_at "${TOP_PORT_FIELD[@]}"
  type_text "$port"
  k_wait_for "the port in config.json" 5 config_has "\"port\": $port"
  copy_with_the_main_button 00:12:34
}

# A click on the main button copies TIMECODE; the toast has come and gone,
# and the button is idle again.
copy_with_the_main_button() {
  k_probe set-clipboard "something else"
  k_toast_watch
  click_at "${TOP_MAIN_BUTTON[@]}"
  action_ended "$1"
}
# The action copied TIMECODE, its toast has come and gone, and the main
# button is idle again: a block of the accent 376 x 42 points, wherever the
# view has it (busy, it is lighter).
action_ended() {
  copied "$1"
  k_until_shot "the main button is not idle after the action" ui-action-ended colour_over 12000 22 0 416 720 7C5CFF
}
# TIMECODE was copied and its toast has come and gone.
copied() {
  k_toast_came_and_went "*: $1"
  k_clipboard_is "$1" || k_fail "the clipboard holds $(k_probe clipboard), not $1"
}

main_button_shows_the_timecode_and_a_history_row() {
  start_with_one_timecode
  k_until_shot "no large timecode in #ECEDF3" ui-after-action colour_over 100 "${TOP_TIMECODE[@]}" ECEDF3
  expect_pixel ui-after-action "${TOP_STATUS_DOT[@]}" 3DDC97 "the status dot after a success"
  scroll down
  # The newest row carries the field fill, inside the history card at the end.
  k_until_shot "no highlighted history row" ui-after-action-bottom colour_over 5000 22 560 416 140 232533

  # A click on the row copies its timecode again; "Очистить" empties the list.
  k_probe set-clipboard "something else"
  k_toast_watch
  click_at "${BOTTOM_HISTORY_ROW[@]}"
  copied 00:12:34
  click_at "${BOTTOM_CLEAR_BUTTON[@]}"
  scroll down
  k_until_shot "the history row stayed after Очистить" ui-history-cleared colour_under 1000 22 560 416 140 232533
}

# With the view at the end, "Очистить" shortens the content: the last frame
# drawn, with no input after it, already shows the view at the new end.
clearing_the_history_settles_the_view() {
  start_with_one_timecode
  scroll down
  click_at "${BOTTOM_CLEAR_BUTTON[@]}"
  # The history card reaches down to the panel's bottom margin. The shots
  # bring no input, so they see the frames the click alone brought.
  expect_pixel ui-history-cleared-still 230 675 1B1C26 "the panel under the shortened history card"
}

# With the view at the end, the first click of a double click on «Очистить»
# empties the history, the view moves up and the switch «Сворачивать в трей»
# comes under the pointer: the second press must not reach it.
double_click_changes_only_what_it_was_aimed_at() {
  start_with_one_timecode
  for _ in 2 3; do copy_with_the_main_button 00:12:34; done
  scroll down
  local before="$K_SHOTS/double-click-before.json"
  cp "$K_CONFIG" "$before"
  double_click_at "${BOTTOM_CLEAR_BUTTON_3[@]}"
  k_until_shot "the history rows stayed after a double click on Очистить" ui-double-click-cleared \
    colour_under 1000 22 560 416 140 232533
  # Every save protects the password anew: the other lines tell.
  local changed
  changed=$(diff <(grep -v '"password_enc"' "$before") <(grep -v '"password_enc"' "$K_CONFIG") | grep '^>' || true)
  [ -z "$changed" ] || k_fail "the double click on Очистить changed config.json: $(echo "$changed" | tr '\n' ' ')"

  # On one and the same switch a double click is two clicks: it flips, is
  # saved, flips back and is saved again.
  local written; written=$(stat -c %y "$K_CONFIG")
  written_since() { [ "$(stat -c %y "$K_CONFIG")" != "$1" ]; }
  double_click_at "${BOTTOM_TRAY_SWITCH[@]}"
  k_wait_for "config.json written" 5 written_since "$written"
  k_wait_for "the switch flipped back by the second click" 5 config_has '"close_to_tray": true'
}

# Where the keyboard focus is drawn: the vertical edges, in the light accent,
# of the focus frame or of a field's edit border. Prints "LEFT WIDTH TOP
# BOTTOM" in client points, or "none".
focus_columns() {
  convert "$1" -crop "460x720+$CX+$CY" +repage -fuzz 1.5% -fill black +opaque '#8F74FF' \
    -fill white -opaque '#8F74FF' txt:- |
    awk -F'[,: ]+' '/#FFFFFF|white/ {
        n[$1]++
        if (!($1 in top) || $2 < top[$1]) top[$1] = $2
        if ($2 > bottom[$1]) bottom[$1] = $2
      }
      END {
        for (x in n) if (n[x] >= 10) {  # an edge, not a speck of a knob or a glyph
          if (l == "" || x + 0 < l) l = x + 0
          if (x + 0 > r) r = x + 0
          if (t == "" || top[x] < t) t = top[x]
          if (bottom[x] > b) b = bottom[x]
        }
        if (l == "") print "none"; else print l, r - l + 1, t, b
      }'
}

# tab_stop NAME X W [HALF [KEY [CHECK [ARG]]]]: Tab (or $TAB_KEY) gives NAME
# the keyboard focus, drawn from X and W wide (within 6 points), in the top
# or bottom half of the view (-: either); then KEY acts on it, and CHECK sees
# what it did: saved TEXT (in config.json), copied TIMECODE (on the
# clipboard, its toast gone), action TIMECODE (copied, the action over),
# run_value.
tab_stop() {
  local name=$1 x=$2 w=$3 half=${4:--} key=${5:-} check=${6:-} arg=${7:-}
  key_chord "${TAB_KEY:-Tab}"
  focus_there() {
    local left width top bottom
    read -r left width top bottom < <(focus_columns "$K_SHOT")
    K_SEEN="from x $left, $width wide, at y $top..$bottom"
    [ "$left" != none ] && ((left >= x - 6 && left <= x + 6 && width >= w - 6 && width <= w + 6)) || return 1
    case $half in
      top) ((bottom < 360)) ;;
      bottom) ((top >= 360)) ;;
    esac
  }
  k_until_shot "$name: after ${TAB_KEY:-Tab} the focus is not drawn from x $x, $w wide, in the $half half" \
    "ui-tab-$name" focus_there
  [ -n "$key" ] || return 0
  [ "$check" != copied ] && [ "$check" != action ] || { k_probe set-clipboard "something else"; k_toast_watch; }
  key_chord "$key"
  case $check in
    saved) k_wait_for "$key on $name: $arg in config.json" 5 config_has "$arg" ;;
    copied) copied "$arg" ;;
    action) action_ended "$arg" ;;
    run_value) k_wait_for "$key on $name: the Run value" 10 run_value ;;
  esac
}

# From the address field being edited, Tab goes through every item in
# reading order, past the field id once it is dimmed, and round; Enter and
# keypad Enter act as Space does, in the key list too.
tab_reaches_every_item_and_enter_acts() {
  start_with_one_timecode
  click_at 100 410  # the address field, being edited
  xdotool mousemove $((CX + 230)) $((CY + 4))  # the pointer out of the way, on the panel's margin
  #        stop        x    w    half    then
  tab_stop port        306  102
  tab_stop password    38   326
  tab_stop eye         369  44
  tab_stop conn_test   35   178
  tab_stop autopaste   365  46   -       space    saved '"autopaste": false'
  tab_stop ctrl        35   58   # past the dimmed field id
  tab_stop alt         93   58
  tab_stop shift       151  58
  tab_stop win         209  58
  tab_stop key         285  126  -       Return  # opens the list on Insert
  key_chord Down
  key_chord Return
  k_wait_for "Home, below Insert, chosen with Enter" 5 config_has '"key": "Home"'
  tab_stop ms          365  46   -       KP_Enter saved '"with_ms": true'
  tab_stop tray        365  46   -       Return   saved '"close_to_tray": false'
  tab_stop autostart   365  46   -       space    run_value
  tab_stop clear       327  84
  tab_stop row         35   376  bottom  space    copied 00:12:34
  tab_stop main        35   376  top     Return   action 00:12:34.567  # round to the first
  tab_stop address     35   266
  TAB_KEY=shift+Tab tab_stop main 35 376 top
  TAB_KEY=shift+Tab tab_stop row  35 376 bottom  # back round to the last
}

K_CASE=$1
"$1"
echo "PASS: $1"
