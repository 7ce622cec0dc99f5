#!/usr/bin/env bash
# The largest publish the tool writes, at every shared limit (100,000 games, two files each,
# the longest names, signed), through publish, check --key and the launcher built with the
# test key: prints the launcher's peak memory (/usr/bin/time, maximum resident set) for
# showing its menu. The same run as the limits suite of the tests, on a Release build.
#
#   bench/limits.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
bench_install nginx /usr/bin/time cmake g++ perl -- nginx-light time iproute2 cmake g++ make libssl-dev perl
cmake -S "$root" -B "$root/build-bench-signed" -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF \
  -DLAUNCHER_WERROR=ON -DLAUNCHER_SERVER_HOST=127.0.0.1 \
  -DLAUNCHER_PUBLISHER_KEY="$(cat "$root/tests/data/rfc6979_p256.pub")" >/dev/null
cmake --build "$root/build-bench-signed" -j"$(nproc)" --target zelmora-launcher zelmora-publisher >/dev/null
scratch=/dev/shm
[ -d "$scratch" ] || scratch=${TMPDIR:-/tmp}
TMPDIR=$scratch ZELMORA_PUBLISHER="$root/build-bench-signed/zelmora-publisher" \
  "$root/scripts/in-netns.sh" bash "$root/tests/kit/limits_test.sh" \
  "$root/build-bench-signed/zelmora-launcher" publish_and_check_at_the_limit \
  a_keyed_launcher_shows_the_publish_at_the_limit
