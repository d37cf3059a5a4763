# Shared by run.sh and test.sh: installs missing Debian packages, configures and builds.
# Sourced, not run; expects $ROOT to be the repository root.

install_missing_packages() {
    local wanted missing=()
    wanted=$(grep -v -E '^\s*(#|$)' "$ROOT/debian-packages.txt")
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_tree <build dir> [cmake options]: configures the tree once; later runs reuse it.
configure_tree() {
    local build_dir="$1"; shift
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S "$ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@"
    fi
}

# build_tree <build dir> [targets]: builds the targets, everything when none are named.
build_tree() {
    local build_dir="$1"; shift
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
}

configure_and_build() {
    local build_dir="$1"; shift
    configure_tree "$build_dir" "$@"
    build_tree "$build_dir"
}

# Fails when a tracked C++ file differs from .clang-format.
check_format() {
    local files
    mapfile -t files < <(git -C "$ROOT" ls-files '*.cpp' '*.h')
    [ ${#files[@]} -eq 0 ] && return 0
    (cd "$ROOT" && clang-format --dry-run -Werror "${files[@]}") || {
        echo "Files differ from .clang-format: run clang-format -i on them" >&2
        return 1
    }
}

# Fails when a file includes what its part may not (scripts/layers.txt; CONTRIBUTING.md, "Layout").
check_layers() {
    python3 "$ROOT/scripts/check-layers.py" "$ROOT"
}
