#!/usr/bin/env bash
# A whole patch run on loopback, next to curl fetching the same files from the
# same server with the same parallelism. Prints wall time, peak memory and
# throughput of each; asserts nothing.
#
#   bench/patch_run/run.sh <path to bench_patch_run> [scratch folder]
#   SMALL_COUNT (3000 files of 1-64 KiB), LARGE_COUNT (2), LARGE_MIB (1024) change the tree.
set -euo pipefail

bench="${1:?usage: run.sh <bench_patch_run> [scratch folder]}"
bench="$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")"
top="$(cd "$(dirname "$0")/../.." && pwd)"
scratch_parent="${2:-${TMPDIR:-/tmp}}"
work="$(mktemp -d "$scratch_parent/brask-patch-bench-XXXXXX")"
chmod 755 "$work"
cleanup() {
  "$top/scripts/static-server" stop "$work/nginx" || true
  rm -rf "$work"
}
trap cleanup EXIT

small_count="${SMALL_COUNT:-3000}"
large_count="${LARGE_COUNT:-2}"
large_mib="${LARGE_MIB:-1024}"

echo "== generating the served tree in $work/www"
www="$work/www"
mkdir -p "$www/files/large"
python3 - "$www/files" "$small_count" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(count):
    folder = os.path.join(root, "small", str(i // 200))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"f{i}.dat"), "wb") as out:
        out.write(rng.randbytes(1024 + rng.randrange(63 * 1024)))
PY
for i in $(seq 1 "$large_count"); do
  head -c "$((large_mib * 1024 * 1024))" /dev/urandom > "$www/files/large/big$i.bin"
done
"$bench" manifest "$www"
total_bytes="$(du -sb "$www/files" | cut -f1)"
file_count="$(find "$www/files" -type f | wc -l)"
echo "files: $file_count, bytes: $total_bytes"

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
"$top/scripts/static-server" start "$www" "$port" "$work/nginx"
base="http://127.0.0.1:$port/"

# Wall seconds and peak resident KiB of one command.
measure() {
  /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" > "$work/out.txt" 2> "$work/err.txt" ||
    { echo "FAILED: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
  cat "$work/time.txt"
}
report() {  # name seconds kib
  awk -v n="$1" -v t="$2" -v r="$3" -v b="$total_bytes" 'BEGIN{
    printf "%-28s %8.2f s  %8d KiB peak  %8.1f MiB/s\n", n, t, r, (t > 0) ? b / t / 1048576 : 0 }'
}

echo "== patch run (check, HEAD probe per file, 3 downloads at a time, verification)"
sync; echo 3 > /proc/sys/vm/drop_caches 2>/dev/null || true
cat "$www"/files/large/* > /dev/null   # the server reads from the page cache for both
read -r ours_t ours_r < <(measure "$bench" run "$base" "$work/app")
cat "$work/out.txt"
rm -rf "$work/app"

echo "== curl --parallel --parallel-max 3"
( cd "$www/files" && find . -type f -printf '%P\n' ) |
  awk -v base="${base}files/" -v out="$work/curl" '{ printf "url = \"%s%s\"\noutput = \"%s/%s\"\n", base, $0, out, $0 }' > "$work/curl.cfg"
read -r peer_t peer_r < <(measure curl -s --fail --create-dirs --parallel --parallel-max 3 -K "$work/curl.cfg")
rm -rf "$work/curl"

report "patch run" "$ours_t" "$ours_r"
report "curl --parallel-max 3" "$peer_t" "$peer_r"
awk -v a="$ours_t" -v b="$peer_t" 'BEGIN{ printf "throughput ours / curl: %.3f\n", (a > 0) ? b / a : 0 }'
