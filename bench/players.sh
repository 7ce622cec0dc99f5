#!/usr/bin/env bash
# Many players at once: real launchers, each with a data folder of its own, pick the first game
# against a serving tier on loopback port 80 inside a private network namespace. Reports wall
# time, each player's time (median and maximum), the requests and bytes that reached the origin,
# and whether every player's files are the published bytes; writes them to bench/results.md.
#
#   bench/players.sh                    # nginx alone, then the Varnish tier
#   bench/players.sh nginx              # one tier
#   PLAYERS=100 WAVE="25 100" GAME_MIB=20 LIMIT=300 bench/players.sh
#
# PLAYERS launchers start WAVE at a time; a wave starts when the one before has ended (several
# sizes in WAVE: a run of each). Each launcher may take LIMIT seconds before it counts as failed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
players=${PLAYERS:-100}
read -r -a waves <<<"${WAVE:-25}"
game_mib=${GAME_MIB:-20}
limit=${LIMIT:-300}
tiers=("$@")
[ ${#tiers[@]} -gt 0 ] || tiers=(nginx varnish)
for tier in "${tiers[@]}"; do
  case $tier in nginx | varnish) ;; *) echo "unknown tier '$tier' (nginx or varnish)" >&2; exit 2 ;; esac
done

if [ -z "${ZELMORA_IN_NETNS:-}" ]; then
  bench_install nginx varnishd cmake g++ -- nginx-light varnish iproute2 cmake g++ make libssl-dev
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_WERROR=ON \
    -DLAUNCHER_SERVER_HOST=127.0.0.1 >/dev/null
  cmake --build "$root/build-bench" -j"$(nproc)" --target zelmora-launcher zelmora-publisher >/dev/null
  exec "$root/scripts/in-netns.sh" "$0" "$@"
fi

launcher=$root/build-bench/zelmora-launcher
vcl=$root/server/varnish/zelmora-launcher.vcl
work=$(mktemp -d /tmp/zelmora-players.XXXXXX)
chmod 755 "$work" # nginx workers may run as nobody
# shellcheck source=../server/nginx/local.sh
. "$root/server/nginx/local.sh"
stops=()
cleanup() {
  for step in "${stops[@]}"; do eval "$step" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# --- one game: a program that only exits, and its data file ------------------------------
mkdir -p "$work/games"
printf '#!/bin/sh\nexit 0\n' >"$work/games/game.sh"
head -c "$((game_mib * 1024 * 1024))" /dev/urandom >"$work/games/game.dat"
printf 'Game|game.sh|game.dat\n' >"$work/games/list"
"$root/build-bench/zelmora-publisher" publish --parents "$work/games" "$work/games/list" "$work/site/launcher" 2>/dev/null

# Every request that reaches the origin, with the bytes it sent.
origin_log="log_format bench '\$request_method \$uri \$status \$bytes_sent';
    access_log $work/origin/bench.log bench;"

start_tier() {
  case $1 in
  nginx)
    local_nginx_start "$work/origin" "$work/site" "$origin_log" 127.0.0.1:80
    stops+=('local_nginx_stop "$work/origin"')
    ;;
  varnish)
    [ -f "$vcl" ] || { echo "no $vcl" >&2; return 1; }
    local_nginx_start "$work/origin" "$work/site" "$origin_log" 127.0.0.2:80
    stops+=('local_nginx_stop "$work/origin"')
    mkdir -p "$work/varnish"
    sed -e 's|"192.0.2.10"|"127.0.0.2"|' "$vcl" >"$work/varnish/site.vcl"
    varnishd -j none -n "$work/varnish" -a 127.0.0.1:80 -T 127.0.0.1:6082 \
      -f "$work/varnish/site.vcl" -s malloc,256m -p http_gzip_support=off \
      -P "$work/varnish/varnishd.pid" >"$work/varnish/start.log" 2>&1 ||
      { cat "$work/varnish/start.log" >&2; return 1; }
    stops+=('kill "$(cat "$work/varnish/varnishd.pid")"')
    # varnishd answers once its child has loaded the configuration.
    until { exec 3<>/dev/tcp/127.0.0.1/80; } 2>/dev/null; do sleep 0.1; done
    exec 3<&-
    ;;
  esac
}

stop_tier() {
  for step in "${stops[@]}"; do eval "$step" || true; done
  stops=()
}

now() { date +%s.%N; }

# run_players TIER: every player's "start end status" in $work/TIER.times.
run_players() {
  local tier=$1 i j dir
  : >"$work/$tier.times"
  for ((i = 0; i < players; i += wave)); do
    for ((j = i; j < i + wave && j < players; j++)); do
      dir=$work/$tier/p$j
      mkdir -p "$dir/data" "$dir/home"
      (
        start=$(now)
        status=0
        printf '1\n\n' | XDG_DATA_HOME=$dir/data HOME=$dir/home timeout "$limit" "$launcher" \
          >/dev/null 2>"$dir/stderr" || status=$?
        echo "$start $(now) $status" >>"$work/$tier.times"
      ) &
    done
    wait
  done
}

median_max() { # seconds of each player, one a line -> "median max"
  sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f %.2f\n", m, v[NR] }'
}

load=$(cut -d' ' -f1 /proc/loadavg)
rows=()
for wave in "${waves[@]}"; do
for tier in "${tiers[@]}"; do
  echo "$tier: $players players, $wave at a time, a ${game_mib} MiB game" >&2
  rm -f "$work/origin/bench.log"
  start_tier "$tier"
  run_players "$tier"
  # A graceful stop makes the origin's log whole.
  stop_tier
  read -r first last < <(awk 'NR == 1 { a = $1; b = $2 } { if ($1 < a) a = $1; if ($2 > b) b = $2 }
    END { print a, b }' "$work/$tier.times")
  wall=$(awk -v a="$first" -v b="$last" 'BEGIN { printf "%.2f", b - a }')
  read -r med max < <(awk '{ print $2 - $1 }' "$work/$tier.times" | median_max)
  failed=$(awk '$3 != 0' "$work/$tier.times" | wc -l)
  exact=0
  for ((j = 0; j < players; j++)); do
    d=$work/$tier/p$j/data/zelmora/launcher
    cmp -s "$d/game.dat" "$work/site/launcher/game.dat" && cmp -s "$d/game.sh" "$work/site/launcher/game.sh" &&
      exact=$((exact + 1))
  done
  requests=$(wc -l <"$work/origin/bench.log")
  kinds=$(awk '{ n[$1 " " ($2 ~ /\.php$/ ? "php" : "file")]++ }
    END { for (k in n) printf "%s %s\n", n[k], k }' "$work/origin/bench.log" | sort -k2 | paste -sd, - | sed 's/,/, /g')
  mib=$(awk '{ b += $4 } END { printf "%.1f", b / 1048576 }' "$work/origin/bench.log")
  rows+=("| $tier | $wave | $wall s | $med s | $max s | $failed | $exact of $players | $requests ($kinds) | $mib MiB |")
  rm -rf "${work:?}/$tier"
done
done

section="## Many players at once

\`bench/players.sh\`: $players launchers, in waves (a wave starts when the one before has ended),
each with its own data folder, pick a game of ${game_mib} MiB (and its small program) and exit,
on loopback. $(nproc) cores (load average $load at the start), $(uname -r), $(date -u +%Y-%m-%d). \"Origin\" counts what
reached the nginx that serves the published folder; through Varnish, the two token answers are
always asked of it.

| tier | at a time | wall | per player, median | per player, max | failed | byte-exact | origin requests | origin bytes |
|---|---|---|---|---|---|---|---|---|
$(printf '%s\n' "${rows[@]}")"
printf '%s\n' "$section"

# Other results in the file stay; this section is replaced.
results=$root/bench/results.md
touch "$results"
{
  awk '/^## Many players at once$/ { skip = 1; next } /^## / { skip = 0 } skip { next }
    $0 == "" { blank++; next } { for (; blank; blank--) print ""; print }
    END { if (NR) print "" }' "$results"
  printf '%s\n' "$section"
} >"$work/results"
cp "$work/results" "$results"
