#!/usr/bin/env bash
# The wireless headset end to end: starts the headset simulator (its microphone says "one two
# three"), names it as the headset of the simulated Bluetooth stack, and drives it with bvheadset
# on a fresh data root: search, pair and connect, the headset's facts and battery, a phrase
# spoken into the headset (saved by the simulator as a WAV), three seconds of its microphone
# recorded into Recordings/, and two button presses printed as they come.
#
#   testing/headset_sim/demo.sh [--build DIR] [--keep DIR]
#
# --build: the build tree (default $BUILD_DIR, else build/ beside this tree's sources), with
# bvheadset and the modules built. --keep: keep the data root, the simulator's journal and both
# WAVs in DIR (a new folder) instead of removing everything at the end.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD="${BUILD_DIR:-$ROOT/build}"
KEEP=""

usage() {
    sed -n '8,12p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
while (($#)); do
    case "$1" in
    --build) (($# >= 2)) || usage; BUILD=$2; shift 2 ;;
    --keep) (($# >= 2)) || usage; KEEP=$2; shift 2 ;;
    -h | --help) usage ;;
    *) echo "demo.sh: unknown argument '$1'" >&2; usage ;;
    esac
done
BUILD=$(cd "$BUILD" 2>/dev/null && pwd) || { echo "demo.sh: no build folder '$BUILD'" >&2; exit 2; }
TOOL="$BUILD/bin/bvheadset"
for needed in "$TOOL" "$BUILD/bin/NUVOM_DravoAudio.so" "$BUILD/bin/NUVOM_BluetoothMgmt.so"; do
    if [[ ! -e "$needed" ]]; then
        echo "demo.sh: $needed is missing; build it first:" >&2
        echo "  cmake --build $BUILD --target bvheadset NUVOM_DravoAudio NUVOM_BluetoothMgmt" \
            "NUVOM_CommChannelMgr NUVOM_AudioPathController tts_voice_module_archive" >&2
        exit 2
    fi
done
for program in python3 espeak-ng sox; do
    command -v "$program" >/dev/null || { echo "demo.sh: $program is not installed" >&2; exit 2; }
done

if [[ -n "$KEEP" ]]; then
    [[ ! -e "$KEEP" ]] || { echo "demo.sh: $KEEP exists already" >&2; exit 2; }
    mkdir -p -- "$KEEP"
    work=$(cd "$KEEP" && pwd)
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/headset-demo-XXXXXX")
fi
sim_pid=""
cleanup() {
    if [[ -n "$sim_pid" ]]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    if [[ -z "$KEEP" ]]; then
        rm -rf -- "$work"
    fi
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

step() { printf '\n== %s\n' "$*"; }

# A fresh data root as run.sh seeds one, with the modules the headset needs.
root="$work/root"
"$ROOT/scripts/sync-data.sh" "$ROOT/data" "$root"
"$ROOT/scripts/sync-data.sh" "$BUILD/data" "$root"
printf '%s\n' PSUtils VoiceModule_en_US_6 NUVOM_AudioPathController NUVOM_CommChannelMgr \
    NUVOM_BluetoothMgmt NUVOM_DravoAudio >"$root/Bin/module.conf"

step "headset simulator"
journal="$work/journal.jsonl"
heard="$work/headset-heard.wav"
python3 "$HERE/headset_sim.py" --port 0 --port-file "$work/ports" --journal "$journal" \
    --output-wav "$heard" --mic-text "one two three" --mic-loop --headset-serial DEMO-0001 \
    --battery-status 3850 >"$work/simulator.log" 2>&1 &
sim_pid=$!
for _ in $(seq 200); do
    [[ -s "$work/ports" ]] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/simulator.log" >&2; exit 1; }
    sleep 0.05
done
[[ -s "$work/ports" ]] || { echo "demo.sh: the simulator did not start" >&2; exit 1; }
read -r port control_port <"$work/ports"
echo "headset on 127.0.0.1:$port, control on 127.0.0.1:$control_port"

# The simulated stack's device file (the data root's configuration names it): the headset's
# DRVCOMM service on channel 2, served by the simulator.
address=02A7C4D3E401
cat >"$root/Common/bt-sim-devices.json" <<EOF
{
  "localAddress": "0017E9000001",
  "devices": [
    {
      "address": "$address",
      "name": "DRAVO-2 Demo",
      "services": [{"uuid": "8560CA18-623F-4A77-9F5E-3C526668051A", "channel": 2}],
      "channels": [{"channel": 2, "port": $port}]
    }
  ]
}
EOF

export BRONTHEIM_HOME="$root/"
export BRONTHEIM_REGISTRY="$root/registry.db"
export BRONTHEIM_IPC_NS="headset-demo-$$"
unset BRONTHEIM_BT_STACK BRONTHEIM_BT_SIM_DEVICE_FILE XDG_RUNTIME_DIR

# One request to the simulator's control socket.
control() {
    python3 - "$control_port" "$1" <<'PY'
import json, socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10) as s:
    s.sendall(sys.argv[2].encode() + b"\n")
    reply = json.loads(s.makefile().readline())
    sys.exit(0 if reply.get("ok") else 1)
PY
}

step "bvheadset search"
"$TOOL" search 2>>"$work/bvheadset.log"
step "bvheadset pair 02:A7:C4:D3:E4:01"
"$TOOL" pair 02:A7:C4:D3:E4:01 2>>"$work/bvheadset.log"
step "bvheadset status"
"$TOOL" status 2>>"$work/bvheadset.log"

step "bvheadset say"
saves=$(grep -c '"OUTPUT_SAVED"' "$journal" || true)
"$TOOL" say "Good morning. Your headset is ready." 2>>"$work/bvheadset.log"
# The simulator saves what it heard when the connection ends.
for _ in $(seq 200); do
    (($(grep -c '"OUTPUT_SAVED"' "$journal" || true) > saves)) && break
    sleep 0.05
done
echo "the headset heard: $(sox "$heard" -n stat 2>&1 | grep -E '^Length' | tr -s ' ')"

step "bvheadset record 3 (plus and minus pressed meanwhile)"
mic_starts=$(grep -c '"MIC_START"' "$journal" || true)
"$TOOL" record 3 --file demo-mic.wav 2>>"$work/bvheadset.log" &
record_pid=$!
for _ in $(seq 600); do
    (($(grep -c '"MIC_START"' "$journal" || true) > mic_starts)) && break
    kill -0 "$record_pid" 2>/dev/null || break
    sleep 0.05
done
control '{"cmd": "button", "button": "plus"}'
control '{"cmd": "button", "button": "minus"}'
wait "$record_pid"
recording="$root/Recordings/demo-mic.wav"
echo "the recording: $(sox "$recording" -n stat 2>&1 | grep -E '^Length' | tr -s ' ')"

if [[ -n "$KEEP" ]]; then
    step "kept in $work"
    echo "what the headset heard: $heard"
    echo "the microphone recording: $recording"
    echo "bvheadset's messages: $work/bvheadset.log; the host log: $root/Log/"
else
    step "done (run with --keep DIR to keep the WAVs)"
fi
