#!/usr/bin/env bash
# Installs what is missing, builds, and starts the terminal on the embedded default data root;
#   ./run.sh --demo   walks a whole shift instead (see README, "What you just saw").
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
. "$ROOT/scripts/setup.sh"
install_missing_packages
BUILD="${BUILD_DIR:-$ROOT/build}"
configure_and_build "$BUILD"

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
# again), each renamed into place whole.
absolute_folder() {
    local name=$1 value=${!1:-}
    if [[ -n "$value" && "$value" != /* ]]; then
        echo "Warning: ignoring $name=\"$value\", not an absolute path" >&2
        value=""
    fi
    printf '%s' "$value"
}
data_root=$(absolute_folder BRONTHEIM_HOME)
if [[ -z "$data_root" ]]; then
    data_root=$(absolute_folder XDG_DATA_HOME)
    data_root="${data_root:-$HOME/.local/share}/brontheim"
fi
export BRONTHEIM_HOME="$data_root"
"$ROOT/scripts/sync-data.sh" --keep-existing "$ROOT/data" "$BRONTHEIM_HOME"
"$ROOT/scripts/sync-data.sh" "$BUILD/data" "$BRONTHEIM_HOME"
echo "Data root: $BRONTHEIM_HOME (logs in $BRONTHEIM_HOME/Log/); Ctrl-C stops the terminal."

exec "$BUILD/bin/BrontheimVoice" "$@"
