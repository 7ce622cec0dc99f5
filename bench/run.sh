#!/usr/bin/env bash
# Measures the launcher beside curl and wget on the same files from the same nginx, on loopback
# port 80 inside a private network namespace. Prints medians of several runs and the ratios
# launcher/peer, and writes them to bench/results.md.
#
#   bench/run.sh            # 5 runs of each case, then bench/chunks.sh
#   RUNS=7 bench/run.sh
#   CHUNKS=0 bench/run.sh   # without bench/chunks.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
runs=${RUNS:-5}
big_mib=${BIG_MIB:-1024}

if [ -z "${ZELMORA_IN_NETNS:-}" ]; then
  bench_install nginx curl wget /usr/bin/time tc hyperfine cmake g++ zsync varnishd -- nginx-light curl wget time \
    iproute2 hyperfine cmake g++ make libssl-dev zsync varnish
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_WERROR=ON \
    -DLAUNCHER_SERVER_HOST=127.0.0.1 >/dev/null
  cmake --build "$root/build-bench" -j"$(nproc)" --target zelmora-launcher zelmora-publisher >/dev/null
  # The same launcher with a publisher key built in (the test key; its private key is in
  # tests/data), for the verified download.
  cmake -S "$root" -B "$root/build-bench-signed" -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF \
    -DLAUNCHER_WERROR=ON -DLAUNCHER_SERVER_HOST=127.0.0.1 \
    -DLAUNCHER_PUBLISHER_KEY="$(cat "$root/tests/data/rfc6979_p256.pub")" >/dev/null
  cmake --build "$root/build-bench-signed" -j"$(nproc)" --target zelmora-launcher >/dev/null
  exec "$root/scripts/in-netns.sh" "$0" "$@"
fi

launcher="$root/build-bench/zelmora-launcher"
signed_launcher="$root/build-bench-signed/zelmora-launcher"
work=$(mktemp -d /tmp/zelmora-bench.XXXXXX)
chmod 755 "$work"  # nginx workers run as nobody
nginx_started=""
# Under set -e a stop that answers false would end the trap before the 1 GiB files go.
cleanup() {
  if [ -n "$nginx_started" ]; then local_nginx_stop "$work/nginx" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- content: three games sharing one tiny game program, published and signed ------------
games="$work/games"
mkdir -p "$games" "$work/site"
printf '#!/bin/sh\nexit 0\n' >"$games/game.sh"
head -c "$((big_mib * 1024 * 1024))" /dev/urandom >"$games/big.bin"
head -c $((1024 * 1024)) /dev/urandom >"$games/small.bin"
head -c $((100 * 1000 * 1000)) /dev/urandom >"$games/medium.bin"
printf 'Big|game.sh|big.bin\nSmall|game.sh|small.bin\nMedium|game.sh|medium.bin\n' >"$work/games.list"
install -m 600 "$root/tests/data/rfc6979_p256.pem" "$work/publisher.pem"
"$root/build-bench/zelmora-publisher" publish --key "$work/publisher.pem" "$games" "$work/games.list" \
  "$work/site/launcher" >/dev/null
site="$work/site/launcher"

# --- nginx on 127.0.0.1:80 with the publisher's site configuration ------------------------
# shellcheck source=../server/nginx/local.sh
. "$root/server/nginx/local.sh"
local_nginx_start "$work/nginx" "$work/site"
nginx_started=1

url=http://127.0.0.1/launcher

# time_run NAME INPUT COMMAND...: runs COMMAND with INPUT as its standard input and appends
# "wall cpu maxrss_kib" to $work/NAME.
time_run() {
  local name=$1 input=$2
  shift 2
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.out" "$@" <"$input" >/dev/null 2>"$work/last.err" || {
    echo "run failed: $*" >&2
    cat "$work/last.err" >&2
    exit 1
  }
  awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' "$work/time.out" >>"$work/$name"
}

# The launcher picks game N and exits at the end of its input, once the game is started.
for n in 1 2 3; do printf '%s\n' "$n" >"$work/choice$n"; done

median() {  # median of column $2 of file $1
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "cold download of ${big_mib} MiB, $runs runs each, taking turns" >&2
for i in $(seq "$runs"); do
  rm -rf "$work/data" "$work/out" && mkdir -p "$work/data" "$work/out"
  time_run cold_launcher "$work/choice1" env XDG_DATA_HOME="$work/data" "$launcher"
  time_run cold_curl /dev/null curl -s -o "$work/out/big.curl" "$url/big.bin"
  # The launcher's durability: its file is on disk before it counts as downloaded.
  time_run cold_curl_sync /dev/null sh -c 'curl -s -o "$1" "$2" && sync "$1"' sh \
    "$work/out/big.curl-sync" "$url/big.bin"
  time_run cold_wget /dev/null wget -q -O "$work/out/big.wget" "$url/big.bin"
  # Every byte checked against the publisher's signature, beside the tools' way of the same.
  rm -rf "$work/signed" && mkdir -p "$work/signed"
  time_run cold_signed "$work/choice1" env XDG_DATA_HOME="$work/signed" "$signed_launcher"
  time_run cold_curl_sha256sum /dev/null sh -c 'curl -s -o "$1" "$2" && sha256sum "$1"' sh \
    "$work/out/big.curl-sha" "$url/big.bin"
  rm -rf "$work/small" && mkdir -p "$work/small"
  time_run small_launcher "$work/choice2" env XDG_DATA_HOME="$work/small" "$launcher"
done
cmp "$work/data/zelmora/launcher/big.bin" "$site/big.bin"
cmp "$work/signed/zelmora/launcher/big.bin" "$site/big.bin"

echo "warm start, taking turns" >&2
# Too short for /usr/bin/time's 10 ms steps: hyperfine times it, with its shell start-up
# subtracted, and alternates the two commands.
hyperfine -w 3 -r $((runs * 6)) --export-csv "$work/warm.csv" \
  "XDG_DATA_HOME=$work/small $launcher <$work/choice2 >/dev/null 2>&1" \
  "curl -s -o /dev/null $url/versioncheck.php --next -s -o /dev/null $url/directory.php --next -s -I -o /dev/null $url/small.bin --next -s -I -o /dev/null $url/game.sh" \
  >/dev/null
warm_launcher_ms=$(awk -F, 'NR == 2 { printf "%.2f", $4 * 1000 }' "$work/warm.csv")
warm_curl_ms=$(awk -F, 'NR == 3 { printf "%.2f", $4 * 1000 }' "$work/warm.csv")

echo "slow link (100 Mbit/s), $runs runs each" >&2
ip link set lo mtu 1500
tc qdisc add dev lo root tbf rate 100mbit burst 32kb latency 400ms
for i in $(seq "$runs"); do
  rm -rf "$work/medium" "$work/out" && mkdir -p "$work/medium" "$work/out"
  time_run slow_launcher "$work/choice3" env XDG_DATA_HOME="$work/medium" "$launcher"
  time_run slow_curl /dev/null curl -s -o "$work/out/medium.curl" "$url/medium.bin"
done
tc qdisc del dev lo root
cmp "$work/medium/zelmora/launcher/medium.bin" "$site/medium.bin"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
row() {  # row LABEL LAUNCHER_FILE PEER_FILE PEER_NAME
  local lw lc lm pw pc pm
  lw=$(median "$work/$2" 1); lc=$(median "$work/$2" 2); lm=$(median "$work/$2" 3)
  pw=$(median "$work/$3" 1); pc=$(median "$work/$3" 2); pm=$(median "$work/$3" 3)
  printf '| %s | %s | %s s / %s s = %s | %s s / %s s = %s | %s / %s KiB = %s |\n' \
    "$1" "$4" "$lw" "$pw" "$(ratio "$lw" "$pw")" "$lc" "$pc" "$(ratio "$lc" "$pc")" \
    "$lm" "$pm" "$(ratio "$lm" "$pm")"
}

{
  echo "# Benchmark: launcher against curl and wget"
  echo
  echo "Medians of $runs runs, launcher / peer. $(nproc) cores, $(uname -r), $(date -u +%Y-%m-%d)."
  echo
  echo "| case | peer | wall | CPU (user+sys) | peak RSS |"
  echo "|---|---|---|---|---|"
  row "cold download ${big_mib} MiB" cold_launcher cold_curl_sync "curl + sync"
  row "cold download ${big_mib} MiB" cold_launcher cold_curl curl
  row "cold download ${big_mib} MiB" cold_launcher cold_wget wget
  row "verified download ${big_mib} MiB (launcher with a key)" cold_signed cold_curl_sha256sum \
    "curl + sha256sum"
  row "slow link 100 Mbit/s, 100 MB" slow_launcher slow_curl curl
  echo "| warm start (4 requests) | curl | $warm_launcher_ms ms / $warm_curl_ms ms = $(ratio "$warm_launcher_ms" "$warm_curl_ms") | | |"
  echo
  echo "For a cold download compare the launcher with \"curl + sync\": the launcher flushes the" \
    "file to disk before it installs it, so that a crash never leaves a torn file, and that row" \
    "does the same (curl, then sync of its file). Plain curl and wget leave the bytes in the" \
    "page cache, so their rows measure less work."
  echo
  echo "The verified download is the launcher built with a publisher key: it fetches the signed" \
    "manifest, checks its signature, and hashes the file as it streams, installing it only when" \
    "the digest is the signed one. Its peer fetches the file and then hashes it" \
    "(\`curl -o file && sha256sum file\`), checking nothing against a signature; the launcher" \
    "also flushes the file to disk, which the peer does not."
  echo
  small_rss=$(median "$work/small_launcher" 3)
  big_rss=$(median "$work/cold_launcher" 3)
  echo "Memory against size: peak RSS ${small_rss} KiB for 1 MiB, ${big_rss} KiB for ${big_mib} MiB" \
    "(difference $(awk -v a="$big_rss" -v b="$small_rss" 'BEGIN { printf "%d", a - b }') KiB)."
  slow_wall=$(median "$work/slow_launcher" 1)
  slow_cpu=$(median "$work/slow_launcher" 2)
  echo "Slow link: launcher CPU is $(awk -v c="$slow_cpu" -v w="$slow_wall" 'BEGIN { printf "%.1f", 100 * c / w }') % of its wall time."
} >"$work/results"
cat "$work/results"
# Sections other benchmarks keep in the same file ("## ..." headings) stay as they are.
if [ -f "$root/bench/results.md" ]; then
  awk 'FNR == 1 { inside = 0 } /^## / { inside = 1 } inside' "$root/bench/results.md" >"$work/others"
  if [ -s "$work/others" ]; then
    echo >>"$work/results"
    cat "$work/others" >>"$work/results"
  fi
fi
cp "$work/results" "$root/bench/results.md"

# The update of a 1 GiB file by chunks, beside zsync and a full download (its own section).
if [ "${CHUNKS:-1}" != 0 ]; then
  "$root/bench/chunks.sh"
fi
