#!/usr/bin/env bash
# The window host as a pupil meets it, on a private X server: the window's size, the board
# on a screenshot, a key lifting the top disk, the picture kept at an integer scale when the
# window is resized, the ways out (Esc, SIGTERM, Ctrl-C from the terminal), and the message
# when there is no display at all.
#
# usage: sdl_window_test.sh KALKU3 BUILD_DIR
# Needs Xvfb, xdotool and ImageMagick (apt-get install xvfb xdotool imagemagick).
set -u

kalku3=${1:?usage: sdl_window_test.sh KALKU3 BUILD_DIR}
build=${2:?usage: sdl_window_test.sh KALKU3 BUILD_DIR}

fail() {
  echo "sdl_window_test: FAIL: $*" >&2
  exit 1
}

[[ -x $kalku3 ]] || fail "$kalku3 is not an executable"
for tool in Xvfb xdotool import convert od timeout; do
  command -v "$tool" >/dev/null || fail "$tool is missing (apt-get install xvfb xdotool imagemagick)"
done

work=$(mktemp -d)
xvfb_pid=""
game_pid=""
cleanup() {
  [[ -n $game_pid ]] && kill -KILL "$game_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# ---- A private X server ---------------------------------------------------------------

display_free() { [[ ! -e /tmp/.X$1-lock && ! -e /tmp/.X11-unix/X$1 ]]; }

for n in 90 91 92 93 94 95 96 97 98 99; do
  display_free "$n" || continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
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
  local attempt point x y want got bad
  for attempt in $(seq 30); do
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

# Colours as the board's palette makes them, 6-bit registers scaled to 8 bits.
background="0 61 0"      # colour 9, register 57 = (0, 15, 0)
largest_disk="0 255 0"   # colour 6, register 20 = (0, 63, 0)
smallest_disk="0 0 202"  # colour 2, register 2 = (0, 0, 50)
frame="255 255 255"      # colour 15, the selection frame
rod="121 121 121"        # colour 13, register 61 = (30, 30, 30)
black="0 0 0"

board_at_start=(
  "50 50 $background"
  "150 440 $largest_disk"
  "150 360 $smallest_disk"
  "150 350 $frame"
)
top_disk_lifted=(
  "50 50 $background"
  "150 275 $smallest_disk"
  "150 360 $rod"
  "150 440 $largest_disk"
)

# ---- The window, the board and a key ----------------------------------------------------

start_game
eval "$(xdotool getwindowgeometry --shell "$win")"
[[ ${WIDTH}x$HEIGHT == 1280x960 ]] ||
  fail "the window is ${WIDTH}x$HEIGHT; on a 1280x1024 screen it should be 640x480 at scale 2, 1280x960"
picture_shows start 2 0 0 "${board_at_start[@]}"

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

xdotool key --window "$win" Escape
wait_for_exit "Esc"
((status == 0)) || fail "Esc: kalku3 exited with $status, not 0 (stderr: $(cat "$work/stderr"))"

# ---- Signals from outside ---------------------------------------------------------------

signals=(
  # signal  exit status  standard output
  "TERM 0 "
  "INT 255 ^C"
)
for s in "${signals[@]}"; do
  read -r signal want_status want_out <<<"$s"
  start_game
  picture_shows "before_SIG$signal" 2 0 0 "${board_at_start[@]}"
  kill "-$signal" "$game_pid"
  wait_for_exit "SIG$signal"
  ((status == want_status)) || fail "SIG$signal: kalku3 exited with $status, not $want_status"
  out=$(cat "$work/stdout")
  [[ $out == "$want_out" ]] || fail "SIG$signal: standard output is '$out', not '$want_out'"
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
  lines=$(wc -l <"$work/stderr")
  ((lines == 1)) && grep -q 'kalku3-headless' "$work/stderr" ||
    fail "$e kalku3: wanted one line naming kalku3-headless on stderr, got: $(cat "$work/stderr")"
  [[ -s $work/stdout ]] && fail "$e kalku3: wrote to standard output: $(cat "$work/stdout")"
done

echo "sdl_window_test: ok: window 1280x960 (640x480 at scale 2) on a 1280x1024 screen;" \
  "board, selection frame and palette colours on the screenshot; Up lifts the top disk;" \
  "resized to 1000x800 and 1280x1024 the picture stays at scale 1 and 2, centred in black;" \
  "Esc and SIGTERM exit 0; SIGINT prints ^C and exits 255;" \
  "without a display one line names kalku3-headless and the exit status is non-zero"
