#!/bin/sh
# Runs vartok-sim natively and built to WebAssembly (under node) on the same
# bridge, train and seed, and compares their reports and state files byte for
# byte. Usage: tests/web/compare_sim.sh <native vartok-sim> <vartok-sim.js>
# [bridge]. Run from the source tree (vartok-sim reads data/). Exit 0 when
# both agree, 1 when they differ or either run failed to write its state.
set -u
native=$1
web=$2
bridge=${3:-data/examples/truss.brg}
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
status=0
for run in "--seconds 6" "--train --seconds 20"; do
    for seed in 1 7 4242; do
        # shellcheck disable=SC2086
        "$native" -b "$bridge" $run --seed $seed --state "$out/native.state" >"$out/native.out" 2>&1
        # shellcheck disable=SC2086
        node "$web" -b "$bridge" $run --seed $seed --state "$out/web.state" >"$out/web.out" 2>&1
        if [ -f "$out/native.state" ] && [ -f "$out/web.state" ] &&
           cmp -s "$out/native.state" "$out/web.state" && cmp -s "$out/native.out" "$out/web.out"; then
            echo "same: $bridge $run --seed $seed"
        else
            echo "DIFFERENT: $bridge $run --seed $seed"
            head -c 400 "$out/web.out"; echo
            status=1
        fi
        rm -f "$out/native.state" "$out/web.state"
    done
done
exit $status
