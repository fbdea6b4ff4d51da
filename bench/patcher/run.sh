#!/usr/bin/env bash
# Measures the patcher's three heavy paths side by side with their command-line
# peers and prints the figures: the check phase against `xxhsum -H3` with the
# same parallelism, one large download on loopback against `curl`, and zstd
# decompression against `zstd -d`. Asserts nothing.
#
#   bench/patcher/run.sh <path to bench_patcher> [scratch folder]
set -euo pipefail

bench="${1:?usage: run.sh <bench_patcher> [scratch folder]}"
scratch_parent="${2:-${TMPDIR:-/tmp}}"
work="$(mktemp -d "$scratch_parent/brask-bench-XXXXXX")"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

small_count="${SMALL_COUNT:-16384}"   # about 512 MiB of 1-63 KiB files
large_count="${LARGE_COUNT:-6}"       # plus 6 x 256 MiB
large_mib="${LARGE_MIB:-256}"
download_mib="${DOWNLOAD_MIB:-1024}"
rounds="${ROUNDS:-3}"

# Best wall time (seconds) and its peak memory (KiB, the largest resident size of
# the command or of any process it waited for) over $rounds runs.
measure() {
  local best="" best_rss="" out t rss
  for _ in $(seq "$rounds"); do
    if ! /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" >/dev/null 2>"$work/stderr.txt"; then
      echo "FAILED: $*" >&2; cat "$work/stderr.txt" >&2; exit 1
    fi
    out="$(tail -1 "$work/time.txt")"
    t="${out% *}"; rss="${out#* }"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best="$t"; best_rss="$rss"; fi
  done
  echo "$best $best_rss"
}

report() {  # name ours_time ours_rss peer_name peer_time peer_rss
  awk -v n="$1" -v t="$2" -v r="$3" -v p="$4" -v pt="$5" -v pr="$6" 'BEGIN{
    ratio = (pt > 0) ? t / pt : 0
    printf "%-12s ours %7.2f s  %8d KiB peak | %-14s %7.2f s  %8d KiB peak | ratio %.3f\n", n, t, r, p, pt, pr, ratio }'
}

echo "== generating test tree in $work"
tree="$work/tree"
"$bench" generate "$tree" "$small_count" "$large_count" "$large_mib"
du -sh "$tree" | cut -f1 | sed 's/^/tree size: /'
jobs="$("$bench" concurrency)"
echo "check concurrency: $jobs"

echo "== check phase (page cache warm for both)"
find "$tree" -type f -print0 | xargs -0 cat >/dev/null
read -r ours_t ours_r < <(measure "$bench" check "$tree")
read -r peer_t peer_r < <(measure sh -c "find '$tree' -type f -print0 | xargs -0 -P $jobs -n 64 xxhsum -H3")
report "check" "$ours_t" "$ours_r" "xxhsum -H3 -P$jobs" "$peer_t" "$peer_r"

echo "== download over loopback (nginx)"
www="$work/www"; mkdir -p "$www"
head -c "$((download_mib * 1024 * 1024))" /dev/urandom > "$www/big.bin"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
user_line=""; [ "$(id -u)" -eq 0 ] && user_line="user root;"
cat > "$work/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx-body;
  proxy_temp_path $work/nginx-proxy;
  fastcgi_temp_path $work/nginx-fastcgi;
  uwsgi_temp_path $work/nginx-uwsgi;
  scgi_temp_path $work/nginx-scgi;
  sendfile on;
  server { listen 127.0.0.1:$port; root $www; }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$port/big.bin" -r 0-0 && break; sleep 0.1; done
url="http://127.0.0.1:$port/big.bin"
read -r ours_t ours_r < <(measure "$bench" download "$url" "$work/ours.bin")
read -r peer_t peer_r < <(measure curl -s -o "$work/curl.bin" "$url")
report "download" "$ours_t" "$ours_r" "curl" "$peer_t" "$peer_r"
cmp -s "$work/ours.bin" "$www/big.bin" || echo "WARNING: downloaded file differs"
rm -f "$work/ours.bin" "$work/curl.bin"

echo "== decompression"
# Compressible content: the tree's large files concatenated once more.
# (head ends the pipe early, so cat's broken pipe is expected.)
{ cat "$tree"/large/* | head -c "$((download_mib * 1024 * 1024))" > "$work/plain.bin"; } || true
zstd -q -3 -T0 -f "$work/plain.bin" -o "$work/plain.bin.zst"
rm -f "$work/plain.bin"
read -r ours_t ours_r < <(measure "$bench" decompress "$work/plain.bin.zst" "$work/ours.out")
read -r peer_t peer_r < <(measure zstd -q -d -f "$work/plain.bin.zst" -o "$work/zstd.out")
report "decompress" "$ours_t" "$ours_r" "zstd -d" "$peer_t" "$peer_r"
cmp -s "$work/ours.out" "$work/zstd.out" || echo "WARNING: decompressed files differ"
