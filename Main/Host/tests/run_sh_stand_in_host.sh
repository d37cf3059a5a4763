#!/bin/bash
# Stands in for the host under a copy of run.sh (run_script_test): holds its shutdown event, says
# it waits for its stop where the host says it, notes each stop signal it gets in
# $BRONTHEIM_HOME/signals and ends with 0 once the event is set, noting "stopped". With
# STAND_IN_NO_EVENT set it makes no event and ends at its first stop signal instead.
set -u
bvevent="$(dirname "$0")/bvevent"
notes="$BRONTHEIM_HOME/signals"
mkdir -p "$BRONTHEIM_HOME/Log"
exec >"$BRONTHEIM_HOME/Log/BrontheimVoice_stdout.txt"
signalled=""
for name in TERM HUP INT; do
    trap "echo $name >>\"\$notes\"; signalled=1" "$name"
done
if [[ -n "${STAND_IN_NO_EVENT:-}" ]]; then
    sleep infinity &
    waiter=$!
    echo "Waiting for external shutdown event or a SIGINT (Ctrl-C)."
    while [[ -z "$signalled" ]]; do
        wait "$waiter" || true
    done
    kill "$waiter" 2>/dev/null
else
    # The waiter makes the event and holds it; the process group's signals do not end it.
    (
        trap '' TERM HUP INT
        exec "$bvevent" --manual wait "KolvShutdownPs$$"
    ) &
    waiter=$!
    until "$bvevent" state "KolvShutdownPs$$" >/dev/null 2>&1; [[ $? -ne 3 ]]; do :; done
    echo "Waiting for external shutdown event or a SIGINT (Ctrl-C)."
    # A noted signal ends the wait early (128 + the signal): it goes on for the waiter's own end. A
    # waiter that ended meanwhile is asked once more; 127 says the cut wait had taken its status.
    while :; do
        wait "$waiter" && break
        code=$?
        ((code > 128)) || exit 1
        kill -0 "$waiter" 2>/dev/null && continue
        wait "$waiter" 2>/dev/null
        code=$?
        ((code == 0 || code == 127)) && break
        exit 1
    done
fi
echo stopped >>"$notes"
