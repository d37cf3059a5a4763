#!/usr/bin/env bash
# Usage: sync-data.sh [--keep-existing] SOURCE DEST
# Copies the regular files below SOURCE into DEST, folders as needed. A file is copied only when
# DEST lacks it or holds it with another size or modification time; the copy keeps the times
# and mode of its source. Each copy is written beside its final name and renamed into place, so
# a reader (or a second run at the same time) sees the old file or the new one, never a part.
# With --keep-existing a file DEST already holds is never replaced.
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
if [[ ! -d "$source_root" ]]; then
    echo "$(basename "$0"): no folder '$source_root'" >&2
    exit 1
fi

staged=""
trap '[[ -z "$staged" ]] || rm -f -- "$staged"' EXIT
trap 'exit 1' HUP INT TERM

mkdir -p -- "$dest_root"
while IFS= read -r -d '' entry; do
    path=${entry#./}
    source_file="$source_root/$path"
    target="$dest_root/$path"
    if [[ -d "$source_file" ]]; then
        mkdir -p -- "$target"
        continue
    fi
    if [[ -e "$target" || -L "$target" ]]; then
        ((keep_existing)) && continue
        if [[ -f "$target" && ! -L "$target" ]] &&
            [[ "$(stat -c '%s %.9Y' -- "$target")" == "$(stat -c '%s %.9Y' -- "$source_file")" ]]; then
            continue
        fi
    fi
    staged=$(mktemp -- "$(dirname -- "$target")/.sync.XXXXXX")
    cp --preserve=mode,timestamps -- "$source_file" "$staged"
    if ((keep_existing)); then
        # A link fails when the name exists: a file another run placed meanwhile stays.
        ln -T -- "$staged" "$target" 2>/dev/null || [[ -e "$target" ]]
        rm -f -- "$staged"
    else
        mv -fT -- "$staged" "$target"
    fi
    staged=""
done < <(cd -- "$source_root" && find . -mindepth 1 \( -type d -o -type f \) -print0)
