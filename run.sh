#!/usr/bin/env bash
# Installs what is missing, builds, and starts what runs today on the embedded default data root.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
. "$ROOT/scripts/setup.sh"
install_missing_packages
BUILD="${BUILD_DIR:-$ROOT/build}"
configure_and_build "$BUILD"

# The data root: $BRONTHEIM_HOME, else the XDG data folder; seeded from data/ on first use.
export BRONTHEIM_HOME="${BRONTHEIM_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/brontheim}"
mkdir -p "$BRONTHEIM_HOME"
cp -rn "$ROOT/data/." "$BRONTHEIM_HOME/" 2>/dev/null || true
echo "Data root: $BRONTHEIM_HOME"

exec "$BUILD/bin/bvdemo" "$@"
