#!/usr/bin/env bash
# The window host as a pupil meets it, on a private X server with the Hungarian keyboard
# layout: the window's size and title, the menu and the board on screenshots, keys that
# start a game and lift the top disk, the picture kept at an integer scale when the window
# is resized, a held key let go when the window loses the keyboard, a whole game solved
# and the name typed after it, the ways out (Esc, SIGTERM, Ctrl-C from the terminal) with
# the text the program writes, and the message when there is no display at all.
#
# usage: sdl_window_test.sh KALKU3 BUILD_DIR
# Needs Xvfb, xdotool, xwininfo and ImageMagick (apt-get install xvfb xdotool x11-utils
# imagemagick).
set -u

kalku3=${1:?usage: sdl_window_test.sh KALKU3 BUILD_DIR}
build=${2:?usage: sdl_window_test.sh KALKU3 BUILD_DIR}

fail() {
  echo "sdl_window_test: FAIL: $*" >&2
  exit 1
}

[[ -x $kalku3 ]] || fail "$kalku3 is not an executable"
for tool in Xvfb xdotool xwininfo import convert iconv od timeout; do
  command -v "$tool" >/dev/null || fail "$tool is missing (apt-get install xvfb xdotool x11-utils imagemagick)"
done

work=$(mktemp -d)
xvfb_pid=""
game_pid=""
cleanup() {
  if [[ -n $game_pid ]]; then
    kill -KILL "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
  fi
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# ---- A private X server ---------------------------------------------------------------

display_free() { [[ ! -e /tmp/.X$1-lock && ! -e /tmp/.X11-unix/X$1 ]]; }

# The pupils' keyboard layout, the Hungarian one: QWERTZ, with the Hungarian letters where
# the US layout has punctuation. Xvfb builds its keymap from the default rules, whose
# layout is "us", and here takes no later change of it (setxkbmap, xmodmap); so it gets an
# XKB directory of its own in which "us" is the Hungarian layout.
system_xkb=/usr/share/X11/xkb
[[ -f $system_xkb/symbols/hu ]] || fail "no Hungarian keyboard layout in $system_xkb (apt-get install xkb-data)"
mkdir -p "$work/xkb/symbols"
for part in "$system_xkb"/*; do
  [[ ${part##*/} == symbols ]] || ln -s "$part" "$work/xkb/"
done
for part in "$system_xkb"/symbols/*; do
  [[ ${part##*/} == us ]] || ln -s "$part" "$work/xkb/symbols/"
done
printf 'default xkb_symbols "basic" {\n  include "hu(basic)"\n};\n' >"$work/xkb/symbols/us"

for n in 90 91 92 93 94 95 96 97 98 99; do
  display_free "$n" || continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -xkbdir "$work/xkb" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [[ -S /tmp/.X11-unix/X$n ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -S /tmp/.X11-unix/X$n ]] && DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
    export DISPLAY=":$n"
    break
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
done
[[ -n $xvfb_pid ]] || fail "could not start Xvfb on any of :90..:99 ($(cat "$work/xvfb.log" 2>/dev/null))"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# The program runs in a directory of its own, with its data file when the build has one.
mkdir "$work/run"
[[ -f $build/myfont.dat ]] && cp "$build/myfont.dat" "$work/run/"

# ---- Helpers ----------------------------------------------------------------------------

win=""
# Starts the game and waits for its window.
start_game() {
  (cd "$work/run" && exec "$kalku3" >"$work/stdout" 2>"$work/stderr") &
  game_pid=$!
  win=$(timeout 10 xdotool search --sync --onlyvisible --name 'Kalkulonia' | head -n 1)
  [[ -n $win ]] || fail "no window named Kalkulonia appeared within 10 s (stderr: $(cat "$work/stderr"))"
}

# Waits for the game to end; sets `status`.
status=""
wait_for_exit() {
  local what=$1
  for _ in $(seq 50); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$game_pid" 2>/dev/null && fail "kalku3 still runs 5 s after $what"
  wait "$game_pid"
  status=$?
  game_pid=""
}

# Screenshot of the window as raw RGB; sets shot_w and shot_h.
shot_w=0
shot_h=0
shoot() {
  import -window "$win" "png:$work/shot.png" 2>"$work/import.log" || return 1
  convert "$work/shot.png" -depth 8 "rgb:$work/shot.rgb" || return 1
  eval "$(xdotool getwindowgeometry --shell "$win")"
  shot_w=$WIDTH
  shot_h=$HEIGHT
  (($(stat -c %s "$work/shot.rgb") == shot_w * shot_h * 3))
}

# The "r g b" of the screenshot at (x, y).
pixel() {
  od -An -tu1 -j $((($2 * shot_w + $1) * 3)) -N3 "$work/shot.rgb" | tr -s ' ' | sed 's/^ //'
}

# Checks points "x y r g b" of the 640 x 480 picture, drawn at `scale` with its top left
# corner at (ox, oy) in the window; retries while the program is still drawing. Prints
# what did not match when it gives up.
picture_shows() {
  local label=$1 scale=$2 ox=$3 oy=$4
  shift 4
  local point x y want got bad
  for _ in $(seq 30); do
    bad=""
    if shoot; then
      for point in "$@"; do
        read -r x y want <<<"$point"
        got=$(pixel $((ox + x * scale + scale / 2)) $((oy + y * scale + scale / 2)))
        [[ $got == "$want" ]] || bad+=" ($x,$y) is $got, not $want;"
      done
    else
      bad=" no screenshot ($(cat "$work/import.log"))"
    fi
    [[ -z $bad ]] && return 0
    sleep 0.2
  done
  cp "$work/shot.png" "${TMPDIR:-/tmp}/sdl_window_test_$label.png" 2>/dev/null
  fail "$label:$bad (screenshot kept as ${TMPDIR:-/tmp}/sdl_window_test_$label.png)"
}

# Colours as the program's palette makes them, 6-bit registers scaled to 8 bits.
black="0 0 0"
button="93 69 32"        # colour 8, register 56 = (23, 17, 8)
yellow="255 255 85"      # colour 14, the standard register 62 = (63, 63, 21)
background="0 61 0"      # colour 9, register 57 = (0, 15, 0)
largest_disk="0 255 0"   # colour 6, register 20 = (0, 63, 0)
smallest_disk="0 0 202"  # colour 2, register 2 = (0, 0, 50)
frame="255 255 255"      # colour 15, the selection frame
rod="121 121 121"        # colour 13, register 61 = (30, 30, 30)

# Points "x y colour" of the 640 x 480 picture that only these screens show.
title_menu=(
  "10 10 $black"
  "400 230 $button"  # right of the labels, in the three buttons
  "400 290 $button"
  "400 350 $button"
  "320 215 $yellow"  # the first button's frame
)
board_at_start=(
  "50 260 $background"
  "150 440 $largest_disk"
  "150 360 $smallest_disk"  # the top disk, inside its selection frame
  "150 350 $frame"
)
top_disk_lifted=(
  "50 260 $background"
  "150 275 $smallest_disk"
  "150 360 $rod"  # where it was
  "150 440 $largest_disk"
)

# The banner that the program writes on its way out, as UTF-8 text.
banner_is_written() {
  grep -q 'Kalkulonia 3 - Hanoi torony' "$work/stdout" &&
    iconv -f UTF-8 -t UTF-8 "$work/stdout" >/dev/null 2>&1 &&
    grep -q '[áéíóöőúüű]' "$work/stdout" &&
    ! grep -q $'\r' "$work/stdout"
}

# ---- The window, the screens, the keys ----------------------------------------------------

start_game
eval "$(xdotool getwindowgeometry --shell "$win")"
[[ ${WIDTH}x$HEIGHT == 1280x960 ]] ||
  fail "the window is ${WIDTH}x$HEIGHT; on a 1280x1024 screen it should be 640x480 at scale 2, 1280x960"
title=$(xdotool getwindowname "$win")
[[ $title == "Kalkulonia 3 - Hanoi torony" ]] || fail "the window's title is '$title'"
picture_shows menu 2 0 0 "${title_menu[@]}"

xdotool key --window "$win" 1
picture_shows board 2 0 0 "${board_at_start[@]}"
xdotool key --window "$win" Up
picture_shows lifted 2 0 0 "${top_disk_lifted[@]}"

# Resized, the picture keeps an integer scale, centred, with black around it.
resizes=(
  # width height scale x-offset y-offset
  "1000 800 1 180 160"
  "1280 1024 2 0 32"
)
xdotool windowmove --sync "$win" 0 0  # all of it on the screen, where a screenshot sees it
for r in "${resizes[@]}"; do
  read -r w h scale ox oy <<<"$r"
  xdotool windowsize --sync "$win" "$w" "$h"
  picture_shows "resized_${w}x$h" "$scale" "$ox" "$oy" "${top_disk_lifted[@]}"
  picture_shows "border_${w}x$h" 1 0 0 "0 0 $black" "$((w - 1)) $((h - 1)) $black"
done

# A key held when the window loses the keyboard comes up: Enter drops the disk and the game
# waits for Enter's release before it takes the next key, here Up, which lifts it again.
root=$(xwininfo -root | awk '/Window id/ {print $4}')
xdotool windowfocus --sync "$win" keydown Return
picture_shows dropped 2 0 32 "${board_at_start[@]}"
xdotool windowfocus --sync "$root" keyup Return windowfocus --sync "$win"
xdotool key --window "$win" Up
picture_shows lifted_again 2 0 32 "${top_disk_lifted[@]}"

# Esc leaves the game for the menu, and the menu's Esc ends the program.
xdotool key --window "$win" Escape
picture_shows menu_again 2 0 32 "${title_menu[@]}"
# The window may be gone before xdotool sends the key's release, which it reports.
xdotool key --window "$win" Escape 2>/dev/null
wait_for_exit "Esc"
((status == 0)) || fail "Esc: kalku3 exited with $status, not 0 (stderr: $(cat "$work/stderr"))"
banner_is_written || fail "Esc: the banner on standard output is missing or not UTF-8: $(cat "$work/stdout")"

# ---- A solved game and the name typed on the Hungarian layout -----------------------------

# The keys that move the tower of `n` disks from peg `from` to peg `to` through `via`, as
# the game takes them: Left and Right move the selection to the next peg that holds disks
# (or carry the lifted disk one peg), Up lifts the selected disk, Down puts it down.
pegs=(0 5 0 0)  # disks on each peg
selected=1
solution=()
move_disk() {
  local from=$1 to=$2 step i
  while ((selected != from)); do
    if ((from > selected)); then
      solution+=(Right)
      if ((pegs[selected + 1] > 0)); then selected=$((selected + 1)); else selected=$((selected + 2)); fi
    else
      solution+=(Left)
      if ((pegs[selected - 1] > 0)); then selected=$((selected - 1)); else selected=$((selected - 2)); fi
    fi
  done
  solution+=(Up)
  if ((to > from)); then step=Right; else step=Left; fi
  for ((i = from; i != to; i += (to > from ? 1 : -1))); do solution+=("$step"); done
  solution+=(Down)
  pegs[from]=$((pegs[from] - 1))
  pegs[to]=$((pegs[to] + 1))
  selected=$to
}
move_tower() {
  local n=$1 from=$2 to=$3 via=$4
  ((n == 0)) && return
  move_tower $((n - 1)) "$from" "$via" "$to"
  move_disk "$from" "$to"
  move_tower $((n - 1)) "$via" "$to" "$from"
}
move_tower 5 1 3 2

panel="101 101 101"  # colour 10, register 58 = (25, 25, 25): the result panel
start_game
picture_shows layout_menu 2 0 0 "${title_menu[@]}"
xdotool key --window "$win" 1
picture_shows layout_board 2 0 0 "${board_at_start[@]}"
xdotool key --window "$win" --delay 20 "${solution[@]}"
picture_shows name_entry 2 0 0 "510 360 $panel" "100 110 $smallest_disk"  # a face, in colour 2
# y, o with double acute, e with acute: on the Hungarian layout these are the keys where
# the US layout has Z, [ and ;. The bytes the program gets are code page 437's 79 93 82;
# had it only the scan codes, it would have z [ ; (7a 5b 3b).
xdotool key --window "$win" --delay 50 y odoubleacute eacute Return
picture_shows name_saved 2 0 0 "10 10 $black"  # the list of the best, black around it
xdotool key --window "$win" Escape
picture_shows menu_after_list 2 0 0 "${title_menu[@]}"
xdotool key --window "$win" Escape 2>/dev/null
wait_for_exit "Esc after the list of the best"
((status == 0)) || fail "the solved game: kalku3 exited with $status, not 0"
scores=$(od -An -tx1 -v "$work/run/kalku3.dat" | tr -d ' \n')
[[ $scores == *03799382* ]] ||
  fail "the name typed as y ő é is not in kalku3.dat as 03 79 93 82: $scores"

# ---- Signals from outside ---------------------------------------------------------------

# SIGTERM ends the program as the window's close button does, saving and writing the
# banner; SIGINT is the terminal's Ctrl-C, which the program takes as Ctrl-Break. The menu
# waits for a key; the game polls the keyboard.
signals=(
  # signal  keys      exit status  standard output
  "TERM     -         0            banner"
  "TERM     1         0            banner"
  "INT      -         255          ^C"
  "INT      1         255          ^C"
)
for s in "${signals[@]}"; do
  read -r signal keys want_status want_out <<<"$s"
  start_game
  if [[ $keys == - ]]; then
    where=menu
    picture_shows "SIG${signal}_$where" 2 0 0 "${title_menu[@]}"
  else
    where=game
    xdotool key --window "$win" "$keys"
    picture_shows "SIG${signal}_$where" 2 0 0 "${board_at_start[@]}"
  fi
  kill "-$signal" "$game_pid"
  wait_for_exit "SIG$signal in the $where"
  ((status == want_status)) || fail "SIG$signal in the $where: kalku3 exited with $status, not $want_status"
  if [[ $want_out == banner ]]; then
    banner_is_written || fail "SIG$signal in the $where: no banner on standard output: $(cat "$work/stdout")"
  else
    out=$(cat "$work/stdout")
    [[ $out == "$want_out" ]] || fail "SIG$signal in the $where: standard output is '$out', not '$want_out'"
  fi
done

# ---- No display -------------------------------------------------------------------------

unused=""
for n in 99 98 97 96 95 94 93 92 91 90; do
  display_free "$n" && unused=":$n" && break
done
no_display=(
  "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER"
  "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=$unused"
)
for e in "${no_display[@]}"; do
  # shellcheck disable=SC2086 # $e is a command and its arguments
  (cd "$work/run" && exec timeout 10 $e "$kalku3" >"$work/stdout" 2>"$work/stderr")
  status=$?
  ((status != 124)) || fail "$e kalku3: still running after 10 s without a display"
  ((status != 0)) || fail "$e kalku3: exited with 0 without a display"
  if (($(wc -l <"$work/stderr") != 1)) || ! grep -q 'kalku3-headless' "$work/stderr"; then
    fail "$e kalku3: wanted one line naming kalku3-headless on stderr, got: $(cat "$work/stderr")"
  fi
  [[ -s $work/stdout ]] && fail "$e kalku3: wrote to standard output: $(cat "$work/stdout")"
done

echo "sdl_window_test: ok: the window is 1280x960 (640x480 at scale 2) on a 1280x1024 screen," \
  "titled 'Kalkulonia 3 - Hanoi torony'; the screenshots show the menu, then after 1 the board" \
  "with its selection frame and palette colours, and after Up the top disk lifted; resized to" \
  "1000x800 and 1280x1024 the picture stays at scale 1 and 2, centred in black; Enter held" \
  "while the window loses the keyboard comes up (Up acts next); Esc, Esc ends" \
  "with status 0 and the banner as UTF-8; on the Hungarian layout a game solved with the arrows" \
  "saves the name typed as y ő é as 79 93 82; SIGTERM in the menu and in the game ends with 0 and" \
  "the banner, SIGINT with ^C and 255; without a display one line names kalku3-headless and" \
  "the status is not 0"
