#!/usr/bin/env bash
# Interrupted downloads against a real nginx: the next run fetches only the rest, and only
# while the server still has the same copy. Needs a network namespace of its own (nginx takes
# 127.0.0.1:80).
#
#   resume_test.sh LAUNCHER [CASE...]
source "$(dirname "$0")/../lib/suite.sh"
source "$lib/http.sh"
source "$lib/games.sh"

need_launcher "$@" && shift
require nginx

games=$work/games list=$work/list www=$work/www out=$work/www/launcher prefix=$work/nginx
size=$((40 * 1024 * 1024))
mkdir -p "$games"
printf 'Big|big.sh|big.dat\n' >"$list"
publish_big() {
    big_game "$games" "$size"
    "$publish" --parents "$games" "$list" "$out" 2>/dev/null || { echo "publish failed" >&2; exit 1; }
}
publish_big

# Slow enough to stop a download halfway; every answer logged with the bytes of its body and
# the range asked for.
extra="limit_rate 16m;
    log_format bytes '\$request_method \$uri \$status \$body_bytes_sent \"\$http_range\"';
    access_log $prefix/bytes.log bytes;"
start_nginx "$prefix" "$www" "$extra"

before_each_case() { launcher_folders; }

# The GET lines for big.dat logged since line $1; a stop makes the log whole.
gets_since() {
    local_nginx_stop "$prefix"
    tail -n +$(($1 + 1)) "$prefix/bytes.log" | grep '^GET /launcher/big.dat '
    start_nginx "$prefix" "$www" "$extra"
}
logged() { wc -l <"$prefix/bytes.log" 2>/dev/null || echo 0; }

half_kept() { [ "$(stat -c %s "$data/big.dat.part" 2>/dev/null || echo 0)" -ge $((size / 2)) ]; }

# stopped SIGNAL: one run that picks the game and gets SIGNAL once half the file is kept.
stopped() {
    local pid
    printf '1\n\n' | XDG_DATA_HOME=$data_home HOME=$work/home "$launcher" \
        >/dev/null 2>"$work/stderr" &
    pid=$!
    wait_until 60 half_kept || fail "$1: half the file is kept within a minute"
    kill -"$1" "$pid" 2>/dev/null
    { wait "$pid"; } 2>/dev/null
}

# played CASE: one run to its end that starts the game on the whole file.
played() {
    local rc
    rm -f "$data/big.marker"
    launch 1
    rc=$?
    expect_eq "$1: exit status" 0 "$rc"
    expect_same_bytes "$1: the file is the server's" "$games/big.dat" "$data/big.dat"
    expect_eq "$1: its side file" "$(tag_of big.dat)" "$(cat "$data/big.dat.entity")"
    [ ! -e "$data/big.dat.part" ] && [ ! -e "$data/big.dat.part.entity" ] ||
        fail "$1: no partial is left"
    expect_eq "$1: the game ran on the whole file" "$size" "$(marker big.marker)"
}

# Ctrl-C halfway: the launcher ends with its usual lines and keeps what it has; the next run
# asks for the rest, and only the rest goes over the wire.
case_interrupted_then_resumed() {
    local lines rc kept
    gets_since 0 >/dev/null
    lines=$(logged)
    stopped INT
    rc=$?
    expect_eq "Ctrl-C: exit status" 255 "$rc"
    expect_contains "Ctrl-C: console" "$(cat "$work/stderr")" \
        "[ERROR] failed to download $(tag_of big.dat)!"$'\n'"[ERROR] failed to validate data file!"
    kept=$(stat -c %s "$data/big.dat.part" 2>/dev/null || echo 0)
    expect_eq "Ctrl-C: the kept bytes' tag" "$(tag_of big.dat)" "$(cat "$data/big.dat.part.entity")"
    head -c "$kept" "$games/big.dat" >"$work/head"
    expect_same_bytes "Ctrl-C: the kept bytes are the file's" "$work/head" "$data/big.dat.part"
    [ ! -e "$data/big.dat" ] || fail "Ctrl-C: nothing is installed"

    played "resumed"
    expect_eq "resumed: only the rest is sent" "GET /launcher/big.dat 206 $((size - kept)) \"bytes=$kept-\"" \
        "$(gets_since "$lines" | tail -n 1)"
    [ "$kept" -gt $((size * 3 / 10)) ] && [ "$kept" -lt $((size * 7 / 10)) ] ||
        fail "resumed: about half was kept ($kept of $size bytes)"
}

# A new copy halfway through a download, and another one before the next run: the kept bytes
# are of neither, so the next run fetches the whole file and drops them.
case_new_copy_in_between() {
    local lines
    played "installed"
    cp "$games/big.dat" "$work/installed.dat"
    publish_big
    gets_since 0 >/dev/null
    lines=$(logged)
    stopped KILL
    [ -s "$data/big.dat.part" ] || fail "killed: bytes are kept"
    expect_same_bytes "killed: the installed copy is untouched" "$work/installed.dat" "$data/big.dat"
    publish_big
    played "a new copy in between"
    expect_eq "a new copy in between: the whole file, without a range" \
        "GET /launcher/big.dat 200 $size \"-\"" "$(gets_since "$lines" | tail -n 1)"
}

run_cases "$@"
