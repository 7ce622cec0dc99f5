# shellcheck shell=bash
# The launcher through a serving tier in front of the kit's nginx, in a network namespace of
# its own: the origins listen on other loopback addresses, the tier on 127.0.0.1:80, the host
# the launcher was built for. A tier's test sources this file with the launcher as $1, defines
#   tier_start [TTL]  starts the tier on 127.0.0.1:80 in front of ${origins[@]} (port 80
#                     each), keeping files for TTL seconds instead of its configured time
#   tier_stop         stops it, when it keeps copies
# sets keeps_withdrawn=1 when its hook cannot drop a copy,
# and then calls edge_suite with the publish hooks that tell the tier of a republish. The
# cases of edge_suite run in order on one tier; `TIER_test.sh LAUNCHER CASE...` runs only those.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/suite.sh"
source "$repo/tests/lib/http.sh"
source "$repo/tests/lib/games.sh"

launcher=${1:-${ZELMORA_LAUNCHER:-}}
[ -x "$launcher" ] || { echo "usage: $0 LAUNCHER [CASE]... (the built zelmora-launcher)" >&2; exit 2; }
edge_cases=("${@:2}")
for tool in nginx curl; do
    require $tool
done

hooks=$repo/server/hooks
games=$work/games www=$work/www out=$work/www/launcher
data_home=$work/data data=$work/data/zelmora/launcher
origins=(127.0.0.2)
mkdir -p "$games" "$data_home" "$work/home"

# The game leaves a marker with its data file's text in the folder it runs in.
hello_game "$games" "hello from the origin"
head -c 3M /dev/urandom >"$games/big.dat"
printf 'later\n' >"$games/later.dat"
printf 'Hello|hello.sh|hello world.dat\nBig|hello.sh|big.dat\nLater|hello.sh|later.dat\n' >"$work/list"
list=$work/list

origins_start() {
    local address
    for address in "${origins[@]}"; do
        local_nginx_start "$suite_work/origin-$address" "$www" "" "$address:80" ||
            { cat "$suite_work/origin-$address/error.log" >&2; exit 1; }
    done
}
origins_stop() {
    local address
    for address in "${origins[@]}"; do local_nginx_stop "$suite_work/origin-$address"; done
}
declare -A logged=()
# The requests that reached the origins since the last call. nginx logs a request once its
# connection is over, which may be after the tier has answered: a stop makes the logs whole.
origin_requests() {
    local address log lines
    origins_stop
    for address in "${origins[@]}"; do
        log=$suite_work/origin-$address/access.log
        lines=$(wc -l <"$log")
        tail -n +$((${logged[$address]:-0} + 1)) "$log"
        logged[$address]=$lines
    done
    origins_start
}

# expect_answer METHOD PATH FILE WHEN: the origin's tag and size, the file's bytes and nothing
# else, nothing encoded or chunked.
expect_answer() {
    local method=$1 path=$2 file=$3 case="$4 $1 $2" head size
    size=$(stat -c %s "$out/$file")
    raw "$method" "$path" >"$work/answer" || fail "$case: the tier closes the connection"
    head=$(sed -n '1,/^\r$/p' "$work/answer")
    expect_contains "$case" "$head" $'HTTP/1.1 200 OK\r\n'
    expect_contains "$case" "$head" "ETag: \"$(tag_of "$file")\""$'\r\n'
    expect_contains "$case" "$head" "Content-Length: $size"$'\r\n'
    [[ ${head,,} == *content-encoding* || ${head,,} == *transfer-encoding* ]] &&
        fail "$case: the answer is sent as stored"
    if [[ $file == *.php ]]; then
        [[ $head == *'#'* ]] && fail "$case: no '#' in the status line or headers"
    fi
    if [ "$method" = GET ]; then
        tail -c "$size" "$work/answer" | cmp -s - "$out/$file" || fail "$case: the body is the file"
        expect_eq "$case: nothing but headers and file" $((size + ${#head} + 1)) \
            "$(stat -c %s "$work/answer")"
    else
        expect_eq "$case: nothing after the headers" $((${#head} + 1)) "$(stat -c %s "$work/answer")"
    fi
}

# expect_resume PATH FILE FROM TAG WHEN: the rest of a file from byte FROM while its tag is
# TAG, as a resumed download asks for it: the rest only for the current tag, else all of it.
expect_resume() {
    local path=$1 file=$2 from=$3 tag=$4 case="$5 resume of $1 from $3" head size
    size=$(stat -c %s "$out/$file")
    raw GET "$path" "Range: bytes=$from-"$'\r\n'"If-Range: \"$tag\""$'\r\n' >"$work/answer" ||
        fail "$case: the tier closes the connection"
    head=$(sed -n '1,/^\r$/p' "$work/answer")
    if [ "$tag" = "$(tag_of "$file")" ]; then
        expect_contains "$case" "$head" $'HTTP/1.1 206 Partial Content\r\n'
        expect_contains "$case" "${head,,}" "content-range: bytes $from-$((size - 1))/$size"$'\r\n'
        expect_contains "$case" "$head" "Content-Length: $((size - from))"$'\r\n'
        tail -c +$((${#head} + 2)) "$work/answer" | cmp -s - <(tail -c +$((from + 1)) "$out/$file") ||
            fail "$case: the body is the rest of the file"
    else
        expect_contains "$case" "$head" $'HTTP/1.1 200 OK\r\n'
        tail -c +$((${#head} + 2)) "$work/answer" | cmp -s - "$out/$file" ||
            fail "$case: the body is the whole file"
    fi
}

# expect_status METHOD PATH STATUS WHAT
expect_status() {
    raw "$1" "$2" >"$work/answer"
    expect_eq "$4: $1 $2" "$3" "$(head -n 1 "$work/answer" | tr -d '\r')"
}

# play CASE CHOICE MARKER_TEXT MISSES: one launcher run that picks a game, then leaves; the
# game must run on MARKER_TEXT and the files named in MISSES (one a line) be the ones fetched.
play() {
    local case=$1 rc i=0
    rm -f "$data/hello.marker"
    printf '%s\n\n' "$2" | XDG_DATA_HOME=$data_home HOME=$suite_work/home \
        timeout 120 "$launcher" >/dev/null 2>"$work/stderr"
    rc=$?
    expect_eq "$case: exit status" 0 "$rc" || sed 's/^/    /' "$work/stderr" >&2
    expect_eq "$case: files fetched" "$4" \
        "$(awk '/\[NETWORK\] checking / { name = $0; sub(/.*checking /, "", name); sub(/\.\.\.$/, "", name) }
                /\[NETWORK\] cache miss for / { print name }' "$work/stderr")"
    while [ ! -e "$data/hello.marker" ] && [ $i -lt 100 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    expect_eq "$case: the game ran on its data" "$3" "$(cat "$data/hello.marker" 2>/dev/null)"
}

# publish_with HOOK...: publishes the games, each hook given to publish.
publish_with() {
    local args=() hook
    for hook in "$@"; do args+=(--hook "$hook"); done
    "$publish" --parents "${args[@]}" "$games" "$list" "$out" >/dev/null 2>"$work/publish.err" ||
        { fail "publish: $(cat "$work/publish.err")"; return 1; }
}

# edge_suite HOOK...
# edge_suite HOOK...: the cases below on the tier, each republish told by every HOOK in turn.
edge_suite() {
    edge_hooks=("$@")
    publish_with || exit 1
    origins_start
    cleanup_steps+=(origins_stop)
    tier_start || exit 1
    run_cases "${edge_cases[@]}"
}

# The launcher's exact requests, cold and warm; the token answers twice, as they are never
# kept.
case_requests() {
    local text
    expect_answer HEAD /launcher/hello%20world.dat "hello world.dat" cold
    expect_answer HEAD /launcher/hello%20world.dat "hello world.dat" warm
    expect_answer GET /launcher/hello%20world.dat "hello world.dat" warm
    expect_answer GET /launcher/big.dat big.dat cold
    expect_answer HEAD /launcher/big.dat big.dat warm
    expect_answer GET /launcher/big.dat big.dat warm
    # A resumed download: the rest for the current tag, the whole file for an old one.
    expect_resume /launcher/hello.sh hello.sh 5 "$(tag_of hello.sh)" cold
    expect_resume /launcher/big.dat big.dat 1000000 "$(tag_of big.dat)" warm
    expect_resume /launcher/big.dat big.dat 1000000 "0-0" warm
    for text in first second; do
        expect_answer GET /launcher/directory.php directory.php $text
        expect_answer GET /launcher/versioncheck.php versioncheck.php $text
    done
}

# The first run downloads; the second takes its files from the tier, not the origin.
case_runs() {
    rm -rf "$data_home/zelmora"
    play "first run" 1 "hello from the origin" $'hello world.dat\nhello.sh'
    origin_requests >/dev/null
    play "second run" 1 "hello from the origin" ""
    expect_eq "second run: no file GET reaches the origin" "" \
        "$(origin_requests | grep '^GET ' | grep -v '\.php ')"
}

# A changed data file of the same size republished, each hook in turn: the next run takes it.
# The published time stands for a publish made earlier in this same second (never earlier
# than it was), so the new tag differs only by one second.
case_republish() {
    local n=0 before hook text
    for hook in "${edge_hooks[@]:-}"; do
        n=$((n + 1))
        text=$(printf 'HELLO FROM ORIGIN %03d' $n)
        printf '%s\n' "$text" >"$games/hello world.dat"
        before=$(stat -c %Y "$out/hello world.dat")
        [ "$before" -lt "$(date +%s)" ] && before=$(date +%s)
        touch -d "@$before" "$out/hello world.dat"
        if [ -n "$hook" ]; then publish_with "$hook"; else publish_with; fi
        expect_eq "republish $n: a tag one second later" "$(printf '%x-%x' $((before + 1)) 22)" \
            "$(tag_of "hello world.dat")"
        play "republish $n${hook:+ ($(basename "${hook%% *}"))}" 1 "$text" "hello world.dat"
    done
}

# A withdrawn game's file goes from the tier with the hook; nginx cannot drop a copy and keeps
# it, unlisted, until it expires.
case_withdrawn() {
    [ "${keeps_withdrawn:-0}" = 0 ] || return 0
    local hook=${edge_hooks[0]:-}
    cp "$list" "$work/full"
    grep -v '^Big|' "$work/full" >"$list"
    if [ -n "$hook" ]; then publish_with "$hook"; else publish_with; fi
    expect_status HEAD /launcher/big.dat "HTTP/1.1 404 Not Found" "withdrawn"
    mv "$work/full" "$list"
    if [ -n "$hook" ]; then publish_with "$hook"; else publish_with; fi
}

# A 404 is not kept: the file and the token answers come back once the folder does.
case_folder_away() {
    mv "$out" "$www/away"
    expect_status HEAD /launcher/later.dat "HTTP/1.1 404 Not Found" "folder away"
    expect_status GET /launcher/later.dat "HTTP/1.1 404 Not Found" "folder away"
    expect_status GET /launcher/directory.php "HTTP/1.1 404 Not Found" "folder away"
    mv "$www/away" "$out"
    expect_answer HEAD /launcher/later.dat later.dat "folder back"
    expect_answer GET /launcher/later.dat later.dat "folder back"
    expect_answer GET /launcher/directory.php directory.php "folder back"
}

# With the origins down the menu is an error, never a kept one, and carries no '#' that a
# launcher could read as a game; once they are back, so is the menu.
case_origins_down() {
    local answer path
    origins_stop
    for path in /launcher/directory.php /launcher/versioncheck.php; do
        answer=$(raw GET "$path")
        [[ $answer == 'HTTP/1.1 5'* ]] || fail "origins down: GET $path: a server error, not: ${answer%%$'\r'*}"
        [[ $answer == *'#'* ]] && fail "origins down: GET $path: no '#' in the error answer"
    done
    origins_start
    # A tier may take a few seconds to try an origin again (health checks, hold-downs).
    local i=0
    while [[ $(raw GET /launcher/directory.php) != 'HTTP/1.1 200'* ]] && [ $i -lt 300 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    expect_answer GET /launcher/directory.php directory.php "origins back"
}

# A chunk is named by its digest and never changes: a tier that keeps copies asks the origin
# for it once, and keeps it past the time it keeps game files. A 404 for a chunk not there yet
# is not kept.
case_chunks() {
    local digest path fetches
    head -c 100K /dev/urandom >"$work/chunk"
    digest=$(sha256sum "$work/chunk" | cut -c 1-64)
    path=chunks/${digest:0:2}/$digest
    expect_status GET "/launcher/$path" "HTTP/1.1 404 Not Found" "chunk not there yet"
    mkdir -p "$out/chunks/${digest:0:2}"
    cp "$work/chunk" "$out/$path"
    expect_answer GET "/launcher/$path" "$path" "chunk there"
    if ! declare -F tier_stop >/dev/null; then
        expect_answer GET "/launcher/$path" "$path" "chunk again"
        return 0
    fi
    # Game files kept for a second only: the chunk outlives them.
    tier_stop
    tier_start 1 || exit 1
    origin_requests >/dev/null
    expect_answer GET "/launcher/$path" "$path" "chunk cold"
    sleep 2
    expect_answer GET "/launcher/$path" "$path" "chunk warm, past the game files' time"
    fetches=$(origin_requests | grep -c "^GET /launcher/$path ")
    expect_eq "a chunk fetched twice through the tier reaches the origin once" 1 "$fetches"
    tier_stop
    tier_start || exit 1
}

# An expired copy is never served, not even while the origins are down: a HEAD from an old
# copy beside a GET from a new one fails the download.
case_expired_copy() {
    declare -F tier_stop >/dev/null || return 0
    local answer method
    tier_stop
    tier_start 1 || exit 1
    expect_answer GET /launcher/big.dat big.dat "short-lived"
    origins_stop
    sleep 2
    for method in HEAD GET; do
        raw $method /launcher/big.dat >"$work/answer"
        answer=$(head -c 200 "$work/answer")
        [[ $answer == 'HTTP/1.1 5'* ]] ||
            fail "expired, origins down: $method big.dat: a server error, not: ${answer%%$'\r'*}"
    done
    origins_start
}
