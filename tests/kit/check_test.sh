#!/usr/bin/env bash
# The deployment check: passes on the kit's nginx, and names each fault of a server that is
# broken on purpose (a scripted server handing out the kit nginx's own answers with one fault
# each, and an nginx with its entity tags off). Needs a network namespace of its own.
#
#   check_test.sh [CASE]...
source "$(dirname "$0")/../lib/suite.sh"
source "$lib/http.sh"
source "$lib/games.sh"
check=kit_check
require nginx

games=$work/games www=$work/www out=$work/www/launcher
mkdir -p "$games"
hello_game "$games" "hello from the check" "echo hello" "$work/list"
dice_game "$games" "dice data" "$work/list"
"$publish" --parents "$games" "$work/list" "$out" 2>/dev/null || { echo "publish failed" >&2; exit 1; }

nginx_prefix=$work/nginx
local_nginx_start "$nginx_prefix" "$www" || { cat "$nginx_prefix/error.log" >&2; exit 1; }
cleanup_steps+=('local_nginx_stop "$nginx_prefix"')

run_check() { # ARGS... -> sets rc and said (standard output and error together)
    said=$("$check" --timeout 3 "$@" 2>&1)
    rc=$?
}

# --- A scripted server with one fault at a time ---
# Its answers start as the kit nginx's own, taken with the launcher's requests.
good=$work/good
mkdir "$good"
for path in /launcher/versioncheck.php /launcher/directory.php /launcher/hello%20world.dat \
    /launcher/hello.sh /launcher/dice.dat /launcher/dice.sh; do
    for method in HEAD GET; do
        offer_gzip=0 raw $method $path >"$good/$method ${path//\//_}" || fail "the kit nginx answers $method $path"
    done
done

scripted=$work/scripted
responder_pid=""
stop_responder() {
    [ -n "$responder_pid" ] || return 0
    kill "$responder_pid" 2>/dev/null
    wait "$responder_pid" 2>/dev/null
    responder_pid=""
}
cleanup_steps+=(stop_responder)
start_responder() { # ANSWERS: serves copies of the answers in that folder
    stop_responder
    rm -rf "$scripted" && cp -r "$1" "$scripted"
    perl "$(dirname "$0")/responder.pl" 127.0.0.1:8080 "$scripted" &
    responder_pid=$!
    while [ ! -e "$scripted/ready" ] && kill -0 "$responder_pid" 2>/dev/null; do sleep 0.05; done
}

# The kit's nginx passes, alone and as its own origin.
case_kit_nginx() {
    run_check http://127.0.0.1
    expect_eq "kit nginx: exit status: $said" 0 "$rc"
    expect_contains "kit nginx" "$said" "4 file(s) on 1 server(s)"
    run_check --published "$out" --origin http://127.0.0.1/ http://127.0.0.1/launcher/
    expect_eq "kit nginx with its published folder: exit status: $said" 0 "$rc"
}

# The faults: which answer changes and how, and the words the check must say.
#   sed:EXPR     EXPR applied to the answer (its head and body are text)
#   again:EXPR   the same, for the second such request only
#   short        the answer loses its last 3 bytes
#   hang         the server keeps the connection open after the answer
file='_launcher_hello%20world.dat'
faults=(
    "weak tag"            "HEAD $file"  'sed:s|^ETag: "|ETag: W/"|'          'ETag W/"'*' is weak'
    "no tag"              "HEAD $file"  'sed:/^ETag:/d'                      "HEAD http://127.0.0.1:8080/launcher/hello%20world.dat: no ETag"
    "unquoted tag"        "GET $file"   'sed:s|^ETag: "\(.*\)"|ETag: \1|'    "is not a tag in double quotes"
    "no length"           "HEAD $file"  'sed:/^Content-Length:/d'            "no Content-Length"
    "zero length"         "HEAD $file"  'sed:s|^Content-Length: .*|Content-Length: 0\r|' "Content-Length '0' is not a size"
    "compressed"          "GET $file"   'sed:s|^ETag:|Content-Encoding: gzip\r\nETag:|' "compressed (Content-Encoding: gzip)"
    "chunked"             "GET $file"   'sed:s|^Content-Length: .*|Transfer-Encoding: chunked\r|' "Transfer-Encoding: chunked"
    "status 404"          "HEAD _launcher_dice.dat" 'sed:1s|200 OK|404 Not Found|' "dice.dat: status '404', not 200"
    "status 503 directory" "GET _launcher_directory.php" 'sed:1s|200 OK|503 Service Unavailable|' "directory.php: status '503'"
    "GET tag differs"     "GET $file"   'sed:s|^ETag: "|ETag: "1|'           "differs from the HEAD's"
    "GET size differs"    "GET _launcher_dice.sh" 'sed:s|^Content-Length: .*|Content-Length: 99\r|' "Content-Length 99 differs from the HEAD's"
    "second HEAD differs" "HEAD _launcher_dice.sh" 'again:s|^ETag: "|ETag: "2|'  "a second HEAD gives ETag"
    "cut body"            "GET _launcher_dice.dat" short                     "7 body bytes arrived, Content-Length says 10"
    "'#' in a header"     "GET _launcher_directory.php" 'sed:s|^ETag:|X-Note: #1\r\nETag:|' "a '#' in the status line or headers"
    "version not 0"       "GET _launcher_versioncheck.php" 'sed:s|^#0#|#1#|' "the version is '1', not 0"
    "never closes"        "HEAD $file"  hang                                 "did not close the connection within 3 s"
)
case_faults() {
    local i case key change words target
    for ((i = 0; i < ${#faults[@]}; i += 4)); do
        case=${faults[i]} key=${faults[i + 1]} change=${faults[i + 2]} words=${faults[i + 3]}
        rm -rf "$good.case" && cp -r "$good" "$good.case"
        target="$good.case/$key"
        case $change in
        sed:*) sed -i "${change#sed:}" "$target" ;;
        again:*) sed "${change#again:}" "$target" >"$target.2" ;;
        short) truncate -s -3 "$target" ;;
        hang) : >"$target.hang" ;;
        esac
        cmp -s "$target" "$good/$key" && [ ! -e "$target.2" ] && [ ! -e "$target.hang" ] &&
            fail "$case: the fault is in place"
        start_responder "$good.case"
        run_check http://127.0.0.1:8080
        expect_eq "$case: exit status" 1 "$rc"
        # shellcheck disable=SC2053
        [[ $said == *$words* ]] || fail "$case: the check says '$words':"$'\n'"$said"
    done
}

# Unbroken, the scripted server passes, and it was sent exactly the launcher's requests.
case_launchers_requests() {
    start_responder "$good"
    run_check http://127.0.0.1:8080
    expect_eq "scripted server without faults: exit status: $said" 0 "$rc"
    expect_eq "the launcher's HEAD, byte for byte" \
        "$(printf 'HEAD http://127.0.0.1:8080/launcher/hello%%20world.dat HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\nAccept: text/*\r\n\r\n' | od -c)" \
        "$(grep -a -A4 '^HEAD http://127.0.0.1:8080/launcher/hello%20world.dat' "$scripted/requests" | head -n 5 | od -c)"
    run_check --host games.example http://127.0.0.1:8080
    expect_contains "--host names the launcher's host" "$(cat "$scripted/requests")" \
        $'GET http://games.example/launcher/versioncheck.php HTTP/1.1\r\nHost: games.example\r\n'

}

# --- Servers that disagree ---
# An origin with another tag for the same file: players download again on each switch.
case_origins_disagree() {
    rm -rf "$good.case" && cp -r "$good" "$good.case"
    sed -i 's|^ETag: "|ETag: "9|' "$good.case/HEAD _launcher_dice.sh" "$good.case/GET _launcher_dice.sh"
    start_responder "$good.case"
    run_check --origin http://127.0.0.1:8080 http://127.0.0.1
    expect_eq "origins disagree: exit status" 1 "$rc"
    expect_contains "origins disagree" "$said" "HEAD http://127.0.0.1:8080/launcher/dice.sh: ETag \"9"
    expect_contains "origins disagree" "$said" "whenever they reach another server"
    run_check --origin http://127.0.0.1:8081 http://127.0.0.1
    expect_contains "an origin that is down" "$said" "cannot connect to 127.0.0.1 port 8081"

}

# A publish that has not reached the server: the published folder holds newer bytes.
case_stale_server() {
    mkdir "$work/newer" && cp -a "$out/." "$work/newer/"
    printf 'DICE DATA\n' >"$work/newer/dice.dat"
    run_check --published "$work/newer" http://127.0.0.1
    expect_eq "stale server: exit status" 1 "$rc"
    expect_contains "stale server" "$said" "dice.dat: not the published file's bytes"
    printf '#Dice#\n#dice.sh#\n#dice.dat#\n' >"$work/newer/directory.php"
    run_check --published "$work/newer" http://127.0.0.1
    expect_contains "stale server" "$said" "directory.php: not the published directory.php"
}

# --- A real nginx with its entity tags off ---
case_nginx_without_tags() {
    local_nginx_stop "$nginx_prefix"
    sed 's/etag on;/etag off;/' "$local_nginx_site" >"$work/no-etag.conf"
    local_nginx_site=$work/no-etag.conf local_nginx_start "$nginx_prefix" "$www" ||
        { fail "nginx without tags starts: $(cat "$nginx_prefix/error.log")"; return; }
    run_check http://127.0.0.1
    expect_eq "nginx without tags: exit status" 1 "$rc"
    expect_contains "nginx without tags" "$said" "HEAD http://127.0.0.1/launcher/dice.dat: no ETag"
}

run_cases "$@"
