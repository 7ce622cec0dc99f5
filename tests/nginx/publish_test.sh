#!/usr/bin/env bash
# The publisher's publish and rollback: what they write, the entity-tag-preserving times, what
# they refuse, and what they never touch.
#
#   publish_test.sh [CASE]...
source "$(dirname "$0")/../lib/suite.sh"

# Games, a list of two and an output folder, fresh for each case.
fixture() {
    games=$work/games www=$work/www out=$work/www/launcher
    mkdir -p "$games/sub" "$games/level" "$www"
    printf '#!/bin/sh\necho A\n' >"$games/a.sh"
    printf 'data of a\n' >"$games/a.dat"
    printf 'data of b\n' >"$games/sub/b c.dat"
    printf 'not listed\n' >"$games/unlisted.txt"
    chmod 600 "$games/a.dat"
    # Comments, blank lines and CR LF line ends are all accepted.
    printf '# two games\n\nGame A|a.sh|a.dat\r\n   \nGame B 100%%|a.sh|sub/b c.dat' >"$work/list"
}

run_publish() { # LIST [OPTION]... -> sets rc, said (standard output) and err
    local list=$1
    shift
    said=$("$publish" "$@" "$games" "$list" "$out" 2>"$work/err")
    rc=$?
    err=$(cat "$work/err")
}

newest_time() { find "$out/" -type f -printf '%T@\n' | sort -g | tail -n 1 | cut -d. -f1; }

case_writes() {
    fixture
    run_publish "$work/list"
    expect_eq "first publish succeeds: $err" 0 "$rc"
    expect_eq "the summary on standard output" \
        "publish: published 2 game(s), 3 file(s) into $out" "$said"
    expect_eq "directory answer" $'#Game A#\n#a.sh#\n#a.dat#\n#Game B 100%#\n#a.sh#\n#sub/b c.dat#' \
        "$(cat "$out/directory.php")"
    expect_eq "version answer" "$(printf '#0#\nx')" "$(cat "$out/versioncheck.php"; echo x)"
    for f in a.sh a.dat "sub/b c.dat"; do
        cmp -s "$games/$f" "$out/$f" || fail "$f is published byte for byte"
    done
    [ -e "$out/unlisted.txt" ] && fail "files that no game lists stay unpublished"
    expect_eq "the web server may read every file and folder" "644 644 644 644 644 755 755" \
        "$(find "$out/" \( -type f -o -type d \) -printf '%m\n' | sort | xargs)"
    [ -L "$out" ] || fail "the output folder is a link that switches in one step"
    # A byte-order mark at the start of the list is no part of the first name.
    printf '\xef\xbb\xbfGame A|a.sh|a.dat\n' >"$work/bom"
    run_publish "$work/bom"
    expect_eq "a list with a byte-order mark: $err" $'#Game A#\n#a.sh#\n#a.dat#' "$(cat "$out/directory.php")"
}

case_times() {
    fixture
    run_publish "$work/list"
    # Republishing unchanged content keeps every time, so every entity tag stays.
    local before
    before=$(snapshot "$out")
    run_publish "$work/list"
    expect_eq "unchanged republish succeeds: $err" 0 "$rc"
    expect_eq "unchanged republish keeps every time" "$before" "$(snapshot "$out")"

    # Changed content gets a time past its previous one, and every time has settled: a server
    # may call a tag weak while its file's time is within a second of the request, so the new
    # release goes in only once every time in it lies two seconds back (the link's own time
    # is the moment of the switch).
    # previous time of a.dat relative to the clock, and what it stands for
    local same_size=(
        0 "published earlier in this second"
        -2 "published a moment ago"
        -1000 "published long ago"
    )
    local contents=('DATA OF A\n' 'data of a\n') i case previous before_sh start time switched
    for ((i = 0; i < ${#same_size[@]}; i += 2)); do
        case="changed a.dat ${same_size[i + 1]}"
        previous=$(($(date +%s) + same_size[i]))
        # Times are set on the published release itself, as a server sees them.
        touch -d "@$previous" "$out/a.dat"
        touch -d "@$(date +%s)" "$out/a.sh"
        before_sh=$(stat -c %Y "$out/a.sh")
        printf "${contents[(i / 2) % 2]}" >"$games/a.dat"
        start=$(date +%s)
        run_publish "$work/list"
        switched=$(stat -c %Y "$out")
        expect_eq "$case: succeeds: $err" 0 "$rc"
        time=$(stat -c %Y "$out/a.dat")
        ((time > previous)) || fail "$case: its time $time moves past $previous"
        ((time >= start - 2)) || fail "$case: its time $time is the current one less two seconds"
        expect_eq "$case: same size" 10 "$(stat -c %s "$out/a.dat")"
        expect_eq "$case: unchanged neighbour keeps its time" "$before_sh" "$(stat -c %Y "$out/a.sh")"
        (($(newest_time) + 2 <= switched)) ||
            fail "$case: every time lies two seconds back at the switch ($(newest_time), switched at $switched)"
    done

    # A time far ahead of the clock (the clock was set back) is not waited for.
    local ahead=$(($(date +%s) + 100))
    touch -d "@$ahead" "$out/a.dat"
    printf 'DATA of a\n' >"$games/a.dat"
    run_publish "$work/list"
    switched=$(stat -c %Y "$out")
    expect_eq "time ahead of the clock: succeeds" 0 "$rc"
    expect_eq "time ahead of the clock: the change still moves past it" "$((ahead + 1))" "$(stat -c %Y "$out/a.dat")"
    expect_contains "time ahead of the clock" "$err" "ahead of the clock"
    ((switched < ahead)) || fail "time ahead of the clock: the switch does not wait for it"
}

case_withdraws() {
    fixture
    run_publish "$work/list"
    printf 'Game A|a.sh|a.dat\n' >"$work/short"
    run_publish "$work/short"
    [ -e "$out/sub/b c.dat" ] && fail "a file no longer listed is withdrawn"
    expect_eq "withdrawn: $err" 0 "$rc"
}

case_refusals() {
    fixture
    mkdir -p "$games/level"
    printf 'x' >"$games/A.dat"
    printf 'x' >"$games/Level"
    printf 'x' >"$games/level/one.dat"
    printf 'x' >"$games/100%.dat"
    : >"$games/empty.dat"
    truncate -s 3G "$games/huge.dat"
    run_publish "$work/list"
    local long
    long=$(printf 'n%.0s' {1..256})
    local refusals=(
        "'#' in a name"          'A#1|a.sh|a.dat'                   "display name 'A#1' contains '#'"
        "'#' in a file name"     'A|a#.sh|a.dat'                    "executable 'a#.sh' contains '#'"
        "empty name"             '|a.sh|a.dat'                      "display name is empty"
        "empty data file"        'A|a.sh|'                          "data file is empty"
        "256-character name"     "$long|a.sh|a.dat"                 "256 characters long, over 255"
        "256-character file"     "A|a.sh|$long"                     "256 characters long, over 255"
        "two fields"             'A|a.sh'                           "found 1 '|'"
        "four fields"            'A|a.sh|a.dat|x'                   "found 3 '|'"
        "absolute path"          'A|/etc/passwd|a.dat'              "is an absolute path"
        "drive"                  'A|C:a.sh|a.dat'                   "contains ':'"
        "backslash"              'A|sub\b c.dat|a.dat'              "contains a backslash"
        "leading '..'"           'A|../games/a.sh|a.dat'            "has a '..' component"
        "inner '..'"             'A|sub/../a.sh|a.dat'              "has a '..' component"
        "empty component"        'A|sub//b c.dat|a.dat'             "empty folder or file name"
        "device name"            'A|con|a.dat'                      "reserved device name 'con'"
        "device name, extension" 'A|a.sh|sub/LPT9.dat'              "reserved device name 'LPT9.dat'"
        "device name, folder"    'A|COM1/a.sh|a.dat'                "reserved device name 'COM1'"
        "trailing dot"           'A|a.sh.|a.dat'                    "ending in '.' or ' '"
        "trailing blank"         'A|a.sh |a.dat'                    "ending in '.' or ' '"
        "folder trailing dot"    'A|sub./b c.dat|a.dat'             "ending in '.' or ' '"
        "question mark"          'A|a.sh?x|a.dat'                   "contains one of"
        "control character"      $'A\tB|a.sh|a.dat'                 "contains a control character"
        "a '%' the server would decode" 'A|a.sh|100%.dat'           "contains '%'"
        "an encoded name"        'A|a.sh|pct%41.dat'                "contains '%'"
        "missing file"           'A|missing.sh|a.dat'               "'missing.sh' does not exist"
        "folder as file"         'A|sub|a.dat'                      "'sub' is a folder"
        "empty file"             'A|a.sh|empty.dat'                 "refuses files of 0 bytes"
        "file over 2 GiB"        'A|a.sh|huge.dat'                  "over the launcher's 2147483647"
        "letter case twins"      'A|A.dat|a.dat'                    "differ only in letter case"
        "file and folder"        'A|Level|level/one.dat'            "needs 'Level' to be a folder"
        "token answer name"      'A|directory.php|a.dat'            "would replace a token answer"
        "side file name"         'A|a.sh|a.dat.entity'              "ends in '.entity'"
        "part file name"         'A|a.sh.part|a.dat'                "ends in '.part'"
        "lock file name"         'A|a.sh|sub/a.dat.LOCK'            "ends in '.lock'"
        "244-character file"     "A|a.sh|$(printf 'n%.0s' {1..244})" "at most 243"
        "one bad line of two"    $'A|a.sh|a.dat\nB|b#.sh|a.dat'     "'b#.sh' contains '#'"
    )
    local before i case
    before=$(snapshot "$www")
    for ((i = 0; i < ${#refusals[@]}; i += 3)); do
        case=${refusals[i]}
        printf '%s\n' "${refusals[i + 1]}" >"$work/bad"
        run_publish "$work/bad"
        expect_eq "$case: exit status" 1 "$rc"
        expect_contains "$case" "$err" "${refusals[i + 2]}"
        expect_contains "$case" "$err" "refused; nothing was written"
    done
    expect_eq "refusals leave the published folder alone" "$before" "$(snapshot "$www")"
}

# Names that keep apart on a Linux server but share one file, or block one another, on a
# player's Windows: each pair is refused; the pairs beside them are two files there too.
case_name_clashes() {
    fixture
    local n146 n147
    n146=$(printf 'n%.0s' {1..146})
    n147=$(printf 'n%.0s' {1..147})
    # first file|second file|what is said ("" for a pair that publishes)
    local pairs=(
        'Ê.dat|Ú.dat'                 "the launcher's file functions read names in code page 1252"
        'sub/Ê.dat|sub/Ú.dat'         "code page 1252"
        'É.dat|é.dat'                 "'é.dat' and 'É.dat' differ only in letter case"
        'Σ.dat|σ.dat'                 "differ only in letter case"
        'ς.dat|Σ.dat'                 "differ only in letter case"
        'Straße.dat|STRASSE.dat'      ""
        'é.dat|e.dat'                 ""
        'Ê.dat|Ë.dat'                 ""
        'dir|dir.part/x.dat'          "needs the folder 'dir.part', where the launcher keeps its working file 'dir.part' of 'dir'"
        'dir.PART/x.dat|Dir'          "needs the folder 'dir.PART', where the launcher keeps its working file 'Dir.part' of 'Dir'"
        'dir|dir.part.entity/x.dat'   "working file 'dir.part.entity'"
        'a.dat|a.dat.lock/x.dat'      "working file 'a.dat.lock'"
        'a.dat|a.dat.entity/x.dat'    "working file 'a.dat.entity'"
        'dir|dir.parts/x.dat'         ""
        'Level|level/one.dat'         "needs 'Level' to be a folder"
        'a.dat|COM0.dat'              "reserved device name 'COM0.dat'"
        'a.dat|sub/lpt0'              "reserved device name 'lpt0'"
        'a.dat|COM¹.dat'              "reserved device name 'COM¹.dat'"
        'a.dat|LPT³'                  "reserved device name 'LPT³'"
        'a.dat|CONIN$'                "reserved device name 'CONIN\$'"
        'a.dat|conout$.txt'           "reserved device name 'conout\$.txt'"
        'a.dat|CLOCK$.dat'            "reserved device name 'CLOCK\$.dat'"
        "a.dat|$n147"                 "is 147 characters long, too long: with a data folder path of up to 100 characters"
        "a.dat|d/${n147:2}"           "is 147 characters long, too long"
        "a.dat|$n146"                 ""
        "a.dat|d/${n146:2}"           ""
    )
    local i first second files
    for ((i = 0; i < ${#pairs[@]}; i += 2)); do
        first=${pairs[i]%%|*} second=${pairs[i]#*|}
        for files in "$first" "$second"; do
            [ -e "$games/$files" ] && continue
            mkdir -p "$(dirname "$games/$files")" 2>/dev/null
            printf 'x' >"$games/$files" 2>/dev/null
        done
        printf 'A|a.sh|%s\nB|a.sh|%s\n' "$first" "$second" >"$work/pair"
        run_publish "$work/pair"
        if [ -z "${pairs[i + 1]}" ]; then
            expect_eq "$first beside $second is two files: $err" 0 "$rc"
        else
            expect_eq "$first beside $second: exit status" 1 "$rc"
            expect_contains "$first beside $second" "$err" "${pairs[i + 1]}"
        fi
    done
}

# The launcher takes at most 100,000 games and shows none of a directory with more.
case_game_limit() {
    fixture
    awk 'BEGIN { for (i = 1; i <= 100000; i++) print "Game " i "|a.sh|a.dat" }' >"$work/most"
    run_publish "$work/most"
    expect_eq "100,000 games publish: $err" 0 "$rc"
    expect_eq "all of them" 100000 "$(grep -c '^#a.dat#$' "$out/directory.php")"
    local before
    before=$(snapshot "$www")
    cp "$work/most" "$work/over"
    printf 'One more|a.sh|a.dat\n' >>"$work/over"
    run_publish "$work/over"
    expect_eq "100,001 games: exit status" 1 "$rc"
    expect_contains "100,001 games" "$err" \
        "$work/over: 100001 games, over the launcher's limit of 100000; it would show none of them"
    expect_eq "100,001 games leave the publish served" "$before" "$(snapshot "$www")"
}

# Names close to the refused ones that Windows, the URL and a shell all take as they are.
case_accepted_names() {
    fixture
    local accepted=(
        "$(printf 'n%.0s' {1..255})|a.sh|a.dat"
        'Game: 100% "fun" & more|a.sh|a.dat'
    ) name line
    mkdir -p "$games/ok"
    for name in CONSOLE.dat COM10.dat nul-free.dat "x .dat" ".hidden" "sub.d/x.dat" \
        "a.part.dat" "$(printf 'n%.0s' {1..143})" "-leading.dat" "--hook" "\$(touch owned).dat" \
        "it's 'quoted'.dat" "\`uname\`.dat" "semi;colon&.dat"; do
        mkdir -p "$(dirname "$games/ok/$name")"
        printf 'x' >"$games/ok/$name"
        accepted+=("A|a.sh|ok/$name")
    done
    for line in "${accepted[@]}"; do
        printf '%s\n' "$line" >"$work/fine"
        run_publish "$work/fine"
        expect_eq "accepted: $line: $err" 0 "$rc"
        [ -f "$out/${line##*|}" ] || fail "accepted: $line: the file is served"
    done
    [ -e "$work/owned" ] || [ -e owned ] && fail "a name is never run as a command"
    # A line end cannot stand inside a list line: the line it ends is refused.
    printf 'A|a.sh|new\nline.dat\n' >"$work/newline"
    run_publish "$work/newline"
    expect_eq "a name cut by a line end: exit status" 1 "$rc"
}

# The file names the launcher's own check judges: publish refuses every name the launcher
# refuses, for a reason of the name itself (the unsafe ones need not exist), and takes every
# other but those holding '%', which a server would decode.
case_launcher_names() {
    fixture
    local safe_list=$work/safe-names unsafe_list=$work/unsafe-names unsafe_names=() i own
    local verdict written name percent=0
    : >"$safe_list"
    : >"$unsafe_list"
    while IFS=$'\t' read -r verdict written; do
        case $verdict in safe | unsafe) ;; *) continue ;; esac
        name=$(printf '%b' "$written")
        if [ "$verdict" = safe ]; then
            mkdir -p "$(dirname "$games/named/$name")"
            printf 'x' >"$games/named/$name"
            if [[ $name == *%* ]]; then
                printf 'A|a.sh|named/%s\n' "$name" >"$work/named"
                run_publish "$work/named"
                expect_eq "'$written' holds '%': exit status" 1 "$rc"
                expect_contains "'$written' holds '%'" "$err" "contains '%'"
                percent=$((percent + 1))
            else
                printf 'A|a.sh|named/%s\n' "$name" >>"$safe_list"
            fi
        elif [[ $name == *$'\n'* ]]; then
            printf 'A|a.sh|%s\n' "$name" >"$work/named"
            run_publish "$work/named"
            expect_eq "unsafe name '$written': exit status" 1 "$rc"
        else
            printf 'A|a.sh|%s\n' "$name" >>"$unsafe_list"
            unsafe_names+=("$written")
        fi
    done <"$repo/tests/data/file_names.txt"
    ((percent > 0)) || fail "the table holds names with '%'"
    run_publish "$safe_list"
    expect_eq "every other safe name is published: $err" 0 "$rc"
    run_publish "$unsafe_list"
    expect_eq "unsafe names: exit status" 1 "$rc"
    for ((i = 0; i < ${#unsafe_names[@]}; i++)); do
        own=$(grep -aF -e "$unsafe_list:$((i + 1)): " <<<"$err" | grep -av -e "does not exist")
        [ -n "$own" ] || fail "unsafe name '${unsafe_names[i]}' is refused for its name, not only for a missing file"
    done
}

# Only the games folder is published: a link that leads out of it (to the publisher's own key,
# to /etc) is refused, one that stays inside is followed, and a FIFO or a device in a file's
# place is refused without waiting for a writer.
case_only_the_games_folder() {
    fixture
    printf -- '-----BEGIN PRIVATE KEY-----\n' >"$work/private.pem"
    chmod 600 "$work/private.pem"
    ln -s "$work/private.pem" "$games/key.dat"
    ln -s /etc "$games/maps"
    ln -s ../../games/a.dat "$games/sub/up-and-back.dat"
    ln -s "$games/a.dat" "$games/absolute.dat"
    mkfifo "$games/pipe.dat"
    ln -s sub "$games/inner"
    ln -s a.dat "$games/same.dat"
    ln -s loop-b "$games/loop-a" && ln -s loop-a "$games/loop-b"
    local refusals=(
        "a link to a private key"     'A|a.sh|key.dat'              "'key.dat' leads out of the games folder through a link"
        "a folder link to /etc"       'A|a.sh|maps/shadow'          "'maps/shadow' leads out of the games folder through a link"
        "a folder link, then a file"  'A|a.sh|maps/hostname'        "leads out of the games folder"
        "a link out and back in"      'A|a.sh|sub/up-and-back.dat'  "leads out of the games folder"
        "an absolute link"            'A|a.sh|absolute.dat'         "leads out of the games folder"
        "a FIFO"                      'A|a.sh|pipe.dat'             "'pipe.dat' is not a regular file (it is a FIFO)"
        "a loop of links"             'A|a.sh|loop-a'               "'loop-a' is a loop of links, naming no file"
    )
    local before i case
    before=$(snapshot "$www")
    for ((i = 0; i < ${#refusals[@]}; i += 3)); do
        case=${refusals[i]}
        printf '%s\n' "${refusals[i + 1]}" >"$work/bad"
        # A FIFO must not hold the run (and its lock) waiting for a writer.
        said=$(timeout 20 "$publisher" publish "$games" "$work/bad" "$out" 2>"$work/err")
        rc=$?
        err=$(cat "$work/err")
        expect_eq "$case: exit status" 1 "$rc"
        expect_contains "$case" "$err" "${refusals[i + 2]}"
        expect_contains "$case" "$err" "refused; nothing was written"
    done
    expect_eq "links out leave the published folder alone" "$before" "$(snapshot "$www")"
    # Links that stay inside the games folder are followed.
    printf 'A|a.sh|inner/b c.dat\nB|a.sh|same.dat\n' >"$work/inside"
    run_publish "$work/inside"
    expect_eq "links inside the games folder: $err" 0 "$rc"
    expect_same_bytes "a folder link inside" "$games/sub/b c.dat" "$out/inner/b c.dat"
    expect_same_bytes "a file link inside" "$games/a.dat" "$out/same.dat"
    [ -L "$out/same.dat" ] && fail "a link is published as the file's bytes"
    grep -rq 'PRIVATE KEY' "$www/" && fail "the key is never published"
    true
}

# A run that fails half-way leaves the published folder whole and no debris: the new release
# cannot be written past a file size limit.
case_failed_copy() {
    fixture
    run_publish "$work/list"
    printf 'changed!!\n' >"$games/a.dat"
    head -c 200000 /dev/zero | tr '\0' 'b' >"$games/boom.dat"
    printf 'Game A|a.sh|a.dat\nBoom|a.sh|boom.dat\n' >"$work/boom"
    local before
    before=$(snapshot "$www")
    err=$(ulimit -f 100 && "$publish" "$games" "$work/boom" "$out" 2>&1)
    rc=$?
    expect_eq "failed copy: exit status" 1 "$rc"
    expect_contains "failed copy" "$err" "the published folder is unchanged"
    expect_eq "failed copy leaves the folder and no debris" "$before" "$(snapshot "$www")"
}

# Only a folder that a publish made is replaced; anything else is refused, untouched.
case_not_a_publish() {
    fixture
    mkdir -p "$www/launcher"
    printf '<html>\n' >"$www/index.html"
    local before
    before=$(snapshot "$www")
    out=$www
    run_publish "$work/list"
    expect_eq "the folder above launcher/: exit status" 1 "$rc"
    expect_contains "the folder above launcher/" "$err" "'$www' is not a folder that a publish made (it holds index.html, launcher/)"
    expect_eq "the folder above launcher/ is untouched" "$before" "$(snapshot "$www")"

    out=$www/launcher
    printf 'mine\n' >"$out/notes.txt"
    run_publish "$work/list"
    expect_eq "a folder of the publisher's own: exit status" 1 "$rc"
    expect_contains "a folder of the publisher's own" "$err" "notes.txt"
    rm "$out/notes.txt"

    ln -s "$work/games" "$www/elsewhere"
    out=$www/elsewhere
    run_publish "$work/list"
    expect_eq "a link of the publisher's own: exit status" 1 "$rc"
    expect_contains "a link of the publisher's own" "$err" "not one that zelmora-publisher made"

    out=$work/typo/www/launcher
    run_publish "$work/list"
    expect_eq "a missing parent: exit status" 1 "$rc"
    expect_contains "a missing parent" "$err" "give --parents"
    [ -e "$work/typo" ] && fail "a mistyped path is not created"
    run_publish "$work/list" --parents
    expect_eq "a missing parent with --parents: $err" 0 "$rc"
    [ -f "$out/a.dat" ] || fail "--parents makes the folders"

    # An empty folder (made for the first publish) is taken.
    out=$www/launcher
    run_publish "$work/list"
    expect_eq "an empty folder: $err" 0 "$rc"
    expect_eq "the folder above keeps its own files" "<html>" "$(cat "$www/index.html")"
}

# A folder that the earlier bash tool published is taken over in one step, and kept for a
# rollback.
case_takes_over() {
    fixture
    mkdir -p "$out/sub"
    printf '#Old#\n#a.sh#\n#sub/b c.dat#\n' >"$out/directory.php"
    printf '#0#\n' >"$out/versioncheck.php"
    printf 'old a\n' >"$out/a.sh"
    printf 'old b\n' >"$out/sub/b c.dat"
    touch -d @1000000000 "$out/a.sh"
    local before
    before=$(snapshot "$out")
    run_publish "$work/list"
    expect_eq "an old publish is taken over: $err" 0 "$rc"
    [ -L "$out" ] || fail "it becomes a link"
    expect_eq "the new games are served" "data of a" "$(cat "$out/a.dat")"
    "$publisher" rollback "$out" >/dev/null 2>"$work/err"
    expect_eq "rollback to the old folder: $(cat "$work/err")" "$before" "$(snapshot "$out")"
}

case_rollback() {
    fixture
    run_publish "$work/list"
    "$publisher" rollback "$out" >/dev/null 2>"$work/err"
    expect_eq "nothing to go back to: exit status" 1 "$?"
    expect_contains "nothing to go back to" "$(cat "$work/err")" "keeps no previous publish"
    local first second
    first=$(snapshot "$out")
    printf 'newer a!!\n' >"$games/a.dat"
    printf 'Game A|a.sh|a.dat\n' >"$work/short"
    run_publish "$work/short"
    second=$(snapshot "$out")
    [ "$first" != "$second" ] || fail "the second publish changes what is served"
    printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/calls" >"$work/record"
    chmod +x "$work/record"
    said=$("$publisher" rollback --hook "$work/record" "$out" 2>"$work/err")
    expect_eq "rollback: exit status: $(cat "$work/err")" 0 "$?"
    expect_contains "rollback" "$said" "serves the previous publish again"
    expect_eq "rollback serves the first publish, times and all" "$first" "$(snapshot "$out")"
    expect_eq "rollback tells the hooks" \
        "$(printf '%s\n' "/launcher/a.dat /launcher/sub/b%20c.dat" "/launcher/directory.php /launcher/versioncheck.php")" \
        "$(cat "$work/calls")"
    "$publisher" rollback "$out" >/dev/null 2>&1
    expect_eq "a second rollback serves the second publish again" "$second" "$(snapshot "$out")"
    # A publish after a rollback gives a changed file a time past every kept one.
    "$publisher" rollback "$out" >/dev/null 2>&1
    printf 'newer a?!\n' >"$games/a.dat"
    run_publish "$work/short"
    local kept
    for kept in "$www"/.launcher.releases/*/a.dat; do
        [ "$(stat -c %Y "$out/a.dat")" -gt "$(stat -c %Y "$kept")" ] || [ "$kept" -ef "$out/a.dat" ] ||
            fail "a republish moves past the time of $kept"
    done
}

case_usage() {
    local sub
    for sub in publish sync check rollback; do
        said=$("$publisher" $sub --help 2>"$work/err")
        expect_eq "$sub --help: exit status" 0 "$?"
        expect_contains "$sub --help" "$said" "usage: zelmora-publisher $sub"
        expect_contains "$sub --help" "$said" "Exit status:"
        expect_eq "$sub --help: nothing on standard error" "" "$(cat "$work/err")"
        "$publisher" $sub --no-such-option >/dev/null 2>&1
        expect_eq "$sub with an unknown option: exit status" 2 "$?"
    done
    "$publisher" publish a b >/dev/null 2>&1
    expect_eq "publish with two operands" 2 "$?"
    "$publisher" publish --hook >/dev/null 2>&1
    expect_eq "--hook without a command" 2 "$?"
    "$publisher" >/dev/null 2>&1
    expect_eq "no subcommand" 2 "$?"
}

# The manners of rsync, curl and git: each line a call, its exit status and what it says (on
# either stream); every bad usage says why and where to read more.
case_manners() {
    fixture
    run_publish "$work/list"
    local nowhere=$work/nowhere/launcher
    local calls=(
        2 "no subcommand given"                                 ""
        0 "zelmora-publisher 1."                                "--version"
        0 "usage: zelmora-publisher publish"                    "help,publish"
        0 "usage: zelmora-publisher rollback"                   "help,rollback"
        0 "usage: zelmora-publisher check"                      "help,check"
        0 "usage: zelmora-publisher sync"                       "help,sync"
        0 "usage: zelmora-publisher renew"                      "help,renew"
        0 "usage: zelmora-publisher keygen"                     "help,keygen"
        0 "usage: zelmora-publisher certify"                    "help,certify"
        0 "'zelmora-publisher help SUBCOMMAND'"                 "help,help"
        2 "publish takes three operands, GAMES_FOLDER GAME_LIST OUTPUT_FOLDER; 2 given" "publish,a,b"
        2 "unknown option '--bogus'"                            "publish,--bogus,$games,$work/list,$out"
        2 "--parents takes no value"                            "publish,--parents=yes,$games,$work/list,$out"
        2 "--hook needs a command"                              "publish,$games,$work/list,$out,--hook"
        2 "the output folder cannot be '/'"                     "publish,$games,$work/list,/"
        2 "check takes one operand, the URL players reach"      "check"
        2 "--timeout takes a whole number of seconds above 0, not 'soon'" "check,--timeout=soon,http://127.0.0.1:9"
        2 "--connect-timeout takes a whole number of seconds above 0, not '0'" "check,http://127.0.0.1:9,--connect-timeout,0"
        2 "rollback takes one operand"                          "rollback"
        2 "sync takes the PUBLISHED_FOLDER and at least one ORIGIN; 1 operand(s) given" "sync,$out"
        2 "--ssh: 'ssh -i \"my key' has a \" without its closing \"" "sync,--ssh,ssh -i \"my key,$out,h:/srv/launcher"
        2 "holds '|', which only a shell understands"           "sync,--ssh=ssh | tee,$out,h:/srv/launcher"
        1 "rollback: '$nowhere' does not exist"                 "rollback,$nowhere"
        1 "sync: '$nowhere' does not exist"                     "sync,$nowhere,$work/origin/launcher"
    )
    local i args said_all
    for ((i = 0; i < ${#calls[@]}; i += 3)); do
        args=()
        [ -n "${calls[i + 2]}" ] && IFS=',' read -r -a args <<<"${calls[i + 2]}"
        said_all=$("$publisher" "${args[@]}" 2>&1)
        expect_eq "${calls[i + 2]}: exit status" "${calls[i]}" "$?"
        expect_contains "${calls[i + 2]}" "$said_all" "${calls[i + 1]}"
        if [ "${calls[i]}" = 2 ] && [ -n "${calls[i + 2]}" ]; then
            expect_contains "${calls[i + 2]}: says where to read more" "$said_all" "--help' tells more"
        fi
    done
    [ -e "$work/nowhere" ] && fail "a missing folder is not made"

    # Options after operands, --opt=value, and "--" before an operand that looks like one.
    printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/calls" >"$work/record"
    chmod +x "$work/record"
    mkdir -p "$work/-games"
    cp "$games/a.sh" "$games/a.dat" "$work/-games/"
    printf 'Game A|a.sh|a.dat\n' >"$work/one"
    "$publisher" publish "$work/-games" "$work/one" "$work/www2/launcher" --hook="$work/record" \
        --parents >/dev/null 2>"$work/err"
    expect_eq "options after the operands: $(cat "$work/err")" 0 "$?"
    [ -f "$work/www2/launcher/a.dat" ] || fail "--parents after the operands made the folder"
    expect_contains "--hook=COMMAND ran" "$(cat "$work/calls" 2>/dev/null)" "/launcher/a.dat"
    (cd "$work" && "$publisher" publish --parents -- -games one www3/launcher) >/dev/null 2>"$work/err"
    expect_eq "'--' before an operand that starts with '-': $(cat "$work/err")" 0 "$?"
    [ -f "$work/www3/launcher/a.dat" ] || fail "'--' before an operand: published"

    # --ssh is split as a shell would: a program and a key with blanks in their names; a
    # failing ssh's own words come first, then why the run stopped.
    mkdir -p "$work/my tools"
    printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\necho "fake ssh: no route to $4" >&2\nexit 255\n' \
        "$work/ssh-args" >"$work/my tools/ssh"
    chmod +x "$work/my tools/ssh"
    said_all=$("$publisher" sync --ssh "'$work/my tools/ssh' -i \"$work/a key\"" "$out" origin.example:/srv/launcher 2>&1)
    expect_eq "failing ssh: exit status" 1 "$?"
    expect_eq "the ssh command's words" "-i|$work/a key|--|origin.example" \
        "$(head -n 4 "$work/ssh-args" | paste -sd '|')"
    expect_contains "failing ssh" "$said_all" "fake ssh: no route to origin.example"
    expect_contains "failing ssh" "$said_all" "could not reach origin.example (exit status 255"
}

# What cannot work is refused before anything is copied: a key file others may read, and an
# output folder that is a mount point (a link cannot take its place).
case_refused_before_the_copy() {
    fixture
    printf 'not even a key\n' >"$work/key.pem"
    chmod 644 "$work/key.pem"
    head -c 50000000 /dev/zero >"$games/a.dat"
    local before
    before=$(snapshot "$www")
    run_publish "$work/list" --key "$work/key.pem"
    expect_eq "a key others may read: exit status" 1 "$rc"
    expect_contains "a key others may read" "$err" "the private key file '$work/key.pem' may be read by others than its owner; chmod 600 it"
    expect_eq "a key others may read: nothing is written" "$before" "$(snapshot "$www")"
    [ -e "$www/.launcher.releases" ] && fail "a key others may read: no release is begun"

    mkdir -p "$out"
    if ! unshare -m true 2>/dev/null; then
        echo "note: no mount namespace here; the mount point case is skipped" >&2
        return 0
    fi
    err=$(unshare -m bash -c 'mount -t tmpfs none "$1" && shift && "$@"' _ "$out" \
        "$publisher" publish "$games" "$work/list" "$out" 2>&1)
    expect_eq "a mount point: exit status" 1 "$?"
    expect_contains "a mount point" "$err" "the output folder '$out' is on another file system than the folder that holds it"
    [ -e "$www/.launcher.releases" ] && fail "a mount point: no release is begun"
    true
}

run_cases "$@"
