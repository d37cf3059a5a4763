#!/usr/bin/env bash
# Refreshes doc/standard-frame.png, the display's standard frame as the README shows it: the
# screen test of the real host on the shipped data (nuvogui_shipped_screen_test, on an X server of
# its own through xvfb-run) is built and run for its standard variant, and the screenshot it keeps
# in <build>/screenshots/Shipped-StandardNuvoGui.png is copied.
#   scripts/refresh-screenshot.sh
# BUILD_DIR chooses another build folder (as for run.sh).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
install_missing_packages
BUILD="${BUILD_DIR:-$ROOT/build}"
TEST=nuvogui_shipped_screen_test
SHOT="$BUILD/screenshots/Shipped-StandardNuvoGui.png"
OUT="$ROOT/doc/standard-frame.png"

configure_tree "$BUILD"
build_tree "$BUILD" "$TEST"

# The test is made only where GTK and WebKitGTK were found, and runs on a screen only when
# xvfb-run was found when the tree was configured.
if ! ctest --test-dir "$BUILD" -N -R "^$TEST\$" | grep -q "Total Tests: 1"; then
    echo "$(basename "$0"): the build has no test $TEST (GTK 3 and WebKitGTK are needed)" >&2
    exit 1
fi

# A marker older than the screenshot the run writes: a run that writes none is told apart from a
# screenshot left by an earlier run.
marker=$(mktemp "${TMPDIR:-/tmp}/refresh-screenshot-XXXXXX")
trap 'rm -f -- "$marker"' EXIT
GTEST_FILTER='*/StandardNuvoGui' ctest --test-dir "$BUILD" -R "^$TEST\$" --output-on-failure
if [[ ! "$SHOT" -nt "$marker" ]]; then
    echo "$(basename "$0"): $TEST wrote no new $SHOT (it skips when no screen is reachable)" >&2
    exit 1
fi
mkdir -p -- "$ROOT/doc"
cp -- "$SHOT" "$OUT"
echo "Standard frame: $OUT"
