#!/usr/bin/env bash
# The publish tool: what it writes, the entity-tag-preserving times, and what it refuses.
source "$(dirname "$0")/lib.sh"

games=$work/games www=$work/www out=$work/www/launcher
mkdir -p "$games/sub" "$games/level"
printf '#!/bin/sh\necho A\n' >"$games/a.sh"
printf 'data of a\n' >"$games/a.dat"
printf 'data of b\n' >"$games/sub/b c.dat"
printf 'not listed\n' >"$games/unlisted.txt"
printf 'x' >"$games/A.dat"
printf 'x' >"$games/Level"
printf 'x' >"$games/level/one.dat"
: >"$games/empty.dat"
truncate -s 3G "$games/huge.dat"
chmod 600 "$games/a.dat"

# Comments, blank lines and CR LF line ends are all accepted.
printf '# two games\n\nGame A|a.sh|a.dat\r\n   \nGame B 100%%|a.sh|sub/b c.dat' >"$work/list"

run_publish() { # LIST -> sets rc and err
    err=$("$publish" "$games" "$1" "$out" 2>&1 >/dev/null)
    rc=$?
}

# --- What a publish writes ---
run_publish "$work/list"
expect_eq "first publish succeeds: $err" 0 "$rc"
expect_eq "directory answer" $'#Game A#\n#a.sh#\n#a.dat#\n#Game B 100%#\n#a.sh#\n#sub/b c.dat#' \
    "$(cat "$out/directory.php")"
expect_eq "version answer" "$(printf '#0#\nx')" "$(cat "$out/versioncheck.php"; echo x)"
for f in a.sh a.dat "sub/b c.dat"; do
    cmp -s "$games/$f" "$out/$f" || fail "$f is published byte for byte"
done
[ -e "$out/unlisted.txt" ] && fail "files that no game lists stay unpublished"
expect_eq "the web server may read every file and folder" "644 644 644 644 644 755 755" \
    "$(find "$www/launcher" \( -type f -o -type d \) -printf '%m\n' | sort | xargs)"

# --- Republishing unchanged content keeps every time, so every entity tag stays ---
before=$(snapshot "$www")
run_publish "$work/list"
expect_eq "unchanged republish succeeds: $err" 0 "$rc"
expect_eq "unchanged republish keeps every time" "$before" "$(snapshot "$www")"

# --- Changed content gets a time past its previous one, and every time has settled ---
# A server may call a tag weak while its file's time is within a second of the request, so the
# new folder goes in only once every time in it lies two seconds back. A shim notes the clock
# when the new folder is moved in.
real_mv=$(command -v mv)
mkdir "$work/clock"
printf '#!/bin/sh\ncase "$*" in *.launcher.new.*) date +%%s >"%s" ;; esac\nexec %s "$@"\n' \
    "$work/switched" "$real_mv" >"$work/clock/mv"
chmod +x "$work/clock/mv"
run_clocked() { # LIST -> sets rc, err and switched
    rm -f "$work/switched"
    err=$(PATH=$work/clock:$PATH "$publish" "$games" "$1" "$out" 2>&1 >/dev/null)
    rc=$?
    switched=$(cat "$work/switched" 2>/dev/null || echo 0)
}
newest_time() { find "$out" -type f -printf '%T@\n' | sort -g | tail -n 1 | cut -d. -f1; }

# previous time of a.dat relative to the clock, and what it stands for
same_size=(
    0    "published earlier in this second"
    -2   "published a moment ago"
    -1000 "published long ago"
)
contents=('DATA OF A\n' 'data of a\n')
for ((i = 0; i < ${#same_size[@]}; i += 2)); do
    case="changed a.dat ${same_size[i + 1]}"
    previous=$(($(date +%s) + same_size[i]))
    touch -d "@$previous" "$out/a.dat"
    # The unchanged neighbour sits in the last seconds too: the switch waits for it as well.
    touch -d "@$(date +%s)" "$out/a.sh"
    before_sh=$(stat -c %Y "$out/a.sh")
    printf "${contents[(i / 2) % 2]}" >"$games/a.dat"
    start=$(date +%s)
    run_clocked "$work/list"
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
ahead=$(($(date +%s) + 100))
touch -d "@$ahead" "$out/a.dat"
printf 'DATA of a\n' >"$games/a.dat"
run_clocked "$work/list"
expect_eq "time ahead of the clock: succeeds" 0 "$rc"
expect_eq "time ahead of the clock: the change still moves past it" "$((ahead + 1))" "$(stat -c %Y "$out/a.dat")"
expect_contains "time ahead of the clock" "$err" "ahead of the clock"
((switched < ahead)) || fail "time ahead of the clock: the switch does not wait for it"
touch -d "@$(($(date +%s) - 1000))" "$out/a.dat"

# --- A game taken off the list takes its files with it ---
printf 'Game A|a.sh|a.dat\n' >"$work/short"
run_publish "$work/short"
[ -e "$out/sub/b c.dat" ] && fail "a file no longer listed is withdrawn"
run_publish "$work/list"

# --- Refusals: each writes nothing and says why ---
long=$(printf 'n%.0s' {1..256})
refusals=(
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

# Names close to the refused ones that Windows and the URL both take as they are.
accepted=(
    "$(printf 'n%.0s' {1..255})|a.sh|a.dat"
    'Game: 100% "fun" & more|a.sh|a.dat'
)
mkdir -p "$games/ok"
for name in CONSOLE.dat COM10.dat nul-free.dat "x .dat" ".hidden" "sub.d/x.dat" "100%.dat" \
    "a.part.dat" "$(printf 'n%.0s' {1..243})"; do
    mkdir -p "$(dirname "$games/ok/$name")"
    printf 'x' >"$games/ok/$name"
    accepted+=("A|a.sh|ok/$name")
done
for line in "${accepted[@]}"; do
    printf '%s\n' "$line" >"$work/fine"
    run_publish "$work/fine"
    expect_eq "accepted: $line: $err" 0 "$rc"
done

# The file names the launcher's own check judges too: publish must judge each the same way, for
# a reason of the name itself (the unsafe ones need not exist). One run for all the safe names
# and one for the unsafe ones, whose problems publish reports line by line.
safe_list=$work/safe-names unsafe_list=$work/unsafe-names
: >"$safe_list"
: >"$unsafe_list"
unsafe_names=()
while IFS=$'\t' read -r verdict written; do
    case $verdict in safe | unsafe) ;; *) continue ;; esac
    name=$(printf '%b' "$written")
    if [ "$verdict" = safe ]; then
        mkdir -p "$(dirname "$games/named/$name")"
        printf 'x' >"$games/named/$name"
        printf 'A|a.sh|named/%s\n' "$name" >>"$safe_list"
    elif [[ $name == *$'\n'* ]]; then
        # A line end cannot stand inside a list line: the line it ends is refused.
        printf 'A|a.sh|%s\n' "$name" >"$work/named"
        run_publish "$work/named"
        expect_eq "unsafe name '$written': exit status" 1 "$rc"
    else
        printf 'A|a.sh|%s\n' "$name" >>"$unsafe_list"
        unsafe_names+=("$written")
    fi
done <"$repo/tests/data/file_names.txt"
run_publish "$safe_list"
expect_eq "every safe name is published: $err" 0 "$rc"
run_publish "$unsafe_list"
expect_eq "unsafe names: exit status" 1 "$rc"
for ((i = 0; i < ${#unsafe_names[@]}; i++)); do
    own=$(grep -F -e "$unsafe_list:$((i + 1)): " <<<"$err" | grep -v -e "does not exist")
    [ -n "$own" ] || fail "unsafe name '${unsafe_names[i]}' is refused for its name, not only for a missing file"
done
rm -rf "$games/named"
run_publish "$work/list"

# --- A run that fails half-way leaves the published folder whole ---
printf 'changed!!\n' >"$games/a.dat"
printf 'boom\n' >"$games/boom.dat"
printf 'Game A|a.sh|a.dat\nBoom|a.sh|boom.dat\n' >"$work/boom"
mkdir "$work/shim"
cat >"$work/shim/cp" <<'SHIM'
#!/bin/sh
case "$*" in *boom.dat*) echo "cp: no space left on device" >&2; exit 1 ;; esac
exec /bin/cp "$@"
SHIM
chmod +x "$work/shim/cp"
before=$(snapshot "$www")
err=$(PATH=$work/shim:$PATH "$publish" "$games" "$work/boom" "$out" 2>&1)
rc=$?
expect_eq "failed copy: exit status" 1 "$rc"
expect_contains "failed copy" "$err" "the published folder is unchanged"
expect_eq "failed copy leaves the folder and no debris" "$before" "$(snapshot "$www")"

finish
