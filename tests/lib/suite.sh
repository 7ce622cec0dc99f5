# shellcheck shell=bash
# The shell suites' kit: checks that count failures, a scratch folder that the web server's
# workers may read, cleanup steps run on exit, waits that give up, and named cases.
#
# A suite defines functions case_NAME and ends with `run_cases "$@"`. The cases run in the
# order they are written, each in a fresh folder of its own ($work), and each prints one line,
# "ok   NAME" or "FAIL NAME", after its failures (which name it). `SUITE.sh NAME...` runs
# only those cases; `SUITE.sh --list` names them. What the cases share is set up before
# run_cases, in the suite's own folder; a function before_each_case, when there is one, runs
# first in each case's folder.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
lib=$repo/tests/lib
# The publisher's tool: the test command names the one it built; a run by hand takes build/'s.
publisher=${ZELMORA_PUBLISHER:-$repo/build/zelmora-publisher}
[ -x "$publisher" ] || { echo "no zelmora-publisher at '$publisher' (set ZELMORA_PUBLISHER)" >&2; exit 1; }
kit_publish() { "$publisher" publish "$@"; }
kit_sync() { "$publisher" sync "$@"; }
kit_check() { "$publisher" check "$@"; }
publish=kit_publish
failures=0
current_case=""
# Programs that some case needed and did not find; with no case failed, the suite then
# ends as skipped (exit code 77, which the test command counts as a skip), naming them.
missing_programs=()

# require PROGRAM...: the suite cannot run without these; when one is missing it ends at once
# as skipped, saying which.
require() {
    local program missing=()
    for program in "$@"; do
        command -v "$program" >/dev/null || missing+=("$program")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "skipped: not installed: ${missing[*]}" >&2
    exit 77
}

fail() {
    echo "FAIL${current_case:+ $current_case}: $*" >&2
    failures=$((failures + 1))
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
    [ "$2" == "$3" ] && return 0
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' >&2
    return 1
}

# expect_contains WHAT TEXT FRAGMENT
expect_contains() {
    [[ $2 == *"$3"* ]] && return 0
    fail "$1: no '$3' in:"
    printf '%s\n' "$2" | sed 's/^/    /' >&2
    return 1
}

# expect_same_bytes WHAT EXPECTED_FILE ACTUAL_FILE: says where they first differ.
expect_same_bytes() {
    local said
    said=$(cmp -- "$2" "$3" 2>&1) && return 0
    fail "$1: ${said:-the files differ}"
    return 1
}

finish() {
    if [ $failures -gt 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}

# wait_until SECONDS COMMAND...: true once COMMAND succeeds, false when SECONDS pass first.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

# Every file under a folder with its size, modification time and mode; folders by name.
snapshot() {
    (cd "$1" && find . \( -type d -printf '%p/ %m\n' \) -o -printf '%p %s %T@ %m\n' | sort)
}

# The suite's cases in the order they are written.
suite_cases() {
    local name
    shopt -s extdebug
    for name in $(declare -F | awk '$3 ~ /^case_/ { print $3 }'); do
        declare -F "$name"
    done | sort -k2,2n | awk '{ print substr($1, 6) }'
    shopt -u extdebug
}

run_cases() {
    local names name before
    if [ "${1:-}" = --list ]; then
        suite_cases
        exit 0
    fi
    mapfile -t names < <(suite_cases)
    if [ $# -gt 0 ]; then
        for name in "$@"; do
            declare -F "case_$name" >/dev/null || { echo "no case '$name'" >&2; exit 2; }
        done
        names=("$@")
    fi
    local failed=()
    for name in "${names[@]}"; do
        before=$failures
        work=$suite_work/cases/$name
        mkdir -p "$work" && chmod 755 "$work"
        current_case=$name
        if declare -F before_each_case >/dev/null; then before_each_case; fi
        "case_$name"
        current_case=""
        work=$suite_work
        if [ "$failures" = "$before" ]; then
            echo "ok   $name"
        else
            echo "FAIL $name"
            failed+=("$name")
        fi
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "${#failed[@]} of ${#names[@]} case(s) failed: ${failed[*]}" >&2
        exit 1
    fi
    echo "all ${#names[@]} case(s) passed"
    if [ ${#missing_programs[@]} -gt 0 ]; then
        echo "skipped in part: not installed: ${missing_programs[*]}" >&2
        exit 77
    fi
}

work=$(mktemp -d)
chmod 755 "$work"
suite_work=$work
cleanup_steps=()
trap 'for step in "${cleanup_steps[@]}"; do eval "$step"; done; rm -rf "$suite_work"' EXIT
