#!/usr/bin/env bash
# The launcher against servers that know nothing of it, each started here with a plain
# configuration: Caddy's file_server, and haproxy taking turns between two nginx origins that
# serve equal copies of the published folder. Needs a network namespace of its own (the
# server takes 127.0.0.1:80).
#
#   interop_test.sh caddy|haproxy LAUNCHER
source "$(dirname "$0")/../nginx/lib.sh"
source "$repo/server/nginx/local.sh"

kind=${1:-}
launcher=${2:-${ZELMORA_LAUNCHER:-}}
case $kind in caddy | haproxy) ;; *) echo "usage: $0 caddy|haproxy LAUNCHER" >&2; exit 2 ;; esac
[ -x "$launcher" ] || { echo "usage: $0 $kind LAUNCHER (the built zelmora-launcher)" >&2; exit 2; }
command -v "$kind" >/dev/null || { echo "$kind is not installed" >&2; exit 1; }

games=$work/games www=$work/www out=$work/www/launcher data_home=$work/data
mkdir -p "$games" "$data_home" "$work/home"
printf 'hello from %s\n' "$kind" >"$games/hello world.dat"
printf '#!/bin/sh\ncat "hello world.dat" >hello.part && mv hello.part hello.marker\n' >"$games/hello.sh"
head -c 3M /dev/urandom >"$games/big.dat"
printf '#!/bin/sh\nwc -c <big.dat >big.part && mv big.part big.marker\n' >"$games/big.sh"
printf 'Hello|hello.sh|hello world.dat\nBig|big.sh|big.dat\n' >"$work/list"
"$publish" --parents "$games" "$work/list" "$out" 2>/dev/null || { echo "publish failed" >&2; exit 1; }
# A published time ahead of the clock stands for a publish made earlier in the same second
# as the republish below.
touch -d "@$(($(date +%s) + 100))" "$out/hello world.dat"

wait_for_port() {
    local i
    for ((i = 0; i < 100; i++)); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# Each origin serves a copy with the same times, so that both give the same tags.
copy_to_origins() {
    local origin
    for origin in "$work/origin-a" "$work/origin-b"; do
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
    for origin in a:8081 b:8082; do
        name=${origin%%:*} port=${origin##*:}
        local_nginx_start "$work/nginx-$name" "$work/origin-$name" "" "127.0.0.1:$port" ||
            { cat "$work/nginx-$name/error.log" >&2; exit 1; }
        cleanup_steps+=("local_nginx_stop '$work/nginx-$name'")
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

# --- What this server sends: the spellings the launcher must read ---

head_of() {
    exec 3<>/dev/tcp/127.0.0.1/80 || return 1
    printf 'HEAD http://127.0.0.1%s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$1" >&3
    timeout 10 cat <&3
    exec 3<&-
}
answer=$(head_of /launcher/hello%20world.dat)
expect_contains "HEAD status" "$answer" $'HTTP/1.1 200 OK\r\n'
case $kind in
caddy) expect_contains "Caddy's tag header" "$answer" 'Etag: "' ;;
haproxy) expect_contains "haproxy's lower-case tag header" "$answer" 'etag: "' ;;
esac

# --- The launcher ---

data=$data_home/zelmora/launcher
menu=$'\n- - - - Available games - - - -\n[1] Hello\n[2] Big\n- - - - Available games - - - -\n\nPlease type a NUMBER followed by ENTER, or just ENTER to exit:'
size_of() { stat -c %s "$out/$1"; }
miss() { printf '[NETWORK] checking %s...\n[NETWORK] cache miss for %s...\n\n[NETWORK] downloaded %s [%s]...' \
    "$1" "$2" "$2" "$(size_of "$1")"; }
hit() { printf '[NETWORK] checking %s...' "$1"; }
# The tag this server gave the file, as the launcher keeps it.
kept_tag() { cat "$data/$1.entity" 2>/dev/null; }

runs=0
# play CHOICE EXE MARKER MARKER_TEXT: one run that picks a game and then leaves; prints the
# console after the menu, without progress lines, for the caller to compare.
play() {
    runs=$((runs + 1))
    local rc i=0
    rm -f "$data/$3"
    printf '%s\n\n' "$1" | XDG_DATA_HOME=$data_home HOME=$work/home \
        timeout 300 "$launcher" >"$work/stdout" 2>"$work/stderr"
    rc=$?
    expect_eq "run $runs: exit status" 0 "$rc"
    while [ ! -e "$data/$3" ] && [ $i -lt 200 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    expect_eq "run $runs: the game ran on its data" "$4" "$(cat "$data/$3" 2>/dev/null)"
}

# expect_console WHAT FILE_LINES EXE
expect_console() {
    local expected err
    expected=$(printf '[NETWORK] checking launcher version...\n[NETWORK] launcher version 0 OK...\n[LOCAL DIRECTORY] %s\n[NETWORK] checking for available games...\n%s%s\nlaunching %s...\n%s\nExiting...\nx' \
        "$(cd "$data" 2>/dev/null && pwd -P || echo "$data")" "$menu" "$2" "$3" "$menu")
    err=$(sed -e $'s/\\[NETWORK\\] downloading [^\r]*\r//g' -e '1,/^$/d' "$work/stderr"; echo x)
    expect_eq "$1: console" "$expected" "$err"
}

# First choice: the version check, the directory, both files downloaded, the game started.
play 1 hello.sh hello.marker "hello from $kind"
first_tag=$(kept_tag "hello world.dat")
[ -n "$first_tag" ] || fail "run 1: the data file's tag is kept"
expect_console "run 1" "$(miss "hello world.dat" "$first_tag")"$'\n'"$(miss hello.sh "$(kept_tag hello.sh)")" hello.sh

# Second run: the copies are current, one HEAD each.
play 1 hello.sh hello.marker "hello from $kind"
expect_console "run 2" "$(hit "hello world.dat")"$'\n'"$(hit hello.sh)" hello.sh

# A changed data file of the same size, republished: only that file comes again.
printf 'HELLO FROM %s\n' "$(printf '%s' "$kind" | tr a-z A-Z)" >"$games/hello world.dat"
"$publish" --parents "$games" "$work/list" "$out" 2>/dev/null || fail "republish"
[ "$kind" = haproxy ] && { copy_to_origins || fail "copy the republished folder"; }
play 1 hello.sh hello.marker "HELLO FROM $(printf '%s' "$kind" | tr a-z A-Z)"
second_tag=$(kept_tag "hello world.dat")
[ "$second_tag" != "$first_tag" ] || fail "run 3: the republished file has a new tag"
expect_console "run 3" "$(miss "hello world.dat" "$second_tag")"$'\n'"$(hit hello.sh)" hello.sh

# A larger file, in many receives.
play 2 big.sh big.marker "$(size_of big.dat)"
cmp -s "$games/big.dat" "$data/big.dat" || fail "the large file arrives byte for byte"
expect_console "run 4" "$(miss big.dat "$(kept_tag big.dat)")"$'\n'"$(miss big.sh "$(kept_tag big.sh)")" big.sh

if [ "$kind" = haproxy ]; then
    # Both origins answered the launcher, so its HEADs and GETs met either copy.
    for name in a b; do
        local_nginx_stop "$work/nginx-$name"
        grep -q '^HEAD /launcher/' "$work/nginx-$name/access.log" ||
            fail "origin $name answered no HEAD"
    done
fi

finish
