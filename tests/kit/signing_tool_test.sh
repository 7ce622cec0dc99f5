#!/usr/bin/env bash
# The signing subcommands through the built tool: the launcher version in versioncheck.php and
# in the manifest, a planted serial ignored with a message, renew switching in a release that
# differs only by its manifest, and certify then publish --cert.
#
#   signing_tool_test.sh [CASE]...
source "$(dirname "$0")/../lib/suite.sh"
source "$lib/games.sh"

root=$work/root.pem
cp "$repo/tests/data/rfc6979_p256.pem" "$root" && chmod 600 "$root"

before_each_case() {
    games=$work/games list=$work/list out=$work/www/launcher
    mkdir -p "$games" "$work/www"
    hello_game "$games" "signed hello" "" "$list"
}

# The value of a manifest line: manifest_value FIELD
manifest_value() { sed -n "s/^$1 //p" "$out/signed.manifest"; }

case_the_launcher_version_is_written_and_signed() {
    "$publisher" publish --launcher-version 7 --key "$root" "$games" "$list" "$out" >/dev/null ||
        fail "publish"
    expect_eq "versioncheck.php" "#7#" "$(cat "$out/versioncheck.php")"
    local digest
    digest=$(sha256sum <"$out/versioncheck.php" | cut -d' ' -f1)
    expect_eq "its manifest line" "4 $digest versioncheck.php" "$(manifest_value file | grep 'versioncheck.php$')"
    expect_eq "the format" "zelmora-manifest 2" "$(head -n1 "$out/signed.manifest")"
}

case_a_planted_serial_is_ignored() {
    "$publisher" publish --key "$root" "$games" "$list" "$out" >/dev/null || fail "publish"
    local served said serial
    served=$(readlink -f "$out")/signed.manifest
    sed 's/^serial .*/serial 18446744073709551614/' "$served" >"$work/planted"
    rm -f "$served" && cp "$work/planted" "$served"
    said=$("$publisher" publish --key "$root" "$games" "$list" "$out" 2>&1)
    expect_eq "publish over a planted serial: exit status; $said" 0 "$?"
    expect_contains "publish over a planted serial" "$said" "so its serial is not counted on"
    serial=$(manifest_value serial)
    (( serial <= $(date +%s) + 5 )) || fail "the serial $serial is not near the clock"
}

case_renew_changes_only_the_manifest() {
    "$publisher" publish --key "$root" "$games" "$list" "$out" >/dev/null || fail "publish"
    local old serial said inodes
    old=$(readlink -f "$out")
    serial=$(manifest_value serial)
    # The release renewed goes (the publish before it stays the rollback target): its files'
    # inodes are taken now.
    inodes=$(cd "$old" && stat -c '%n %i' directory.php versioncheck.php hello.sh "hello world.dat")
    said=$("$publisher" renew --key "$root" --valid-for 9 "$out" 2>&1)
    expect_eq "renew: exit status; $said" 0 "$?"
    [ "$(readlink -f "$out")" != "$old" ] || fail "renew switched in no new release"
    (( $(manifest_value serial) > serial )) || fail "the serial did not grow"
    local expires=$(( $(date +%s) + 9 * 86400 ))
    (( $(manifest_value expires) <= expires && $(manifest_value expires) > expires - 60 )) ||
        fail "expires $(manifest_value expires), not nine days ahead"
    expect_eq "the same files" "$inodes" \
        "$(cd "$out" && stat -c '%n %i' directory.php versioncheck.php hello.sh "hello world.dat")"
    expect_eq "the files" "directory.php hello world.dat hello.sh signed.manifest versioncheck.php" \
        "$(cd "$out" && ls | paste -sd ' ')"
}

# Renewing signs the same publish again: a rollback after it, or after a renew killed between
# its renames and run again, still brings back the publish served before.
case_renew_keeps_the_rollback_target() {
    local killed said
    for killed in "" previous-moved; do
        rm -rf "$work/www" && mkdir -p "$work/www"
        hello_game "$games" "first" "" "$list"
        "$publisher" publish --key "$root" "$games" "$list" "$out" >/dev/null || fail "publish 1"
        hello_game "$games" "second" "" "$list"
        "$publisher" publish --key "$root" "$games" "$list" "$out" >/dev/null || fail "publish 2"
        if [ -n "$killed" ]; then
            ZELMORA_PUBLISHER_TEST_KILL_AT=$killed "$publisher" renew --key "$root" "$out" >/dev/null 2>&1
            expect_eq "renew killed at $killed" 137 "$?"
            expect_eq "killed at $killed: the second publish is served" second "$(cat "$out/hello world.dat")"
        fi
        said=$("$publisher" renew --key "$root" "$out" 2>&1) && "$publisher" renew --key "$root" "$out" >/dev/null 2>&1
        expect_eq "two renewals${killed:+ after a kill at $killed}: exit status; $said" 0 "$?"
        said=$("$publisher" rollback --key "$root" "$out" 2>&1)
        expect_eq "rollback after renewals: exit status; $said" 0 "$?"
        expect_eq "rollback after renewals${killed:+ and a kill}: the first publish" first \
            "$(cat "$out/hello world.dat")"
        expect_eq "releases kept: the one served and the one before" 2 \
            "$(find "$work/www/.launcher.releases" -mindepth 1 -maxdepth 1 -type d | wc -l)"
    done
}

case_certify_then_publish_with_the_certificate() {
    "$publisher" keygen "$work/signing.pem" >/dev/null || fail "keygen"
    "$publisher" certify --root "$root" "$work/signing.pem" "$work/signing.cert" >/dev/null ||
        fail "certify"
    expect_eq "the certificate's first line" "zelmora-certificate 1" "$(head -n1 "$work/signing.cert")"
    "$publisher" certify --root "$root" "$work/signing.pem" "$work/signing.cert" 2>/dev/null
    expect_eq "certify over an existing certificate: exit status" 1 "$?"
    "$publisher" publish --key "$work/signing.pem" --cert "$work/signing.cert" \
        "$games" "$list" "$out" >/dev/null || fail "publish --cert"
    local issued expires
    issued=$(sed -n 's/^issued //p' "$work/signing.cert")
    expires=$(sed -n 's/^expires //p' "$work/signing.cert")
    expect_eq "the certificate line" "$issued $expires" "$(manifest_value certificate | cut -d' ' -f1-2)"
    "$publisher" keygen "$work/other.pem" >/dev/null
    local said
    said=$("$publisher" publish --key "$work/other.pem" --cert "$work/signing.cert" \
        "$games" "$list" "$out" 2>&1)
    expect_eq "publish with another key's certificate: exit status" 1 "$?"
    expect_contains "publish with another key's certificate" "$said" "not the key in"
}

run_cases "$@"
