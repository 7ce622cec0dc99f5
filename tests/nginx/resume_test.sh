#!/usr/bin/env bash
# Interrupted downloads against a real nginx: the next run fetches only the rest, and only
# while the server still has the same copy. Needs a network namespace of its own (nginx takes
# 127.0.0.1:80).
#
#   resume_test.sh LAUNCHER
source "$(dirname "$0")/lib.sh"
source "$repo/server/nginx/local.sh"

launcher=${1:-${ZELMORA_LAUNCHER:-}}
[ -x "$launcher" ] || { echo "usage: $0 LAUNCHER (the built zelmora-launcher)" >&2; exit 2; }
command -v nginx >/dev/null || { echo "nginx is not installed" >&2; exit 1; }

games=$work/games www=$work/www out=$work/www/launcher prefix=$work/nginx
data_home=$work/data data=$work/data/zelmora/launcher
size=$((40 * 1024 * 1024))
mkdir -p "$games" "$data_home" "$work/home"
printf '#!/bin/sh\nwc -c <big.dat >big.part && mv big.part big.marker\n' >"$games/big.sh"
printf 'Big|big.sh|big.dat\n' >"$work/list"
publish_big() {
    sleep 1 # a new modification time, so a new tag
    head -c "$size" /dev/urandom >"$games/big.dat"
    "$publish" --parents "$games" "$work/list" "$out" 2>/dev/null || { echo "publish failed" >&2; exit 1; }
}
publish_big

# Slow enough to stop a download halfway; every answer logged with the bytes of its body and
# the range asked for.
extra="limit_rate 16m;
    log_format bytes '\$request_method \$uri \$status \$body_bytes_sent \"\$http_range\"';
    access_log $prefix/bytes.log bytes;"
start_nginx() {
    local_nginx_start "$prefix" "$www" "$extra" && return
    cat "$prefix/error.log" >&2
    exit 1
}
start_nginx
cleanup_steps+=('local_nginx_stop "$prefix"')

tag_of() { stat -c '%Y %s' "$out/$1" | { read -r t s; printf '%x-%x' "$t" "$s"; }; }

# The GET lines for big.dat logged since line $1; a stop makes the log whole.
gets_since() {
    local_nginx_stop "$prefix"
    tail -n +$(($1 + 1)) "$prefix/bytes.log" | grep '^GET /launcher/big.dat '
    start_nginx
}
logged() { wc -l <"$prefix/bytes.log" 2>/dev/null || echo 0; }

# stopped SIGNAL: one run that picks the game and gets SIGNAL once half the file is kept.
stopped() {
    local pid i=0 kept=0
    printf '1\n\n' | XDG_DATA_HOME=$data_home HOME=$work/home "$launcher" \
        >/dev/null 2>"$work/stderr" &
    pid=$!
    while [ "$kept" -lt $((size / 2)) ] && [ $i -lt 3000 ]; do
        sleep 0.01
        kept=$(stat -c %s "$data/big.dat.part" 2>/dev/null || echo 0)
        i=$((i + 1))
    done
    kill -"$1" "$pid" 2>/dev/null
    wait "$pid"
}

# played CASE: one run to its end that starts the game on the whole file.
played() {
    local rc i=0
    rm -f "$data/big.marker"
    printf '1\n\n' | XDG_DATA_HOME=$data_home HOME=$work/home timeout 300 "$launcher" \
        >/dev/null 2>"$work/stderr"
    rc=$?
    expect_eq "$1: exit status" 0 "$rc"
    cmp -s "$games/big.dat" "$data/big.dat" || fail "$1: the file is the server's"
    expect_eq "$1: its side file" "$(tag_of big.dat)" "$(cat "$data/big.dat.entity")"
    [ ! -e "$data/big.dat.part" ] && [ ! -e "$data/big.dat.part.entity" ] ||
        fail "$1: no partial is left"
    while [ ! -e "$data/big.marker" ] && [ $i -lt 200 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    expect_eq "$1: the game ran on the whole file" "$size" "$(cat "$data/big.marker" 2>/dev/null)"
}

# Ctrl-C halfway: the launcher ends with its usual lines and keeps what it has.
lines=$(logged)
stopped INT
rc=$?
expect_eq "Ctrl-C: exit status" 255 "$rc"
expect_contains "Ctrl-C: console" "$(cat "$work/stderr")" \
    "[ERROR] failed to download $(tag_of big.dat)!"$'\n'"[ERROR] failed to validate data file!"
kept=$(stat -c %s "$data/big.dat.part" 2>/dev/null || echo 0)
expect_eq "Ctrl-C: the kept bytes' tag" "$(tag_of big.dat)" "$(cat "$data/big.dat.part.entity")"
cmp -s -n "$kept" "$games/big.dat" "$data/big.dat.part" || fail "Ctrl-C: the kept bytes are the file's"
[ ! -e "$data/big.dat" ] || fail "Ctrl-C: nothing is installed"

# The next run asks for the rest, and only the rest goes over the wire.
played "resumed"
expect_eq "resumed: only the rest is sent" "GET /launcher/big.dat 206 $((size - kept)) \"bytes=$kept-\"" \
    "$(gets_since "$lines" | tail -n 1)"
[ "$kept" -gt $((size * 3 / 10)) ] && [ "$kept" -lt $((size * 7 / 10)) ] ||
    fail "resumed: about half was kept ($kept of $size bytes)"

# A new copy halfway through a download, and another one before the next run: the kept bytes
# are of neither, so the next run fetches the whole file and drops them.
cp "$games/big.dat" "$work/installed.dat"
publish_big
lines=$(logged)
stopped KILL
[ -s "$data/big.dat.part" ] || fail "killed: bytes are kept"
cmp -s "$work/installed.dat" "$data/big.dat" || fail "killed: the installed copy is untouched"
publish_big
played "a new copy in between"
expect_eq "a new copy in between: the whole file, without a range" \
    "GET /launcher/big.dat 200 $size \"-\"" "$(gets_since "$lines" | tail -n 1)"

finish
