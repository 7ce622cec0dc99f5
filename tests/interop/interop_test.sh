#!/usr/bin/env bash
# The launcher against servers that know nothing of it, each started here with a plain
# configuration: Caddy's file_server, and haproxy taking turns between two nginx origins that
# serve equal copies of the published folder. Needs a network namespace of its own (the
# server takes 127.0.0.1:80).
#
#   interop_test.sh caddy|haproxy LAUNCHER
source "$(dirname "$0")/../lib/suite.sh"
source "$lib/http.sh"
source "$lib/games.sh"

kind=${1:-}
case $kind in caddy | haproxy) shift ;; *) echo "usage: $0 caddy|haproxy LAUNCHER [CASE...]" >&2; exit 2 ;; esac
usage_before_launcher="$kind "
need_launcher "$@" && shift
require "$kind"

games=$work/games list=$work/list www=$work/www out=$work/www/launcher
mkdir -p "$games" "$work/home"
hello_game "$games" "hello from $kind"
big_game "$games" 3M
printf 'Hello|hello.sh|hello world.dat\nBig|big.sh|big.dat\n' >"$list"
"$publish" --parents "$games" "$list" "$out" 2>/dev/null || { echo "publish failed" >&2; exit 1; }
# A published time ahead of the clock stands for a publish made earlier in the same second
# as the republish below.
touch -d "@$(($(date +%s) + 100))" "$out/hello world.dat"
menu=$'Hello\nBig'

# Each origin serves a copy with the same times, so that both give the same tags.
declare -A origin_ports=([a]=8081 [b]=8082)
copy_to_origins() {
    local origin
    for origin in "$suite_work/origin-a" "$suite_work/origin-b"; do
        rm -rf "$origin" && mkdir -p "$origin/launcher" && cp -a "$out/." "$origin/launcher/" || return 1
    done
}

case $kind in
caddy)
    cat >"$work/Caddyfile" <<CONF
{
	admin off
	auto_https off
}
http://:80 {
	root * $www
	file_server
}
CONF
    XDG_DATA_HOME=$work/caddy XDG_CONFIG_HOME=$work/caddy HOME=$work/home \
        caddy run --config "$work/Caddyfile" --adapter caddyfile >"$work/caddy.log" 2>&1 &
    server_pid=$!
    cleanup_steps+=('kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null')
    wait_for_port 80 || { cat "$work/caddy.log" >&2; exit 1; }
    ;;
haproxy)
    copy_to_origins || { echo "cannot copy the published folder" >&2; exit 1; }
    for name in a b; do
        start_nginx "$work/nginx-$name" "$work/origin-$name" "" "127.0.0.1:${origin_ports[$name]}"
    done
    cat >"$work/haproxy.cfg" <<CONF
defaults
    mode http
    timeout connect 5s
    timeout client 30s
    timeout server 30s

frontend web
    bind 127.0.0.1:80
    default_backend origins

backend origins
    balance roundrobin
    server a 127.0.0.1:8081
    server b 127.0.0.1:8082
CONF
    haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.log" 2>&1 &
    server_pid=$!
    cleanup_steps+=('kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null')
    wait_for_port 80 || { cat "$work/haproxy.log" >&2; exit 1; }
    ;;
esac

before_each_case() { launcher_folders; }

# --- What this server sends: the spellings the launcher must read ---

case_tag_header_spelling() {
    local answer
    answer=$(raw HEAD /launcher/hello%20world.dat)
    expect_contains "HEAD status" "$answer" $'HTTP/1.1 200 OK\r\n'
    case $kind in
    caddy) expect_contains "Caddy's tag header" "$answer" 'Etag: "' ;;
    haproxy) expect_contains "haproxy's lower-case tag header" "$answer" 'etag: "' ;;
    esac
}

# --- The launcher ---

# The tag this server gave the file, as the launcher keeps it.
kept_tag() { cat "$data/$1.entity" 2>/dev/null; }

# play CHOICE MARKER MARKER_TEXT: one run that picks a game and then leaves, starting a game
# that leaves MARKER_TEXT in MARKER.
play() {
    local rc
    rm -f "$data/$2"
    launch "$1"
    rc=$?
    expect_eq "choice $1: exit status" 0 "$rc"
    expect_eq "choice $1: the game ran on its data" "$3" "$(marker "$2")"
}

# expect_console WHAT FILE_LINES EXE
expect_console() {
    expect_eq "$1: console" "$(expected_console "$menu" "$2" "$3")" "$(console)"
}

# The first choice: the version check, the directory, both files downloaded, the game started.
case_first_run() {
    local tag
    play 1 hello.marker "$(cat "$games/hello world.dat")"
    tag=$(kept_tag "hello world.dat")
    [ -n "$tag" ] || fail "the data file's tag is kept"
    expect_console "first run" "$(miss "hello world.dat" "$tag")"$'\n'"$(miss hello.sh "$(kept_tag hello.sh)")" hello.sh
}

# With the copies current, one HEAD each.
case_current_copies() {
    launch 1 || fail "the first run fails: $(cat "$work/stderr")"
    await_game hello.marker
    play 1 hello.marker "$(cat "$games/hello world.dat")"
    expect_console "second run" "$(hit "hello world.dat")"$'\n'"$(hit hello.sh)" hello.sh
}

# A changed data file of the same size, republished: only that file comes again.
case_republished_file() {
    local text first_tag second_tag
    launch 1 || fail "the first run fails: $(cat "$work/stderr")"
    await_game hello.marker
    first_tag=$(kept_tag "hello world.dat")
    text=$(tr a-z A-Z <"$games/hello world.dat")
    [ "$text" != "$(cat "$games/hello world.dat")" ] || text=$(tr A-Z a-z <"$games/hello world.dat")
    printf '%s\n' "$text" >"$games/hello world.dat"
    "$publish" --parents "$games" "$list" "$out" 2>/dev/null || fail "republish"
    [ "$kind" = haproxy ] && { copy_to_origins || fail "copy the republished folder"; }
    play 1 hello.marker "$text"
    second_tag=$(kept_tag "hello world.dat")
    [ "$second_tag" != "$first_tag" ] || fail "the republished file has a new tag"
    expect_console "republished" "$(miss "hello world.dat" "$second_tag")"$'\n'"$(hit hello.sh)" hello.sh
}

# A larger file, in many receives.
case_large_file() {
    play 2 big.marker "$(stat -c %s "$out/big.dat")"
    expect_same_bytes "the large file arrives byte for byte" "$games/big.dat" "$data/big.dat"
    expect_console "large file" "$(miss big.dat "$(kept_tag big.dat)")"$'\n'"$(miss big.sh "$(kept_tag big.sh)")" big.sh
}

# Both origins answer the launcher, so its HEADs and GETs meet either copy.
case_both_origins_answer() {
    [ "$kind" = haproxy ] || return 0
    local name
    launch 1 || fail "a run fails: $(cat "$work/stderr")"
    launch 1 || fail "a run fails: $(cat "$work/stderr")"
    for name in a b; do
        # A stop makes the log whole.
        local_nginx_stop "$suite_work/nginx-$name"
        grep -q '^HEAD /launcher/' "$suite_work/nginx-$name/access.log" ||
            fail "origin $name answered no HEAD"
        start_nginx "$suite_work/nginx-$name" "$suite_work/origin-$name" "" "127.0.0.1:${origin_ports[$name]}"
    done
}

run_cases "$@"
