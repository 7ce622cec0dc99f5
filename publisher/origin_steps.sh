# shellcheck shell=sh
# The steps of a sync on one origin. Run as:
#   sh -c SCRIPT zelmora-publisher LAYOUT... STEP ORIGIN [ARG]...
# It keeps release_store.h's layout, whose names (release_layout.h) come first, in the order of
# layout::scriptArguments; this script holds none of its own. Paths come as arguments and go
# back NUL-terminated, never as lines: a path may hold any byte but NUL.
set -u
lay_hidden=$1 lay_releases=$2 lay_lock=$3 lay_new=$4 lay_link=$5 lay_aside=$6 lay_kept=$7
shift 7
lay_mark=$1 lay_mark_line=$2 lay_previous=$3 lay_older=$4 lay_before=$5 lay_recovered=$6
lay_hold=$7
shift 7
lay_chunks=$1
shift
step=$1 origin=$2
shift 2
say() { printf '%s\n' "$*" >&2; }

# The tool checks this before it starts us; an origin that is no plain absolute path would make
# every path below another one.
case $origin in
/*) ;;
*)
    say "the origin '$origin' is no absolute path; refused"
    exit 2
    ;;
esac
case $origin in *[[:cntrl:]]*)
    say "the origin '$origin' holds a control character; refused"
    exit 2
    ;;
esac
parent=${origin%/*} base=${origin##*/}
[ -n "$parent" ] || parent=/
case $base in '' | . | ..)
    say "'$origin' does not name a folder"
    exit 2
    ;;
esac
# The releases folder as the origin's link names it, and where it is.
releases_name=$lay_hidden$base$lay_releases
releases=$parent/$releases_name
mark=$releases/$lay_mark

# A test's stand-in for a kill at a named moment: the tool and this step die at once.
kill_point() {
    if [ "${ZELMORA_PUBLISHER_TEST_KILL_AT:-}" = "$1" ]; then kill -KILL "$PPID" "$$"; fi
}

# The id of the release the origin's link names, when the link is ours.
served_id() {
    [ -L "$origin" ] && [ -f "$mark" ] || return 1
    target=$(readlink -- "$origin") || return 1
    case $target in "$releases_name/"*) ;; *) return 1 ;; esac
    id=${target#"$releases_name/"}
    case $id in '' | */* | "$lay_previous" | "$lay_older" | "$lay_mark") return 1 ;; esac
    [ -d "$releases/$id" ] && printf '%s' "$id"
}

# The release kept for a rollback of the one served (id $1): `previous`, or `older` when a
# kill between a switch's two renames left `previous` naming the served one.
kept_id() {
    for link in "$lay_previous" "$lay_older"; do
        id=$(readlink -- "$releases/$link" 2>/dev/null) || continue
        case $id in '' | */* | "$lay_previous" | "$lay_older" | "$lay_mark" | "$1") continue ;; esac
        [ -d "$releases/$id" ] && {
            printf '%s' "$id"
            return 0
        }
    done
    return 1
}

# A plain folder that an earlier publish wrote: the token answers, and only files its
# directory.php names.
published_folder() {
    [ -f "$1/directory.php" ] && [ -f "$1/versioncheck.php" ] || return 1
    [ -z "$(cd -- "$1" && find . ! -type d ! -type f)" ] || return 1
    (cd -- "$1" && find . -type f ! -path ./directory.php ! -path ./versioncheck.php) |
        sed 's|^\./||' | awk -F'#' '
            NR == FNR { for (i = 2; i < NF; i += 2) listed[$i] = 1; next }
            !($0 in listed) { bad = 1 }
            END { exit bad }' "$1/directory.php" -
}

# The chunks and indexes that the signed manifest in folder $1 names, one path below it a
# line ("chunks/ab/<64 hex>"); an index that is missing names only itself.
named_chunks() {
    [ -f "$1/signed.manifest" ] || return 0
    awk '$1 == "chunks" && NF == 3 && $3 ~ /^[0-9a-f]+$/ && length($3) == 64 { print $3 }' \
        "$1/signed.manifest" | while read -r named_index; do
        named_path=$lay_chunks/$(printf '%.2s' "$named_index")/$named_index
        printf '%s\n' "$named_path"
        [ -f "$1/$named_path" ] || continue
        awk -v folder="$lay_chunks" '$1 == "chunk" && NF == 3 && $3 ~ /^[0-9a-f]+$/ &&
            length($3) == 64 { print folder "/" substr($3, 1, 2) "/" $3 }' "$1/$named_path"
    done
}

# Removes every release neither served nor kept for a rollback, and what a killed run left.
prune() {
    prune_served=$(served_id) || prune_served=""
    prune_kept=$(kept_id "$prune_served") || prune_kept=""
    for prune_entry in "$releases"/* "$releases"/.[!.]*; do
        [ -e "$prune_entry" ] || [ -L "$prune_entry" ] || continue
        case ${prune_entry##*/} in "$lay_mark" | "$lay_previous" | "$lay_older" | "$prune_served" | "$prune_kept") ;;
        *) rm -rf -- "$prune_entry" ;;
        esac
    done
}

# Functions share the script's variables: each sets only names of its own, or runs in $( ).

# Points the link at $2 to $1 by renaming a new link over it.
relink() {
    new_link=${2%/*}/$lay_hidden${2##*/}$lay_link$$
    rm -f -- "$new_link" && ln -s -- "$1" "$new_link" && mv -f -T -- "$new_link" "$2"
}

# Keeps release $1 for a rollback. `older` first names the one kept so far: a kill between the
# two renames leaves `previous` naming what is served, and `older` what it replaced.
set_previous() {
    was_kept=$(kept_id "$1") || was_kept=""
    if [ -n "$was_kept" ]; then relink "$was_kept" "$releases/$lay_older" || return 1; fi
    relink "$1" "$releases/$lay_previous"
}

# What a run killed in a takeover left beside the origin: its link is dropped; the old site
# that was exchanged out goes into the releases, kept for a rollback. Anything else stays.
recover() {
    for rec_entry in "$parent/$lay_hidden$base$lay_link"*; do
        if [ -L "$rec_entry" ]; then
            rm -f -- "$rec_entry"
        elif [ -d "$rec_entry" ] && [ -z "$(ls -A -- "$rec_entry")" ]; then
            rmdir -- "$rec_entry"
        elif [ -d "$rec_entry" ] && published_folder "$rec_entry" && [ -f "$mark" ]; then
            rec_served=$(served_id) || rec_served=""
            rec_id=$lay_before$lay_recovered$$
            mv -T -- "$rec_entry" "$releases/$rec_id" || return 1
            if [ -n "$rec_served" ]; then set_previous "$rec_id" || return 1; fi
        elif [ -e "$rec_entry" ]; then
            say "warning: '$rec_entry' is left from a killed run and holds files that no publish wrote; it was kept"
        fi
    done
}

case $step in
lock)
    # Held while our standard input stays open: for the whole run, or until the run dies.
    if [ ! -d "$parent" ]; then
        if [ "${1:-}" = parents ]; then
            mkdir -p -- "$parent" || exit 1
        else
            say "the folder '$parent' that would hold '$origin' does not exist; give --parents to make it"
            exit 1
        fi
    fi
    exec 9>>"$parent/$lay_hidden$base$lay_lock" || exit 1
    flock -n 9 || {
        say "another publish, sync or rollback into '$origin' is running"
        exit 1
    }
    echo locked
    cat >/dev/null
    ;;
prepare)
    # Prints, each NUL-terminated: the new hold and final releases, what is served now (""
    # when nothing) and the id of the release kept for a rollback ("" when none).
    if [ -e "$releases" ] && [ ! -f "$mark" ] && [ -n "$(ls -A -- "$releases")" ]; then
        say "'$releases' is in the way: zelmora-publisher did not make it; refused"
        exit 1
    fi
    # A releases folder with its mark comes into being in one rename; a killed run's half is
    # dropped when it holds nothing else.
    for made in "$parent/$lay_hidden$base$lay_new"*; do
        if [ -d "$made" ] && [ ! -L "$made" ] && [ "$(ls -A -- "$made")" = "$lay_mark" ]; then
            rm -rf -- "$made"
        fi
    done
    recover || exit 1
    current="" kept=""
    if [ -L "$origin" ]; then
        id=$(served_id) || {
            say "'$origin' is a symbolic link to '$(readlink -- "$origin")', not one that zelmora-publisher made; refused, nothing was changed"
            exit 1
        }
        current=$releases/$id
        kept=$(kept_id "$id") || kept=""
    elif [ -d "$origin" ]; then
        if [ "$(stat -c %d -- "$origin")" != "$(stat -c %d -- "$parent")" ]; then
            say "'$origin' is on another file system than '$parent', where its releases would live; refused, nothing was changed"
            exit 1
        fi
        if [ -n "$(ls -A -- "$origin")" ]; then
            published_folder "$origin" || {
                say "'$origin' is not a folder that a publish made (it holds $(find "$origin" -mindepth 1 -maxdepth 1 -printf '%f ' | head -c 200)); refused, nothing was changed"
                exit 1
            }
            current=$origin
        fi
    elif [ -e "$origin" ]; then
        say "'$origin' exists and is not a folder; refused"
        exit 1
    fi
    if [ ! -f "$mark" ]; then
        if [ -d "$releases" ]; then
            # An empty folder of that name: a kill before its mark was written.
            printf '%s\n' "$lay_mark_line" >"$mark" || exit 1
        else
            made=$parent/$lay_hidden$base$lay_new$$
            mkdir -- "$made" &&
                printf '%s\n' "$lay_mark_line" >"$made/$lay_mark" || exit 1
            kill_point releases-made
            mv -T -- "$made" "$releases" || exit 1
        fi
    fi
    prune
    stem=$releases/$(date +%s)-$$
    mkdir -- "$stem$lay_hold" "$stem" || exit 1
    chmod 755 -- "$stem$lay_hold" "$stem" || exit 1
    printf '%s\0%s\0%s\0%s\0' "$stem$lay_hold" "$stem" "$current" "$kept"
    ;;
hold)
    # ARGUMENTS: HOLD FINAL CURRENT. The final release is the published folder as copied into
    # HOLD; HOLD then keeps the current menu, the manifest that signs it, and the files of
    # withdrawn games, so that it can be served before every origin has the new files.
    hold=$1 final=$2 current=$3
    cp -al -- "$hold/." "$final/" || exit 1
    if [ -n "$current" ] && [ -f "$current/directory.php" ]; then
        for answer in directory.php versioncheck.php signed.manifest; do
            rm -f -- "$hold/$answer" || exit 1
            if [ -f "$current/$answer" ]; then
                cp -p -- "$current/$answer" "$hold/$answer" || exit 1
            fi
        done
        # A player who read the current manifest just before the final switch still finds its
        # chunks in the final release; they never change, so links do.
        named_chunks "$current" | while read -r chunk; do
            [ -f "$current/$chunk" ] && [ ! -e "$final/$chunk" ] || continue
            mkdir -p -- "$final/${chunk%/*}" && ln -- "$current/$chunk" "$final/$chunk" || exit 1
        done || exit 1
        # Every failure counts: a file cut short by a full disk must never be served.
        (cd -- "$current" && find . -type f -exec sh -c '
            chunks=$1
            shift
            for f; do
                [ -e "$0/$f" ] || [ -L "$0/$f" ] && continue
                mkdir -p -- "$0/${f%/*}" || exit 1
                # Chunks never change under their names: linked, not copied.
                case $f in "./$chunks/"*) ln -- "$f" "$0/$f" || exit 1 ;;
                *) cp -p -- "$f" "$0/$f" || exit 1 ;;
                esac
            done' "$hold" "$lay_chunks" {} +) || exit 1
    fi
    find "$hold" "$final" -type d -exec chmod 755 {} + || exit 1
    # On the disk before a link names them: a crash after the switch must find them whole.
    sync -f -- "$hold" "$final" 2>/dev/null || sync
    ;;
list)
    # ARGUMENT: a folder; each file as "SECONDS SIZE PATH", NUL-terminated.
    [ -d "$1" ] || exit 0
    find "$1/" -type f -printf '%T@ %s %P\0'
    ;;
switch)
    # ARGUMENT: RELEASE, made by prepare. What is served now is kept for a rollback, unless it
    # is a hold: that one only ever stands between two switches of one run.
    id=${1##*/}
    if [ "$1" != "$releases/$id" ] || [ ! -d "$1" ]; then
        say "'$1' is no release of '$origin'"
        exit 1
    fi
    if [ -L "$origin" ] || [ ! -e "$origin" ]; then
        served=$(served_id) || served=""
        case $served in '' | *"$lay_hold") ;; *)
            set_previous "$served" || exit 1
            kill_point previous-moved
            ;;
        esac
        relink "$releases_name/$id" "$origin" || exit 1
    else
        # An old publish's plain folder becomes the previous release; where mv cannot
        # exchange two paths, the origin is missing for a moment, once. `previous` names it
        # before it is there: a kill after the exchange leaves it beside the origin, and the
        # next run puts it there.
        tmp=$parent/$lay_hidden$base$lay_link$$
        kept=$lay_before${id%"$lay_hold"}
        [ -n "$(ls -A -- "$origin")" ] && { set_previous "$kept" || exit 1; }
        rm -f -- "$tmp" && ln -s -- "$releases_name/$id" "$tmp" || exit 1
        if mv --exchange -T -- "$tmp" "$origin" 2>/dev/null; then
            :
        else
            mv -T -- "$origin" "$tmp$lay_aside" || exit 1
            mv -T -- "$tmp" "$origin" || {
                mv -T -- "$tmp$lay_aside" "$origin"
                exit 1
            }
            mv -T -- "$tmp$lay_aside" "$tmp"
        fi
        kill_point exchanged
        if [ -z "$(ls -A -- "$tmp")" ]; then
            rmdir -- "$tmp"
        elif published_folder "$tmp"; then
            mv -T -- "$tmp" "$releases/$kept" || exit 1
        else
            mv -T -- "$tmp" "$origin$lay_kept$id" || exit 1
            say "warning: files were written into '$origin' while it was replaced; they are kept in '$origin$lay_kept$id'"
        fi
    fi
    ;;
undo)
    # ARGUMENTS: CURRENT HOLD FINAL KEPT: serves CURRENT again (nothing when ""), keeps KEPT
    # (an id, or "") for a rollback again, drops the new releases unless one is still served.
    # Each part is tried even when one before it failed.
    current=$1 hold=$2 final=$3 kept=$4 status=0
    before=$lay_before${hold##*/}
    before=${before%"$lay_hold"}
    served=$(readlink -- "$origin" 2>/dev/null) || served=""
    if [ "$current" = "$origin" ] && [ -d "$releases/$before" ] && [ -L "$origin" ]; then
        relink "$releases_name/$before" "$origin" || status=1
    elif [ -n "$current" ] && [ -L "$origin" ] && [ "$served" != "$releases_name/${current##*/}" ]; then
        relink "$releases_name/${current##*/}" "$origin" || status=1
    elif [ -z "$current" ] && [ -L "$origin" ]; then
        rm -f -- "$origin" || status=1
    fi
    if [ -n "$kept" ]; then
        relink "$kept" "$releases/$lay_previous" || status=1
    elif [ "$current" != "$origin" ]; then
        rm -f -- "$releases/$lay_previous" "$releases/$lay_older" || status=1
    fi
    served=$(served_id) || served=""
    for made in "$hold" "$final"; do
        [ "$made" = "$releases/${made##*/}" ] && [ "${made##*/}" != "$served" ] && rm -rf -- "$made"
    done
    exit $status
    ;;
drop)
    # ARGUMENTS: the releases of a run that never served them.
    for made; do
        [ "$made" = "$releases/${made##*/}" ] || continue
        case ${made##*/} in '' | . | .. | "$lay_previous" | "$lay_older" | "$lay_mark") continue ;; esac
        rm -rf -- "$made"
    done
    ;;
finish)
    prune
    ;;
*)
    say "no step '$step'"
    exit 2
    ;;
esac
