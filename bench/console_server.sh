# Sourced by the benchmark scripts that run the console server.
#
#   trelvik_console_server WORK SERVER_DIR [LAUNCHER...]
#
# Finds a free port on 127.0.0.1 (18500-18999) and starts SERVER_DIR/trelvik
# on it in console mode over HTTP, under LAUNCHER if given, writing to
# WORK/server.out; waits until it answers. The console server stops at Enter
# or at the end of its input, so it reads a pipe the calling script holds
# open on descriptor 4. Sets `port`, `pid` and `url`.
trelvik_console_server() {
  local work=$1 server_dir=$2
  shift 2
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
