#!/usr/bin/env bash
# The launcher against a real nginx that serves what the publish tool wrote, through the site
# config of server/nginx. Needs a network namespace of its own (nginx takes 127.0.0.1:80).
#
#   nginx_test.sh LAUNCHER [CASE...]
source "$(dirname "$0")/../lib/suite.sh"
source "$lib/http.sh"
source "$lib/games.sh"

need_launcher "$@" && shift
require nginx

games=$work/games list=$work/list www=$work/www out=$work/www/launcher prefix=$work/nginx
mkdir -p "$games"
hello_game "$games" "hello from nginx"
big_game "$games" 100M
# A game whose data file lives in a sub-folder.
mkdir -p "$games/levels"
printf 'a maze\n' >"$games/levels/maze.dat"
printf '#!/bin/sh\ncat levels/maze.dat >maze.part && mv maze.part maze.marker\n' >"$games/maze.sh"
printf 'Hello|hello.sh|hello world.dat\nBig|big.sh|big.dat\nMaze|maze.sh|levels/maze.dat\n' >"$list"
"$publish" --parents "$games" "$list" "$out" 2>/dev/null || { echo "publish failed" >&2; exit 1; }
menu=$'Hello\nBig\nMaze'

# Global settings a publisher's nginx.conf may carry; the site must hold its answers against
# them.
hostile='gzip on; gzip_types *; gzip_min_length 1; gzip_vary on; etag off;
    chunked_transfer_encoding on; open_file_cache max=64 inactive=60s; open_file_cache_valid 60s;'
start_nginx "$prefix" "$www" "$hostile"

before_each_case() { launcher_folders; }

# --- Answers as the launcher's own requests get them ---

case_answers() {
    local answers=(
        HEAD /launcher/hello%20world.dat "hello world.dat"
        GET  /launcher/hello%20world.dat "hello world.dat"
        GET  /launcher/big.dat           big.dat
        GET  /launcher/directory.php     directory.php
        GET  /launcher/versioncheck.php  versioncheck.php
    )
    local i method path file case head
    for ((i = 0; i < ${#answers[@]}; i += 3)); do
        method=${answers[i]} path=${answers[i + 1]} file=${answers[i + 2]}
        case="$method $path"
        # The request shape of earlier launchers, spare CR LF and all.
        spare_crlf=1 raw "$method" "$path" >"$work/answer" || fail "$case: the server closes the connection"
        head=$(sed -n '1,/^\r$/p' "$work/answer")
        expect_contains "$case" "$head" $'HTTP/1.1 200 OK\r\n'
        expect_contains "$case" "$head" "ETag: \"$(tag_of "$file")\""$'\r\n'
        expect_contains "$case" "$head" "Content-Length: $(stat -c %s "$out/$file")"$'\r\n'
        expect_contains "$case" "$head" $'Connection: close\r\n'
        [[ $head == *Content-Encoding* || $head == *Transfer-Encoding* ]] && fail "$case: answer is sent as stored"
        [[ $head == *'#'* ]] && fail "$case: no '#' in the status line or headers"
        if [ "$method" = GET ]; then
            tail -c "$(stat -c %s "$out/$file")" "$work/answer" >"$work/body"
            expect_same_bytes "$case: body is the file" "$out/$file" "$work/body"
            expect_eq "$case: nothing but headers and file" \
                $(($(stat -c %s "$out/$file") + ${#head} + 1)) "$(stat -c %s "$work/answer")"
        fi
        [[ $file == *.php ]] && expect_contains "$case" "$head" $'Content-Type: text/plain\r\n'
    done
}

# A spare CR LF that arrives after nginx has answered must not reset the connection: that
# would throw away the answer. Launchers already in players' hands send one behind every
# request. Each request gives the race one chance.
case_spare_crlf_loses_no_answer() {
    local i lost=0
    for ((i = 0; i < 100; i++)); do
        [ "$(spare_crlf=1 raw GET /launcher/versioncheck.php 2>/dev/null | tail -c 4)" = '#0#' ] ||
            lost=$((lost + 1))
    done
    expect_eq "answers lost to a reset, of 100" 0 "$lost"
}

# --- The launcher ---

requests() {
    printf 'GET /launcher/versioncheck.php 200\nGET /launcher/directory.php 200'
    printf '\n%s' "$@"
}

# nginx logs a request once its connection is over, which may be after the client has seen the
# answer: a stop makes the log whole.
logged_since() {
    local_nginx_stop "$prefix"
    tail -n +$(($1 + 1)) "$prefix/access.log"
    start_nginx "$prefix" "$www" "$hostile"
}

# play CHOICE FILE_LINES EXE REQUESTS MARKER MARKER_TEXT: one launcher run that picks a game
# and then leaves.
play() {
    local rc lines
    logged_since 0 >/dev/null
    lines=$(wc -l <"$prefix/access.log")
    rm -f "$data/$5"
    launch "$1"
    rc=$?
    expect_eq "choice $1: exit status" 0 "$rc"
    expect_eq "choice $1: console" "$(expected_console "$menu" "$2" "$3")" "$(console)"
    expect_eq "choice $1: requests" "$4" "$(logged_since "$lines")"
    expect_eq "choice $1: the game ran on its data" "$6" "$(marker "$5")"
}

hello_misses() { printf '%s\n%s' "$(miss "hello world.dat" "$(tag_of "hello world.dat")")" \
    "$(miss hello.sh "$(tag_of hello.sh)")"; }

# The first choice downloads both files and starts the game.
case_first_run() {
    play 1 "$(hello_misses)" hello.sh \
        "$(requests 'HEAD /launcher/hello world.dat 200' 'GET /launcher/hello world.dat 200' \
            'HEAD /launcher/hello.sh 200' 'GET /launcher/hello.sh 200')" \
        hello.marker "$(cat "$games/hello world.dat")"
}

# With the copies current, one HEAD each.
case_current_copies() {
    launch 1 || fail "the first run fails: $(cat "$work/stderr")"
    await_game hello.marker
    play 1 "$(hit "hello world.dat")"$'\n'"$(hit hello.sh)" hello.sh \
        "$(requests 'HEAD /launcher/hello world.dat 200' 'HEAD /launcher/hello.sh 200')" \
        hello.marker "$(cat "$games/hello world.dat")"
}

# A changed data file of the same size, republished: only that file comes again.
case_republished_file() {
    local before text
    launch 1 || fail "the first run fails: $(cat "$work/stderr")"
    await_game hello.marker
    text=$(tr a-z A-Z <"$games/hello world.dat")
    [ "$text" != "$(cat "$games/hello world.dat")" ] || text=$(tr A-Z a-z <"$games/hello world.dat")
    printf '%s\n' "$text" >"$games/hello world.dat"
    before=$(tag_of "hello world.dat")
    "$publish" --parents "$games" "$list" "$out" 2>/dev/null || fail "republish"
    [ "$(tag_of "hello world.dat")" != "$before" ] || fail "the republished file has a new tag"
    play 1 "$(miss "hello world.dat" "$(tag_of "hello world.dat")")"$'\n'"$(hit hello.sh)" hello.sh \
        "$(requests 'HEAD /launcher/hello world.dat 200' 'GET /launcher/hello world.dat 200' \
            'HEAD /launcher/hello.sh 200')" \
        hello.marker "$text"
}

# 100 MB arrive byte for byte, with a progress line.
case_large_file() {
    play 2 "$(miss big.dat "$(tag_of big.dat)")"$'\n'"$(miss big.sh "$(tag_of big.sh)")" big.sh \
        "$(requests 'HEAD /launcher/big.dat 200' 'GET /launcher/big.dat 200' \
            'HEAD /launcher/big.sh 200' 'GET /launcher/big.sh 200')" \
        big.marker 104857600
    expect_same_bytes "the 100 MB file arrives byte for byte" "$games/big.dat" "$data/big.dat"
    grep -q $'\\[NETWORK\\] downloading [^\r]*\r' "$work/stderr" || fail "a large download shows progress"
}

# The sub-folder of a file name is made inside the data folder on the first run, private
# like the data folder.
case_sub_folder_on_a_fresh_data_folder() {
    play 3 "$(miss levels/maze.dat "$(tag_of levels/maze.dat)")"$'\n'"$(miss maze.sh "$(tag_of maze.sh)")" \
        maze.sh \
        "$(requests 'HEAD /launcher/levels/maze.dat 200' 'GET /launcher/levels/maze.dat 200' \
            'HEAD /launcher/maze.sh 200' 'GET /launcher/maze.sh 200')" \
        maze.marker "a maze"
    [ -d "$data/levels" ] && [ ! -L "$data/levels" ] || fail "levels is a folder of the data folder"
    expect_eq "the sub-folder is the user's alone" 700 "$(stat -c %a "$data/levels")"
}

run_cases "$@"
