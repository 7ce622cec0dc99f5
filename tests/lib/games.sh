# shellcheck shell=bash
# The games the suites publish, and launcher runs that play them: each case plays in a data
# folder of its own (call launcher_folders from before_each_case). Needs suite.sh; the
# launcher is the suite's first argument or $ZELMORA_LAUNCHER (need_launcher).

# hello_game GAMES TEXT [BODY [LIST]]: "hello world.dat" holding TEXT, and hello.sh running
# BODY, or when BODY is empty copying the data to hello.marker in the folder it runs in. With
# LIST, a games list whose one line is the hello game.
hello_game() {
    local body=${3:-'cat "hello world.dat" >hello.part && mv hello.part hello.marker'}
    printf '%s\n' "$2" >"$1/hello world.dat"
    printf '#!/bin/sh\n%s\n' "$body" >"$1/hello.sh"
    [ -z "${4:-}" ] || printf 'Hello|hello.sh|hello world.dat\n' >"$4"
}

# dice_game GAMES TEXT LIST [PROGRAM]: dice.dat holding TEXT, and the dice game's line added
# to LIST, played by PROGRAM, or by default by dice.sh, which this writes (it echoes "dice").
dice_game() {
    printf '%s\n' "$2" >"$1/dice.dat"
    [ -n "${4:-}" ] || printf '#!/bin/sh\necho dice\n' >"$1/dice.sh"
    printf 'Dice|%s|dice.dat\n' "${4:-dice.sh}" >>"$3"
}

# big_game GAMES SIZE: big.dat of SIZE random bytes, and big.sh, which writes its size to
# big.marker.
big_game() {
    head -c "$2" /dev/urandom >"$1/big.dat"
    printf '#!/bin/sh\nwc -c <big.dat >big.part && mv big.part big.marker\n' >"$1/big.sh"
}

# need_launcher ARGS...: sets launcher from the first argument when it is a program (true:
# shift it), else from $ZELMORA_LAUNCHER (false); ends the suite saying how to call it when
# there is neither. Use: `need_launcher "$@" && shift`.
need_launcher() {
    if [ -f "${1:-}" ] && [ -x "$1" ]; then
        launcher=$1
        return 0
    fi
    launcher=${ZELMORA_LAUNCHER:-}
    [ -x "$launcher" ] && return 1
    echo "usage: $0 ${usage_before_launcher:-}LAUNCHER [CASE...] (LAUNCHER: the built zelmora-launcher)" >&2
    exit 2
}

# The data folder and home of the current case.
launcher_folders() {
    data_home=$work/data data=$work/data/zelmora/launcher
    mkdir -p "$data_home" "$work/home"
}

# launch CHOICE [SECONDS]: one launcher run that picks CHOICE and then leaves; its output in
# $work/stdout and $work/stderr, its exit status returned.
launch() {
    printf '%s\n\n' "$1" | XDG_DATA_HOME=$data_home HOME=$work/home \
        timeout "${2:-300}" "$launcher" >"$work/stdout" 2>"$work/stderr"
}

# marker NAME: what the started game left in NAME, once it is there (games start detached).
marker() {
    wait_until 20 test -e "$data/$1"
    cat "$data/$1" 2>/dev/null
}

# await_game NAME: waits until the game that the last run started has left NAME, then removes
# it: games start detached, and a late mark must not pass for the next run's.
await_game() {
    marker "$1" >/dev/null
    rm -f "$data/$1"
}

# The last run's console after the banner, without progress lines (their figures depend on
# how the answer was cut into receives), ending in "x".
console() {
    sed -e $'s/\\[NETWORK\\] downloading [^\r]*\r//g' -e '1,/^$/d' "$work/stderr"
    echo x
}

# expected_console MENU FILE_LINES EXE: what console prints for a run that shows MENU (the
# games' names, one a line), checks the files as FILE_LINES say and starts EXE.
expected_console() {
    local menu name n=0
    menu=$'\n- - - - Available games - - - -'
    while IFS= read -r name; do
        n=$((n + 1))
        menu+=$'\n'"[$n] $name"
    done <<<"$1"
    menu+=$'\n- - - - Available games - - - -\n\nPlease type a NUMBER followed by ENTER, or just ENTER to exit:'
    printf '[NETWORK] checking launcher version...\n[NETWORK] launcher version 0 OK...\n[LOCAL DIRECTORY] %s\n[NETWORK] checking for available games...\n%s%s\nlaunching %s...\n%s\nExiting...\nx' \
        "$(cd "$data" 2>/dev/null && pwd -P || echo "$data")" "$menu" "$2" "$3" "$menu"
}

# miss FILE TAG: the lines of a published file ($out/FILE) fetched under TAG; hit FILE: of
# one found current.
miss() {
    printf '[NETWORK] checking %s...\n[NETWORK] cache miss for %s...\n\n[NETWORK] downloaded %s [%s]...' \
        "$1" "$2" "$2" "$(stat -c %s "$out/$1")"
}
hit() { printf '[NETWORK] checking %s...' "$1"; }
