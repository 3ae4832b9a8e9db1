#!/bin/sh
# Runs fuzz targets side by side for a bounded time and reports each one's
# executions and any new crashing input (path and bytes, to copy into
# tests/fuzz/corpus/<target>/ as a regression case once it is fixed).
#
#   run_fuzz.sh [--keep] SECONDS BUILD_DIR TARGET...
#
# TARGET is a corpus name (bridge, train, masked_image, level): the binary is
# BUILD_DIR/tests/fuzz/fuzz_TARGET, the seeds tests/fuzz/corpus/TARGET (only
# read), the dictionary tests/fuzz/TARGET.dict when there is one. New inputs go
# to a temporary folder, or with --keep to BUILD_DIR/tests/fuzz/grown/TARGET,
# kept so a later run goes on from there. Crashes are written to
# BUILD_DIR/tests/fuzz/artifacts/TARGET/. Exits 1 when any target failed.
set -u

keep=0
if [ "${1:-}" = "--keep" ]; then
    keep=1
    shift
fi
if [ $# -lt 3 ]; then
    echo "usage: $0 [--keep] SECONDS BUILD_DIR TARGET..." >&2
    exit 2
fi
seconds=$1
build=$(cd "$2" && pwd) || exit 2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
# The targets read data/ (the smoke image) relative to the working directory.
cd "$here/../.."

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vartok-fuzz-XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT INT TERM
stamp="$scratch/started"
: > "$stamp"

pids=""
for target in "$@"; do
    binary="$build/tests/fuzz/fuzz_$target"
    seeds="$here/corpus/$target"
    artifacts="$build/tests/fuzz/artifacts/$target"
    if [ $keep -eq 1 ]; then
        work="$build/tests/fuzz/grown/$target"
    else
        work="$scratch/grown-$target"
    fi
    if [ ! -x "$binary" ] || [ ! -d "$seeds" ]; then
        echo "$target: missing $binary or $seeds" >&2
        exit 2
    fi
    mkdir -p "$artifacts" "$work"
    dict=""
    [ -f "$here/$target.dict" ] && dict="-dict=$here/$target.dict"
    # shellcheck disable=SC2086
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" $dict "$work" "$seeds" > "$scratch/$target.log" 2>&1 &
    pids="$pids $target:$!"
done

failed=0
for entry in $pids; do
    target=${entry%%:*}
    pid=${entry#*:}
    if wait "$pid"; then status=0; else status=$?; fi
    log="$scratch/$target.log"
    artifacts="$build/tests/fuzz/artifacts/$target"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ $status -eq 0 ]; then
        echo "fuzz $target: ${runs:-?} executions in ${seconds} s, no crash"
        continue
    fi
    failed=1
    echo "fuzz $target: FAILED (status $status) after ${runs:-?} executions"
    # The sanitizer's report, without libFuzzer's start-up chatter.
    sed -n '/ERROR\|runtime error\|^fuzz_/,$p' "$log" | head -n 80
    for input in $(find "$artifacts" -type f -newer "$stamp" 2>/dev/null); do
        echo "--- new crashing input $input ($(wc -c < "$input") bytes):"
        od -A d -t x1z -v "$input" | head -n 40
    done
done
exit $failed
