#!/usr/bin/env bash
# The publisher's hooks: what each edge is told after a publish, and in which order.
#
#   hooks_test.sh [CASE]...
source "$(dirname "$0")/../lib/suite.sh"

# Two games, fresh in each case's folder.
before_each_case() {
    games=$work/games out=$work/www/launcher calls=$work/calls
    export OUT=$out
    mkdir -p "$games"
    printf 'one\n' >"$games/a.dat"
    printf 'two\n' >"$games/b c.dat"
    printf '#!/bin/sh\n' >"$games/run.sh"
    printf 'A|run.sh|a.dat\nB|run.sh|b c.dat\n' >"$work/list"
}
record=$work/record

# A hook that writes down its arguments, one call a line, and what the served folder held
# when it was called.
cat >"$record" <<'HOOK'
#!/bin/sh
log=$1
shift
echo "$*" >>"$log"
for path in "$@"; do
    file=$OUT/$(printf '%s' "${path#/launcher/}" | sed 's/%20/ /g')
    if [ -f "$file" ]; then cat "$file" >>"$log.seen"; fi
done
HOOK
chmod +x "$record"

publish_with() { # HOOK_ARGS... ; sets rc and err
    err=$("$publish" --parents "$@" "$games" "$work/list" "$out" 2>&1 >/dev/null)
    rc=$?
}
tokens="/launcher/directory.php /launcher/versioncheck.php"

# Each row: what the games folder becomes, then the calls the hook gets.
steps=(
    "first publish: every file"       ':'
    "/launcher/a.dat /launcher/b%20c.dat /launcher/run.sh|$tokens"
    "nothing changed: only the menu"  ':'
    "$tokens"
    "one file changed, same size"     'printf "ONE\n" >"$games/a.dat"'
    "/launcher/a.dat|$tokens"
    "a game taken off: its file goes" 'printf "A|run.sh|a.dat\n" >"$work/list"'
    "/launcher/b%20c.dat|$tokens"
)
case_what_each_publish_tells() {
    local i
    for ((i = 0; i < ${#steps[@]}; i += 3)); do
        eval "${steps[i + 1]}"
        rm -f "$calls" "$calls.seen"
        publish_with --hook "$record $calls"
        expect_eq "${steps[i]}: exit status: $err" 0 "$rc"
        expect_eq "${steps[i]}: calls" "$(tr '|' '\n' <<<"${steps[i + 2]}")" "$(cat "$calls" 2>/dev/null)"
    done
}

# Every hook hears of the files before any hears of the menu.
case_files_before_menu() {
    publish_with
    printf 'ONE!\n' >"$games/a.dat"
    rm -f "$calls"
    publish_with --hook "$record $calls" --hook "$record $calls"
    expect_eq "two hooks: files, files, menu, menu" \
        "$(printf '%s\n' /launcher/a.dat /launcher/a.dat "$tokens" "$tokens")" "$(cat "$calls")"
}

# The hook runs once the new files are served.
case_after_the_switch() {
    publish_with
    printf 'TWO\n' >"$games/b c.dat"
    printf 'A|run.sh|a.dat\nB|run.sh|b c.dat\n' >"$work/list"
    rm -f "$calls" "$calls.seen"
    publish_with --hook "$record $calls"
    expect_contains "the hook sees the new file in place" "$(cat "$calls.seen")" "TWO"
}

# A failing hook: reported, not asked again, exit status 3; the other hooks still run and
# the files are published.
case_failing_hook() {
    publish_with
    printf 'TWO!\n' >"$games/b c.dat"
    rm -f "$calls" "$calls.seen"
    publish_with --hook false --hook "$record $calls"
    expect_eq "failed hook: exit status" 3 "$rc"
    expect_contains "failed hook" "$err" "the hook 'false' failed"
    expect_eq "failed hook: said once" 1 "$(grep -c "hook 'false' failed" <<<"$err")"
    expect_eq "failed hook: the other hook" "/launcher/b%20c.dat"$'\n'"$tokens" "$(cat "$calls")"
    expect_eq "failed hook: published" "TWO!" "$(cat "$out/b c.dat")"
    # What the warning says to run again tells the edge everything the failed hook should have.
    retry=${err##*run: }
    rm -f "$calls"
    (eval "${retry//false/$record $calls}") || fail "the retry command runs"
    expect_eq "failed hook: the retry" "/launcher/b%20c.dat"$'\n'"$tokens" "$(cat "$calls")"
}

# A refused list runs no hook.
case_refused() {
    printf 'A#|run.sh|a.dat\n' >"$work/list"
    rm -f "$calls"
    publish_with --hook "$record $calls"
    expect_eq "refused: exit status" 1 "$rc"
    [ -e "$calls" ] && fail "a refused publish tells no edge anything"

    publish_with --hook
    expect_eq "--hook without a command" 2 "$rc"
}

run_cases "$@"
