#!/usr/bin/env bash
# What the launcher costs while it sits idle: CPU of its whole process tree (the program and
# its web processes) over a stretch of seconds with the main window shown in state "complete",
# screenshots of the window at the low and the high point of its glows, then the CPU again
# over the same stretch with the window minimised. Uses the demo build and the demo's patch server (nginx on 127.0.0.1:18473, the
# port the demo has compiled in), a private program folder with the demo game installed, and
# private user folders. Prints figures; asserts nothing. Runs on an X server and session bus
# of its own unless DISPLAY is already set.
#
#   bench/idle/run.sh <build folder> [seconds] [screenshot folder]
#       seconds: 60 by default; screenshots go to <build folder>/bench-idle by default
#       BRASK_IDLE_ENV="VAR=value ...": more environment for the launcher, to compare settings
#       (for instance WEBKIT_DISABLE_COMPOSITING_MODE=1)
set -euo pipefail

build="$(cd "${1:?usage: run.sh <build folder> [seconds] [screenshot folder]}" && pwd)"
seconds="${2:-60}"
shots="${3:-$build/bench-idle}"
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"

if [ -z "${DISPLAY:-}" ]; then
  exec dbus-run-session -- "$top/tests/support/with-display" "$0" "$build" "$seconds" "$shots"
fi

launcher="$build/demo/brask-launcher-demo"
[ -x "$launcher" ] || { echo "run.sh: build the demo first: cmake --build <build> --target brask-launcher-demo" >&2; exit 1; }
source "$top/bench/support/demo_world.sh"

world_begin brask-idle-bench

echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
world_start "$work"

# The program with the demo game installed already: the page's check finds nothing to
# download and ends in "complete" without a countdown.
mkdir -p "$work/program/app"
(cd "$work/server/live/files" && find . -type f ! -name '*.zst' -exec cp --parents {} "$work/program/app/" \;)
chmod +x "$work/program/app/BraskGame" "$work/program/app/config.exe"
program_start "$work" "$launcher" program ${BRASK_IDLE_ENV:-}
log="$work/program/logs/brask.log"

# The run's end: nothing needed updating (or, had the copy missed a file, the download's end).
finished="\] 0 files need updating|Patching complete"
if ! wait_for_text "$log" "$finished" 120; then
  echo "run.sh: the patch run did not finish within 120 s" >&2
  cat "$work/program/stderr.txt" >&2
  exit 1
fi
grep -E "$finished" "$log" | tail -1 | sed 's/^/   /'
window=
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ]; do
  window="$(main_window)"
  [ -n "$window" ] && window_viewable "$window" && break
  sleep 0.2
done
[ -n "$window" ] && window_viewable "$window" || { echo "run.sh: no main window on screen within 60 s" >&2; exit 1; }
# Out of the way of anything that reacts to the mouse; then let the start-up settle.
python3 "$top/bench/support/x_click.py" 0 0 --move-only
sleep 5

# The X server that with-display started for us, if any, is listed beside the tree.
xvfb="$(ps -o pid=,comm= --ppid "$PPID" 2>/dev/null | awk '$2 == "Xvfb" { print $1 }')"

echo "== main window shown, state \"complete\", ${seconds} s"
python3 "$here/tree_cpu.py" "$program_pid" "$seconds" $xvfb

# Screenshots while it is shown: the glows' low and high points are the darkest and the
# brightest of a burst of pictures, measured around the logo and around the play button.
mkdir -p "$shots"
burst="$work/burst"
mkdir -p "$burst"
end=$((SECONDS + 4))
count=0
while [ $SECONDS -lt $end ]; do
  import -silent -window "$window" "$burst/$(printf %03d $count).png" 2>/dev/null && count=$((count + 1))
done
measure() { # picture, crop -> mean brightness 0..1
  convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:
}
logo_area=290x72+0+0      # the logo and the glow around it
button_area=290x120+524+366  # the play button and the glow around it
for area in logo:$logo_area button:$button_area; do
  name="${area%%:*}"
  crop="${area#*:}"
  ranked="$(for shot in "$burst"/*.png; do echo "$(measure "$shot" "$crop") $shot"; done | sort -n)"
  low="$(echo "$ranked" | head -1)"
  high="$(echo "$ranked" | tail -1)"
  cp "${low#* }" "$shots/$name-low.png"
  cp "${high#* }" "$shots/$name-high.png"
  convert "${low#* }" -crop "$crop" +repage "$shots/$name-low-crop.png"
  convert "${high#* }" -crop "$crop" +repage "$shots/$name-high-crop.png"
  printf '   %-6s glow: brightness %.4f (low) .. %.4f (high) over %d pictures in 4 s\n' \
    "$name" "${low%% *}" "${high%% *}" "$count"
done
echo "   screenshots: $shots/{logo,button}-{low,high}{,-crop}.png"

# Minimised. This X server has no window manager (and no tray host, without which a close
# ends the program): do what a window manager does on minimising.
python3 "$here/x_minimise.py" "$window"
for _ in $(seq 1 50); do window_viewable "$window" || break; sleep 0.1; done
if window_viewable "$window"; then
  echo "run.sh: the main window is still on screen" >&2
  exit 1
fi
sleep 3
echo "== main window minimised, ${seconds} s"
python3 "$here/tree_cpu.py" "$program_pid" "$seconds" $xvfb
kill -0 "$program_pid" 2>/dev/null || echo "run.sh: the launcher ended meanwhile: the figure above means nothing" >&2
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
