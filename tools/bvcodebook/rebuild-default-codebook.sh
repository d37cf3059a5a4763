#!/bin/bash
# Rebuilds the front end's built-in codebook (codebook/default.cb) with bvcodebook from synthetic
# speech: espeak-ng voices (en-us, en-gb and variants) at several speeds and pitches, and flite
# voices, saying digits, the terminal's common words and sentences. The same tools give the same
# bytes on every run (fixed texts, voices, order, noise seed and timestamp).
#
# Models depend on the codebook: at the end the built-in garbage model is made again
# (rebuild-garbage-model.sh) with bvgarbage rebuilt against the new codebook.
#
# usage: rebuild-default-codebook.sh [BVCODEBOOK [BVGARBAGE]]
#        (defaults: build/bin/bvcodebook of the tree, bvgarbage beside it)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bvcodebook=${1:-$root/build/bin/bvcodebook}
bvgarbage=${2:-$(dirname "$bvcodebook")/bvgarbage}
output=$root/lib_vextrel/recognit/vq/codebook/default.cb
# Models trained against this codebook carry this timestamp; change it with every new codebook.
timestamp=0x6B26B1BF

for tool in espeak-ng flite; do
    command -v "$tool" >/dev/null || { echo "rebuild-default-codebook: $tool is not installed" >&2; exit 1; }
done
[ -x "$bvcodebook" ] || { echo "rebuild-default-codebook: no bvcodebook at $bvcodebook (build it first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/default-codebook.XXXXXX")
trap 'rm -rf "$work"' EXIT

texts=(
    "zero one two three four five six seven eight nine"
    "nine eight seven six five four three two one zero"
    "oh four two, seven seven one, three five nine, six eight"
    "ready. yes. no. repeat. cancel. next. say again. help"
    "location, quantity, check digit, pick, put, short, skip, done"
    "talk louder, talk softer, sign off, new order, reprint label"
    "the quick brown fox jumps over the lazy dog"
    "please go to aisle twelve, slot forty three, and pick six cases"
    "she sells sea shells by the sea shore on a bright summer morning"
    "we will ship the pallet to the loading dock before noon today"
)
source "$here/synthetic-speech.sh"
count=$(synthesise_speech "$work")
echo "rebuild-default-codebook: $count files"

mapfile -t files < <(cd "$work" && ls -1 -- *.wav | LC_ALL=C sort)
(cd "$work" && "$bvcodebook" --timestamp "$timestamp" --output "$work/default.cb" --noise 64 --pad 300 "${files[@]}")
cp "$work/default.cb" "$output"
echo "rebuild-default-codebook: wrote $output"

# bvgarbage's build folder holds bin/bvgarbage; the engine in it embeds the codebook at build time.
cmake --build "$(dirname "$(dirname "$bvgarbage")")" --target bvgarbage
"$here/rebuild-garbage-model.sh" "$bvgarbage"
