#!/usr/bin/env bash
# Start-up of the launcher against a minimal WebKitGTK program opening a local
# page with the same picture as the splash: exec -> splash painted, exec -> main
# window painted, exec -> first paint of the minimal program; interleaved runs,
# medians and ratios. Asserts nothing. Runs on an X server and session bus of its
# own unless DISPLAY is already set.
#
#   bench/startup/run.sh <build folder> [runs]     (runs: 9 by default)
set -euo pipefail

build="$(cd "${1:?usage: run.sh <build folder> [runs]}" && pwd)"
runs="${2:-9}"
top="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d -t brask-startup-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# The minimal program's page: the splash picture on the splash colour.
cp "$top/ui/public/splash.gif" "$work/splash.gif"
cat > "$work/page.html" <<'HTML'
<!doctype html>
<html style="margin:0;background:#3b2220"><body style="margin:0;overflow:hidden">
<img src="splash.gif" style="width:100vw;height:100vh;object-fit:cover">
</body></html>
HTML

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
bench=("$build/bench/startup/bench_startup" "$runs" "$build/brask-launcher"
       "$build/bench/startup/bench_minimal_webview" "file://$work/page.html" "$work/scratch")
if [ -n "${DISPLAY:-}" ]; then
  "${bench[@]}"
else
  dbus-run-session -- "$top/tests/support/with-display" "${bench[@]}"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
