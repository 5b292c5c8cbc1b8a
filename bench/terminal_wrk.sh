#!/usr/bin/env bash
# Loads the real server executable (trelvik /konsola) on 127.0.0.1 with wrk:
# the product look-up by scanned GTIN (GET /api/v1/towar) and a move
# (POST /api/v1/ruch, a fresh "X-Wms-Operacja" per request, of its own in
# every run), each with 1 connection (wrk -t1) and 32 connections (wrk -t2),
# counting every answer but 200 {"ok":true,...} as failed, on a database of
# 100,000 products and 1,000,000 moves; then, for the move's median, a
# commit of one small row and a move's own writes committed through the
# sqlite3 library alone:
#
#   bench/terminal_wrk.sh [seconds per measurement, default 10]
#
# Environment: TRELVIK_PRODUCTS, TRELVIK_MOVES, TRELVIK_LOCATIONS (the seeded
# counts), TRELVIK_WRK_DATA (a data folder to keep: seeded at the first run,
# reused by later runs, which add their moves to it), TRELVIK_JOBS (build
# jobs, default 2), TRELVIK_WRK_SERVER_DIR (a folder holding other builds of
# trelvik and trelvik_demo to load instead, e.g. to compare two commits),
# TRELVIK_WRK_CALLGRIND=1 (instead of the timings: the server under
# callgrind, collecting only inside TWmsApiDispatcher::Dispatch from after
# the login, one connection per script; prints instructions per request;
# when the value is a folder, each script's profile is written there as
# callgrind.<script> for callgrind_annotate).
#
# Road: trelvik_seed_terminal migrates and fills the database
# (bench/wrk/seed_terminal.cpp), trelvik_demo writes the settings and the
# connection file beside it (it finds data and adds none), the server starts
# on a free port with its daily balance check off (bench/console_server.sh),
# a terminal registers over HTTP, the seeder approves it as the office
# would, the operator logs in over HTTP and chooses the company and
# warehouse (bench/terminal_session.sh); wrk then runs with that session's
# token.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-10}"
callgrind="${TRELVIK_WRK_CALLGRIND:-}"
. "$root/bench/terminal_session.sh"
if [ -n "$callgrind" ]; then trelvik_terminal_setup valgrind; else trelvik_terminal_setup; fi

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

export ProgramData="${TRELVIK_WRK_DATA:-$work/data}"
data="$ProgramData/Vexo Software/Trelvik"  # the server's data folder under ProgramData
database="$data/Trelvik.sqlite"
if [ ! -s "$database" ]; then
  "$seeder" "$database" --products "$products" --moves "$moves" --locations "$locations"
fi
"$server_dir/trelvik_demo" >"$work/demo.out"
grep -qF "$database" "$work/demo.out" || { cat "$work/demo.out" >&2; exit 1; }

launcher=()
[ -n "$callgrind" ] && launcher=(valgrind --tool=callgrind --collect-atstart=no
  "--toggle-collect=trelvik::TWmsApiDispatcher::Dispatch(*" "--callgrind-out-file=$work/callgrind.out")
. "$root/bench/console_server.sh"
trelvik_console_server "$work" "$server_dir" "${launcher[@]}"

trelvik_terminal_login "$seeder" "$database"
export TRELVIK_PRODUCTS="$products" TRELVIK_LOCATIONS="$locations"
# Every run names its operation ids anew (the moves' "X-Wms-Operacja"): an
# id of an earlier run with another body is refused 409, and one with the
# same body would be answered from the store without a move.
run_base="$(date +%s)-$$"
run() {  # script connections -> "| ... |" row
  trelvik_wrk_row "$1" "$2" "$seconds" "$run_base-$1-$2"
}

if [ -n "$callgrind" ]; then  # instructions per request inside Dispatch, the login left out
  echo "| script | requests | instructions per request |"
  echo "|---|---|---|"
  for script in terminal_lookup terminal_move; do
    callgrind_control -z "$pid" >/dev/null
    TRELVIK_RUN="$run_base-$script-callgrind" TRELVIK_THREADS=1 \
      wrk -t1 -c1 -d"${seconds}s" --timeout 30s -s "$root/bench/wrk/$script.lua" \
      "$url" >"$work/wrk.out" 2>&1 || true
    rm -f "$work"/callgrind.out.*
    callgrind_control -d "$pid" >/dev/null
    requests=$(sed -n 's/^RESULT requests=\([0-9]*\).*/\1/p' "$work/wrk.out")
    total=$(cat "$work"/callgrind.out.* | sed -n 's/^\(totals\|summary\): \([0-9]*\).*/\2/p')
    if [ -d "$callgrind" ]; then cat "$work"/callgrind.out.* >"$callgrind/callgrind.$script"; fi
    awk -v s="$script" -v r="$requests" -v t="$total" \
      'BEGIN { printf "| %s | %d | %.0f |\n", s, r, t / r }'
  done
  exit 0
fi

echo "| script | connections | requests/s | ok/s | p50 ms | p90 ms | p99 ms | max ms | failed |"
echo "|---|---|---|---|---|---|---|---|---|"
for script in terminal_lookup terminal_move; do
  for connections in 1 32; do run "$script" "$connections"; done
done

# The commit alone, for the move's median: one small row inserted and
# committed through the sqlite3 library on a file of the same disk, with the
# server's journal and sync settings (WAL, synchronous FULL).
python3 - "$work/commit.sqlite" <<'PY'
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA journal_mode=WAL")
db.execute("PRAGMA synchronous=FULL")
db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)")
times = []
for _ in range(500):
    start = time.perf_counter()
    db.execute("BEGIN IMMEDIATE")
    db.execute("INSERT INTO t (v) VALUES (?)", ("x" * 200,))
    db.execute("COMMIT")
    times.append(time.perf_counter() - start)
times.sort()
print("commit alone (sqlite3 %s, WAL, synchronous FULL): p50 %.3f ms, p90 %.3f ms" %
      (sqlite3.sqlite_version, times[len(times) // 2] * 1000, times[len(times) * 9 // 10] * 1000))
PY

# A move's own writes committed through the sqlite3 library alone, on the
# server's database while the server stands idle: the last transfers the
# runs above made, each taken back (the other way round, so stock stays) in a
# transaction with an answer row as the server stores one. The balance
# triggers are the database's, so they run here too. This is the commit a
# move cannot do without (its pages and its sync), without the server.
python3 - "$database" <<'PY'
import sqlite3, sys, time, datetime
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)
db.execute("PRAGMA synchronous=FULL")
moves = db.execute(
    "SELECT id_firma, id_magazyn, uzytkownik, rodzaj, id_wms_lokalizacja_z, id_wms_lokalizacja_do,"
    " id_towar, ilosc, uwagi FROM wms_ruch WHERE id_wms_lokalizacja_z IS NOT NULL AND"
    " id_wms_lokalizacja_do IS NOT NULL ORDER BY id DESC LIMIT 500").fetchall()
answer = db.execute("SELECT wynik, id_wms_sesja FROM wms_operacja ORDER BY id DESC LIMIT 1").fetchone()
if len(moves) < 100 or answer is None:
    sys.exit(0)
run = str(time.time())
times = []
for i, (company, warehouse, user, kind, source, target, product, quantity, note) in enumerate(moves):
    now = datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
    start = time.perf_counter()
    db.execute("BEGIN IMMEDIATE")
    db.execute("INSERT INTO wms_ruch (id_firma, id_magazyn, data, uzytkownik, rodzaj,"
               " id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, ilosc, uwagi)"
               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               (company, warehouse, now, user, kind, target, source, product, quantity, note))
    db.execute("INSERT INTO wms_operacja (id_operacji, id_wms_sesja, data, wynik) VALUES (?, ?, ?, ?)",
               ("commit-%s-%d" % (run, i), answer[1], now, answer[0]))
    db.execute("COMMIT")
    times.append(time.perf_counter() - start)
times.sort()
print("a move's own commit (sqlite3 %s, its journal row with the triggers and its answer row): "
      "p50 %.3f ms, p90 %.3f ms" % (sqlite3.sqlite_version, times[len(times) // 2] * 1000,
                                    times[len(times) * 9 // 10] * 1000))
PY
