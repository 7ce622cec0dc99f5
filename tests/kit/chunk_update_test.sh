#!/usr/bin/env bash
# Updates by chunk through the kit: publish --key into the real nginx (the origin) with the
# kit's Varnish edge in front; the launcher built with the test key installs a game, the
# publisher changes a few blocks of its data and inserts and removes some, publishes again, and
# the launcher's update fetches through the edge only what changed: the origin's log shows the
# new index and the new chunks, never the whole file, and the installed file is the new one.
# Needs a network namespace of its own.
#
#   chunk_update_test.sh SIGNED_LAUNCHER [CASE]...
source "$(dirname "$0")/../lib/suite.sh"
source "$lib/http.sh"
source "$lib/games.sh"
need_launcher "$@" && shift
for tool in nginx varnishd varnishadm python3; do
    require $tool
done

key=$work/publisher.pem
cp "$repo/tests/data/rfc6979_p256.pem" "$key" && chmod 600 "$key"
games=$work/games out=$work/www/launcher list=$work/list edge=$work/varnish
mkdir -p "$games"
big_game "$games" $((6 * 1024 * 1024))
printf 'Big|big.sh|big.dat\n' >"$list"
"$publisher" publish --parents --key "$key" "$games" "$list" "$out" >/dev/null ||
    { echo "the first signed publish failed" >&2; exit 1; }
origin=$work/origin
start_nginx "$origin" "$work/www" "" 127.0.0.2:80
start_varnish_edge "$edge"
hook="$repo/server/hooks/varnish-ban -n $edge"

before_each_case() { launcher_folders; }

# chunks_of FILE: the digests of the chunks that the served manifest's index of FILE names,
# one a line, sorted, and the index's own digest first.
chunks_of() {
    local index
    index=$(awk -v name="$1" '$1 == "file" && $4 == name { getline; print $3 }' "$out/signed.manifest")
    [ -n "$index" ] || { echo "no chunks line for $1" >&2; return 1; }
    echo "$index"
    awk '$1 == "chunk" { print $3 }' "$out/chunks/${index:0:2}/$index" | sort -u
}

# edit FILE: 3 blocks of 4 KiB rewritten, 100 KiB inserted at one third, 20 KiB removed at two
# thirds.
edit() {
    python3 - "$1" <<'PY'
import os, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
for at in (300_000, 2_500_000, 5_000_000):
    data[at:at + 4096] = os.urandom(4096)
third = len(data) // 3
data[third:third] = os.urandom(100 * 1024)
two_thirds = 2 * len(data) // 3
del data[two_thirds:two_thirds + 20 * 1024]
open(path + ".new", "wb").write(data)
os.replace(path + ".new", path)
PY
}

case_an_update_fetches_only_the_changed_chunks_through_the_edge() {
    launch 1 || fail "first run: $(cat "$work/stderr")"
    await_game big.marker
    expect_same_bytes "the first install" "$games/big.dat" "$data/big.dat"
    local old new
    old=$(chunks_of big.dat) || fail "v1 has no chunk index"
    cp -a "$data" "$work/data.v1"
    edit "$games/big.dat"
    "$publisher" publish --key "$key" --hook "$hook" "$games" "$list" "$out" >/dev/null ||
        fail "the second publish"
    new=$(chunks_of big.dat) || fail "v2 has no chunk index"
    : >"$origin/access.log"
    launch 1
    expect_eq "the update: exit status; $(cat "$work/stderr")" 0 "$?"
    await_game big.marker
    expect_same_bytes "the updated file" "$games/big.dat" "$data/big.dat"
    expect_contains "the update's console" "$(cat "$work/stderr")" " to download"
    # What the origin served for the update: the new index and the chunks v1 did not have.
    local wanted fetched
    wanted=$(comm -13 <(sort <<<"$old") <(sort <<<"$new"))
    fetched=$(awk '$1 == "GET" && $2 ~ "^/launcher/chunks/" { sub(".*/", "", $2); print $2 }' \
        "$origin/access.log" | sort -u)
    expect_eq "chunks the origin served" "$wanted" "$fetched"
    [[ $(cat "$origin/access.log") != *"GET /launcher/big.dat "* ]] ||
        fail "the whole file was fetched: $(cat "$origin/access.log")"
    local count
    count=$(wc -l <<<"$wanted")
    [ "$count" -lt 40 ] || fail "$count of $(wc -l <<<"$new") chunks changed for a small edit"
    # The edge keeps the chunks: a second player's same update reaches the origin for none.
    rm -rf "$data"
    cp -a "$work/data.v1" "$data"
    : >"$origin/access.log"
    launch 1
    expect_eq "the second player's update: exit status; $(cat "$work/stderr")" 0 "$?"
    await_game big.marker
    expect_same_bytes "the second player's file" "$games/big.dat" "$data/big.dat"
    fetched=$(grep -c "^GET /launcher/chunks/" "$origin/access.log")
    expect_eq "chunks the origin served the second player" 0 "$fetched"
}

run_cases "$@"
