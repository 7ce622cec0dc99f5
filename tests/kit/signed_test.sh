#!/usr/bin/env bash
# Signed content through the kit: publish --key into the real nginx with a Varnish edge in
# front; the launcher built with the test key installs, then finds both files current with no
# GET; a republish is taken; check --key passes, and fails when one served byte changes.
# Needs a network namespace of its own.
#
#   signed_test.sh SIGNED_LAUNCHER [CASE]...
source "$(dirname "$0")/../lib/suite.sh"
source "$lib/http.sh"
source "$lib/games.sh"
need_launcher "$@" && shift
for tool in nginx varnishd varnishadm; do
    require $tool
done

# The private key of RFC 6979's P-256 example: its public key is built into the test launcher.
key=$work/publisher.pem
cp "$repo/tests/data/rfc6979_p256.pem" "$key" && chmod 600 "$key"
fresh_key=$work/fresh.pem
public=$("$publisher" keygen "$fresh_key") || { echo "keygen failed" >&2; exit 1; }

games=$work/games out=$work/www/launcher list=$work/list edge=$work/varnish
mkdir -p "$games"
hello_game "$games" "signed hello" "" "$list"
"$publisher" publish --parents --key "$key" "$games" "$list" "$out" >/dev/null ||
    { echo "the first signed publish failed" >&2; exit 1; }

start_nginx "$work/origin" "$work/www" "" 127.0.0.2:80
start_varnish_edge "$edge"
hook="$repo/server/hooks/varnish-ban -n $edge"

before_each_case() { launcher_folders; }

case_keygen_prints_the_build_line_and_keeps_the_key_private() {
    [[ $public =~ ^ecdsa-p256:[0-9a-f]{128}$ ]] || fail "keygen printed '$public'"
    expect_eq "the private key's mode" 600 "$(stat -c %a "$fresh_key")"
    "$publisher" keygen "$fresh_key" >/dev/null 2>&1
    expect_eq "keygen over an existing key: exit status" 1 "$?"
}

case_installs_then_current_without_a_get() {
    launch 1
    expect_eq "first run: exit status; $(cat "$work/stderr")" 0 "$?"
    expect_eq "the game's data" "signed hello" "$(marker hello.marker)"
    rm -f "$data/hello.marker"
    launch 1
    expect_eq "second run: exit status; $(cat "$work/stderr")" 0 "$?"
    # The launcher GETs a file only after saying it missed.
    [[ $(cat "$work/stderr") != *"cache miss"* ]] || fail "second run downloaded: $(cat "$work/stderr")"
    expect_eq "the game ran again" "signed hello" "$(marker hello.marker)"
}

case_a_republish_is_taken() {
    launch 1 || fail "first run: $(cat "$work/stderr")"
    await_game hello.marker
    hello_game "$games" "signed hello again"
    "$publisher" publish --key "$key" --hook "$hook" "$games" "$list" "$out" >/dev/null ||
        fail "republish"
    rm -f "$data/hello.marker"
    launch 1
    expect_eq "after a republish: exit status; $(cat "$work/stderr")" 0 "$?"
    expect_eq "the new data" "signed hello again" "$(marker hello.marker)"
}

case_check_with_the_key() {
    said=$("$publisher" check --timeout 30 --key "$(cat "$repo/tests/data/rfc6979_p256.pub")" \
        --origin http://127.0.0.2 http://127.0.0.1 2>&1)
    expect_eq "check --key: $said" 0 "$?"
    said=$("$publisher" check --timeout 30 --key "$public" http://127.0.0.1 2>&1)
    expect_eq "check with another key: exit status" 1 "$?"
    expect_contains "check with another key" "$said" "not signed by the key given"
    # One byte of a served file changed behind the publisher's back, and the edge told.
    local served
    served=$(readlink -f "$out")/"hello world.dat"
    chmod u+w "$served"
    printf 'S' | dd of="$served" bs=1 seek=0 conv=notrunc status=none
    $hook /launcher/hello%20world.dat >/dev/null 2>&1
    said=$("$publisher" check --timeout 30 --key "$(cat "$repo/tests/data/rfc6979_p256.pub")" \
        http://127.0.0.1 2>&1)
    expect_eq "check after a changed byte: exit status" 1 "$?"
    expect_contains "check after a changed byte" "$said" \
        "GET http://127.0.0.1/launcher/hello%20world.dat: not the bytes the manifest signs"
    # And the launcher keeps refusing it.
    launch 1
    expect_eq "the launcher on a changed byte: exit status" 255 "$?"
    expect_contains "the launcher on a changed byte" "$(cat "$work/stderr")" \
        "is not the file the publisher signed"
}

run_cases "$@"
