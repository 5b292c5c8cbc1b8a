#!/usr/bin/env bash
# Failed logins as a lever against the terminals: the real server
# (trelvik /konsola) on the demonstration data, 127.0.0.1; a legitimate
# product look-up (GET /api/v1/towar, a session with a chosen company and
# warehouse) sent from another address, 127.0.0.2, on one kept-alive
# connection, once every 50 ms: first alone, then while wrk keeps
# 64 connections from 127.0.0.1 sending wrong logins (the approved
# demonstration device, a new unknown login each time, a wrong PIN) as
# fast as the server answers them. Prints the look-up's median, p90 and
# max for both, and what the flood got (answers by status, requests/s):
#
#   bench/login_flood.sh [look-ups per measurement, default 200]
#
# Environment: TRELVIK_JOBS (build jobs, default 2), TRELVIK_FLOOD_SERVER_DIR
# (a folder holding other builds of trelvik and trelvik_demo to load
# instead, e.g. to compare two commits), TRELVIK_FLOOD_CONNECTIONS (default 64).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lookups="${1:-200}"
connections="${TRELVIK_FLOOD_CONNECTIONS:-64}"
. "$root/scripts/deps.sh"
TRELVIK_PACKAGES+=(wrk curl)
trelvik_install_deps

trelvik_release_build "${TRELVIK_JOBS:-2}" trelvik trelvik_demo
server_dir="${TRELVIK_FLOOD_SERVER_DIR:-$build}"

work=$(mktemp -d)
pid=""
flood=""
cleanup() {
  if [ -n "$flood" ]; then kill "$flood" 2>/dev/null && wait "$flood" 2>/dev/null; fi
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

export ProgramData="$work/data"
"$server_dir/trelvik_demo" >"$work/demo.out"

. "$root/bench/console_server.sh"
trelvik_console_server "$work" "$server_dir"

# The legitimate terminal: its own device, approved as the office would,
# logged in from 127.0.0.2 with the company and warehouse chosen; then
# `lookups` look-ups, one every 50 ms; prints "p50 p90 max" in ms.
cat >"$work/client.py" <<'PY'
import json, socket, sqlite3, sys, time

port, database, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]

class Connection:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.2", 0))
        self.sock.connect(("127.0.0.1", port))
        self.buffer = b""

    def request(self, method, path, body=None, token=None):
        data = json.dumps(body).encode() if body is not None else b""
        head = "%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n" % (method, path, len(data))
        if body is not None:
            head += "Content-Type: application/json\r\n"
        if token:
            head += "Authorization: Bearer %s\r\n" % token
        self.sock.sendall(head.encode() + b"\r\n" + data)
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.sock.recv(65536)
        header, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = header.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value)
        while len(self.buffer) < length:
            self.buffer += self.sock.recv(65536)
        payload, self.buffer = self.buffer[:length], self.buffer[length:]
        return status, json.loads(payload) if payload else None

if mode == "login":
    c = Connection()
    device = "bench-flood-legit"
    c.request("POST", "/api/v1/terminal", {"urzadzenie": device, "nazwa": "Terminal pomiaru"})
    db = sqlite3.connect(database, timeout=30)
    db.execute("UPDATE wms_terminal SET zatwierdzony = 1 WHERE identyfikator = ?", (device,))
    db.commit()
    db.close()
    status, answer = c.request("POST", "/api/v1/logowanie",
                               {"urzadzenie": device, "login": "magazynier", "pin": "1234"})
    assert status == 200, answer
    token = answer["dane"]["token"]
    company = answer["dane"]["firmy"][0]
    status, answer = c.request("POST", "/api/v1/firma",
                               {"firma": company["id"], "magazyn": company["magazyny"][0]["id"]}, token)
    assert status == 200, answer
    print(token)
else:
    token, count = sys.argv[4], int(sys.argv[5])
    c = Connection()
    times, failed = [], 0
    for _ in range(count):
        start = time.perf_counter()
        status, _ = c.request("GET", "/api/v1/towar?kod=5901234000017", None, token)
        times.append((time.perf_counter() - start) * 1000)
        failed += status != 200
        time.sleep(max(0.0, 0.05 - (time.perf_counter() - start)))
    times.sort()
    print("%.2f %.2f %.2f %d" % (times[len(times) // 2], times[len(times) * 9 // 10], times[-1], failed))
PY
database="$ProgramData/Vexo Software/Trelvik/Trelvik.sqlite"
token=$(python3 "$work/client.py" "$port" "$database" login)
alone=$(python3 "$work/client.py" "$port" "$database" lookups "$token" "$lookups")

# The flood runs a second before the look-ups start and ends after them.
seconds=$((lookups / 20 + 4))
TRELVIK_DEVICE=terminal-demo-01 wrk -t2 -c"$connections" -d"${seconds}s" --timeout 30s \
  -s "$root/bench/wrk/login_flood.lua" "$url" >"$work/wrk.out" 2>&1 &
flood=$!
sleep 1
during=$(python3 "$work/client.py" "$port" "$database" lookups "$token" "$lookups")
wait "$flood" || true
flood=""
result=$(grep '^RESULT' "$work/wrk.out") || { cat "$work/wrk.out" >&2; exit 1; }

echo "| look-up from 127.0.0.2 | p50 ms | p90 ms | max ms | failed |"
echo "|---|---|---|---|---|"
read -r p50 p90 max failed <<<"$alone"
echo "| alone | $p50 | $p90 | $max | $failed |"
read -r p50 p90 max failed <<<"$during"
echo "| with $connections connections of wrong logins from 127.0.0.1 | $p50 | $p90 | $max | $failed |"
echo
echo "flood: ${result#RESULT }"

# What each hashed refusal costs the worker, by the library alone: one
# PBKDF2-HMAC-SHA-256 of a PIN at the server's 600,000 rounds through
# Python's hashlib (OpenSSL).
python3 - <<'PY'
import hashlib, time
times = []
for _ in range(5):
    start = time.perf_counter()
    hashlib.pbkdf2_hmac("sha256", b"0000", b"0123456789abcdef", 600000, 32)
    times.append((time.perf_counter() - start) * 1000)
times.sort()
print("one PIN hash alone (hashlib %s rounds): p50 %.1f ms" % ("600000", times[len(times) // 2]))
PY
