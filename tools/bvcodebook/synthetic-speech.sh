# Synthetic speech of the rebuild scripts, sourced by them: every text of the array `texts` in
# every espeak-ng voice (speed and pitch varied by voice and text) and every flite voice, in a fixed
# order, as e<voice>-<text>.wav and f<voice>-<text>.wav.
#
# synthesise_speech DIR [CONVERT]: writes the files into DIR; with CONVERT, each tool's output
# is written to DIR/raw.wav first and `CONVERT DIR/raw.wav FILE` makes the file. Prints the count.

espeak_voices=(en-us en-gb en-us+f2 en-us+m3 en-gb+f3 en-gb+m2 en-us+f4 en-us+m1)
speeds=(130 165 200)
pitches=(30 50 70)
# (kal speaks at 8000 Hz, which the front end does not raise; kal16 is the same voice at 16000 Hz)
flite_voices=(kal16 awb rms slt)

synthesise_speech() {
    local dir=$1 convert=${2:-} count=0 v t f name target
    local -a espeak_extra=()
    # The converted clips are spoken at a lower amplitude, leaving room for the conversion.
    [ -n "$convert" ] && espeak_extra=(-a 60)
    for v in "${!espeak_voices[@]}"; do
        for t in "${!texts[@]}"; do
            name=$(printf 'e%02d-%02d.wav' "$v" "$t")
            target=$dir/$name
            [ -n "$convert" ] && target=$dir/raw.wav
            espeak-ng -v "${espeak_voices[$v]}" -s "${speeds[$(((v + t) % 3))]}" \
                -p "${pitches[$(((v + 2 * t) % 3))]}" "${espeak_extra[@]}" -w "$target" "${texts[$t]}" >&2
            [ -n "$convert" ] && "$convert" "$target" "$dir/$name" >&2
            count=$((count + 1))
        done
    done
    for f in "${!flite_voices[@]}"; do
        for t in "${!texts[@]}"; do
            name=$(printf 'f%02d-%02d.wav' "$f" "$t")
            target=$dir/$name
            [ -n "$convert" ] && target=$dir/raw.wav
            flite -voice "${flite_voices[$f]}" -t "${texts[$t]}" -o "$target" >&2
            [ -n "$convert" ] && "$convert" "$target" "$dir/$name" >&2
            count=$((count + 1))
        done
    done
    rm -f "$dir/raw.wav"
    echo "$count"
}
