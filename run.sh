#!/usr/bin/env bash
# Installs what is missing, builds, and starts the terminal on the embedded default data root;
#   ./run.sh --demo   walks a whole shift instead (see README, "What you just saw").
#   ./run.sh --help   the usage (-h too; --version the version)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
. "$ROOT/scripts/version.sh"
usage() {
    cat <<EOF
usage: $0 [-c FILE] [-l LANG] [-f PACKAGE] [-o OPERATOR]
       $0 --demo [WALK OPTIONS]
Installs what is missing, builds what runs in build/ (or \$BUILD_DIR) and starts the terminal on
its data root (\$BRONTHEIM_HOME, else \$XDG_DATA_HOME/brontheim, else ~/.local/share/brontheim),
seeded from data/, until Ctrl-C, SIGTERM or SIGHUP stops it; the exit code is the terminal's.
  -c, -l, -f, -o  the host's options (BrontheimVoice --help): another configuration file, a
                  language, a task package, an operator
  --demo          walks a whole shift on a fresh data root of its own instead, with the options
                  of tools/bvsession/bvsession.py
  -h, --help      print this text
  --version       print the script's name and version
EOF
}
# Answered before anything is installed, built or seeded: a request for help changes nothing. Each
# of the host's switches takes a value; after --demo every word is looked at.
answer_help() {
    local words=("$@") i=0 demo=""
    [[ "${1:-}" == --demo ]] && demo=1 && i=1
    while ((i < ${#words[@]})); do
        case "${words[i]}" in
            -h | --help) usage; exit 0 ;;
            --version) print_version run.sh; exit ;;
            -c | -l | -f | -o) [[ -n "$demo" ]] || i=$((i + 1)) ;;
        esac
        i=$((i + 1))
    done
}
answer_help "$@"
. "$ROOT/scripts/setup.sh"
install_missing_packages
BUILD="${BUILD_DIR:-$ROOT/build}"
# Only what runs: the host, its modules, the restart utility, Farwarden, the tools and the data
# the build makes (the target "terminal"); ./test.sh builds the tests and benchmarks as well.
if [[ ! -x "$BUILD/bin/BrontheimVoice" ]]; then
    echo "First build of the terminal: about 10 minutes on 8 cores (later builds take seconds)."
fi
configure_tree "$BUILD"
build_tree "$BUILD" terminal

# --demo: a whole shift walked in real time on a fresh data root of its own (tools/bvsession), its
# transcript printed and its WAVs kept in the folder it names.
if [[ "${1:-}" == "--demo" ]]; then
    shift
    work=$(mktemp -d "${TMPDIR:-/tmp}/brontheim-demo-XXXXXX")
    exec /usr/bin/python3 "$ROOT/tools/bvsession/bvsession.py" --build "$BUILD" --pace real --work "$work" "$@"
fi

# The data root, by the host's rule: $BRONTHEIM_HOME, else $XDG_DATA_HOME/brontheim, else
# ~/.local/share/brontheim, a relative value ignored with a warning. It is seeded from data/
# without replacing what a site changed, and the module archives made by the build are
# refreshed: only those that changed, keeping their times (an unchanged archive is not unpacked
# again), each renamed into place whole. The root holds secrets (config.vrg takes the remote
# surfaces' ones): it is its owner's only, its folders 0700 and its files 0600, and what an
# earlier run seeded open to others is tightened so.
absolute_folder() {
    local name=$1 value=${!1:-}
    if [[ -n "$value" && "$value" != /* ]]; then
        echo "Warning: ignoring $name=\"$value\", not an absolute path" >&2
        value=""
    fi
    printf '%s' "$value"
}
data_root=$(absolute_folder BRONTHEIM_HOME)
data_root_setting="\$BRONTHEIM_HOME"
if [[ -z "$data_root" ]]; then
    data_root=$(absolute_folder XDG_DATA_HOME)
    data_root_setting="\$XDG_DATA_HOME"
    [[ -n "$data_root" ]] || data_root_setting="\$HOME"
    data_root="${data_root:-$HOME/.local/share}/brontheim"
fi
# Without its trailing slashes: the host's paths below it are compared as they are spelt.
while [[ "$data_root" == */ && "$data_root" != / ]]; do data_root=${data_root%/}; done
export BRONTHEIM_HOME="$data_root"
# The seeding names what stopped it; the setting the root comes from is said after it.
if ! "$ROOT/scripts/sync-data.sh" --keep-existing "$ROOT/data" "$BRONTHEIM_HOME" ||
   ! "$ROOT/scripts/sync-data.sh" "$BUILD/data" "$BRONTHEIM_HOME"; then
    echo "The data root $BRONTHEIM_HOME (from $data_root_setting) cannot be seeded." >&2
    exit 1
fi
echo "Data root: $BRONTHEIM_HOME"

# The host runs as a child, so that this script can say when it is up. Ctrl-C reaches the host
# itself (it handles SIGINT). A SIGTERM or SIGHUP of this script is passed on as the host's stop
# request, its named shutdown event (stop_host).
log_dir="$BRONTHEIM_HOME/Log"
log_file="$log_dir/BrontheimVoice.log"
# This start's part of the log: what was added after the size it had before the start, or the
# whole file when it is another one by then (rolled, or new).
read -r log_inode log_offset < <(stat -c '%i %s' "$log_file" 2>/dev/null || echo "- 0")
this_start_log() {
    local inode size
    read -r inode size < <(stat -c '%i %s' "$log_file" 2>/dev/null || echo "- 0")
    if [[ "$inode" == "$log_inode" && "$size" -ge "$log_offset" ]]; then
        tail -c "+$((log_offset + 1))" "$log_file" 2>/dev/null || true
    else
        cat "$log_file" 2>/dev/null || true
    fi
}
error_lines() {
    grep -a -E -- "-- (ERROR|FATAL) " || true
}
# The lines follow_start_errors has shown.
shown_errors=$(mktemp "${TMPDIR:-/tmp}/run-sh-errors-XXXXXX")
trap 'rm -f -- "$shown_errors"' EXIT
# The last 10 ERROR and FATAL lines of this start that were not shown before, under a heading, on
# standard error.
show_errors() {
    local lines
    lines=$(this_start_log | error_lines | grep -a -v -x -F -f "$shown_errors" | tail -n 10 || true)
    if [[ -n "$lines" ]]; then
        echo "$1, from $log_file:" >&2
        printf '%s\n' "$lines" >&2
    fi
}
# Once the host is up: the ERROR and FATAL lines of the start as they are logged (a refused
# configuration file or task package does not stop it), until its first prompt has been spoken,
# for at most 30 seconds and 10 lines. A start without a log file (logging off) writes its ERROR
# and FATAL lines to its error file, this start's by then. Each line goes to $shown_errors before
# it is shown.
follow_start_errors() {
    # Ignored here and so in its command substitutions: a substitution that a SIGHUP ends passes the
    # hang-up on to the jobs it knows, the host among them.
    trap '' HUP
    local shown=0 deadline=$((SECONDS + 30)) text settled lines
    while kill -0 "$host" 2>/dev/null; do
        text=$(this_start_log; cat "$log_dir/BrontheimVoice_stderr.txt" 2>/dev/null || true)
        settled=""
        grep -q -a "Done Speaking:" <<<"$text" && settled=1
        mapfile -t lines < <(error_lines <<<"$text")
        while ((shown < ${#lines[@]} && shown < 10)); do
            ((shown > 0)) || echo "Errors logged during the start (the log folder: $log_dir):" >&2
            printf '%s\n' "${lines[shown]}" >>"$shown_errors"
            printf '%s\n' "${lines[shown]}" >&2
            shown=$((shown + 1))
        done
        if ((${#lines[@]} > shown)); then
            echo "  (more in the log)" >&2
            break
        fi
        [[ -z "$settled" ]] && ((SECONDS < deadline)) || break
        sleep 0.5 || true
    done
}
# A stop signal that the whole process group got (a service manager's stop, timeout, kill --
# -PGID, a closed terminal) reached the host as well, whose handler set its shutdown event: setting
# it again makes the group's stop one stop, and the host gets no second signal. Before the host has
# made its event, or once it has closed it, it gets a SIGTERM instead.
stop_host() {
    "$BUILD/bin/bvevent" set "KolvShutdownPs$host" >/dev/null 2>&1 || kill -TERM "$host" 2>/dev/null || true
}
"$BUILD/bin/BrontheimVoice" "$@" &
host=$!
trap '' INT
trap stop_host TERM HUP

# Up once its own standard output, redirected into the log folder, says it waits for its stop.
ready=""
while kill -0 "$host" 2>/dev/null; do
    # A test, not a command substitution: a substitution ended by a SIGHUP hangs up the host too.
    if [[ "/proc/$host/fd/1" -ef "$log_dir/BrontheimVoice_stdout.txt" ]] &&
       grep -qs "Waiting for external shutdown event" "$log_dir/BrontheimVoice_stdout.txt"; then
        ready=1
        break
    fi
    # A signal of the process group ends the sleep as well: the loop goes on.
    sleep 0.2 || true
done
if [[ -n "$ready" ]]; then
    cat <<READY
The terminal is ready. Its log: $log_dir/BrontheimVoice.log
  (the host's own messages: BrontheimVoice_stdout.txt and BrontheimVoice_stderr.txt beside it)
Try, from another terminal:
  python3 -c "import socket; socket.create_connection(('127.0.0.1', 15050)).sendall(b'_SP\x05hello')"
      speaks "hello" into $BRONTHEIM_HOME/Audio/waveout.wav
  ./run.sh --demo    walks a whole shift on a data root of its own
Ctrl-C stops the terminal.
READY
    follow_start_errors &
    follower=$!
fi

# A stop signal's trap ends a wait early with 128 + the signal: while the host runs, the wait goes
# on for its own status. Whether a trap ran is no guide: a signal that comes during another's trap
# can cut the next wait as well. A host that ended meanwhile is asked once more; 127 says that the
# cut wait had taken its status already.
status=0
while :; do
    wait "$host" && status=0 || status=$?
    ((status > 128)) || break
    kill -0 "$host" 2>/dev/null && continue
    wait "$host" 2>/dev/null && status=0 || { code=$?; [[ "$code" -eq 127 ]] || status=$code; }
    break
done
# The follower ends by itself once the host has: what it has shown is then in $shown_errors.
if [[ -n "${follower:-}" ]]; then
    wait "$follower" 2>/dev/null || true
fi
# Exit code 0 without coming up: a second start that brought the running terminal to the front.
if [[ "$status" -ne 0 ]]; then
    if [[ -z "$ready" ]]; then
        echo "The terminal did not start (exit code $status)." >&2
    else
        echo "The terminal stopped (exit code $status)." >&2
    fi
    show_errors "Its last errors"
fi
exit "$status"
