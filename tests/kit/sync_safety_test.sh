#!/usr/bin/env bash
# What no path, kill or failed origin may cost: paths with line breaks are refused before
# anything is touched; a relative origin is the folder it names; a failure on one origin leaves
# every origin serving what it served, with the same rollback target; a full disk fails the run
# before any switch; a kill at each named step leaves a run that goes on and the right rollback
# target; the hold between a signed sync's switches serves the old menu with the manifest that
# signs it; a watcher through a real nginx never sees a listed file missing. Needs a network
# namespace (port 80) and, for the full disk, a mount namespace.
#
#   sync_safety_test.sh [CASE]...
source "$(dirname "$0")/../lib/suite.sh"
source "$repo/server/nginx/local.sh"
require nginx
require curl

# Three lists, each with a file of its own, and one shared file whose bytes name the version.
before_each_case() {
    games=$work/games staging=$work/staging/launcher
    mkdir -p "$games" "$work/staging"
    local v
    for v in 1 2 3; do
        printf 'version %s of the shared file\n' "$v" >"$games/shared-$v.dat"
        printf 'only in %s\n' "$v" >"$games/own $v.dat"
        printf 'Shared|run.sh|shared.dat\nOwn %s|run.sh|own %s.dat\n' "$v" "$v" >"$work/list-$v"
    done
    printf '#!/bin/sh\n' >"$games/run.sh"
}

# publish_version V [OUTPUT [OPTION]...]: list V, its shared file being version V.
publish_version() {
    local v=$1 output=${2:-$staging}
    shift $(($# < 2 ? $# : 2))
    cp "$games/shared-$v.dat" "$games/shared.dat"
    "$publisher" publish "$@" "$games" "$work/list-$v" "$output" >/dev/null 2>"$work/publish.err"
}
# version FOLDER: which version FOLDER serves, by its shared file ("none" when it has none).
version() { sed -n 's/^version \([0-9]\) of the shared file$/\1/p' "$1/shared.dat" 2>/dev/null || echo none; }
# links ORIGIN: what the origin's link, `previous` and the releases hold, for before/after.
links() {
    local releases=${1%/*}/.${1##*/}.releases
    printf 'served %s\nprevious %s\nreleases %s\n' "$(readlink "$1")" \
        "$(readlink "$releases/previous" 2>/dev/null)" \
        "$(find "$releases" -mindepth 1 -maxdepth 1 -type d -printf '%f ' 2>/dev/null | tr ' ' '\n' | sort | tr '\n' ' ')"
}
# rolled_back_to ORIGIN: the version that a rollback of ORIGIN serves.
rolled_back_to() {
    "$publisher" rollback "$1" >/dev/null 2>"$work/rollback.err" || { echo "refused: $(cat "$work/rollback.err")"; return; }
    version "$1"
}
# Two origins synced with versions 1 and then 2: each serves 2 and keeps 1 for a rollback.
two_origins() {
    one=$work/one/launcher two=$work/two/launcher
    publish_version 1 && "$publisher" sync --parents "$staging" "$one" "$two" >/dev/null 2>&1 &&
        publish_version 2 && "$publisher" sync "$staging" "$one" "$two" >/dev/null 2>&1 ||
        fail "two origins synced with versions 1 and 2"
}
# A stand-in for a program, first on PATH: shim NAME SHELL_TEST: fails when the test holds.
shim() {
    mkdir -p "$work/shim"
    printf '#!/bin/sh\nif %s; then echo "%s: failed on purpose" >&2; exit 1; fi\nexec %s "$@"\n' \
        "$2" "$1" "$(command -v "$1")" >"$work/shim/$1"
    chmod +x "$work/shim/$1"
}

# --- Paths with line breaks: one origin per argument, refused before anything ---
case_line_breaks_refused() {
    two_origins
    mkdir -p "$work/victim" && printf 'keep me\n' >"$work/victim/precious.txt"
    ln -s one "$work/one-link"
    local before row what expect
    before=$(find "$work" -path "$work/shim" -prune -o -printf '%p %y %l %s\n' | sort)
    # WHAT | what the message says | the command
    while IFS='|' read -r what expect row; do
        eval "set -- $row"
        said=$("$publisher" "$@" 2>&1)
        expect_eq "$what: exit status" 1 "$?"
        expect_contains "$what" "$said" "$expect"
        expect_contains "$what" "$said" "nothing was"
        expect_eq "$what: nothing was made, moved or removed" "$before" \
            "$(find "$work" -path "$work/shim" -prune -o -printf '%p %y %l %s\n' | sort)"
    done <<'ROWS'
a trailing line break on an origin|holds a line break|sync "$staging" "$one" "$two"$'\n'
a line break inside an origin|one origin per argument|sync --parents "$staging" "$work/victim"$'\n'"X/launcher"
two origins in one argument|one origin per argument|sync "$staging" "$one"$'\n'"$two"
a carriage return|holds a line break|sync "$staging" "$one"$'\r'
a remote origin with a line break|holds a line break|sync "$staging" "far.example:$one"$'\n'
a published folder with a line break|the published folder|sync "$staging"$'\n' "$one"
an output folder with a line break|holds a line break|publish "$games" "$work/list-3" "$one"$'\n'
a rollback with a line break|holds a line break|rollback "$one"$'\n'
a rollback with a DEL|holds a control character|rollback "$one"$'\x7f'
a rollback key with an escape|the private key file|rollback --key "$work/key"$'\e' "$one"
a renew with a tab|holds a control character|renew --key "$work/key" "$one"$'\t'
a renew with a line break|holds a line break|renew --key "$work/key" "$one"$'\n'
a games folder with a tab|the games folder|publish "$games"$'\t' "$work/list-3" "$one"
a game list with a carriage return|the game list|publish "$games" "$work/list-3"$'\r' "$one"
an origin with an escape|holds a control character|sync "$staging" "$one"$'\e'
an origin inside the published folder|lies inside the published folder|sync "$staging" "$staging/sub"
an origin among the published folder's releases|lies inside the published folder|sync "$staging" "${staging%/*}/.launcher.releases/x"
an origin around the published folder|lies around the published folder|sync "$staging/" "${staging%/*}"
one origin through a link|is named twice|sync "$staging" "$one" "$work/one-link/launcher"
one origin through '..'|is named twice|sync "$staging" "$one" "$work/two/../one/launcher/"
one remote origin spelled twice|is named twice|sync "$staging" "far.example:/srv//launcher/" "far.example:/srv/launcher/."
ROWS
    expect_eq "the victim keeps its file" "keep me" "$(cat "$work/victim/precious.txt")"
    expect_eq "the first origin still serves version 2 and keeps version 1" "2 1" \
        "$(version "$one") $(rolled_back_to "$one")"
}

# --- A relative origin is the folder it names, made absolute ---
case_relative_origin() {
    two_origins
    publish_version 3 || fail "publish 3: $(cat "$work/publish.err")"
    local where
    for where in one/launcher ./two/launcher/ three/launcher; do
        err=$(cd "$work" && "$publisher" sync --parents "$staging" "$where" 2>&1)
        expect_eq "sync to '$where': $err" 0 "$?"
        expect_eq "'$where' serves the published folder, nothing inside it" "$(snapshot "$staging")" \
            "$(snapshot "$work/${where#./}")"
    done
    expect_eq "no release was written inside another" "" \
        "$(find "$work/one" "$work/two" "$work/three" -path '*/.launcher.releases/*/*' -name '.launcher.releases')"
    expect_eq "the rollback target is the version served before" 2 "$(rolled_back_to "$work/one/launcher")"
}

# --- A failure on the second origin: both serve what they did, with the same rollback target ---
case_second_origin_fails() {
    local step test
    # STEP | when the stand-in fails
    while IFS='|' read -r step test; do
        rm -rf "$work/one" "$work/two" "$work/shim"
        two_origins
        publish_version 3 || fail "publish 3"
        before_one=$(links "$one") before_two=$(links "$two")
        shim "${step%% *}" "$test"
        err=$(PATH=$work/shim:$PATH "$publisher" sync "$staging" "$one" "$two" 2>&1)
        expect_eq "$step fails on the second origin: exit status" 1 "$?"
        expect_contains "$step fails on the second origin" "$err" "every origin is unchanged"
        expect_eq "$step: the first origin's link, previous and releases are as before" "$before_one" "$(links "$one")"
        expect_eq "$step: the second origin's too" "$before_two" "$(links "$two")"
        for origin in "$one" "$two"; do
            expect_eq "$step: ${origin#"$work"/} serves 2 and rolls back to 1" "2 1" \
                "$(version "$origin") $(rolled_back_to "$origin")"
        done
    done <<'ROWS'
cp (the copy)|case "$*" in *two/.launcher.releases/*-hold/) true ;; *) false ;; esac
cp (the hold)|case "$*" in -al*two/.launcher.releases*) true ;; *) false ;; esac
mv (the switch)|case "$*" in *two/launcher) true ;; *) false ;; esac
ROWS
}

# --- A full disk on an origin during the hold copy ---
case_full_origin_disk() {
    if ! unshare -m true 2>/dev/null; then
        echo "skipped: no mount namespace here" >&2
        return
    fi
    # Version 1 lists a 3 MB file that version 2 withdraws; version 2 brings 3 MB of its own.
    # On 8 MB the copy fits, and the withdrawn file's copy into the hold does not.
    head -c 3000000 /dev/urandom >"$games/own 1.dat"
    head -c 3000000 /dev/urandom >"$games/own 2.dat"
    publish_version 1 || fail "publish 1"
    cat >"$work/full.sh" <<SCRIPT
set -u
mkdir -p "$work/small" && mount -t tmpfs -o size=8m tmpfs "$work/small" || exit 99
"$publisher" sync --parents "$staging" "$work/small/launcher" >/dev/null || exit 98
cp "$games/shared-2.dat" "$games/shared.dat"
"$publisher" publish "$games" "$work/list-2" "$staging" >/dev/null || exit 97
before=\$(find "$work/small" -printf '%p %y %l %s\n' | sort)
"$publisher" sync "$staging" "$work/small/launcher" 2>"$work/full.err"
echo "status \$?"
after=\$(find "$work/small" -printf '%p %y %l %s\n' | sort)
[ "\$before" = "\$after" ] && echo "unchanged" || diff <(echo "\$before") <(echo "\$after")
cmp "$work/small/launcher/own 1.dat" "$games/own 1.dat" && echo "whole"
SCRIPT
    said=$(unshare -m bash "$work/full.sh" 2>&1)
    expect_eq "a full origin disk during the hold copy fails the run, changing nothing" \
        $'status 1\nunchanged\nwhole' "$said"
    expect_contains "a full origin disk" "$(cat "$work/full.err")" "every origin is unchanged"
}

# --- A kill at each named step: the next run goes on, the rollback target is right ---
# whole FOLDER: nothing, or a menu whose every file is there.
whole() {
    [ -e "$1" ] || return 0
    local name
    while IFS= read -r name; do
        [ -z "$name" ] || [ -f "$1/$name" ] || { echo "'$name' is named but not there" >&2; return 1; }
    done < <(tr -d '\n' <"$1/directory.php" | sed 's/^#//; s/#$//; s/##/\n/g' | awk 'NR % 3 != 1')
}
# setup_plain OUTPUT: a plain folder that an old publish wrote (version 1).
setup_plain() {
    publish_version 1 "$work/old/launcher" --parents || fail "publish into old/"
    mkdir -p "${1%/*}" && cp -rp "$work/old/launcher/." "$1"
}
case_kill_points() {
    local point setup killed next target out=$work/www/launcher
    # STEP | set-up | the run killed there | the next run | what a rollback after it serves
    while IFS='|' read -r point setup killed next target; do
        rm -rf "$work/www" "$work/one" "$work/two" "$work/old"
        eval "$setup" || { fail "$point: set-up"; continue; }
        (export ZELMORA_PUBLISHER_TEST_KILL_AT=$point && eval "$killed") >/dev/null 2>&1
        expect_eq "$point: the run was killed there ($killed)" 137 "$?"
        whole "$out" || fail "$point: a whole publish is served after the kill"
        eval "$next" >/dev/null 2>"$work/next.err"
        expect_eq "$point: the next run goes on ($next): $(cat "$work/next.err")" 0 "$?"
        expect_eq "$point: after it, a rollback serves version $target" "$target" "$(rolled_back_to "$out")"
        expect_eq "$point: no temporary folder or link is left" "" \
            "$(find "$work/www" -maxdepth 1 -name '.launcher.link-*' -o -maxdepth 1 -name '.launcher.releases-new-*')"
    done <<'ROWS'
releases-made|mkdir -p "$work/www"|publish_version 1 "$out"|publish_version 2 "$out" && publish_version 3 "$out"|2
previous-moved|publish_version 1 "$out" --parents && publish_version 2 "$out"|publish_version 3 "$out"|"$publisher" rollback "$out"|2
previous-moved|publish_version 1 "$out" --parents && publish_version 2 "$out"|"$publisher" rollback "$out"|"$publisher" rollback "$out"|2
exchanged|setup_plain "$out"|publish_version 2 "$out"|publish_version 3 "$out"|2
exchanged|setup_plain "$out"|publish_version 2 "$out"|true|1
held|publish_version 1 && "$publisher" sync --parents "$staging" "$out" && publish_version 2|"$publisher" sync "$staging" "$out"|"$publisher" sync "$staging" "$out"|1
releases-made|publish_version 1|"$publisher" sync --parents "$staging" "$out"|"$publisher" sync "$staging" "$out" && publish_version 2 && "$publisher" sync "$staging" "$out"|1
previous-moved|publish_version 1 && "$publisher" sync --parents "$staging" "$out" && publish_version 2 && "$publisher" sync "$staging" "$out" && publish_version 3|"$publisher" sync "$staging" "$out"|"$publisher" rollback "$out"|2
exchanged|setup_plain "$out" && publish_version 2|"$publisher" sync "$staging" "$out"|"$publisher" sync "$staging" "$out"|1
ROWS
}

# --- A signed sync that changes the list: between the switches, the old menu and its manifest ---
case_signed_hold() {
    local key=$work/publisher.pem out=$work/www/launcher
    cp "$repo/tests/data/rfc6979_p256.pem" "$key" && chmod 600 "$key"
    publish_version 1 "$staging" --key "$key" || fail "signed publish 1: $(cat "$work/publish.err")"
    "$publisher" sync --parents "$staging" "$out" >/dev/null 2>&1 || fail "first sync"
    mkdir -p "$work/served-1"
    cp "$out/directory.php" "$out/versioncheck.php" "$out/signed.manifest" "$work/served-1/"
    # The list changes; the bytes under a name both lists hold do not.
    cp "$games/shared-1.dat" "$games/shared-2.dat"
    publish_version 2 "$staging" --key "$key" || fail "signed publish 2: $(cat "$work/publish.err")"
    local_nginx_start "$work/nginx" "$work/www" || { fail "nginx: $(cat "$work/nginx/error.log")"; return; }
    # The hook runs between the two switches: what the origin serves then, and what a keyed
    # check makes of it through nginx.
    cat >"$work/hook" <<HOOK
#!/bin/sh
case "\$*" in *directory.php*) exit 0 ;; esac
mkdir -p "$work/held" && cp "$out/directory.php" "$out/versioncheck.php" "$out/signed.manifest" "$work/held/"
"$publisher" check --timeout 30 --key "\$(cat "$repo/tests/data/rfc6979_p256.pub")" http://127.0.0.1 >"$work/held.check" 2>&1
echo "\$?" >"$work/held.status"
HOOK
    chmod +x "$work/hook"
    err=$("$publisher" sync --hook "$work/hook" "$staging" "$out" 2>&1)
    expect_eq "the signed sync: $err" 0 "$?"
    local file
    for file in directory.php versioncheck.php signed.manifest; do
        expect_same_bytes "between the switches, the old $file" "$work/served-1/$file" "$work/held/$file"
    done
    expect_eq "between the switches a keyed check passes: $(cat "$work/held.check" 2>/dev/null)" 0 \
        "$(cat "$work/held.status" 2>/dev/null)"
    expect_same_bytes "then the new manifest" "$staging/signed.manifest" "$out/signed.manifest"
    local_nginx_stop "$work/nginx"
}

# --- A watcher through nginx during syncs to a relative and an absolute origin ---
case_watcher_relative_and_absolute() {
    local out=$work/www/launcher
    publish_version 1 || fail "publish 1"
    "$publisher" sync --parents "$staging" "$out" >/dev/null 2>&1 || fail "first sync"
    local_nginx_start "$work/nginx" "$work/www" || { fail "nginx: $(cat "$work/nginx/error.log")"; return; }
    # Every round: the menu, every file it names, the menu again. A file that answers 404
    # while the same menu was served before and after it was asked for is a listed file
    # missing (a menu that changed meanwhile may name a file its successor withdrew).
    (
        requests=0 answered404=0
        while [ ! -e "$work/stop" ]; do
            menu=$(curl -s http://127.0.0.1/launcher/directory.php)
            missing="" urls=()
            while IFS= read -r name; do
                [ -n "$name" ] && urls+=(-o /dev/null "http://127.0.0.1/launcher/${name// /%20}")
            done < <(printf '%s' "$menu" | tr -d '\n' | sed 's/^#//; s/#$//; s/##/\n/g' | awk 'NR % 3 != 1')
            if [ ${#urls[@]} -gt 0 ]; then
                while read -r code url; do
                    requests=$((requests + 1))
                    [ "$code" = 200 ] || { missing+="$url: $code; "; answered404=$((answered404 + 1)); }
                done < <(curl -s -w '%{http_code} %{url_effective}\n' "${urls[@]}")
            fi
            again=$(curl -s http://127.0.0.1/launcher/directory.php)
            requests=$((requests + 2))
            [ -n "$missing" ] && [ "$menu" = "$again" ] && echo "$missing" >>"$work/seen"
        done
        echo "$requests $answered404" >"$work/counts"
    ) &
    # Edges hear of the new files between the two switches; a slow one keeps the hold served.
    printf '#!/bin/sh\nsleep 1\n' >"$work/slow-edge"
    chmod +x "$work/slow-edge"
    local watcher=$! round where
    for round in 1 2 3; do
        for where in www/launcher "$out"; do
            publish_version $((round % 3 + 1)) || fail "publish"
            err=$(cd "$work" && "$publisher" sync --hook "$work/slow-edge" "$staging" "$where" 2>&1) ||
                fail "sync to $where: $err"
        done
    done
    : >"$work/stop"
    wait "$watcher"
    local_nginx_stop "$work/nginx"
    local requests answered404 listed
    read -r requests answered404 <"$work/counts"
    listed=$(cat "$work/seen" 2>/dev/null | wc -l)
    echo "watcher: $requests requests during 6 syncs (relative and absolute origins);" \
        "$answered404 not 200, $listed of them for a file the menu served throughout named" >&2
    expect_eq "no listed file answered 404 ($requests requests)" "" "$(head -n 3 "$work/seen" 2>/dev/null)"
    ((requests > 0)) || fail "the watcher polled"
}

run_cases "$@"
