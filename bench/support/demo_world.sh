# Shared by the page benchmarks (sourced): the demo build against the demo's patch server,
# in private folders under $work, on the X server of $DISPLAY.
#
#   world_begin <name>                       makes the private folder $work; at exit the launcher
#                                            and the server stop and the folder goes
#   world_start <work>                       the demo game served on the demo's port
#   program_start <work> <launcher> <folder> [VAR=value...]
#                                            the launcher copied into <work>/<folder> and started
#                                            there with private user folders; sets program_pid
#   program_stop                             ends the launcher started last
#   world_stop <work>                        stops the server
#   main_window                              id of the 814x486 window, if one is mapped
#   window_viewable <id>                     whether it is on screen
#   wait_for_text <file> <pattern> <seconds> whether a line matching <pattern> (grep -E) shows up in <file> in time

demo_port=18473 # scripts/demo/channels.json
bench_top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
program_pid=

world_begin() {
  work="$(mktemp -d -t "$1.XXXXXX")"
  chmod 755 "$work"
  trap 'program_stop; world_stop "$work"; rm -rf "$work"' EXIT
  trap 'exit 130' INT TERM HUP
}

world_start() {
  local work=$1
  if curl -s -o /dev/null "http://127.0.0.1:$demo_port/"; then
    echo "port $demo_port is taken (a running demo?); stop it first" >&2
    return 1
  fi
  python3 "$bench_top/scripts/demo/make-demo-game" "$work/server" >/dev/null
  "$bench_top/scripts/static-server" start "$work/server" "$demo_port" "$work/nginx"
}

world_stop() {
  "$bench_top/scripts/static-server" stop "$1/nginx" || true
}

program_start() {
  local work=$1 launcher=$2 folder=$1/$3
  shift 3
  mkdir -p "$folder/app" "$folder/home" "$folder/config" "$folder/data" "$folder/cache" "$folder/runtime"
  chmod 700 "$folder/runtime"
  cp "$launcher" "$folder/"
  (cd "$folder" && exec env HOME="$folder/home" XDG_CONFIG_HOME="$folder/config" XDG_DATA_HOME="$folder/data" \
     XDG_CACHE_HOME="$folder/cache" XDG_RUNTIME_DIR="$folder/runtime" "$@" \
     "./$(basename "$launcher")" >"$folder/stdout.txt" 2>"$folder/stderr.txt") &
  program_pid=$!
}

program_stop() {
  [ -n "$program_pid" ] || return 0
  if kill -0 "$program_pid" 2>/dev/null; then
    kill "$program_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$program_pid" 2>/dev/null || true
  fi
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}

main_window() { xwininfo -root -tree 2>/dev/null | awk '/ 814x486\+/ { print $1; exit }'; }
window_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

wait_for_text() {
  local file=$1 text=$2 end=$((SECONDS + $3))
  while [ $SECONDS -lt $end ]; do
    grep -qE "$text" "$file" 2>/dev/null && return 0
    sleep 0.2
  done
  grep -qE "$text" "$file" 2>/dev/null
}
