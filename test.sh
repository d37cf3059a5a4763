#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./test.sh             the plain configuration (build/, or $BUILD_DIR)
#   ./test.sh --sanitize  the sanitizer configuration (scripts/sanitize.sh) in
#                         build-sanitize/ (or $BUILD_DIR-sanitize, or $SANITIZE_BUILD_DIR)
#   ./test.sh --help      the usage (-h too; --version the version)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
. "$ROOT/scripts/version.sh"
usage() {
    cat <<EOF
usage: $0 [--sanitize]
  (no option)  install what is missing, build everything in build/ (or \$BUILD_DIR), run every test
  --sanitize   the sanitizer configuration in build-sanitize/ (or \$BUILD_DIR-sanitize, or
               \$SANITIZE_BUILD_DIR)
  -h, --help   print this text
  --version    print the script's name and version
EOF
}
# Usage errors as the programs report them: what is wrong, then the usage, on standard error.
refuse() {
    { echo "test.sh: $1"; usage; } >&2
    exit 2
}
case "${1:-}" in
    -h | --help) [[ $# -eq 1 ]] || refuse "unexpected argument $2"; usage; exit 0 ;;
    --version) [[ $# -eq 1 ]] || refuse "unexpected argument $2"; print_version test.sh; exit ;;
    "" | --sanitize) [[ $# -le 1 ]] || refuse "unexpected argument $2" ;;
    -*) refuse "unknown option $1" ;;
    *) refuse "unexpected argument $1" ;;
esac
. "$ROOT/scripts/setup.sh"
if [[ "${1:-}" == --sanitize ]]; then
    . "$ROOT/scripts/sanitize.sh"
    install_missing_packages
    run_sanitize "${SANITIZE_BUILD_DIR:-${BUILD_DIR:-$ROOT/build}-sanitize}"
    exit
fi
install_missing_packages
check_format
check_layers
BUILD="${BUILD_DIR:-$ROOT/build}"
configure_and_build "$BUILD"
cd "$BUILD"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
