#!/usr/bin/env bash
# Every crowd against the clients at work (bench/crowd_rows_bench.cpp):
# builds trelvik_bench_crowd_rows in the Release tree, runs its rows (about
# 11 minutes for all) and prints their table (bench/crowd_rows_table.py).
#
#   bench/crowd_rows.sh [--against COMMIT] [benchmark options...]
#
# --against COMMIT: the server under test is COMMIT's, built with this
# tree's bench/ in a worktree of COMMIT of its own (build/crowd-against-<sha>,
# made once; bench/ copied over at each run), so that a build before the
# benchmark existed is measured by the same rows. Benchmark options such as
# --benchmark_filter='Crowd/(alone|wrong_pins)' pick rows.
#
# Environment: TRELVIK_JOBS (build jobs, default 3), TRELVIK_RELEASE_DIR
# (the Release tree, without --against), TRELVIK_CROWD_JSON (where the
# run's JSON goes, default a temporary file), TRELVIK_CROWD_LAUNCHER (words
# put before the benchmark's command, not the build's: on a shared machine
# "flock /work/.bench.lock taskset -c 6,7").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
here=$root
against=""
if [ "${1:-}" = "--against" ]; then
  against=$2
  shift 2
fi
if [ -n "$against" ]; then
  sha=$(git -C "$here" rev-parse --short "$against")
  tree="$here/build/crowd-against-$sha"
  [ -d "$tree" ] || git -C "$here" worktree add --detach "$tree" "$sha" >/dev/null
  rm -rf "$tree/bench"
  cp -r "$here/bench" "$tree/bench"
  root=$tree
  export TRELVIK_RELEASE_DIR="$tree/build/release"
fi
. "$root/scripts/deps.sh"
trelvik_install_deps
trelvik_release_build "${TRELVIK_JOBS:-3}" trelvik_bench_crowd_rows
json="${TRELVIK_CROWD_JSON:-$(mktemp)}"
# shellcheck disable=SC2086
${TRELVIK_CROWD_LAUNCHER:-} "$build/bench/trelvik_bench_crowd_rows" --benchmark_out="$json" --benchmark_out_format=json "$@" >&2
python3 "$here/bench/crowd_rows_table.py" "$json"
