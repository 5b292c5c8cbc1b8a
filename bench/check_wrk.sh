#!/usr/bin/env bash
# The daily balance check beside working terminals, through the real server
# executable (trelvik /konsola) on 127.0.0.1: the database of
# bench/terminal_wrk.sh (bench/wrk/seed_terminal.cpp: 100,000 products,
# 1,000,000 moves) with every product's stored valuation made to differ
# from its lines (each receipt line's price raised by 0.01, as another
# program would write it), so that the check revalues every product.
#
# Each round measures as terminal_wrk.sh does, the product look-up
# (terminal_lookup.lua) and the move (terminal_move.lua) with wrk, 1 and 32
# connections each, every one twice, on a server of its own started on a
# fresh copy of the database: with the daily check off (KontrolaSald=-1),
# and with it at the current hour, so that it begins as the server starts.
# Each server first gets two seconds of the same requests, not counted;
# with the check the measurement then waits for its first revaluation (its
# first "Przeliczono wycenę FIFO" line in the server's log, after the
# balance tables). Prints a row per measurement (with the check: the
# products it revalued meanwhile, and whether it was still revaluing at the
# measurement's end), then the medians over the rounds:
#
#   bench/check_wrk.sh [seconds per measurement, default 3]
#
# Environment: TRELVIK_PRODUCTS, TRELVIK_MOVES, TRELVIK_LOCATIONS (the seeded
# counts), TRELVIK_CHECK_ROUNDS (default 3), TRELVIK_CHECK_DATA (a folder
# that keeps the seeded database for later runs; default: seeded anew),
# TRELVIK_CHECK_WAIT=1 (in the last round, each server with the check runs
# on after its measurement until the check ends, and its times are
# printed), TRELVIK_JOBS (build jobs, default 2), TRELVIK_WRK_SERVER_DIR (a
# folder holding other builds of trelvik and trelvik_demo to load instead,
# e.g. to compare two commits).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-3}"
rounds="${TRELVIK_CHECK_ROUNDS:-3}"
. "$root/bench/console_server.sh"
. "$root/bench/terminal_session.sh"
trelvik_terminal_setup

work=$(mktemp -d)
pid=""
stop_server() {
  [ -n "$pid" ] || return 0
  echo >&4 || true  # the console server stops at Enter
  wait "$pid" 2>/dev/null || true
  exec 4>&-
  rm -f "$work/stdin"
  pid=""
}
trap 'stop_server; rm -rf "$work"' EXIT

export ProgramData="$work/data"
data="$ProgramData/Vexo Software/Trelvik"  # the server's data folder
database="$data/Trelvik.sqlite"
log="$data/trelvik.log"
keep="${TRELVIK_CHECK_DATA:-$work}"
mkdir -p "$keep" "$data"
seeded="$keep/check-$products-$moves-$locations.sqlite"
if [ ! -s "$seeded" ]; then
  "$seeder" "$database" --products "$products" --moves "$moves" --locations "$locations"
  python3 - "$database" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("UPDATE magazyn_pozycja SET cena = cena + 0.01 WHERE ilosc > 0")
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
PY
  cp "$database" "$seeded.part" && mv "$seeded.part" "$seeded"
fi
cp "$seeded" "$database"
"$server_dir/trelvik_demo" >"$work/demo.out"
grep -qF "$database" "$work/demo.out" || { cat "$work/demo.out" >&2; exit 1; }

export TRELVIK_PRODUCTS="$products" TRELVIK_LOCATIONS="$locations"
revalued() {  # the products the check has revalued so far
  local n
  n=$(grep -c "Przeliczono wycenę FIFO" "$log" 2>/dev/null) || true
  echo "${n:-0}"
}
summary() { grep -a "Kontrola sald" "$log" 2>/dev/null | tail -1 || true; }

# Starts the server on a fresh copy of the seeded database, the check at
# `balance_check_hour`, and logs the terminal in.
start() {
  rm -f "$database-wal" "$database-shm" "$log"
  cp "$seeded" "$database"
  trelvik_console_server "$work" "$server_dir"
  trelvik_terminal_login "$seeder" "$database"
}

# The check's hour is the current one; not in the last seconds of an hour,
# where the server could start after it.
this_hour() {
  while [ "$(date +%M%S)" -ge 5955 ]; do sleep 1; done
  date +%-H
}

# One measurement on a server of its own, the check at the current hour
# (on) or off: two seconds of the same requests first, not counted (the
# server's caches warmed; with the check they run while it compares the
# balance tables), then, with the check, a wait for its first revaluation,
# then the measurement. Prints the row "| round | check | script | ... |
# failed |", with the check also the products it revalued during the
# measurement and whether it was still revaluing at its end.
measure() {  # round check script connections
  local row before after during=" | |" run="$(date +%s)-$$-$1-$2-$3-$4"
  if [ "$2" = on ]; then balance_check_hour=$(this_hour); else balance_check_hour=-1; fi
  start
  trelvik_wrk_row "$3" "$4" 2 "$run-warm" >/dev/null
  if [ "$2" = on ]; then
    for _ in $(seq 3600); do [ "$(revalued)" -gt 0 ] && break; sleep 0.1; done
    [ "$(revalued)" -gt 0 ] || { echo "the check did not begin revaluing" >&2; exit 1; }
  fi
  before=$(revalued)
  row=$(trelvik_wrk_row "$3" "$4" "$seconds" "$run")
  if [ "$2" = on ]; then
    after=$(revalued)
    during=" $((after - before)) |"
    if [ -n "$(summary)" ]; then during+=" no |"; else during+=" yes |"; fi
  fi
  echo "| $1 | $2 $row$during"
  echo "$2 $row" >>"$rows"
  if [ "$2" = on ] && [ "$1" = "$rounds" ] && [ "${TRELVIK_CHECK_WAIT:-0}" = 1 ]; then
    until [ -n "$(summary)" ]; do sleep 1; done
    echo "the check: $(grep -a -m1 'Serwer WMS' "$log" | sed 's/^\xEF\xBB\xBF//' | cut -c1-23)" \
      "the server started, $(grep -a -m1 'Przeliczono wycenę FIFO' "$log" | cut -c1-23) the" \
      "first product revalued, $(summary | cut -c1-23) the end ($(revalued) revalued, with" \
      "$3 at $4 connections for the first $seconds s)" >&2
  fi
  stop_server
}

rows="$work/rows"
: >"$rows"
echo "| round | check | script | connections | requests/s | ok/s | p50 ms | p90 ms | p99 ms | max ms | failed | revalued during | check throughout |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for round in $(seq "$rounds"); do
  for script in terminal_lookup terminal_move; do
    for connections in 1 32; do
      for check in off on; do measure "$round" "$check" "$script" "$connections"; done
    done
  done
done

echo
echo "Medians over $rounds rounds:"
echo "| check | script | connections | requests/s | ok/s | p50 ms | p90 ms | p99 ms | max ms | failed (sum) |"
echo "|---|---|---|---|---|---|---|---|---|---|"
python3 - "$rows" <<'PY'
import statistics, sys
groups = {}
for line in open(sys.argv[1], encoding="utf-8"):
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    groups.setdefault(tuple(cells[:3]), []).append([float(c) for c in cells[3:]])
for (check, script, connections), values in groups.items():
    columns = list(zip(*values))
    medians = [statistics.median(c) for c in columns[:-1]]
    print("| %s | %s | %s | %.0f | %.0f | %.3f | %.3f | %.3f | %.3f | %d |" % (
        check, script, connections, *medians, sum(columns[-1])))
PY
