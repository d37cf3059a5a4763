#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy on the C++ sources changed since a base, the
# work tree's uncommitted and untracked files included.
#   scripts/tidy-changed.sh         since the merge base with the upstream branch, else HEAD~1
#   scripts/tidy-changed.sh <base>  since <base>: a commit, branch or tag
# Uses $BUILD_DIR/compile_commands.json (build/ by default); a source it does not list is skipped,
# and headers are checked through the sources that include them. $TIDY_JOBS runs at once (the
# number of processors by default), $CLANG_TIDY names another clang-tidy. Exits 1 on a finding.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

TIDY="${CLANG_TIDY:-clang-tidy}"
if ! command -v "$TIDY" >/dev/null; then
    echo "tidy-changed: $TIDY not found; install Debian's clang-tidy (apt-get install clang-tidy)" >&2
    exit 2
fi
BUILD="${BUILD_DIR:-$ROOT/build}"
if [ ! -f "$BUILD/compile_commands.json" ]; then
    echo "tidy-changed: no compilation database at $BUILD/compile_commands.json;" \
         "configure the build first (./test.sh, or cmake -S . -B build -G Ninja)" >&2
    exit 2
fi

if [ $# -gt 1 ]; then
    echo "usage: $0 [base]" >&2
    exit 2
elif [ $# -eq 1 ]; then
    base=$(git rev-parse --verify --quiet "$1^{commit}") || {
        echo "tidy-changed: $1 is not a commit" >&2
        exit 2
    }
    what="$1"
elif base=$(git merge-base HEAD '@{upstream}' 2>/dev/null); then
    what="the merge base with $(git rev-parse --abbrev-ref '@{upstream}')"
elif base=$(git rev-parse --verify --quiet 'HEAD~1^{commit}'); then
    what="HEAD~1"
else
    echo "tidy-changed: no upstream branch and no HEAD~1; name a base" >&2
    exit 2
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir "$out/db" "$out/logs"

# The changed sources that still exist, then those the database compiles: their entries go to a
# database of their own, less the options only g++ knows.
mapfile -t changed < <({
    git diff --name-only --diff-filter=d "$base" --
    git ls-files --others --exclude-standard
} | grep -E '\.(c|cc|cpp|cxx)$' | sort -u)
mapfile -t files < <(printf '%s\n' "${changed[@]}" | python3 -c '
import json, os, shlex, sys
root, db, out = sys.argv[1:4]
gcc_only = {"-fno-reorder-blocks-and-partition"}
wanted = {os.path.join(root, name) for name in sys.stdin.read().split("\n") if name}
kept = []
with open(db) as f:
    for entry in json.load(f):
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if path in wanted:
            args = entry.get("arguments") or shlex.split(entry["command"])
            kept.append({"directory": entry["directory"], "file": path,
                         "arguments": [a for a in args if a not in gcc_only]})
with open(os.path.join(out, "compile_commands.json"), "w") as f:
    json.dump(kept, f)
print("\n".join(sorted({e["file"] for e in kept})))
' "$ROOT" "$BUILD/compile_commands.json" "$out/db" | grep .)
skipped=$((${#changed[@]} - ${#files[@]}))
if [ ${#files[@]} -eq 0 ]; then
    echo "tidy-changed: no source changed since $what is in the compilation database ($skipped skipped)"
    exit 0
fi
echo "tidy-changed: ${#files[@]} sources changed since $what ($skipped not in the database)"

start=$SECONDS
# clang 14 over libstdc++ 12 lacks the builtin of <source_location>: the stand-in header the fuzz
# targets use. Each file's report is printed whole when its run ends.
export TIDY ROOT out
status=0
# shellcheck disable=SC2016 # expanded by the inner shell
printf '%s\0' "${files[@]}" | xargs -0 -P "${TIDY_JOBS:-$(nproc)}" -n 1 bash -c '
    log="$out/logs/$(printf "%s" "${1#"$ROOT"/}" | tr / _)"
    if "$TIDY" -p "$out/db" --quiet --extra-arg="-I$ROOT/testing/fuzz/compat" "$1" >"$log" 2>&1; then
        rm -f "$log"
    else
        grep -v -E "^[0-9]+ (warning|error)s? (and [0-9]+ errors? )?generated\.$" "$log" || true
        exit 1
    fi
' _ || status=$?
failed=$(find "$out/logs" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then
    echo "tidy-changed: findings in $failed of ${#files[@]} sources ($((SECONDS - start)) s)" >&2
    exit 1
fi
echo "tidy-changed: ${#files[@]} sources clean ($((SECONDS - start)) s)"
