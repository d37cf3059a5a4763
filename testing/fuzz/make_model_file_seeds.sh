#!/bin/sh
# Rebuilds corpus/model_file/ from the model tests' independent Python writer: every file once per
# reader of the fuzz target (first byte 0 memory image, 1 stream, 2 one-model image).
set -e
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 "$here/../../lib_vextrel/recognit/models/tests/model_file.py" seeds "$tmp"
out="$here/corpus/model_file"
rm -rf "$out"
mkdir -p "$out"
for file in "$tmp"/*; do
    for mode in 0 1 2; do
        { printf "\\00$mode"; cat "$file"; } > "$out/$mode-$(basename "$file")"
    done
done
