#!/usr/bin/env bash
# What an update by chunks fetches, under several chunk sizes, for one edit of a 1 GiB file:
# 64 scattered 4 KiB blocks rewritten, 1 MiB inserted at one third, 64 KiB removed at two
# thirds. Beside it, zsync on the same two files (zsyncmake on the new one, the old one as
# its seed) from a private nginx, counting what that nginx sent. Writes the section
# "Updates by chunk: chunk sizes" of bench/results.md.
#
#   bench/chunk_sizes.sh
#   BIG_MIB=256 bench/chunk_sizes.sh     # a smaller file (the edit stays the same)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
big_mib=${BIG_MIB:-1024}

if [ -z "${ZELMORA_IN_NETNS:-}" ]; then
  bench_install g++ zsync zsyncmake nginx -- g++ libssl-dev zsync nginx-light iproute2
  exec "$root/scripts/in-netns.sh" "$0" "$@"
fi

work=$(mktemp -d /tmp/zelmora-chunk-sizes.XXXXXX)
chmod 755 "$work"  # nginx workers run as nobody
nginx_started=""
cleanup() {
  if [ -n "$nginx_started" ]; then local_nginx_stop "$work/nginx" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

g++ -O2 -std=c++17 -Wall -Wextra -Werror -I"$root" "$root/bench/chunk_sizes.cpp" \
  "$root/protocol/chunker.cpp" "$root/protocol/chunk_index.cpp" "$root/protocol/digest.cpp" \
  -lcrypto -o "$work/chunk_sizes"

site=$work/site/launcher
mkdir -p "$site"
"$work/chunk_sizes" make "$work/old.bin" "$site/game.bin" "$big_mib"
size=$(stat -c %s "$site/game.bin")

echo "cutting both files under each chunk size" >&2
"$work/chunk_sizes" measure "$work/old.bin" "$site/game.bin" >"$work/table"

# --- zsync from nginx, each block size ----------------------------------------------------
# zsyncmake picks 2048-byte blocks below 100 MB and 4096 above.
# shellcheck source=../server/nginx/local.sh
. "$root/server/nginx/local.sh"
zsync_rows=""
for block in 2048 4096; do
  (cd "$site" && zsyncmake -b "$block" -u game.bin -o "game.bin.$block.zsync" game.bin)
  rm -rf "$work/nginx" "$work/out"
  mkdir -p "$work/out"
  local_nginx_start "$work/nginx" "$work/site" \
    "log_format sent '\$request_method \$uri \$status \$bytes_sent'; access_log $work/nginx/sent.log sent;"
  nginx_started=1
  start=$(date +%s.%N)
  (cd "$work/out" && zsync -q -i "$work/old.bin" -o game.bin \
    "http://127.0.0.1/launcher/game.bin.$block.zsync") >/dev/null
  wall=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
  local_nginx_stop "$work/nginx" || true  # its status is that of its last wait
  nginx_started=""
  cmp "$work/out/game.bin" "$site/game.bin"
  control=$(stat -c %s "$site/game.bin.$block.zsync")
  read -r requests sent < <(awk '{ n++; b += $4 } END { print n, b }' "$work/nginx/sent.log")
  zsync_rows+=$(awk -v b="$block" -v c="$control" -v n="$requests" -v s="$sent" -v f="$size" -v w="$wall" \
    -v chosen="$([ "$block" = "$([ "$size" -lt 100000000 ] && echo 2048 || echo 4096)" ] && echo " (zsyncmake's choice)")" \
    'function sz(x) { return x >= 1048576 ? sprintf("%.2f MiB", x / 1048576) : sprintf("%.1f KiB", x / 1024) }
     BEGIN { printf "| zsync, %d-byte blocks%s | %s | %s | %.2f %% | %d | %s s |\n", b, chosen, sz(c), sz(s), 100 * s / f, n, w }')$'\n'
done

section=$work/section
{
  echo "## Updates by chunk: chunk sizes"
  echo
  echo "\`bench/chunk_sizes.sh\`: a file of ${big_mib} MiB (the same pseudo-random bytes on every run)" \
    "and its edit: 64 scattered 4 KiB blocks rewritten, 1 MiB inserted at one third, 64 KiB" \
    "removed at two thirds. Both cut by the launcher's chunker under each size; an update" \
    "fetches the new file's index and each chunk the old file lacks, one GET each (requests)." \
    "The average is the new file's size over its chunks; the chunker column is its rate alone," \
    "without hashing. $(nproc) cores, $(uname -r), $(date -u +%Y-%m-%d)."
  echo
  cat "$work/table"
  echo
  echo "zsync on the same two files from nginx (\`zsyncmake -b\` on the new file, \`zsync -i old\`)," \
    "counting every byte nginx sent, the control file's included:"
  echo
  echo "| tool | control file | origin bytes | of the file | requests | wall |"
  echo "|---|---|---|---|---|---|"
  printf '%s' "$zsync_rows"
} >"$section"
cat "$section"
bench_section "$section"
