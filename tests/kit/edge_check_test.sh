#!/usr/bin/env bash
# The deployment check through a real caching edge (the kit's Varnish in front of the kit's
# nginx): it passes cold and warm, names a republish that has not reached the edge, and passes
# again once sync has run the edge's hook. Needs a network namespace of its own.
#
#   edge_check_test.sh [CASE]...
source "$(dirname "$0")/../lib/suite.sh"
source "$lib/http.sh"
source "$lib/games.sh"
check=kit_check sync=kit_sync
for tool in nginx varnishd varnishadm; do
    require $tool
done

games=$work/games staging=$work/staging/launcher edge=$work/varnish list=$work/list
served=$work/www/launcher
mkdir -p "$games"
hello_game "$games" "hello from the edge" "exit 0" "$list"
publish_all() { # [SYNC_OPTION...]: publish into the unserved folder, then sync to the origin
    "$publish" --parents "$games" "$list" "$staging" >/dev/null 2>&1 || fail "publish"
    "$sync" --parents "$@" "$staging" "$served" >/dev/null 2>&1 || fail "sync $*"
}
publish_all

start_nginx "$work/origin" "$work/www" "" 127.0.0.2:80
start_varnish_edge "$edge"

run_check() {
    said=$("$check" --timeout 30 --published "$staging" --origin http://127.0.0.2 http://127.0.0.1 2>&1)
    rc=$?
}

case_cold_and_warm() {
    run_check
    expect_eq "through a cold edge: $said" 0 "$rc"
    run_check
    expect_eq "through a warm edge: $said" 0 "$rc"
}

# The same size, synced without telling the edge: it keeps the old file.
case_stale_edge() {
    run_check
    printf 'HELLO FROM THE EDGE\n' >"$games/hello world.dat"
    publish_all
    run_check
    expect_eq "a republish the edge has not heard of: exit status" 1 "$rc"
    expect_contains "a republish the edge has not heard of" "$said" \
        "GET http://127.0.0.1/launcher/hello%20world.dat: not the published file's bytes"
    expect_contains "a republish the edge has not heard of" "$said" \
        "HEAD http://127.0.0.2/launcher/hello%20world.dat: ETag"
    expect_contains "the check tells a stale edge from an origin not reached" "$said" \
        "GET http://127.0.0.1/launcher/hello%20world.dat: every origin serves the published bytes, so http://127.0.0.1 is a stale edge"
    # An origin that the sync has not reached is named as such.
    mkdir -p "$work/newer" && cp -a "$staging/." "$work/newer/"
    printf 'Hello from the future\n' >"$work/newer/hello world.dat"
    said=$("$check" --timeout 30 --published "$work/newer" --origin http://127.0.0.2 http://127.0.0.1 2>&1)
    expect_contains "an origin not reached" "$said" \
        "GET http://127.0.0.2/launcher/hello%20world.dat: not the published file's bytes; a publish or sync has not reached this origin"
}

# With the edge's hook, the next check finds the new file everywhere.
case_hook_reaches_the_edge() {
    run_check
    printf 'Hello from the edge\n' >"$games/hello world.dat"
    publish_all --hook "$repo/server/hooks/varnish-ban -n $edge"
    run_check
    expect_eq "a republish synced with the edge's hook: $said" 0 "$rc"
}

run_cases "$@"
