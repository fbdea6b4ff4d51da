#!/usr/bin/env bash
# The play button's labels in all twelve interface languages, as the real page draws them in
# the real web view: per language one run of the demo build with the patch server gone, in
# which the language is chosen on the page's flags (picture of "RETRY"), then one in the same
# folder that installs the demo game (picture during the countdown, "START GAME (n)"; on a
# busy machine it may show "UPDATING..." instead). Crops of the play button and one sheet of
# all of them go to the picture folder; for each picture it prints the size of the label's ink
# and its room to the button's edges, and whether the label took one line. Asserts nothing. Runs on an X server
# and session bus of its own unless DISPLAY is already set.
#
#   bench/screenshots/run.sh <build folder> [picture folder] [language codes...]
#       picture folder: <build folder>/bench-screenshots by default; all twelve languages by default
set -euo pipefail

build="$(cd "${1:?usage: run.sh <build folder> [picture folder] [codes...]}" && pwd)"
shots="${2:-$build/bench-screenshots}"
shift $(($# >= 2 ? 2 : 1))
codes=("$@")
[ ${#codes[@]} -gt 0 ] || codes=(cz de en es fr gr hu it pl pt ro tr)
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"

if [ -z "${DISPLAY:-}" ]; then
  exec dbus-run-session -- "$top/tests/support/with-display" "$0" "$build" "$shots" "${codes[@]}"
fi

launcher="$build/demo/brask-launcher-demo"
[ -x "$launcher" ] || { echo "run.sh: build the demo first: cmake --build <build> --target brask-launcher-demo" >&2; exit 1; }
source "$top/bench/support/demo_world.sh"

world_begin brask-screenshots
mkdir -p "$shots"

# The language strip: the current flag (English at first) at x 775, y 72 of the window; the
# others, in the page's order without English, slide out to its left, 26 px apart.
STRIP_CODES=(cz de es fr gr hu it pl pt ro tr)
choose_language() { # window, code: opens the strip and clicks the code's flag
  local window=$1 code=$2 x y i geometry
  geometry="$(xwininfo -id "$window")"
  x="$(echo "$geometry" | awk '/Absolute upper-left X/ { print $4 }')"
  y="$(echo "$geometry" | awk '/Absolute upper-left Y/ { print $4 }')"
  [ "$code" = en ] && return 0
  for i in "${!STRIP_CODES[@]}"; do [ "${STRIP_CODES[$i]}" = "$code" ] && break; done
  python3 "$top/bench/support/x_click.py" $((x + 775)) $((y + 72))
  sleep 1.5
  python3 "$top/bench/support/x_click.py" $((x + 475 + 26 * i + 13)) $((y + 72))
  sleep 1
  python3 "$top/bench/support/x_click.py" 0 0 --move-only
}

# The play button inside the window: bottom 16, right 26, 70 high; the status column and the
# button split 762 px as 2.1 : 1 with a 14 px gap.
button_crop=241x70+547+400

# Prints the label's ink box in a crop of the play button and whether it is one line.
describe() { # picture, kind
  local ink w h x y
  # The label's colour (#9b8873) against the button's browns.
  # Inside the button's border, which has a colour close to the label's.
  ink="$(convert "$1" -crop 235x62+3+4 +repage -fuzz 9% -fill white -opaque '#9b8873' -fill black +opaque white -trim -format '%w %h %X %Y' info: 2>/dev/null)"
  read -r w h x y <<<"$ink"
  x=$((${x#+} + 3))
  y=${y#+}
  local lines="one line"
  [ "$h" -gt 30 ] && lines="WRAPS (two lines)"
  printf '   %-3s %-9s ink %3dx%-3d left room %3d, right room %3d  %s\n' "$code" "$2" "$w" "$h" "$x" $((241 - x - w)) "$lines"
}

# A picture of the main window once the page has drawn it (the page's frame colour at a
# corner, not the grey of an empty window); whether one came within 60 s.
shot_when_drawn() { # file
  local end=$((SECONDS + 60)) window colour
  while [ $SECONDS -lt $end ]; do
    window="$(main_window)"
    if [ -n "$window" ] && import -silent -window "$window" "$1" 2>/dev/null; then
      colour="$(convert "$1" -format '%[hex:p{400,478}]' info: 2>/dev/null)"
      case "$colour" in F6F5F4* | FFFFFF* | "") ;; *) return 0 ;; esac
    fi
    sleep 0.3
  done
  return 1
}

world_start "$work"
echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for code in "${codes[@]}"; do
  # No patch server: the retry. The language is chosen on the page's flags, which stores it.
  world_stop "$work"
  program_start "$work" "$launcher" "$code"
  if wait_for_text "$work/$code/logs/brask.log" "handlePatch error" 60 &&
     shot_when_drawn "$shots/$code-retry-window.png"; then
    choose_language "$(main_window)" "$code"
    import -silent -window "$(main_window)" "$shots/$code-retry-window.png"
    convert "$shots/$code-retry-window.png" -crop "$button_crop" +repage "$shots/$code-retry.png"
    describe "$shots/$code-retry.png" retry
  else
    echo "   $code: no failed patch run on screen within 60 s" >&2
  fi
  program_stop
  "$top/scripts/static-server" start "$work/server" "$demo_port" "$work/nginx"

  # In the same folder, so in the stored language from the start: a fresh install, and the
  # countdown after the download, a second after the page is drawn, so that all of it is.
  program_start "$work" "$launcher" "$code"
  if wait_for_text "$work/$code/logs/brask.log" "Patching complete" 120; then
    shot_when_drawn "$shots/$code-countdown-window.png" || echo "   $code: the page was not drawn within 60 s" >&2
    sleep 1
    import -silent -window "$(main_window)" "$shots/$code-countdown-window.png"
    convert "$shots/$code-countdown-window.png" -crop "$button_crop" +repage "$shots/$code-countdown.png"
    describe "$shots/$code-countdown.png" countdown
  else
    echo "   $code: no download finished within 120 s" >&2
  fi
  program_stop

done
montage -label '%t' -geometry +6+6 -tile 4x "$shots"/*-countdown.png "$shots"/*-retry.png "$shots/play-buttons.png" 2>/dev/null || true
echo "   pictures: $shots (all buttons: $shots/play-buttons.png)"
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
