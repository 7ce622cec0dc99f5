# shellcheck shell=bash
# Named cases for the publisher's shell suites: a suite defines functions case_NAME and ends
# with `run_cases "$@"`. Each case runs in order, in a fresh folder of its own, and prints one
# line with its name; `SUITE.sh NAME...` runs only those cases. Needs tests/nginx/lib.sh.

run_cases() {
    local wanted=("$@") names name before status=0
    mapfile -t names < <(declare -F | awk '$3 ~ /^case_/ { print substr($3, 6) }')
    if [ ${#wanted[@]} -gt 0 ]; then
        for name in "${wanted[@]}"; do
            declare -F "case_$name" >/dev/null || { echo "no case '$name'" >&2; exit 2; }
        done
        names=("${wanted[@]}")
    fi
    local root=$work
    for name in "${names[@]}"; do
        before=$failures
        work=$root/$name
        mkdir -p "$work" && chmod 755 "$work"
        "case_$name"
        if [ "$failures" = "$before" ]; then
            echo "ok   $name"
        else
            echo "FAIL $name"
            status=1
        fi
        work=$root
    done
    finish
}
