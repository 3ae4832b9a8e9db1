#!/bin/sh
# Runs vartok-sim natively and built to WebAssembly (under node) with the same
# options, and compares their reports, exit statuses, JSON facts and state
# files byte for byte. Usage: tests/web/compare_sim.sh <native vartok-sim>
# <vartok-sim.js> [bridge...]. Run from the source tree (vartok-sim reads
# data/). The default bridges are one that holds and one that breaks (debris
# and smoke draw random numbers); each runs without a train and with each of
# the three trains, and a campaign level runs bare and with its bridge, all
# for three seeds. Exit 0 when both agree everywhere, 1 when any run differs
# or failed to write its files.
set -u
native=$1
web=$2
shift 2
[ $# -gt 0 ] || set -- data/examples/truss.brg data/example.brg
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
status=0

# compare <vartok-sim options>...: one run each way, for each seed.
compare() {
    for seed in 1 7 4242; do
        "$native" "$@" --seed $seed --state "$out/native.state" --json "$out/native.json" \
            >"$out/native.out" 2>&1
        echo "exit $?" >>"$out/native.out"
        node "$web" "$@" --seed $seed --state "$out/web.state" --json "$out/web.json" \
            >"$out/web.out" 2>&1
        echo "exit $?" >>"$out/web.out"
        if [ -f "$out/native.state" ] && [ -f "$out/web.state" ] &&
           cmp -s "$out/native.state" "$out/web.state" &&
           cmp -s "$out/native.json" "$out/web.json" &&
           cmp -s "$out/native.out" "$out/web.out"; then
            echo "same: $* --seed $seed"
        else
            echo "DIFFERENT: $* --seed $seed"
            head -c 400 "$out/web.out"; echo
            status=1
        fi
        rm -f "$out/native.state" "$out/web.state" "$out/native.json" "$out/web.json"
    done
}

for bridge in "$@"; do
    compare -b "$bridge" --seconds 6
    for train in data/sbahn.trn data/freight.trn data/steam.trn; do
        compare -b "$bridge" --train -t "$train" --seconds 20
    done
done
compare --level data/levels/04-full-steam.lvl --seconds 20
compare --level data/levels/04-full-steam.lvl -b data/levels/04-full-steam.brg --seconds 20
exit $status
