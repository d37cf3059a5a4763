#!/usr/bin/env bash
# Installs what is missing, builds, and starts what runs today on the embedded default data root.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
. "$ROOT/scripts/setup.sh"
install_missing_packages
BUILD="${BUILD_DIR:-$ROOT/build}"
configure_and_build "$BUILD"

# The data root: $BRONTHEIM_HOME, else the XDG data folder. It is seeded from data/ without
# replacing what a site changed, and the module archives made by the build are refreshed: only
# those that changed, keeping their times (an unchanged archive is not unpacked again), each
# renamed into place whole.
export BRONTHEIM_HOME="${BRONTHEIM_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/brontheim}"
"$ROOT/scripts/sync-data.sh" --keep-existing "$ROOT/data" "$BRONTHEIM_HOME"
"$ROOT/scripts/sync-data.sh" "$BUILD/data" "$BRONTHEIM_HOME"
echo "Data root: $BRONTHEIM_HOME (logs in $BRONTHEIM_HOME/Log/); Ctrl-C stops the terminal."

exec "$BUILD/bin/BrontheimVoice" "$@"
