#!/usr/bin/env bash
# An update by chunks of a 1 GiB game file beside zsync and a full download, from a real nginx
# (whose log counts every byte it sent) on loopback port 80 inside a private network
# namespace: the publisher changed 64 scattered 4 KiB blocks, inserted 1 MiB at one third and
# removed 64 KiB at two thirds (bench/chunk_sizes.cpp makes both versions). Rows: origin
# bytes and requests, wall time on loopback and at 100 Mbit/s, the same through the kit's
# Varnish edge (and what Varnish answers zsync's multi-range request), and --verify of the
# installed file with one byte flipped. Writes the section "Updates by chunk" of
# bench/results.md.
#
#   bench/chunks.sh                 # 3 runs of each timed case
#   RUNS=1 BIG_MIB=256 bench/chunks.sh
# ZELMORA_LAUNCHER_SIGNED and ZELMORA_PUBLISHER name other builds (the launcher built with the
# key of tests/data) in place of the ones this script builds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
runs=${RUNS:-3}
big_mib=${BIG_MIB:-1024}
small_mib=$((big_mib / 4))

if [ -z "${ZELMORA_IN_NETNS:-}" ]; then
  bench_install nginx curl zsync zsyncmake varnishd /usr/bin/time tc cmake g++ -- nginx-light curl \
    zsync varnish time iproute2 cmake g++ make libssl-dev
fi
if [ -z "${ZELMORA_LAUNCHER_SIGNED:-}" ] || [ -z "${ZELMORA_PUBLISHER:-}" ]; then
  cmake -S "$root" -B "$root/build-bench-signed" -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF \
    -DLAUNCHER_WERROR=ON -DLAUNCHER_SERVER_HOST=127.0.0.1 \
    -DLAUNCHER_PUBLISHER_KEY="$(cat "$root/tests/data/rfc6979_p256.pub")" >/dev/null
  cmake --build "$root/build-bench-signed" -j"$(nproc)" --target zelmora-launcher zelmora-publisher >/dev/null
fi
[ -n "${ZELMORA_IN_NETNS:-}" ] || exec "$root/scripts/in-netns.sh" "$0" "$@"

launcher=${ZELMORA_LAUNCHER_SIGNED:-$root/build-bench-signed/zelmora-launcher}
publisher=${ZELMORA_PUBLISHER:-$root/build-bench-signed/zelmora-publisher}
work=$(mktemp -d /tmp/zelmora-chunks.XXXXXX)
chmod 755 "$work"  # nginx workers run as nobody
origin_started="" varnish_started="" shaped=""
cleanup() {
  [ -z "$shaped" ] || tc qdisc del dev lo root 2>/dev/null || true
  [ -z "$varnish_started" ] || kill "$(cat "$work/varnish/varnishd.pid")" 2>/dev/null || true
  [ -z "$origin_started" ] || local_nginx_stop "$work/nginx" || true
  rm -rf "$work"
}
trap cleanup EXIT

g++ -O2 -std=c++17 -I"$root" "$root/bench/chunk_sizes.cpp" "$root/protocol/chunker.cpp" \
  "$root/protocol/chunk_index.cpp" "$root/protocol/digest.cpp" -lcrypto -o "$work/chunk_sizes"

# --- two games: the edited one, and one of a quarter of its size that does not change -----
games=$work/games
mkdir -p "$games/v1" "$games/v2"
printf '#!/bin/sh\nexit 0\n' >"$games/v1/game.sh"
cp "$games/v1/game.sh" "$games/v2/game.sh"
"$work/chunk_sizes" make "$games/v1/game.bin" "$games/v2/game.bin" "$big_mib"
"$work/chunk_sizes" make "$games/v1/small.bin" "$work/unused" "$small_mib"
rm "$work/unused"
ln "$games/v1/small.bin" "$games/v2/small.bin"
size=$(stat -c %s "$games/v2/game.bin")
printf 'Game|game.sh|game.bin\nSmall|game.sh|small.bin\n' >"$work/games.list"
install -m 600 "$root/tests/data/rfc6979_p256.pem" "$work/publisher.pem"
site=$work/site/launcher
publish() {
  "$publisher" publish --parents --key "$work/publisher.pem" "$games/$1" "$work/games.list" "$site" >/dev/null
}
publish v1
chunked=""
if [ -n "$(find -L "$site/chunks" -type f -print -quit 2>/dev/null)" ]; then
  chunked=1
else
  echo "launcher rows: skipped, publisher writes no chunks yet" >&2
fi

# --- nginx, counting bytes sent -----------------------------------------------------------
# shellcheck source=../server/nginx/local.sh
. "$root/server/nginx/local.sh"
origin_at=127.0.0.1:80
origin_start() {
  local_nginx_start "$work/nginx" "$work/site" \
    "log_format sent '\$request_method \$uri \$status \$bytes_sent'; access_log $work/nginx/sent.log sent;" \
    "$origin_at" || { cat "$work/nginx/error.log" >&2; exit 1; }
  origin_started=1
}
origin_stop() {
  local_nginx_stop "$work/nginx" || true  # its status is that of its last wait
  origin_started=""
}
origin_start
url=http://127.0.0.1/launcher
mark() { touch "$work/nginx/sent.log"; wc -l <"$work/nginx/sent.log"; }
# sent_since MARK: "requests bytes" that nginx logged after MARK lines.
sent_since() {
  sleep 0.2  # a request is logged as its answer ends, a moment after the client has it
  tail -n +$(($1 + 1)) "$work/nginx/sent.log" | awk '{ n++; b += $4 } END { print n + 0, b + 0 }'
}

# The launcher picks game N and exits at the end of its input, once the game is started.
for n in 1 2; do printf '%s\n' "$n" >"$work/choice$n"; done
# v1 installed once; every timed update starts from a copy of it.
for folder in v1:1 small:2; do
  XDG_DATA_HOME=$work/installed-${folder%:*} "$launcher" <"$work/choice${folder#*:}" >"$work/install.out" 2>&1 ||
    { cat "$work/install.out" >&2; exit 1; }
done
installed=zelmora/launcher
cmp "$work/installed-v1/$installed/game.bin" "$games/v1/game.bin"

publish v2
for block in 2048 4096; do
  (cd "$site" && zsyncmake -b "$block" -u game.bin -o "game.bin.$block.zsync" game.bin)
done
# zsyncmake picks 2048-byte blocks below 100 MB and 4096 above.
zsync_block=$([ "$size" -lt 100000000 ] && echo 2048 || echo 4096)

# timed NAME FUNCTION ARG...: runs one of the functions below (input from /dev/null) and
# appends "wall requests origin_bytes maxrss_kib cpu" to $work/NAME.
timed() {
  local name=$1 before
  shift
  before=$(mark)
  /usr/bin/time -f '%e %M %U %S' -o "$work/time.out" bash -c '"$@"' timed "$@" </dev/null \
    >"$work/last.out" 2>"$work/last.err" || {
    echo "run failed: $*" >&2
    tail -n 20 "$work/last.out" "$work/last.err" >&2
    exit 1
  }
  read -r wall rss user sys <"$work/time.out"
  echo "$wall $(sent_since "$before") $rss $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')" \
    >>"$work/$name"
}
# Each way of the update starts afresh (outside the time) and ends byte-identical to v2.
zsync_update() {  # zsync_update BLOCK: the old file as seed
  cd "$work/zsync" && zsync -q -i "$games/v1/game.bin" -o game.bin "$url/game.bin.$1.zsync"
}
launcher_update() { XDG_DATA_HOME=$work/data "$launcher" <"$work/choice1"; }
full_download() { curl -s -o "$work/full.bin" "$url/game.bin"; }
export work games url launcher
export -f zsync_update launcher_update full_download
fresh() {  # fresh: v1 installed, no other output, on disk
  rm -rf "$work/zsync" "$work/full.bin" "$work/data"
  mkdir -p "$work/zsync"
  cp -a "$work/installed-v1" "$work/data"
  sync
}

installed_v2() {  # installed_v2: the launcher's last run installed v2, else what it said
  cmp "$work/data/$installed/game.bin" "$games/v2/game.bin" ||
    { cat "$work/last.out" "$work/last.err" >&2; exit 1; }
}

rows() {  # rows SUFFIX: every way of the update, each in turn, $runs times
  local block
  for _ in $(seq "$runs"); do
    for block in 2048 4096; do
      fresh
      timed "zsync$block$1" zsync_update "$block"
      cmp "$work/zsync/game.bin" "$games/v2/game.bin"
    done
    fresh
    timed "full$1" full_download
    cmp "$work/full.bin" "$games/v2/game.bin"
    if [ -n "$chunked" ]; then
      fresh
      timed "launcher$1" launcher_update
      installed_v2
      # The launcher's own whole download of v2 (nothing installed): verified and flushed.
      fresh
      rm -rf "$work/data"
      mkdir -p "$work/data"
      timed "whole$1" launcher_update
      installed_v2
    fi
  done
}

echo "loopback, $runs runs each" >&2
rows ""
[ -z "$chunked" ] || grep -h '\[NETWORK\].* to download' "$work/last.out" "$work/last.err" >"$work/plan" || true

echo "100 Mbit/s, $runs runs each" >&2
ip link set lo mtu 1500
tc qdisc add dev lo root tbf rate 100mbit burst 32kb latency 400ms
shaped=1
rows _slow
tc qdisc del dev lo root
shaped=""

# --- through Varnish: the origin moves to 127.0.0.2 -----------------------------------------
echo "through Varnish" >&2
origin_stop
origin_at=127.0.0.2:80
origin_start
mkdir -p "$work/varnish"
sed -e 's|"192.0.2.10"|"127.0.0.2"|' "$root/server/varnish/zelmora-launcher.vcl" >"$work/varnish/site.vcl"
varnishd -j none -n "$work/varnish" -a 127.0.0.1:80 -T 127.0.0.1:6082 -f "$work/varnish/site.vcl" \
  -s malloc,3g -P "$work/varnish/varnishd.pid" >"$work/varnish/start.log" 2>&1 ||
  { cat "$work/varnish/start.log" >&2; exit 1; }
varnish_started=1
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null && break; sleep 0.1; done
zsync_varnish="works"
before=$(mark)
if ! (rm -rf "$work/zsync" && mkdir -p "$work/zsync" && cd "$work/zsync" &&
  zsync -q -i "$games/v1/game.bin" -o game.bin "$url/game.bin.$zsync_block.zsync") >"$work/zsync.out" 2>&1; then
  zsync_varnish="fails: $(grep -v '^\s*$' "$work/zsync.out" | tail -n 1)"
fi
# Varnish may still be fetching the whole file from the origin: a graceful stop lets it end.
origin_stop
zsync_varnish_sent=$(sent_since "$before")
origin_start
# zsync's way: several ranges in one request.
range_status=$(curl -s -o /dev/null -D - -H 'Range: bytes=0-4095,1048576-1052671' "$url/game.bin" |
  head -n 1 | tr -d '\r')
if [ -n "$chunked" ]; then
  for state in cold warm; do
    fresh
    timed "launcher_varnish_$state" launcher_update
    installed_v2
  done
fi
kill "$(cat "$work/varnish/varnishd.pid")"
varnish_started=""
while (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null; do sleep 0.1; done
origin_stop
origin_at=127.0.0.1:80
origin_start

# --- --verify: one flipped byte in the installed file ---------------------------------------
verify_note=""
if [ -n "$chunked" ]; then
  # Each folder holds one installed game: the 1 GiB one, or the small one.
  flip() {  # flip FILE: the byte in the middle of the file, inverted
    local at=$(($(stat -c %s "$1") / 2)) byte
    byte=$(od -An -tu1 -j "$at" -N 1 "$1" | tr -d ' ')
    printf '%b' "\\0$(printf %o $((255 - byte)))" | dd of="$1" bs=1 seek="$at" conv=notrunc status=none
  }
  cold_cache() { sync && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; }
  cache_state="page cache dropped before each read"
  cold_cache || cache_state="warm page cache (cannot drop caches here)"
  fresh
  launcher_update >/dev/null 2>&1
  mv "$work/data" "$work/installed-v2"
  flipped() {  # flipped FOLDER FILE: a copy of an installed folder, one byte of FILE flipped
    rm -rf "$work/data"
    cp -a "$work/installed-$1" "$work/data"
    flip "$work/data/$installed/$2"
    cold_cache || true
  }
  verify() { XDG_DATA_HOME=$work/data "$launcher" --verify; }
  read_all() { cat "$1" >/dev/null; }
  export -f verify read_all
  for _ in $(seq "$runs"); do
    flipped v2 game.bin
    timed verify_big verify
    if ! grep -h '^\[VERIFY\] game.bin' "$work/last.out" "$work/last.err" >"$work/verify_line"; then
      verify_note="verify rows: skipped, the launcher prints no [VERIFY] line yet"
      break
    fi
    cmp "$work/data/$installed/game.bin" "$games/v2/game.bin"
    cold_cache || true
    timed cat_big read_all "$work/installed-v2/$installed/game.bin"
    flipped small small.bin
    timed verify_small verify
    cmp "$work/data/$installed/small.bin" "$games/v2/small.bin"
  done
fi

# --- the table ------------------------------------------------------------------------------
median() {  # median of column $2 of file $1
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
bytes() { awk -v x="$1" 'BEGIN { if (x >= 1048576) printf "%.2f MiB", x / 1048576; else printf "%.1f KiB", x / 1024 }'; }
percent() { awk -v x="$1" -v s="$size" 'BEGIN { printf "%.2f %%", 100 * x / s }'; }
# row LABEL NAME: requests, origin bytes (share of the file), wall on loopback and at 100 Mbit/s,
# CPU on loopback.
row() {
  local b
  b=$(median "$work/$2" 3)
  printf '| %s | %s | %s (%s) | %s s | %s s | %s s |\n' "$1" "$(median "$work/$2" 2)" "$(bytes "$b")" \
    "$(percent "$b")" "$(median "$work/$2" 1)" "$(median "$work/$2_slow" 1)" "$(median "$work/$2" 5)"
}

section=$work/section
{
  echo "## Updates by chunk"
  echo
  echo "\`bench/chunks.sh\`: a ${big_mib} MiB game file published signed, installed, then published" \
    "again with 64 scattered 4 KiB blocks rewritten, 1 MiB inserted at one third and 64 KiB" \
    "removed at two thirds. Origin bytes are every byte nginx sent (headers included, zsync's" \
    "control file and the launcher's manifest, token answers and index included). Medians of" \
    "$runs runs; 100 Mbit/s is \`tc\` on loopback, as the slow-link row above." \
    "$(nproc) cores, $(uname -r), $(date -u +%Y-%m-%d)."
  echo
  echo "| update | requests | origin bytes | wall, loopback | wall, 100 Mbit/s | CPU (user+sys), loopback |"
  echo "|---|---|---|---|---|---|"
  [ -z "$chunked" ] || row "launcher, by chunks" launcher
  [ -z "$chunked" ] || row "launcher, whole file (nothing installed)" whole
  row "zsync, 2048-byte blocks" zsync2048
  row "zsync, 4096-byte blocks" zsync4096
  row "full download (curl)" full
  echo
  if [ -z "$chunked" ]; then
    echo "launcher rows: skipped, publisher writes no chunks yet"
  else
    lb=$(median "$work/launcher" 3)
    zb=$(median "$work/zsync$zsync_block" 3)
    echo "Launcher against zsync (${zsync_block}-byte blocks, zsyncmake's choice): origin bytes" \
      "$(ratio "$lb" "$zb"); against the full download: origin bytes $(ratio "$lb" "$(median "$work/full" 3)")," \
      "wall $(ratio "$(median "$work/launcher" 1)" "$(median "$work/full" 1)") on loopback and" \
      "$(ratio "$(median "$work/launcher_slow" 1)" "$(median "$work/full_slow" 1)") at 100 Mbit/s;" \
      "against its own whole download: wall $(ratio "$(median "$work/launcher" 1)" "$(median "$work/whole" 1)")" \
      "on loopback and $(ratio "$(median "$work/launcher_slow" 1)" "$(median "$work/whole_slow" 1)") at 100 Mbit/s."
    [ ! -s "$work/plan" ] || echo "The launcher said: \`$(head -n 1 "$work/plan")\`."
  fi
  echo
  echo "Through the kit's Varnish edge (origin bytes counted at the origin behind it):"
  echo
  echo "- zsync's multi-range request (\`Range: bytes=0-4095,1048576-1052671\`): \`$range_status\`;" \
    "zsync itself, Varnish cold, $zsync_varnish (origin sent $(bytes "${zsync_varnish_sent#* }") in ${zsync_varnish_sent% *} requests)."
  if [ -n "$chunked" ]; then
    read -r _ vr vb _ <"$work/launcher_varnish_cold"
    read -r _ wr wb _ <"$work/launcher_varnish_warm"
    echo "- the launcher's update, Varnish cold: $vr requests, $(bytes "$vb") at the origin" \
      "(direct: $(bytes "$(median "$work/launcher" 3)")); a second player, Varnish warm:" \
      "$wr requests, $(bytes "$wb") at the origin."
  fi
  echo
  if [ -z "$chunked" ]; then
    echo "verify rows: skipped, publisher writes no chunks yet"
  elif [ -n "$verify_note" ]; then
    echo "$verify_note"
  else
    vw=$(median "$work/verify_big" 1)
    cw=$(median "$work/cat_big" 1)
    echo "\`--verify\` with one byte flipped in the middle of the installed ${big_mib} MiB file" \
      "($cache_state): $vw s, $(awk -v s="$size" -v w="$vw" 'BEGIN { printf "%.0f", s / w / 1e6 }') MB/s," \
      "against \`cat file >/dev/null\` $cw s, $(awk -v s="$size" -v w="$cw" 'BEGIN { printf "%.0f", s / w / 1e6 }') MB/s" \
      "(launcher / cat $(ratio "$vw" "$cw")); it said \`$(head -n 1 "$work/verify_line")\`," \
      "origin bytes $(bytes "$(median "$work/verify_big" 3)") in $(median "$work/verify_big" 2) requests." \
      "Peak RSS $(median "$work/verify_small" 4) KiB for ${small_mib} MiB," \
      "$(median "$work/verify_big" 4) KiB for ${big_mib} MiB."
  fi
} >"$section"
cat "$section"
bench_section "$section"
