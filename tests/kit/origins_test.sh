#!/usr/bin/env bash
# Several origins: sync gives every origin the same files with the same times, so the same
# entity tags, and switches them without a mix; a plain copy does not, and the check says so.
# Two nginx on 127.0.0.1 and 127.0.0.2; the launcher always reaches 127.0.0.1, so "landing on
# the other origin" is the other origin's folder served there. Needs a network namespace.
#
#   origins_test.sh LAUNCHER [CASE]...
source "$(dirname "$0")/../lib/suite.sh"
source "$repo/server/nginx/local.sh"
source "$lib/games.sh"
sync=kit_sync check=kit_check

launcher=${1:-${ZELMORA_LAUNCHER:-}}
[ -x "$launcher" ] || { echo "usage: $0 LAUNCHER (the built zelmora-launcher)" >&2; exit 2; }
shift
require nginx

run_sync() { # ORIGIN... -> sets rc and err
    err=$("$sync" --parents "$published" "$@" 2>&1 >/dev/null)
    rc=$?
}
run_check() { # ARGS... -> sets rc and said
    said=$("$check" --timeout 30 "$@" 2>&1)
    rc=$?
}

# Each case: two games published, synced to two origins, each served by an nginx of its own.
before_each_case() {
    games=$work/games published=$work/published data_home=$work/data
    mkdir -p "$games" "$data_home" "$work/home"
    hello_game "$games" "hello from origin" "exit 0" "$work/list"
    dice_game "$games" dice "$work/list" hello.sh
    "$publish" --parents "$games" "$work/list" "$published" >/dev/null 2>&1 || fail "publish"
    run_sync "$work/one/launcher" "$work/two/launcher"
    expect_eq "sync to two origins: $err" 0 "$rc"
    start one "$work/one" 127.0.0.1
    start two "$work/two" 127.0.0.2
}

start() { # NAME ROOT ADDRESS
    local_nginx_start "$work/nginx-$1" "$2" "" "$3:80" || { cat "$work/nginx-$1/error.log" >&2; exit 1; }
    cleanup_steps+=("local_nginx_stop '$work/nginx-$1'")
}
stop_origins() {
    local_nginx_stop "$work/nginx-one"
    local_nginx_stop "$work/nginx-two"
}

case_same_tags_everywhere() {
    expect_eq "the first origin holds the published folder, times and all" "$(snapshot "$published")" \
        "$(snapshot "$work/one/launcher")"
    expect_eq "the second origin too" "$(snapshot "$published")" "$(snapshot "$work/two/launcher")"
    run_check --published "$published" --origin http://127.0.0.1 --origin http://127.0.0.2 http://127.0.0.1
    expect_eq "after sync the check passes on both origins: $said" 0 "$rc"
    expect_eq "both origins give the same tag" "$(curl -sI http://127.0.0.1/launcher/dice.dat | grep ETag)" \
        "$(curl -sI http://127.0.0.2/launcher/dice.dat | grep ETag)"
    stop_origins
}

# --- A player who lands on the other origin ---
# play ROOT: one launcher run that picks the first game, against ROOT served on 127.0.0.1; prints
# the requests that reached the server.
play() {
    local lines
    local_nginx_stop "$work/nginx-one"
    lines=$(wc -l <"$work/nginx-one/access.log" 2>/dev/null || echo 0)
    local_nginx_start "$work/nginx-one" "$1" "" 127.0.0.1:80 || exit 1
    printf '1\n\n' | XDG_DATA_HOME=$data_home HOME=$work/home timeout 120 "$launcher" >/dev/null 2>"$work/stderr" ||
        { fail "a run against $1 succeeds"; cat "$work/stderr" >&2; }
    local_nginx_stop "$work/nginx-one"
    tail -n +$((lines + 1)) "$work/nginx-one/access.log" | grep -v '\.php'
    local_nginx_start "$work/nginx-one" "$work/one" "" 127.0.0.1:80 || exit 1
}
# A plain copy: new times, new tags.
plain_copy() {
    rm -rf "$work/two/launcher" && cp -rL "$work/one/launcher" "$work/two/launcher"
}

case_players_between_origins() {
    heads='HEAD /launcher/hello world.dat 200
HEAD /launcher/hello.sh 200'
    play "$work/one" >/dev/null
    expect_eq "a player of the first origin reaching the synced second one downloads nothing" \
        "$heads" "$(play "$work/two")"

    # A plain copy: new times, new tags, everything again.
    plain_copy
    run_check --origin http://127.0.0.2 http://127.0.0.1
    expect_eq "after a plain copy the check fails" 1 "$rc"
    expect_contains "after a plain copy" "$said" "HEAD http://127.0.0.2/launcher/hello%20world.dat: ETag"
    expect_contains "after a plain copy" "$said" "whenever they reach another server"
    expect_eq "a player reaching the plainly copied origin downloads everything again" \
        $'HEAD /launcher/hello world.dat 200\nGET /launcher/hello world.dat 200\nHEAD /launcher/hello.sh 200\nGET /launcher/hello.sh 200' \
        "$(play "$work/two")"

    stop_origins
}

# --- A republish of the same size reaches every origin; a withdrawn game leaves both ---
case_republish() {
    plain_copy
    old_menu=$(cksum <"$work/one/launcher/directory.php")
    printf 'HELLO FROM ORIGIN\n' >"$games/hello world.dat"
    printf 'Hello|hello.sh|hello world.dat\n' >"$work/list"
    "$publish" --parents "$games" "$work/list" "$published" 2>/dev/null || fail "republish"
    new_menu=$(cksum <"$published/directory.php")
    # Each rename of an origin's link is logged with the menu it brings, to see that every origin
    # switches to the new files while still showing the old menu.
    real_mv=$(command -v mv)
    mkdir "$work/shim"
    cat >"$work/shim/mv" <<SHIM
#!/bin/sh
for a; do last=\$a; done
$real_mv "\$@" || exit
case \$last in
*/launcher) echo "\$last \$(cksum <"\$last/directory.php")" ;;
esac >>"$work/moves"
SHIM
    chmod +x "$work/shim/mv"
    # A hook notes what it was told and what both origins serve at that moment.
    cat >"$work/hook" <<HOOK
#!/bin/sh
{
    echo "\$*"
    for o in one two; do
        echo "\$o \$(cksum <"$work/\$o/launcher/directory.php") \$(cksum <"$work/\$o/launcher/hello world.dat")"
    done
} >>"$work/hooked"
HOOK
    chmod +x "$work/hook"
    err=$(PATH=$work/shim:$PATH "$sync" --hook "$work/hook" "$published" "$work/one/launcher" "$work/two/launcher" 2>&1)
    expect_eq "sync after a republish: $err" 0 "$?"
    expect_eq "every folder switches under the old menu, then every menu changes" \
        "$work/one/launcher $old_menu
$work/two/launcher $old_menu
$work/one/launcher $new_menu
$work/two/launcher $new_menu" "$(cat "$work/moves")"
    new_file=$(cksum <"$published/hello world.dat")
    # hello.sh is unchanged, but the second origin served it with the plain copy's time.
    expect_eq "edges hear of the changed and withdrawn files once every origin serves them, then of the menu" \
        "/launcher/dice.dat /launcher/hello%20world.dat /launcher/hello.sh
one $old_menu $new_file
two $old_menu $new_file
/launcher/directory.php /launcher/versioncheck.php
one $new_menu $new_file
two $new_menu $new_file" "$(cat "$work/hooked")"
    run_check --published "$published" --origin http://127.0.0.2 http://127.0.0.1
    expect_eq "the republish reached both origins: $said" 0 "$rc"
    rm "$work/hooked"
    err=$("$sync" --hook "$work/hook" "$published" "$work/one/launcher" "$work/two/launcher" 2>&1)
    expect_eq "sync with nothing changed: $err" 0 "$?"
    expect_eq "with nothing changed, edges hear of the menu only" "/launcher/directory.php /launcher/versioncheck.php" \
        "$(head -n 1 "$work/hooked")"
    for origin in one two; do
    expect_eq "$origin: the withdrawn game's file is gone, nothing else is left" \
        "$(snapshot "$published")" "$(snapshot "$work/$origin/launcher")"
    done
    expect_eq "no stage or temporary link is left" "" "$(find "$work/one" "$work/two" -name '*-hold' -o -name '*.link-*')"
    for origin in one two; do
    expect_eq "$origin keeps the release before, for a rollback" 2 \
        "$(find "$work/$origin/.launcher.releases" -mindepth 1 -maxdepth 1 -type d | wc -l)"
    done

    stop_origins
}

# --- A copy that fails on one origin leaves every origin as it was ---
case_failed_copy() {
    mkdir -p "$work/shim"
    printf 'hello from origin, third edition\n' >"$games/hello world.dat"
    "$publish" --parents "$games" "$work/list" "$published" 2>/dev/null || fail "third publish"
    printf '#!/bin/sh\ncase "$*" in *two/.launcher.releases/*) echo "cp: no space left on device" >&2; exit 1 ;; esac\nexec %s "$@"\n' \
        "$(command -v cp)" >"$work/shim/cp"
    chmod +x "$work/shim/cp"
    before_one=$(snapshot "$work/one") before_two=$(snapshot "$work/two")
    err=$(PATH=$work/shim:$PATH "$sync" "$published" "$work/one/launcher" "$work/two/launcher" 2>&1)
    expect_eq "a failed copy: exit status" 1 "$?"
    expect_contains "a failed copy" "$err" "every origin is unchanged"
    expect_eq "a failed copy leaves the first origin alone" "$before_one" "$(snapshot "$work/one")"
    expect_eq "a failed copy leaves the second origin alone" "$before_two" "$(snapshot "$work/two")"

    stop_origins
}

# --- An origin reached with rsync over ssh ---
case_remote_origin() {
    mkdir -p "$work/shim"
    # Stand-ins that run both ends here: ssh runs the command line with the host's shell, rsync
    # copies keeping times.
    cat >"$work/shim/ssh" <<'SHIM'
#!/bin/sh
while [ $# -gt 0 ]; do case $1 in -o) shift 2 ;; --) shift; break ;; *) break ;; esac; done
host=$1; shift
echo "$host" >>"${0%/*}/hosts"
exec sh -c "$*"
SHIM
    cat >"$work/shim/rsync" <<'SHIM'
#!/bin/sh
for a; do from=$to; to=$a; done
to=${to#*:}
exec cp -a "$from." "$to"
SHIM
    chmod +x "$work/shim/ssh" "$work/shim/rsync"
    err=$(PATH=$work/shim:$PATH "$sync" --parents "$published" "$work/one/launcher" "far.example:$work/far/it's here/launcher" 2>&1)
    expect_eq "sync to a remote origin: $err" 0 "$?"
    expect_eq "the remote origin holds the published folder" "$(snapshot "$published")" \
        "$(snapshot "$work/far/it's here/launcher")"
    expect_contains "the remote origin is reached by its host" "$(cat "$work/shim/hosts")" far.example
    stop_origins
}

run_cases "$@"
