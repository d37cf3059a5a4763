# Shared by run.sh and test.sh, sourced before they read their command line; expects $ROOT to be
# the repository root.

# print_version <name>: "<name> <version>" on standard output, as the programs print theirs
# (tools/support/CommandLine.h), the version the project's (CMakeLists.txt).
print_version() {
    local version
    version=$(sed -n -E 's/^project\(\s*\S+\s+VERSION\s+([^[:space:])]+).*/\1/p' "$ROOT/CMakeLists.txt" 2>/dev/null)
    if [[ -z "$version" ]]; then
        echo "$1: $ROOT/CMakeLists.txt names no project version" >&2
        return 1
    fi
    echo "$1 $version"
}
