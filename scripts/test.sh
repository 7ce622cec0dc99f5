#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine: installs what it needs, then builds and tests
# the native launcher, the same with AddressSanitizer and UBSan, and the Windows launcher under
# wine. Any failure fails the run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)

packages=(cmake g++ make libgtest-dev googletest iproute2 util-linux nginx-light curl apache2 lighttpd
          varnish trafficserver haproxy caddy
          g++-mingw-w64-x86-64 wine wine64 clang libclang-rt-14-dev)
# Hashes and signatures: OpenSSL's libcrypto for the Linux stand-ins; wine's CNG verifies
# ECDSA through GnuTLS, which its packages only recommend.
packages+=(libssl-dev libgnutls30)
# /usr/bin/time measures the launcher's peak memory in the end-to-end tests.
packages+=(time)
# The publisher's sync reaches an origin over ssh with rsync (an sshd of the test's own).
packages+=(rsync openssh-client openssh-server)
# The chunker is held to restic's Go chunker on fixed inputs; updates are measured against zsync.
packages+=(golang-go golang-github-restic-chunker-dev zsync)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" = 0 ] || sudo_cmd=sudo
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

echo "== operating-system calls stay behind the platform layer"
scripts/check-os-includes.sh

# The configurations are the presets of CMakePresets.json; each insists on the tests and on a
# build free of warnings.
echo "== native build and tests"
cmake --preset native >/dev/null
cmake --build --preset native -j"$jobs"
ctest --preset native -j"$jobs"

echo "== native tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs"

echo "== the player's build, with only a compiler and CMake (GoogleTest hidden)"
scripts/player-build-test.sh

if [ -x scripts/windows-tests.sh ]; then
  echo "== Windows build (mingw-w64) and tests under wine"
  scripts/windows-tests.sh "$root/build"
fi

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing the parsers of server bytes"
  scripts/fuzz.sh
fi

echo "== all tests passed"
