#!/usr/bin/env bash
# The shared limits through the real tool and a real nginx: a signed publish of 100,000 games,
# each with two files whose names take the longest value (255 characters), is written by
# publish, passed by check --key and shown whole by the launcher built with the test key (its
# peak memory printed); one game more is refused with the reason. Needs a network namespace of
# its own. The files are one byte each, in a scratch folder best kept in memory (the test
# command points TMPDIR at /dev/shm).
#
#   limits_test.sh SIGNED_LAUNCHER [CASE]...
source "$(dirname "$0")/../lib/suite.sh"
source "$lib/http.sh"
source "$lib/games.sh"
need_launcher "$@" && shift
command -v nginx >/dev/null || { echo "nginx is not installed" >&2; exit 1; }

key=$work/publisher.pem
cp "$repo/tests/data/rfc6979_p256.pem" "$key" && chmod 600 "$key"
public=$(cat "$repo/tests/data/rfc6979_p256.pub")
games=$work/games list=$work/list out=$work/www/launcher

# COUNT games: display names of 255 bytes, files "gamefolders/" plus a last part of 243 bytes
# (the longest the launcher takes), 255 bytes in all.
write_games() {
    perl -e '
        my ($games, $list, $count) = @ARGV;
        mkdir $games; mkdir "$games/gamefolders";
        open(my $out, ">", $list) or die "$list: $!";
        for my $i (0 .. $count - 1) {
            my $base = sprintf("g%06d", $i);
            my $exe = "gamefolders/" . $base . ("e" x (243 - length($base) - 3)) . ".sh";
            my $data = "gamefolders/" . $base . ("d" x (243 - length($base) - 4)) . ".dat";
            for my $file ($exe, $data) {
                open(my $h, ">", "$games/$file") or die "$file: $!";
                print $h "x";
                close $h;
            }
            print $out $base . ("n" x (255 - length($base))) . "|$exe|$data\n";
        }' "$games" "$list" "$1"
}

write_games 100000 || { echo "could not write the games" >&2; exit 1; }
mkdir -p "$work/www"
start_nginx "$work/origin" "$work/www" "" 127.0.0.1:80

case_publish_and_check_at_the_limit() {
    local said
    said=$("$publisher" publish --key "$key" "$games" "$list" "$out" 2>&1)
    expect_eq "publish at the limit: exit status; $said" 0 "$?"
    expect_contains "publish at the limit" "$said" "published 100000 game(s), 200000 file(s)"
    expect_eq "the directory's size: the launcher's bound" 77400000 "$(stat -c %s "$out/directory.php")"
    said=$("$publisher" check --timeout 120 --key "$public" --published "$out" http://127.0.0.1 2>&1)
    expect_eq "check --key at the limit: exit status; $(printf '%s' "$said" | head -c 2000)" 0 "$?"
    expect_contains "check --key at the limit" "$said" "no problems"
}

# Only the menu: nothing is downloaded, so the figure is what the directory and manifest cost.
case_a_keyed_launcher_shows_the_publish_at_the_limit() {
    local status peak
    launcher_folders
    printf '\n' | XDG_DATA_HOME=$data_home HOME=$work/home /usr/bin/time -f '%M' -o "$work/peak" \
        timeout 600 "$launcher" >/dev/null 2>"$work/stderr"
    status=$?
    expect_eq "launcher at the limit: exit status; $(tail -c 2000 "$work/stderr")" 0 "$status"
    expect_contains "the last game listed" "$(tail -c 2000 "$work/stderr")" "[100000] g099999n"
    expect_eq "games listed" 100000 "$(grep -c '^\[[0-9]*\] g' "$work/stderr")"
    peak=$(tail -n 1 "$work/peak")
    echo "peak memory of the keyed launcher at the limit: $peak KiB"
}

case_one_game_past_the_limit_is_refused() {
    local said before
    before=$(readlink "$out")
    cp "$list" "$work/longer"
    sed -n 1p "$list" | sed 's/^g000000/h000000/' >>"$work/longer"
    said=$("$publisher" publish --key "$key" "$games" "$work/longer" "$out" 2>&1)
    expect_eq "publish of 100,001 games: exit status" 1 "$?"
    expect_contains "publish of 100,001 games" "$said" "100001 games, over the 100000 a launcher shows"
    expect_eq "the served release" "$before" "$(readlink "$out")"
}

run_cases "$@"
