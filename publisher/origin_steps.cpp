#include "publisher/origin_steps.h"

namespace publisher {

const char* const kOriginSteps = R"SCRIPT(set -u
step=$1 origin=$2
shift 2
parent=$(dirname -- "$origin") base=$(basename -- "$origin")
releases=$parent/.$base.releases
mark=$releases/made-by-zelmora-publisher
say() { echo "$*" >&2; }

# The release the origin's link names, when the link is ours.
served_id() {
    [ -L "$origin" ] && [ -f "$mark" ] || return 1
    target=$(readlink -- "$origin") || return 1
    case $target in ".$base.releases/"*) ;; *) return 1 ;; esac
    id=${target#".$base.releases/"}
    case $id in '' | */* | previous) return 1 ;; esac
    [ -d "$releases/$id" ] && echo "$id"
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

# Removes every release neither served nor kept for a rollback, and what a killed run left.
prune() {
    keep=$(served_id) || keep=""
    previous=$(readlink -- "$releases/previous" 2>/dev/null) || previous=""
    for entry in "$releases"/* "$releases"/.[!.]*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        case ${entry##*/} in made-by-zelmora-publisher | previous | "$keep" | "$previous") ;;
        *) rm -rf -- "$entry" ;;
        esac
    done
}

# Points the link at $2 to $1 by renaming a new link over it.
relink() {
    tmp=$(dirname -- "$2")/.$(basename -- "$2").link-$$
    rm -f -- "$tmp" && ln -s -- "$1" "$tmp" && mv -f -T -- "$tmp" "$2"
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
    exec 9>>"$parent/.$base.publish-lock" || exit 1
    flock -n 9 || { say "another publish, sync or rollback into '$origin' is running"; exit 1; }
    echo locked
    cat >/dev/null
    ;;
prepare)
    # Prints the new hold and final releases and what is served now ("" when nothing).
    if [ -e "$releases" ] && [ ! -f "$mark" ]; then
        say "'$releases' is in the way: zelmora-publisher did not make it; refused"
        exit 1
    fi
    current=""
    if [ -L "$origin" ]; then
        id=$(served_id) || {
            say "'$origin' is a symbolic link to '$(readlink -- "$origin")', not one that zelmora-publisher made; refused, nothing was changed"
            exit 1
        }
        current=$releases/$id
    elif [ -d "$origin" ]; then
        if [ -n "$(ls -A -- "$origin")" ]; then
            published_folder "$origin" || {
                say "'$origin' is not a folder that a publish made (it holds $(ls -A -- "$origin" | head -n 5 | tr '\n' ' ')); refused, nothing was changed"
                exit 1
            }
            current=$origin
        fi
    elif [ -e "$origin" ]; then
        say "'$origin' exists and is not a folder; refused"
        exit 1
    fi
    mkdir -p -- "$releases" || exit 1
    [ -f "$mark" ] || echo "Releases of a folder published by zelmora-publisher; it removes and replaces them." >"$mark" || exit 1
    stem=$releases/$(date +%s)-$$
    mkdir -- "$stem-hold" "$stem" || exit 1
    chmod 755 -- "$stem-hold" "$stem" || exit 1
    printf '%s\n%s\n%s\n' "$stem-hold" "$stem" "$current"
    ;;
hold)
    # ARGUMENTS: HOLD FINAL CURRENT. The final release is the published folder as copied into
    # HOLD; HOLD then keeps the current menu and the files of withdrawn games, so that it can
    # be served before every origin has the new files.
    hold=$1 final=$2 current=$3
    cp -al -- "$hold/." "$final/" || exit 1
    if [ -n "$current" ] && [ -f "$current/directory.php" ]; then
        rm -f -- "$hold/directory.php" && cp -p -- "$current/directory.php" "$hold/directory.php" || exit 1
        (cd -- "$current" && find . -type f -exec sh -c '
            for f; do
                [ -e "$0/$f" ] || { mkdir -p -- "$(dirname -- "$0/$f")" && cp -p -- "$f" "$0/$f"; } 2>/dev/null
            done' "$hold" {} +)
    fi
    find "$hold" "$final" -type d -exec chmod 755 {} + || exit 1
    # On the disk before a link names them: a crash after the switch must find them whole.
    sync -f -- "$final" 2>/dev/null || sync
    ;;
list)
    # ARGUMENT: a folder; each file as "SECONDS SIZE PATH", NUL-terminated.
    [ -d "$1" ] || exit 0
    find "$1/" -type f -printf '%T@ %s %P\0'
    ;;
switch)
    # ARGUMENTS: RELEASE PREVIOUS. PREVIOUS, the release kept for a rollback, or "-".
    id=${1##*/}
    if [ "$2" != - ]; then
        relink "$2" "$releases/previous" || exit 1
    fi
    if [ -d "$origin" ] && [ ! -L "$origin" ]; then
        # An old publish's plain folder becomes the previous release; where mv cannot
        # exchange two paths, the origin is missing for a moment, once.
        tmp=$parent/.$base.link-$$
        kept=$releases/before-${id%-hold}
        rm -f -- "$tmp" && ln -s -- ".$base.releases/$id" "$tmp" || exit 1
        if mv --exchange -T -- "$tmp" "$origin" 2>/dev/null; then
            mv -T -- "$tmp" "$kept" || exit 1
        else
            mv -T -- "$origin" "$kept" || exit 1
            mv -T -- "$tmp" "$origin" || { mv -T -- "$kept" "$origin"; exit 1; }
        fi
        if [ -n "$(ls -A -- "$kept")" ]; then
            relink "${kept##*/}" "$releases/previous"
        else
            rmdir -- "$kept"
        fi
    else
        relink ".$base.releases/$id" "$origin" || exit 1
    fi
    ;;
undo)
    # ARGUMENTS: CURRENT HOLD FINAL: serves CURRENT again (nothing when ""), drops the new ones.
    current=$1 hold=$2 kept=$releases/before-${hold##*/}
    kept=${kept%-hold}
    if [ "$current" = "$origin" ] && [ -d "$kept" ] && [ -L "$origin" ]; then
        relink ".$base.releases/${kept##*/}" "$origin" || exit 1
    elif [ -n "$current" ] && [ -L "$origin" ]; then
        relink ".$base.releases/${current##*/}" "$origin" || exit 1
    elif [ -z "$current" ] && [ -L "$origin" ]; then
        rm -f -- "$origin" || exit 1
    fi
    rm -rf -- "$2" "$3"
    ;;
drop)
    # ARGUMENTS: the releases of a run that never served them.
    rm -rf -- "$@"
    ;;
finish)
    prune
    ;;
*)
    say "no step '$step'"
    exit 2
    ;;
esac
)SCRIPT";

}  // namespace publisher
