# Sourced by the benchmark scripts that run the console server.
#
#   trelvik_console_server WORK SERVER_DIR [LAUNCHER...]
#
# Finds a free port on 127.0.0.1 (18500-18999) and starts SERVER_DIR/trelvik
# on it in console mode over HTTP, under LAUNCHER if given, writing to
# WORK/server.out; waits until it answers. The console server stops at Enter
# or at the end of its input, so it reads a pipe the calling script holds
# open on descriptor 4. Sets `port`, `pid` and `url`.
#
# The server's daily balance check is off (trelvik_balance_check_hour -1)
# unless the caller sets `balance_check_hour` (0-23): a benchmark that starts
# within the check's hour would otherwise measure the check.
trelvik_console_server() {
  local work=$1 server_dir=$2
  shift 2
  trelvik_balance_check_hour "${balance_check_hour:--1}"
  port=""
  for candidate in $(seq 18500 18999); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
  done
  mkfifo "$work/stdin"
  exec 4<>"$work/stdin"
  "$@" "$server_dir/trelvik" /konsola /http "/port=$port" <&4 >"$work/server.out" 2>&1 &
  pid=$!
  url="http://127.0.0.1:$port"
  for _ in $(seq 600); do curl -sf "$url/api/v1/stan" >/dev/null && break; sleep 0.1; done
}

#   trelvik_balance_check_hour HOUR
#
# Writes "KontrolaSald=HOUR" (the hour of the server's daily balance check,
# -1: none) into section "Serwer" of the settings file of the data folder
# under $ProgramData, keeping the rest of the file (written by trelvik_demo
# or by an earlier call); creates the file when it is missing.
trelvik_balance_check_hour() {
  local folder="$ProgramData/Vexo Software/Trelvik"
  mkdir -p "$folder"
  python3 - "$folder/Trelvik.ini" "$1" <<'PY'
import os, sys
path, hour = sys.argv[1], sys.argv[2]
lines = open(path, encoding="utf-8-sig").read().splitlines() if os.path.exists(path) else []
section, done, out = None, False, []
def add():  # at the end of the section, before its blank lines
    at = len(out)
    while at > 0 and not out[at - 1].strip():
        at -= 1
    out.insert(at, "KontrolaSald=" + hour)
for line in lines:
    stripped = line.strip()
    if stripped.startswith("[") and stripped.endswith("]"):
        if section == "serwer" and not done:
            add()
            done = True
        section = stripped[1:-1].strip().lower()
    elif section == "serwer" and stripped.split("=", 1)[0].strip().lower() == "kontrolasald":
        if not done:
            out.append("KontrolaSald=" + hour)
            done = True
        continue
    out.append(line)
if not done:
    if section != "serwer":
        out.append("[Serwer]")
    add()
with open(path, "w", encoding="utf-8-sig", newline="") as f:
    f.write("".join(line + "\r\n" for line in out))
PY
}
