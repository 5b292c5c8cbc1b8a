# Sourced by the benchmark scripts that drive the seeded server of
# bench/wrk/seed_terminal.cpp with wrk (terminal_wrk.sh, check_wrk.sh).
#
#   trelvik_terminal_setup [PACKAGE...]
#
# Reads the seeded counts (TRELVIK_PRODUCTS, TRELVIK_MOVES,
# TRELVIK_LOCATIONS into `products`, `moves`, `locations`), installs wrk,
# curl and the packages named (Debian), builds trelvik, trelvik_demo and the
# seeder in the Release tree (TRELVIK_JOBS jobs, default 2) and sets
# `seeder` and `server_dir` (TRELVIK_WRK_SERVER_DIR, a folder holding other
# builds of trelvik and trelvik_demo to load instead, or the Release tree).
trelvik_terminal_setup() {
  products="${TRELVIK_PRODUCTS:-100000}"
  moves="${TRELVIK_MOVES:-1000000}"
  locations="${TRELVIK_LOCATIONS:-10000}"
  . "$root/scripts/deps.sh"
  TRELVIK_PACKAGES+=(wrk curl "$@")
  trelvik_install_deps
  trelvik_release_build "${TRELVIK_JOBS:-2}" trelvik trelvik_demo trelvik_seed_terminal
  seeder="$build/bench/trelvik_seed_terminal"
  server_dir="${TRELVIK_WRK_SERVER_DIR:-$build}"
}

#   trelvik_terminal_login SEEDER DATABASE
#
# Logs an operator in on the server at `url` as a terminal does: a device of
# its own registers over HTTP, SEEDER approves it in DATABASE as the office
# would, the operator "bench" logs in and chooses company "Bench" and its
# warehouse. Exports TRELVIK_TOKEN, the session's token, for the wrk scripts.
trelvik_terminal_login() {
  local seeder=$1 database=$2 device="bench-wrk-$$-$RANDOM" login company warehouse
  trelvik_post /api/v1/terminal "{\"urzadzenie\":\"$device\",\"nazwa\":\"Terminal wrk\"}" >/dev/null
  "$seeder" "$database" --approve "$device" >/dev/null
  login=$(trelvik_post /api/v1/logowanie "{\"urzadzenie\":\"$device\",\"login\":\"bench\",\"pin\":\"1234\"}")
  TRELVIK_TOKEN=$(trelvik_field "d['token']" <<<"$login")
  company=$(trelvik_field "[f for f in d['firmy'] if f['nazwa'] == 'Bench'][0]['id']" <<<"$login")
  warehouse=$(trelvik_field "[m for f in d['firmy'] if f['nazwa'] == 'Bench' for m in f['magazyny'] if m['nazwa'] == 'Magazyn testu obciążenia'][0]['id']" <<<"$login")
  trelvik_post /api/v1/firma "{\"firma\":$company,\"magazyn\":$warehouse}" "$TRELVIK_TOKEN" >/dev/null
  export TRELVIK_TOKEN
}

trelvik_post() {  # path json [token] -> answer body
  local auth=()
  [ -n "${3:-}" ] && auth=(-H "Authorization: Bearer $3")
  curl -sS -X POST "$url$1" -H "Content-Type: application/json" "${auth[@]}" -d "$2"
}

trelvik_field() {  # python expression over the answer's "dane" as d
  python3 -c "import json,sys; d=json.load(sys.stdin)['dane']; print(eval(sys.argv[1]))" "$1"
}

#   trelvik_wrk_row SCRIPT CONNECTIONS SECONDS RUN
#
# Runs bench/wrk/SCRIPT.lua against `url` for SECONDS with CONNECTIONS
# (wrk -t1 for one, -t2 for more), its operation ids named after RUN, and
# prints the row "| script | connections | requests/s | ok/s | p50 ms |
# p90 ms | p99 ms | max ms | failed |": "failed" counts the answers other
# than 200 {"ok":true,...} (a refused move included) and wrk's socket
# errors and timeouts, "ok/s" the rest. Writes wrk's output to $work/wrk.out.
trelvik_wrk_row() {
  local script=$1 connections=$2 seconds=$3 threads=1 result
  [ "$connections" -gt 1 ] && threads=2
  TRELVIK_RUN="$4" TRELVIK_THREADS=$threads \
    wrk -t"$threads" -c"$connections" -d"${seconds}s" \
    -s "$root/bench/wrk/$script.lua" "$url" >"$work/wrk.out" 2>&1 || true
  result=$(grep '^RESULT' "$work/wrk.out") || { cat "$work/wrk.out" >&2; return 1; }
  awk -v s="$script" -v c="$connections" '{
      for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
      failed = v["failed"] + v["errors"]
      printf "| %s | %d | %d | %d | %s | %s | %s | %s | %d |\n", s, c, v["rps"],
        (v["requests"] - failed) / v["seconds"], v["p50"], v["p90"], v["p99"], v["max"], failed }' \
    <<<"$result"
}
