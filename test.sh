#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./test.sh             the plain configuration (build/, or $BUILD_DIR)
#   ./test.sh --sanitize  the sanitizer configuration (scripts/sanitize.sh) in
#                         build-sanitize/ (or $BUILD_DIR-sanitize, or $SANITIZE_BUILD_DIR)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
. "$ROOT/scripts/setup.sh"
case "${1:-}" in
    "") ;;
    --sanitize)
        . "$ROOT/scripts/sanitize.sh"
        install_missing_packages
        run_sanitize "${SANITIZE_BUILD_DIR:-${BUILD_DIR:-$ROOT/build}-sanitize}"
        exit ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac
install_missing_packages
check_format
check_layers
BUILD="${BUILD_DIR:-$ROOT/build}"
configure_and_build "$BUILD"
cd "$BUILD"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
