#!/usr/bin/env bash
# The README's build for players, on a tree where GoogleTest cannot be found: it must configure
# and build the launcher with nothing but a compiler and CMake, and leave the tests out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-player-build.XXXXXX")
trap 'rm -rf "$build"' EXIT

(cd "$root" && cmake --preset player -B "$build") >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2
  echo "player-build: configuring without GoogleTest failed" >&2
  exit 1
}
grep -q "building the launcher without its tests" "$build/configure.log" || {
  echo "player-build: the configure step did not say that the tests are left out" >&2
  exit 1
}
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" >"$build/build.log" 2>&1 || {
  tail -n 40 "$build/build.log" >&2
  echo "player-build: building without GoogleTest failed" >&2
  exit 1
}
[ -x "$build/zelmora-launcher" ] || { echo "player-build: no launcher was built" >&2; exit 1; }
[ ! -e "$build/tests" ] || { echo "player-build: tests were configured without GoogleTest" >&2; exit 1; }
echo "player-build: the launcher builds without GoogleTest"
