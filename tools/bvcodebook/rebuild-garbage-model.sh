#!/bin/bash
# Rebuilds the recognizer's built-in garbage model (vocab/builtin/garbage00.model, "&GARBAGE00")
# with bvgarbage from synthetic speech of words outside the terminal's vocabulary: espeak-ng voices
# (en-us, en-gb and variants) at several speeds and pitches, and flite voices, saying common words,
# nonsense syllables and short phrases (never the digits nor ready, yes, no, repeat, cancel, nor
# the out-of-vocabulary words of the end-to-end benchmark in bench/recog_e2e). The
# model depends on the built-in codebook: bvgarbage must be built with the current one. The same
# tools give the same bytes on every run (fixed texts, voices, order and creation text).
#
# usage: rebuild-garbage-model.sh [BVGARBAGE]   (default: build/bin/bvgarbage of the tree)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bvgarbage=${1:-$root/build/bin/bvgarbage}
output=$root/lib_vextrel/recognit/vocab/builtin/garbage00.model
# Stored in the model record in place of the training's local time.
created="2026/12/27 00:00:00"

for tool in espeak-ng flite sox; do
    command -v "$tool" >/dev/null || { echo "rebuild-garbage-model: $tool is not installed" >&2; exit 1; }
done
[ -x "$bvgarbage" ] || { echo "rebuild-garbage-model: no bvgarbage at $bvgarbage (build it first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/garbage-model.XXXXXX")
trap 'rm -rf "$work"' EXIT

texts=(
    "hello" "water" "pencil" "basket" "morning" "yellow" "bottle" "people" "river" "rubber band"
    "ba da ga" "ka po te" "lum bin sor" "fip nak" "dee doo dah"
    "thank you" "over there" "what time is it" "good night" "the blue car" "open the gate"
)
# Half a second of silence before the speech and a second after, at the front end's rate (-R: the
# same dither on every run).
pad() {
    sox -R "$1" -r 11025 -b 16 -c 1 "$2" pad 0.5 1.0
}

source "$here/synthetic-speech.sh"
count=$(synthesise_speech "$work" pad)
echo "rebuild-garbage-model: $count files"

mkdir -p "$(dirname "$output")"
mapfile -t files < <(cd "$work" && ls -1 -- [ef]*.wav | LC_ALL=C sort)
(cd "$work" && "$bvgarbage" --created "$created" --number 0 --output "$work/garbage00.model" "${files[@]}")
cp "$work/garbage00.model" "$output"
echo "rebuild-garbage-model: wrote $output"
