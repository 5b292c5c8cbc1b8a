#!/usr/bin/env bash
# Loads the task endpoints of the real server executable `trelvik` (console
# mode, HTTP on 127.0.0.1) with wrk, 1 and 32 keep-alive connections:
#
#   GET  /api/v1/zadania       the operator's list in a warehouse with 50 open
#                              and 100,000 finished picking tasks
#   POST /api/v1/zadanie/krok  pick steps (one piece, a pick move each, a
#                              fresh X-Wms-Operacja each) at 1,000,000 moves
#
# and beside them the SQL each answer ran, on the bare sqlite3 API against
# the same file (bench/wrk/tasks_raw.c), and the session's activity write
# alone. Usage:
#
#   bench/tasks_wrk.sh [seconds per measurement, default 10]
#
# The data folder is made by trelvik_demo and seeded by
# bench/wrk/tasks_seed.sql (sizes below, TASKS_* variables override them);
# every measurement starts the server on a fresh copy of the seeded file.
# Installs wrk, sqlite3 and curl (Debian packages) when missing and builds
# the server in the Release tree build/release. TRELVIK_JOBS limits the build
# (default 2). TASKS_KEEP=1 keeps the work folder (printed at the end).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-10}"
. "$root/scripts/deps.sh"
TRELVIK_PACKAGES+=(wrk sqlite3 curl)
trelvik_install_deps

trelvik_release_build "${TRELVIK_JOBS:-2}" trelvik trelvik_demo >/dev/null

products=${TASKS_PRODUCTS:-100000}
locations=${TASKS_LOCATIONS:-10000}
putaways=${TASKS_PUTAWAYS:-8}
finished=${TASKS_FINISHED:-100000}
finished_lines=${TASKS_FINISHED_LINES:-2}
open_mine=${TASKS_OPEN_MINE:-40}
open_free=${TASKS_OPEN_FREE:-10}
open_lines=${TASKS_OPEN_LINES:-50}
open_planned=${TASKS_OPEN_PLANNED:-20}

work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  exec 3>&- 2>/dev/null || true
  if [ "${TASKS_KEEP:-0}" = 1 ]; then echo "Work folder: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

gcc -O2 -shared -fPIC -o "$work/tasks_trace.so" "$root/bench/wrk/tasks_trace.c" -ldl
gcc -O2 -o "$work/tasks_raw" "$root/bench/wrk/tasks_raw.c" -lsqlite3

# The data folder: settings, connection file and the demonstration database
# (without its work in progress: the seed brings the tasks), then the seed in
# one transaction.
export ProgramData="$work/data"
mkdir -p "$ProgramData"
"$build/trelvik_demo" /dane-podstawowe >"$work/demo.out"
# The daily balance check off: a measurement within its hour would measure it.
. "$root/bench/console_server.sh"
trelvik_balance_check_hour -1
database=$(sed -n 's/^Baza danych: //p' "$work/demo.out")
echo "Seeding $database ..." >&2
sqlite3 -bail "$database" \
  "CREATE TEMP TABLE seed AS SELECT $products AS products, $locations AS locations,
     $putaways AS putaways, $finished AS finished, $finished_lines AS finished_lines,
     $open_mine AS open_mine, $open_free AS open_free, $open_lines AS open_lines,
     $open_planned AS open_planned" \
  ".read $root/bench/wrk/tasks_seed.sql"
sqlite3 "$database" "PRAGMA wal_checkpoint(TRUNCATE)" >/dev/null
cp "$database" "$work/seeded.sqlite"
moves=$(sqlite3 "$database" "SELECT COUNT(*) FROM wms_ruch")
echo "Seeded: $(sqlite3 "$database" "SELECT COUNT(*) FROM towar") products, $moves moves," \
  "$(sqlite3 "$database" "SELECT COUNT(*) FROM wms_zadanie WHERE stan < 5") open and" \
  "$(sqlite3 "$database" "SELECT COUNT(*) FROM wms_zadanie WHERE stan = 5") finished tasks" >&2

# The open lines of the operator's tasks in progress, walked by
# wrk/tasks_step.lua: by position, then task.
{
  echo "return { planned = $open_planned, lines = {"
  sqlite3 -separator ' ' "$database" \
    "SELECT '{' || p.id_wms_zadanie || ', ' || p.id || ', \"' || l.kod || '\", \"' || t.gtin || '\"},'
     FROM wms_zadanie_pozycja p JOIN wms_zadanie z ON z.id = p.id_wms_zadanie
     JOIN wms_lokalizacja l ON l.id = p.id_wms_lokalizacja_z JOIN towar t ON t.id = p.id_towar
     JOIN uzytkownik u ON u.id = z.id_uzytkownik
     WHERE z.stan = 3 AND u.login = 'magazynier' AND p.stan = 1
     ORDER BY p.kolejnosc, p.id_wms_zadanie"
  echo "} }"
} >"$work/targets.lua"

port=$((19400 + RANDOM % 200))
url() { echo "http://127.0.0.1:$port$1"; }

# Starts the server on a fresh copy of the seeded file (extra environment
# in the arguments), logs the operator in on the demonstration terminal and
# chooses the warehouse; sets $token.
start_server() {
  port=$((port + 1))
  rm -f "$database-wal" "$database-shm"
  cp "$work/seeded.sqlite" "$database"
  rm -f "$work/in"
  mkfifo "$work/in"
  exec 3<>"$work/in"
  env "$@" "$build/trelvik" /konsola /http "/port=$port" <"$work/in" >"$work/server.out" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -sf "$(url /api/v1/stan)" >/dev/null && break; sleep 0.1; done
  token=$(curl -sf -X POST -d '{"urzadzenie":"terminal-demo-01","login":"magazynier","pin":"1234"}' \
    "$(url /api/v1/logowanie)" | sed 's/.*"token":"\([0-9a-f]*\)".*/\1/')
  curl -sf -X POST -H "Authorization: Bearer $token" -d '{"firma":1,"magazyn":1}' \
    "$(url /api/v1/firma)" >/dev/null
}

stop_server() {
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  exec 3>&-
  pid=""
}

# wrk against a freshly started server; prints "requests/s p50 p99" (ms).
run() {  # what connections
  local what=$1 connections=$2 threads=1
  [ "$connections" -gt 1 ] && threads=2
  start_server
  local args=(-t"$threads" -c"$connections" -d"${seconds}s" --latency)
  if [ "$what" = list ]; then
    wrk "${args[@]}" -s "$root/bench/wrk/tasks_list.lua" "$(url /)" -- "$token" >"$work/wrk.out" 2>&1 || true
  else
    wrk "${args[@]}" -s "$root/bench/wrk/tasks_step.lua" "$(url /)" -- \
      "$token" "$work/targets.lua" "$RANDOM" "$threads" >"$work/wrk.out" 2>&1 || true
  fi
  stop_server
  if grep -q "Non-2xx" "$work/wrk.out"; then
    echo "wrk: answers other than 2xx ($what, $connections connections)" >&2
    cat "$work/wrk.out" >&2
  fi
  awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /Requests\/sec/ { rps = $2 }
    $1 == "50%" { p50 = ms($2) }
    $1 == "99%" { p99 = ms($2) }
    END { printf "%s %.3f %.3f\n", rps, p50, p99 }' "$work/wrk.out"
}

echo "| request | connections | requests/s | µs per request | p50 ms | p99 ms |"
echo "|---|---|---|---|---|---|"
for what in list step; do
  for connections in 1 32; do
    read -r rps p50 p99 < <(run "$what" "$connections")
    awk -v w="$what" -v c="$connections" -v r="$rps" -v a="$p50" -v b="$p99" \
      'BEGIN { printf "| %s | %d | %.0f | %.0f | %.2f | %.2f |\n", w, c, r, 1e6 / r, a, b }'
  done
done

# The statements of one list request and one step request as the server ran
# them, traced on a server started on a fresh copy; the file is copied (an
# online backup) after the log-in so that the statements replay on the data
# they saw. A few requests first so the traced ones take the usual road.
start_server LD_PRELOAD="$work/tasks_trace.so" TRELVIK_SQL_TRACE="$work/trace.sql"
read -r task line location gtin < <(sed -n '2{s/[{},"]/ /g;p}' "$work/targets.lua")
step() {  # operation id
  curl -sf -X POST -H "Authorization: Bearer $token" -H "X-Wms-Operacja: $1" \
    -d "{\"zadanie\":$task,\"pozycja\":$line,\"lokalizacja\":\"$location\",\"kod\":\"$gtin\",\"ilosc\":1}" \
    "$(url /api/v1/zadanie/krok)" >/dev/null
}
for i in 1 2 3; do curl -sf -H "Authorization: Bearer $token" "$(url /api/v1/zadania)" >/dev/null; step "raw-warm-$i"; done
sqlite3 "$database" ".backup '$work/raw.sqlite'"
lines() { wc -l <"$work/trace.sql"; }
before=$(lines)
curl -sf -H "Authorization: Bearer $token" "$(url /api/v1/zadania)" >/dev/null
middle=$(lines)
step raw-step
after=$(lines)
stop_server
sed -n "$((before + 1)),${middle}p" "$work/trace.sql" >"$work/list.sql"
sed -n "$((middle + 1)),${after}p" "$work/trace.sql" >"$work/step.sql"
for what in list step; do
  grep -v '^UPDATE wms_sesja SET ostatnia_aktywnosc' "$work/$what.sql" >"$work/$what.body.sql"
done
# The session write with a new moment at every run: SQLite writes nothing
# for an UPDATE that leaves the row as it was.
{ grep -h -m1 '^UPDATE wms_sesja SET ostatnia_aktywnosc' "$work/trace.sql" || true; } |
  sed "s/ostatnia_aktywnosc = '[^']*'/ostatnia_aktywnosc = strftime('%Y-%m-%d %H:%M:%f', 'now') || random()/" \
  >"$work/session.sql"
raw() { "$work/tasks_raw" "$work/raw.sqlite" "$@"; }
echo
echo "Raw SQL on sqlite3 (µs per request, without the session write):"
echo "- list: $(raw "$work/list.body.sql" 2000)"
echo "- step: $(raw "$work/step.body.sql" 300) (inside BEGIN ... ROLLBACK: no commit)"
echo "  slowest statements of the step (mean µs):"
TASKS_RAW_EACH=1 raw "$work/step.body.sql" 100 | sed -n '2,7{s/^/    /;s/\(.\{150\}\).*/\1 .../;p}'
# The session's activity is written at most once a minute, so the traced
# requests themselves may carry no such write (the log-in's does).
if [ -s "$work/session.sql" ]; then
  echo "- session activity write (UPDATE wms_sesja, autocommit, WAL fsync; at most once a minute per session): $(raw "$work/session.sql" 500 commit)"
fi
echo "Database: SQLite $(sqlite3 --version | cut -d' ' -f1), WAL, synchronous $(sqlite3 "$work/raw.sqlite" 'PRAGMA synchronous') (FULL = 2), 64 MB page cache, $(du -m "$work/seeded.sqlite" | cut -f1) MB file, no ANALYZE"
