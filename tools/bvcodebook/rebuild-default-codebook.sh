#!/bin/bash
# Rebuilds the front end's built-in codebook (codebook/default.cb) with bvcodebook from synthetic
# speech: espeak-ng voices (en-us, en-gb and variants) at several speeds and pitches, and flite
# voices, saying digits, the terminal's common words and sentences. The same tools give the same
# bytes on every run (fixed texts, voices, order, noise seed and timestamp).
#
# usage: rebuild-default-codebook.sh [BVCODEBOOK]   (default: build/bin/bvcodebook of the tree)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bvcodebook=${1:-$root/build/bin/bvcodebook}
output=$root/lib_vextrel/recognit/recogapiinternal/frontend/codebook/default.cb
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
espeak_voices=(en-us en-gb en-us+f2 en-us+m3 en-gb+f3 en-gb+m2 en-us+f4 en-us+m1)
speeds=(130 165 200)
pitches=(30 50 70)
# (kal speaks at 8000 Hz, which the front end does not raise; kal16 is the same voice at 16000 Hz)
flite_voices=(kal16 awb rms slt)

count=0
for v in "${!espeak_voices[@]}"; do
    for t in "${!texts[@]}"; do
        speed=${speeds[$(((v + t) % 3))]}
        pitch=${pitches[$(((v + 2 * t) % 3))]}
        name=$(printf 'e%02d-%02d.wav' "$v" "$t")
        espeak-ng -v "${espeak_voices[$v]}" -s "$speed" -p "$pitch" -w "$work/$name" "${texts[$t]}"
        count=$((count + 1))
    done
done
for f in "${!flite_voices[@]}"; do
    for t in "${!texts[@]}"; do
        name=$(printf 'f%02d-%02d.wav' "$f" "$t")
        flite -voice "${flite_voices[$f]}" -t "${texts[$t]}" -o "$work/$name"
        count=$((count + 1))
    done
done
echo "rebuild-default-codebook: $count files"

mapfile -t files < <(cd "$work" && ls -1 -- *.wav | LC_ALL=C sort)
(cd "$work" && "$bvcodebook" --timestamp "$timestamp" --output "$work/default.cb" --noise 64 --pad 300 "${files[@]}")
cp "$work/default.cb" "$output"
echo "rebuild-default-codebook: wrote $output"
