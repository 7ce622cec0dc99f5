#!/bin/bash
# Cuts pseudo-random inputs of many sizes and bounds with the launcher's chunker (argument 1,
# a chunk_lengths program) and with restic's Go chunker, and requires the same cuts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ours=$1
gocode=/usr/share/gocode
if ! command -v go >/dev/null || [ ! -d "$gocode/src/github.com/restic/chunker" ]; then
  echo "skipped: needs go and golang-github-restic-chunker-dev" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/main.go" "$work/"
(cd "$work" && GO111MODULE=off GOPATH=$gocode GOCACHE=$work/cache GOFLAGS=-mod=mod \
  go build -o restic_cut main.go)
cases=$work/cases
: >"$cases"
# Bounds around the launcher's own, tiny ones, and inputs shorter than a window, than the
# minimum, and many maxima long.
for bounds in "24576 262144 14" "8192 262144 15" "2048 65536 12" "65 130 1" "512 8192 9" "16384 1048576 18"; do
  for size in 0 1 63 64 65 4000 100000 1048576 5000000; do
    for seed in 1 2 3; do
      echo "$seed $size $bounds" >>"$cases"
    done
  done
done
"$work/restic_cut" <"$cases" >"$work/restic"
"$ours" <"$cases" >"$work/ours"
if ! cmp -s "$work/restic" "$work/ours"; then
  paste -d '\n' "$cases" "$work/restic" "$work/ours" | head -30 >&2
  echo "the chunkers disagree (case, restic, ours above)" >&2
  exit 1
fi
echo "$(wc -l <"$cases") inputs cut alike"
