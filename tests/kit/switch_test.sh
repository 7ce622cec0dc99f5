#!/usr/bin/env bash
# The switch: a watcher of a real nginx never sees a missing file or a menu naming one through
# republishes and rollbacks; a publish or sync killed at any moment leaves one whole publish
# served; a sync whose source goes away removes nothing. Needs a network namespace.
#
#   switch_test.sh [CASE]...
source "$(dirname "$0")/../lib/suite.sh"
source "$repo/server/nginx/local.sh"
sync=kit_sync
require nginx
require curl

# Three lists of games, each with files of its own and one file that changes between them.
fixture() {
    games=$work/games www=$work/www out=$work/www/launcher
    mkdir -p "$games" "$www"
    local v
    for v in 1 2 3; do
        printf 'version %s of the shared file\n' "$v" >"$games/shared-$v.dat"
        printf 'only in %s\n' "$v" >"$games/own $v.dat"
        printf 'Shared|run.sh|shared.dat\nOwn %s|run.sh|own %s.dat\n' "$v" "$v" >"$work/list-$v"
    done
    printf '#!/bin/sh\n' >"$games/run.sh"
}

# publish_version V [OUTPUT]: publishes list V, its shared file's content being version V.
publish_version() {
    cp "$games/shared-$1.dat" "$games/shared.dat"
    "$publish" "$games" "$work/list-$1" "${2:-$out}" >/dev/null 2>"$work/publish.err"
}

# whole FOLDER: the menu in FOLDER names only files that are there, each the bytes of one of
# the published versions.
whole() {
    local folder=$1 token i=0 name
    [ -f "$folder/directory.php" ] && [ -f "$folder/versioncheck.php" ] || return 1
    while IFS= read -r token; do
        i=$((i + 1))
        [ $((i % 3)) = 1 ] && continue
        name=$token
        [ -f "$folder/$name" ] || { echo "'$name' is named but not there" >&2; return 1; }
        case $name in
        shared.dat) grep -qx 'version [123] of the shared file' "$folder/$name" ;;
        run.sh) cmp -s "$folder/$name" "$games/run.sh" ;;
        *) grep -qx "only in ${name//[!0-9]/}" "$folder/$name" ;;
        esac || { echo "'$name' is not a published version" >&2; return 1; }
    done < <(tr -d '\n' <"$folder/directory.php" | sed 's/^#//; s/#$//; s/##/\n/g')
}

case_watcher() {
    fixture
    publish_version 1 || { fail "first publish: $(cat "$work/publish.err")"; return; }
    local_nginx_start "$work/nginx" "$www" || { fail "nginx: $(cat "$work/nginx/error.log")"; return; }
    # The watcher: the menu, every file it names, the menu again. directory.php and the file
    # that every publish lists must always answer 200; a file the menu names must answer 200
    # whenever the same menu is served before and after it was asked for.
    (
        polls=0
        while [ ! -e "$work/stop" ]; do
            menu=$(curl -s -w '\n%{http_code}' http://127.0.0.1/launcher/directory.php)
            missing=""
            names=$(printf '%s' "${menu%$'\n'*}" | tr -d '\n' | sed 's/^#//; s/#$//; s/##/\n/g' | awk 'NR % 3 != 1')
            while IFS= read -r name; do
                code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1/launcher/${name// /%20}")
                [ "$code" = 200 ] || missing+="$name: $code; "
            done <<<"$names"
            again=$(curl -s -w '\n%{http_code}' http://127.0.0.1/launcher/directory.php)
            for answer in "$menu" "$again"; do
                [ "${answer##*$'\n'}" = 200 ] || echo "directory.php: ${answer##*$'\n'}" >>"$work/seen"
            done
            [[ $missing == *shared.dat* ]] && echo "the file every publish lists: $missing" >>"$work/seen"
            [ -n "$missing" ] && [ "$menu" = "$again" ] && echo "named by the menu served throughout: $missing" >>"$work/seen"
            polls=$((polls + 1))
            echo "$polls" >"$work/rounds.new" && mv "$work/rounds.new" "$work/rounds"
        done
        echo "$polls" >"$work/polls"
    ) &
    local watcher=$! v round
    # A release stays until the second switch after it, so a player who read a menu finds its
    # files while no two switches pass within one of its runs: the next switch waits for a
    # whole round of the watcher.
    next_round() {
        local start i=0
        start=$(cat "$work/rounds" 2>/dev/null || echo 0)
        while [ "$(cat "$work/rounds" 2>/dev/null || echo 0)" -lt $((start + 2)) ] && [ $i -lt 600 ]; do
            sleep 0.05
            i=$((i + 1))
        done
    }
    for round in 1 2 3; do
        for v in 2 3 1; do
            publish_version $v || fail "republish $v: $(cat "$work/publish.err")"
            next_round
        done
        "$publisher" rollback "$out" >/dev/null 2>"$work/publish.err" || fail "rollback: $(cat "$work/publish.err")"
        next_round
    done
    : >"$work/stop"
    wait "$watcher"
    local_nginx_stop "$work/nginx"
    expect_eq "the watcher never missed a file ($(cat "$work/polls" 2>/dev/null) polls)" "" "$(cat "$work/seen" 2>/dev/null)"
    (($(cat "$work/polls" 2>/dev/null || echo 0) > 0)) || fail "the watcher polled"
}

# kill_at_random PID: a SIGKILL after up to half a second.
kill_at_random() {
    sleep "0.$((RANDOM % 5))$((RANDOM % 10))"
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

case_killed_publish() {
    fixture
    # A large file, so that kills land in the copy as well as in the settling and the switch.
    head -c 30000000 /dev/zero >"$games/big.dat"
    printf 'Big|run.sh|big.dat\n' >>"$work/list-2"
    publish_version 1 || { fail "first publish: $(cat "$work/publish.err")"; return; }
    local i
    for i in 1 2 3 4 5 6; do
        printf 'round %s\n' "$i" >>"$games/big.dat"
        cp "$games/shared-$((i % 2 + 2)).dat" "$games/shared.dat"
        "$publisher" publish "$games" "$work/list-$((i % 2 + 2))" "$out" >/dev/null 2>&1 &
        kill_at_random $!
        whole "$out" || fail "round $i: a publish killed at a random moment leaves one whole publish served"
    done
    publish_version 3 || fail "a publish after the kills: $(cat "$work/publish.err")"
    whole "$out" || fail "a publish after the kills serves a whole publish"
    expect_eq "the kills' leftovers are gone" 2 "$(find "$www/.launcher.releases" -mindepth 1 -maxdepth 1 -type d | wc -l)"
}

case_killed_sync() {
    fixture
    head -c 30000000 /dev/zero >"$games/big.dat"
    printf 'Big|run.sh|big.dat\n' >>"$work/list-2"
    local staging=$work/staging/launcher i origin
    mkdir -p "$work/staging"
    publish_version 1 "$staging" || { fail "publish: $(cat "$work/publish.err")"; return; }
    "$sync" --parents "$staging" "$work/one/launcher" "$work/two/launcher" >/dev/null 2>"$work/sync.err" ||
        { fail "first sync: $(cat "$work/sync.err")"; return; }
    for i in 1 2 3 4 5 6; do
        printf 'round %s\n' "$i" >>"$games/big.dat"
        publish_version $((i % 2 + 2)) "$staging" || fail "publish $i"
        "$publisher" sync "$staging" "$work/one/launcher" "$work/two/launcher" >/dev/null 2>&1 &
        kill_at_random $!
        for origin in one two; do
            whole "$work/$origin/launcher" ||
                fail "round $i: $origin serves one whole publish after a sync killed at a random moment"
        done
    done
    "$sync" "$staging" "$work/one/launcher" "$work/two/launcher" >/dev/null 2>"$work/sync.err" ||
        fail "a sync after the kills: $(cat "$work/sync.err")"
    for origin in one two; do
        expect_eq "$origin serves the published folder after the kills" "$(snapshot "$staging")" \
            "$(snapshot "$work/$origin/launcher")"
    done
}

# The source goes away while sync copies it: a stand-in for cp empties it first.
case_source_vanishes() {
    fixture
    local staging=$work/staging/launcher real
    mkdir -p "$work/staging"
    publish_version 1 "$staging" || { fail "publish: $(cat "$work/publish.err")"; return; }
    "$sync" --parents "$staging" "$work/one/launcher" "$work/two/launcher" >/dev/null 2>"$work/sync.err" ||
        { fail "first sync: $(cat "$work/sync.err")"; return; }
    publish_version 2 "$staging" || fail "republish"
    real=$(readlink -f "$staging")
    mkdir -p "$work/shim"
    printf '#!/bin/sh\nrm -rf "%s"/*\nexec %s "$@"\n' "$real" "$(command -v cp)" >"$work/shim/cp"
    chmod +x "$work/shim/cp"
    local before_one before_two
    before_one=$(snapshot "$work/one/launcher") before_two=$(snapshot "$work/two/launcher")
    err=$(PATH=$work/shim:$PATH "$sync" "$staging" "$work/one/launcher" "$work/two/launcher" 2>&1)
    expect_eq "a vanishing source: exit status" 1 "$?"
    expect_contains "a vanishing source" "$err" "every origin is unchanged"
    expect_eq "the first origin keeps every file" "$before_one" "$(snapshot "$work/one/launcher")"
    expect_eq "the second origin keeps every file" "$before_two" "$(snapshot "$work/two/launcher")"

    # An empty or unreadable source is refused before anything happens.
    err=$("$sync" "$staging" "$work/one/launcher" 2>&1)
    expect_eq "an emptied source: exit status" 1 "$?"
    expect_contains "an emptied source" "$err" "is it a published folder?"
    err=$("$sync" "$work/nowhere" "$work/one/launcher" 2>&1)
    expect_eq "a missing source: exit status" 1 "$?"
    expect_eq "the first origin still keeps every file" "$before_one" "$(snapshot "$work/one/launcher")"
}

# sync replaces only what a publish made, locks the source against a publish, and one sync
# at a time runs on an origin.
case_sync_refusals() {
    fixture
    local staging=$work/staging/launcher
    mkdir -p "$work/staging" "$work/site"
    publish_version 1 "$staging" || { fail "publish: $(cat "$work/publish.err")"; return; }
    printf '<html>\n' >"$work/site/index.html"
    err=$("$sync" "$staging" "$work/site" 2>&1)
    expect_eq "an origin that is no publish: exit status" 1 "$?"
    expect_contains "an origin that is no publish" "$err" "is not a folder that a publish made"
    expect_eq "an origin that is no publish is untouched" "index.html" "$(ls -A "$work/site")"
    err=$("$sync" "$staging" "$work/typo/launcher" 2>&1)
    expect_eq "a missing parent: exit status" 1 "$?"
    expect_contains "a missing parent" "$err" "give --parents"
    [ -e "$work/typo" ] && fail "a mistyped origin is not created"

    # A hook holds the run (and its locks) until the test lets it go.
    printf '#!/bin/sh\n: >"%s"\ni=0\nwhile [ ! -e "%s" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n' \
        "$work/holding" "$work/release" >"$work/hold"
    chmod +x "$work/hold"
    "$sync" --parents --hook "$work/hold" "$staging" "$work/one/launcher" >/dev/null 2>&1 &
    local held=$! i=0
    while [ ! -e "$work/holding" ] && [ $i -lt 600 ] && kill -0 $held 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
    [ -e "$work/holding" ] || fail "the held sync reaches its hook"
    err=$("$sync" "$staging" "$work/one/launcher" 2>&1)
    expect_eq "a second sync into a locked origin: exit status" 1 "$?"
    expect_contains "a second sync into a locked origin" "$err" "is running"
    err=$(publish_version 2 "$staging" 2>&1; cat "$work/publish.err")
    expect_contains "a publish into a source being synced" "$err" "is running"
    : >"$work/release"
    wait $held
    expect_eq "the held sync ends well" 0 "$?"
}

run_cases "$@"
