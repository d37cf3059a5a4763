#!/usr/bin/env bash
# Usage: sync-data.sh [--keep-existing] SOURCE DEST
# Copies the regular files below SOURCE into DEST, folders as needed. A file is copied only when
# DEST lacks it or holds it with another size or modification time; the copy keeps the times of
# its source. Each copy is written beside its final name and renamed into place, so a reader (or
# a second run at the same time) sees the old file or the new one, never a part. With
# --keep-existing a file DEST already holds is never replaced.
# DEST is its owner's only, whatever the umask and the modes of SOURCE: DEST and its folders 0700,
# a copy 0600 (0700 when its source is executable by its owner). What DEST already holds under the
# names of SOURCE (a folder or file an earlier run seeded with the modes of its source) loses the
# permissions of its group and others; other names in DEST and symbolic links are left alone. A DEST
# that is a file, or below one, is named with the file (exit code 1).
set -euo pipefail

keep_existing=0
if [[ "${1:-}" == --keep-existing ]]; then
    keep_existing=1
    shift
fi
if (($# != 2)); then
    echo "usage: $(basename "$0") [--keep-existing] SOURCE DEST" >&2
    exit 2
fi
source_root=$1
dest_root=$2
# Every name below it is a start point of find at the end, which a leading "-" would turn into an
# option.
[[ "$dest_root" == /* ]] || dest_root="./$dest_root"
if [[ ! -d "$source_root" ]]; then
    echo "$(basename "$0"): no folder '$source_root'" >&2
    exit 1
fi

staged=""
trap '[[ -z "$staged" ]] || rm -f -- "$staged"' EXIT
trap 'exit 1' HUP INT TERM

# The mode of a copy of the file: the owner's only, executable when the source is for its owner.
copy_mode() {
    local mode
    mode=$(stat -c '%a' -- "$1")
    if (((8#$mode & 8#100) != 0)); then echo 700; else echo 600; fi
}

# DEST, or the nearest of its parents that exists, is a folder: on a file mkdir would only say
# "File exists".
existing=$dest_root
while [[ ! -e "$existing" && ! -L "$existing" ]]; do existing=$(dirname -- "$existing"); done
if [[ ! -d "$existing" ]]; then
    if [[ "$existing" == "$dest_root" ]]; then
        echo "$(basename "$0"): $dest_root is not a folder (Not a directory)" >&2
    else
        echo "$(basename "$0"): cannot make the folder $dest_root: $existing is not a folder (Not a directory)" >&2
    fi
    exit 1
fi
# mkdir -m gives its mode to the last folder only: each one is made once its parent is there.
mkdir -p -- "$(dirname -- "$dest_root")"
# shellcheck disable=SC2174
mkdir -p -m 700 -- "$dest_root"
chmod 700 -- "$dest_root"
in_place=()
while IFS= read -r -d '' entry; do
    path=${entry#./}
    source_file="$source_root/$path"
    target="$dest_root/$path"
    if [[ -d "$source_file" ]]; then
        # shellcheck disable=SC2174
        mkdir -p -m 700 -- "$target"
        [[ -L "$target" ]] || in_place+=("$target")
        continue
    fi
    if [[ -e "$target" || -L "$target" ]]; then
        if ((keep_existing)); then
            [[ -L "$target" ]] || in_place+=("$target")
            continue
        fi
        if [[ -f "$target" && ! -L "$target" ]] &&
            [[ "$(stat -c '%s %.9Y' -- "$target")" == "$(stat -c '%s %.9Y' -- "$source_file")" ]]; then
            in_place+=("$target")
            continue
        fi
    fi
    staged=$(mktemp -- "$(dirname -- "$target")/.sync.XXXXXX")
    cp --preserve=timestamps -- "$source_file" "$staged"
    chmod "$(copy_mode "$source_file")" -- "$staged"
    if ((keep_existing)); then
        # A link fails when the name exists: a file another run placed meanwhile stays.
        ln -T -- "$staged" "$target" 2>/dev/null || [[ -e "$target" ]]
        rm -f -- "$staged"
    else
        mv -fT -- "$staged" "$target"
    fi
    staged=""
done < <(cd -- "$source_root" && find . -mindepth 1 \( -type d -o -type f \) -print0)
# Only those open to others, so that an unchanged file is not touched at all (its ctime is kept);
# one call for all: a data root holds hundreds of names.
((${#in_place[@]} == 0)) ||
    find "${in_place[@]}" -maxdepth 0 -perm /077 -exec chmod go-rwx -- {} +
