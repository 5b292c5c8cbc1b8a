#!/usr/bin/env bash
# Loads the terminal server's HTTP road with wrk (keep-alive) on 127.0.0.1
# and prints requests per second and the cost per request of each server of
# bench/http_bench_server.cpp, over HTTP and HTTPS, with 1 and 32
# connections, all in one run:
#
#   bench/http_wrk.sh [seconds per measurement, default 10]
#
# Installs wrk (Debian package) when it is missing and builds the server in
# the Release tree build/release. TRELVIK_JOBS limits the build (default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-10}"
. "$root/scripts/deps.sh"
TRELVIK_PACKAGES+=(wrk openssl)
trelvik_install_deps

trelvik_release_build "${TRELVIK_JOBS:-2}" trelvik_http_bench_server
server="$build/bench/trelvik_http_bench_server"

work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A self-signed certificate for 127.0.0.1 in <work>/certs, found by its
# SHA-1 thumbprint as the running server finds its own.
mkdir -p "$work/certs"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=127.0.0.1" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
cat "$work/cert.pem" "$work/key.pem" >"$work/certs/serwer.pem"
thumbprint=$(openssl x509 -in "$work/cert.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')

port=18431
run() {  # mode scheme path connections -> requests per second
  local mode=$1 scheme=$2 path=$3 connections=$4 threads=1
  [ "$connections" -gt 1 ] && threads=2
  port=$((port + 1))
  local args=("$mode" "$port")
  [ "$scheme" = https ] && args+=("$work" "$thumbprint")
  "$server" "${args[@]}" >"$work/server.out" 2>&1 &
  pid=$!
  for _ in $(seq 100); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
  wrk -t"$threads" -c"$connections" -d"${seconds}s" "$scheme://127.0.0.1:$port$path" \
    >"$work/wrk.out" 2>&1 || true
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  pid=""
  grep -q "Non-2xx" "$work/wrk.out" && { echo "wrk: answers other than 2xx" >&2; cat "$work/wrk.out" >&2; }
  awk '/Requests\/sec/ {print $2}' "$work/wrk.out"
}

echo "| scheme | connections | server | requests/s | µs per request | vs bare Beast | vs server alone |"
echo "|---|---|---|---|---|---|---|"
for scheme in http https; do
  for connections in 1 32; do
    beast=$(run beast "$scheme" /api/bench/stala "$connections")
    adapter=$(run adapter "$scheme" /api/bench/stala "$connections")
    for mode in beast adapter trivial public; do
      case $mode in
        beast) rps=$beast ;;
        adapter) rps=$adapter ;;
        trivial) rps=$(run trivial "$scheme" /api/bench/stala "$connections") ;;
        public) rps=$(run public "$scheme" "/api/bench/terminal?id=terminal-01" "$connections") ;;
      esac
      awk -v s="$scheme" -v c="$connections" -v m="$mode" -v r="$rps" -v b="$beast" -v a="$adapter" \
        'BEGIN { printf "| %s | %d | %s | %.0f | %.1f | %.2fx | %.2fx |\n", s, c, m, r, 1e6 / r, b / r, a / r }'
    done
  done
done
