#!/usr/bin/env bash
# Chunks through the kit: signed publishes write each large file's chunk index and chunks,
# carry what the served release names and let go of the rest; check --key (--chunks) verifies
# them through a real nginx and names a damaged chunk; sync carries an origin's chunks on.
# Needs a network namespace of its own.
#
#   chunks_test.sh [CASE]...
source "$(dirname "$0")/../lib/suite.sh"
source "$lib/http.sh"
require nginx

key=$work/publisher.pem
public=$("$publisher" keygen "$key") || { echo "keygen failed" >&2; exit 1; }
games=$work/games www=$work/www out=$work/www/launcher list=$work/list
mkdir -p "$games"
head -c $((2 << 20)) /dev/urandom >"$games/game.dat"
printf '#!/bin/sh\n' >"$games/run.sh"
printf 'Game|run.sh|game.dat\n' >"$list"
start_nginx "$work/nginx" "$www"

# The indexes and chunks that the manifest in FOLDER names, as paths below it, sorted.
named_chunks() {
    local index
    for index in $(awk '$1 == "chunks" { print $3 }' "$1/signed.manifest"); do
        echo "chunks/${index:0:2}/$index"
        awk '$1 == "chunk" { print "chunks/" substr($3, 1, 2) "/" $3 }' "$1/chunks/${index:0:2}/$index"
    done | sort -u
}
chunk_files() { (cd "$1" && find chunks -type f | sort); }
# Overwrites 4 KiB of the game's data at OFFSET.
edit_data() { head -c 4096 /dev/urandom | dd of="$games/game.dat" bs=1 seek="$1" conv=notrunc status=none; }
signed_publish() { "$publisher" publish --parents --key "$key" "$@" "$games" "$list" "$out" >/dev/null; }
run_check() { said=$("$publisher" check --timeout 5 --key "$public" "$@" http://127.0.0.1 2>&1); rc=$?; }

case_publishes_carry_the_served_chunks_and_check_verifies_them() {
    signed_publish || fail "the first publish"
    named_chunks "$out" >"$work/v1"
    [ "$(wc -l <"$work/v1")" -gt 10 ] || fail "v1 names $(wc -l <"$work/v1") indexes and chunks"
    expect_eq "v1's chunks folder" "$(cat "$work/v1")" "$(chunk_files "$out")"

    edit_data $((1 << 20))
    signed_publish || fail "the second publish"
    named_chunks "$out" >"$work/v2"
    expect_eq "the served v2 holds v1's and v2's chunks" "$(sort -u "$work/v1" "$work/v2")" \
        "$(chunk_files "$out")"
    local shared
    shared=$(comm -12 "$work/v1" "$work/v2" | head -1)
    [ "$(stat -c %h "$out/$shared")" -ge 2 ] || fail "an unchanged chunk is copied, not linked"

    edit_data $((300 << 10))
    signed_publish || fail "the third publish"
    named_chunks "$out" >"$work/v3"
    expect_eq "the served v3 holds v2's and v3's chunks" "$(sort -u "$work/v2" "$work/v3")" \
        "$(chunk_files "$out")"
    local gone
    gone=$(sort -u "$work/v2" "$work/v3" | comm -23 "$work/v1" -)
    [ -n "$gone" ] || fail "no chunk only v1 named"
    for path in $gone; do [ ! -e "$out/$path" ] || fail "$path, named only by v1, is still served"; done

    run_check
    expect_eq "check --key: exit status: $said" 0 "$rc"
    expect_contains "check --key" "$said" "check: 1 chunk index(es) verified"
    said=$("$publisher" check --chunks http://127.0.0.1 2>&1)
    expect_eq "check --chunks without --key: exit status" 2 "$?"
    expect_contains "check --chunks without --key" "$said" "--chunks goes with --key"
    run_check --chunks
    expect_eq "check --key --chunks: exit status: $said" 0 "$rc"
    expect_contains "check --key --chunks" "$said" "chunk(s) they name"

    # One chunk damaged on the server: named by path, by its place in the file, and by the file.
    local index chunk
    index=$(awk '$1 == "chunks" { print $3 }' "$out/signed.manifest")
    chunk=$(awk '$1 == "chunk" { print $3 }' "$out/chunks/${index:0:2}/$index" | sed -n 5p)
    printf 'DAMAGED CHUNK!!!' | dd of="$out/chunks/${chunk:0:2}/$chunk" bs=1 seek=100 conv=notrunc status=none
    run_check --chunks
    expect_eq "check --chunks of a damaged chunk: exit status" 1 "$rc"
    expect_contains "check --chunks of a damaged chunk" "$said" \
        "GET http://127.0.0.1/launcher/chunks/${chunk:0:2}/$chunk (chunk 5 of 'game.dat'): "
    expect_contains "check --chunks of a damaged chunk" "$said" "not the"
    run_check
    expect_eq "check --key without --chunks fetches no chunk: $said" 0 "$rc"
    # A publish compares what it would link: the damaged chunk is written afresh.
    signed_publish || fail "the publish after the damage"
    run_check --chunks
    expect_eq "check --chunks after a republish: exit status: $said" 0 "$rc"
    index=$(awk '$1 == "chunks" { print $3 }' "$out/signed.manifest")
    rm "$out/chunks/${index:0:2}/$index"
    run_check
    expect_eq "check --key of a missing index: exit status" 1 "$rc"
    expect_contains "check --key of a missing index" "$said" \
        "/launcher/chunks/${index:0:2}/$index (the chunk index of 'game.dat'): status '404'"
}

case_a_game_in_the_chunks_folder_is_refused() {
    mkdir -p "$games/Chunks"
    printf 'x\n' >"$games/Chunks/x"
    printf 'Game|run.sh|game.dat\nOther|run.sh|Chunks/x\n' >"$work/bad-list"
    local served
    served=$(readlink "$out")
    said=$("$publisher" publish --key "$key" "$games" "$work/bad-list" "$out" 2>&1)
    expect_eq "publish of Chunks/x: exit status: $said" 1 "$?"
    expect_contains "publish of Chunks/x" "$said" \
        "the data file 'Chunks/x' lies in the folder 'chunks', where a signed publish serves its chunks"
    expect_eq "the served release" "$served" "$(readlink "$out")"
    rm -r "$games/Chunks"
}

# An origin synced from v1 while the source went on to v3: the origin's final release also
# holds what its own served manifest names, and a later sync lets that go.
case_sync_carries_the_chunks_the_origin_serves() {
    local source=$work/published/launcher origin=$work/origin/launcher
    "$publisher" publish --parents --key "$key" "$games" "$list" "$source" >/dev/null || fail "publish v1"
    named_chunks "$source" >"$work/s1"
    cp "$source/signed.manifest" "$work/s1.manifest"
    "$publisher" sync --parents "$source" "$origin" 2>/dev/null || fail "sync v1"
    edit_data $((1500 << 10))
    "$publisher" publish --key "$key" "$games" "$list" "$source" >/dev/null || fail "publish v2"
    named_chunks "$source" >"$work/s2"
    edit_data $((700 << 10))
    "$publisher" publish --key "$key" "$games" "$list" "$source" >/dev/null || fail "publish v3"
    named_chunks "$source" >"$work/s3"
    # Between the two switches the origin serves its old manifest: with every chunk it names.
    cat >"$work/hook" <<HOOK
#!/bin/sh
case "\$*" in *directory.php*) exit 0 ;; esac
cp "$origin/signed.manifest" "$work/held.manifest"
cd "$origin" && find chunks -type f | sort >"$work/held.chunks"
HOOK
    chmod +x "$work/hook"
    "$publisher" sync --hook "$work/hook" "$source" "$origin" 2>/dev/null || fail "sync v3"
    [ -s "$work/held.chunks" ] || fail "the hook did not run between the switches"
    expect_eq "between the switches, the origin's v1 manifest" \
        "$(awk '$1 == "chunks"' "$work/s1.manifest")" "$(awk '$1 == "chunks"' "$work/held.manifest")"
    expect_eq "between the switches, every chunk v1 names is there" "" \
        "$(comm -23 "$work/s1" "$work/held.chunks")"
    expect_eq "the origin serves v3's manifest" "$(cat "$source/signed.manifest")" \
        "$(cat "$origin/signed.manifest")"
    expect_eq "the origin holds v3's, v2's (carried by the source) and v1's (its own) chunks" \
        "$(sort -u "$work/s1" "$work/s2" "$work/s3")" "$(chunk_files "$origin")"
    "$publisher" sync "$source" "$origin" 2>/dev/null || fail "sync v3 again"
    expect_eq "synced again, what only v1 named is gone" \
        "$(sort -u "$work/s2" "$work/s3")" "$(chunk_files "$origin")"
}

run_cases "$@"
