#!/usr/bin/env bash
# The office program's stock documents beside the server
# (bench/office_lines.cpp, bare sqlite3): a PW and a WZ of 1,000 lines of
# one product a day, one transaction a day, on one connection for the whole
# run, each document's lines one INSERT, on
#   demo-*     a new database (trelvik_demo's demonstration data; company 1,
#              warehouse 1 with WMS, product 1),
#   history-*  the history benchmark's 1,000,000-move file
#              (bench/history_bench.cpp; company 1, the main warehouse with
#              WMS, product 1, the best seller),
# each with the triggers of
#   new     this tree;
#   now     the build of WMS step 9, whose triggers summed a derived table
#           for every line (step 10 taken back by trelvik_office_schema);
#   before  the build before the kept sums of the moves' bounds (steps 9
#           and 10 taken back);
#   unguarded
#           the build before the guard against rows a REPLACE deletes (WMS
#           step 11 and step 5 of "TowaryIndeksy" taken back);
#   guarded the build of the first guard, whose update triggers an update
#           setting rowid went around (WMS step 12 and step 6 of
#           "TowaryIndeksy" taken back);
#   none    no trigger at all (the floor).
# Prints each run's days and the medians of its first and last five days.
#
#   bench/office_lines.sh [days, default 40]
#
# Then, per file, the medians over its rounds of each day's INSERT, of all
# days and of the first and the last five; with TRELVIK_OFFICE_REWRITES=1
# each day's PW is also rewritten by an UPDATE, a REPLACE INTO and a DELETE
# of its lines, and as many moves are put away covering it by one INSERT
# and rewritten by a REPLACE INTO, whose medians of all days follow.
#
# Environment: TRELVIK_OFFICE_ROUNDS (default 2: every file that many times,
# the files in turn), TRELVIK_OFFICE_CPU (a CPU to run the office program
# on alone, through taskset: the times of one core, not of whichever the
# scheduler picks on a loaded machine), TRELVIK_OFFICE_MOVES (the history file's moves,
# default 1000000; 0 for the new database alone), TRELVIK_HISTORY_DIR (where
# the history benchmark keeps its seeded files), TRELVIK_OFFICE_BUILDS
# ("before=<tree> now=<tree> unguarded=<tree> guarded=<tree>", Release trees of those builds: their own
# trelvik_demo makes their new databases, after the schema made again here
# is compared with theirs, every table, index and trigger), TRELVIK_OFFICE_FORMS
# (the files run, in turn, default "before now unguarded guarded new none"),
# TRELVIK_JOBS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
days="${1:-40}"
rounds="${TRELVIK_OFFICE_ROUNDS:-2}"
moves="${TRELVIK_OFFICE_MOVES:-1000000}"
. "$root/scripts/deps.sh"
trelvik_release_build "${TRELVIK_JOBS:-2}" trelvik_demo trelvik_office_lines \
  trelvik_office_schema trelvik_bench_history
tools="$build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The demonstration database `trelvik_demo` ($1) makes, copied to $2.
demo() {
  ProgramData="$work/data-$(basename "$2")" "$1" >/dev/null
  cp "$work/data-$(basename "$2")/Vexo Software/Trelvik/Trelvik.sqlite" "$2"
}

# The tables, indexes and triggers of the stock documents, the move journal,
# the WMS settings and the balances, which a document line's triggers
# write, and the schema versions of their modules ("Towary",
# "TowaryIndeksy", "Wms"); everything of the file with `all`.
schema() {
  python3 - "$1" "${2:-}" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
whole = sys.argv[2] == "all"
lines = ("tbl_name IN ('magazyn_pozycja', 'magazyn_dokument', 'wms_ruch', 'wms_magazyn') "
         "OR tbl_name LIKE 'magazyn%' OR tbl_name LIKE 'wms_saldo%'")
for row in db.execute("SELECT type, name, sql FROM sqlite_master" +
                      ("" if whole else " WHERE " + lines) + " ORDER BY type, name"):
    print(row)
for row in db.execute("SELECT modul, wersja FROM wersja_bazy" +
                      ("" if whole else " WHERE modul IN ('Towary', 'TowaryIndeksy', 'Wms')") +
                      " ORDER BY modul, wersja"):
    print(row)
PY
}

files=()
demo "$tools/trelvik_demo" "$work/demo-new.db"
for form in now before unguarded guarded none; do
  cp "$work/demo-new.db" "$work/demo-$form.db"
  "$tools/bench/trelvik_office_schema" "$work/demo-$form.db" "$form"
done
for pair in ${TRELVIK_OFFICE_BUILDS:-}; do
  name="${pair%%=*}"
  demo "${pair#*=}/trelvik_demo" "$work/built-$name.db"
  if diff <(schema "$work/demo-$name.db" all) <(schema "$work/built-$name.db" all) >/dev/null; then
    echo "schema of $name: the same as its build's"
    cp "$work/built-$name.db" "$work/demo-$name.db"
  elif diff <(schema "$work/demo-$name.db") <(schema "$work/built-$name.db") >/dev/null; then
    echo "schema of $name: the same as its build's for the documents, the journal and the" \
      "balances (other modules differ)"
    cp "$work/built-$name.db" "$work/demo-$name.db"
  else
    echo "schema of $name differs from its build's:"
    diff <(schema "$work/demo-$name.db") <(schema "$work/built-$name.db") | head -20 || true
  fi
done
for form in ${TRELVIK_OFFICE_FORMS:-before now unguarded guarded new none}; do
  files+=("demo-$form.db 1 1 1")
done

if [ "$moves" != 0 ]; then
  history_dir="${TRELVIK_HISTORY_DIR:-${TMPDIR:-/tmp}}"
  # Seeds the kept file when it is missing (one look-up is timed).
  TRELVIK_HISTORY_MOVES="$moves" "$tools/bench/trelvik_bench_history" \
    --benchmark_filter='^ProductMedian/' >/dev/null
  cp "$history_dir/trelvik-history-$moves.db" "$work/history-new.db"
  for form in now before unguarded guarded none; do
    cp "$work/history-new.db" "$work/history-$form.db"
    "$tools/bench/trelvik_office_schema" "$work/history-$form.db" "$form"
  done
  for form in ${TRELVIK_OFFICE_FORMS:-before now unguarded guarded new none}; do
    files+=("history-$form.db 1 0 1")
  done
fi

pin=()
[ -n "${TRELVIK_OFFICE_CPU:-}" ] && pin=(taskset -c "$TRELVIK_OFFICE_CPU")
for round in $(seq 1 "$rounds"); do
  for entry in "${files[@]}"; do
    set -- $entry
    cp "$work/$1" "$work/run.db"
    rm -f "$work/run.db-wal" "$work/run.db-shm"
    echo "== round $round, $1"
    "${pin[@]}" "$tools/bench/trelvik_office_lines" "$work/run.db" "$2" "$3" "$4" "$days"
  done
done | tee "$work/runs.txt"

python3 - "$work/runs.txt" <<'PY'
import re, statistics, sys
runs, name = {}, None
for line in open(sys.argv[1]):
    m = re.match(r"== round \d+, (\S+)\.db", line)
    if m:
        name = m.group(1)
        runs.setdefault(name, []).append([])
        continue
    m = re.match(r"day\s+\d+\s+PW\s+([\d.]+) ms\s+WZ\s+([\d.]+) ms"
                 r"(?:\s+UPDATE\s+([\d.]+) ms\s+REPLACE\s+([\d.]+) ms\s+DELETE\s+([\d.]+) ms"
                 r"\s+MOVES\s+([\d.]+) ms\s+MOVES REPLACE\s+([\d.]+) ms)?", line)
    if m:
        runs[name][-1].append(tuple(float(g) for g in m.groups() if g is not None))
print("file            PW all  first   last    WZ all  first   last   [UPDATE REPLACE  DELETE"
      "   MOVES MOVES REPLACE, all]  (ms, medians of the rounds)")
for name, rounds in runs.items():
    days = min(len(r) for r in rounds)
    def day(d, k):
        return statistics.median(r[d][k] for r in rounds)
    cells = []
    for k in (0, 1):
        every = [day(d, k) for d in range(days)]
        cells += [statistics.median(every), statistics.median(every[:5]),
                  statistics.median(every[-5:])]
    if all(len(d) == 7 for r in rounds for d in r):
        cells += [statistics.median(day(d, k) for d in range(days)) for k in range(2, 7)]
    print("%-15s" % name + "".join("%8.2f" % c for c in cells))
PY
