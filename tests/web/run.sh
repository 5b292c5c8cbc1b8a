#!/usr/bin/env bash
# Browser tests of the web client in headless Chromium (Debian's chromium,
# driven over its DevTools pipe by tests/web/cdp.js; nothing is downloaded).
#
#   tests/web/run.sh --standin [scenario.js...]
#       starts the client-development stand-in (tests/web/standin/server.js)
#       on a free loopback port and runs its scenarios (default: all of
#       tests/web/standin/scenarios/*.js)
#   tests/web/run.sh --url http://127.0.0.1:PORT/ [--start "command"
#                    [--ready TEXT --failed TEXT]] scenario.js...
#       runs scenarios against a server at that loopback address; with
#       --start, the command is started first (and stopped at the end) and the
#       address is polled until it takes a connection; with --ready, until
#       the command's output holds TEXT: the port answers for this command's
#       server, not another one that took it meanwhile (when its output
#       holds the --failed TEXT instead, or neither within a minute, exit 3)
#
# Screenshots (360x640) are kept under build/web-artefacts/<scenario>/.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"

web_packages=(chromium)
web_install_browser() {
  local missing=()
  for p in "${web_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # node by its command: a node from elsewhere serves as well
  command -v node >/dev/null || missing+=(nodejs)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Instaluję pakiety: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
}

mode="" url="" start_cmd="" ready="" failed=""
scenarios=()
while [ $# -gt 0 ]; do
  case "$1" in
    --standin) mode=standin ;;
    --url) url="$2"; shift ;;
    --start) start_cmd="$2"; shift ;;
    --ready) ready="$2"; shift ;;
    --failed) failed="$2"; shift ;;
    *) scenarios+=("$1") ;;
  esac
  shift
done
if [ "$mode" != standin ] && [ -z "$url" ]; then
  sed -n '2,16p' "$0" >&2
  exit 2
fi

web_install_browser

server_pid=""
server_group=""
reset=()
cleanup() {
  [ -n "$server_pid" ] || return 0
  if [ -n "$server_group" ]; then kill -- "-$server_pid" 2>/dev/null || true; else kill "$server_pid" 2>/dev/null || true; fi
  wait "$server_pid" 2>/dev/null || true
}
trap cleanup EXIT

mkdir -p build/web-artefacts
if [ "$mode" = standin ]; then
  out="build/web-artefacts/standin-server.log"
  node tests/web/standin/server.js 0 >"$out" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 600); do grep -q LISTENING "$out" && break; sleep 0.1; done
  port="$(awk '/LISTENING/{print $2}' "$out")"
  [ -n "$port" ] || { cat "$out" >&2; exit 1; }
  url="http://127.0.0.1:$port/"
  reset=(--reset __standin/reset)
  [ ${#scenarios[@]} -gt 0 ] || scenarios=(tests/web/standin/scenarios/*.js)
elif [ -n "$start_cmd" ]; then
  # its own process group, so that the stop reaches whatever it started
  setsid bash -c "$start_cmd" >build/web-artefacts/server.log 2>&1 &
  server_pid=$!
  server_group=1
  # polled until its port takes a connection (bash alone, no curl needed),
  # for a minute at most: a loaded machine starts it in seconds
  hostport="${url#*://}"
  hostport="${hostport%%/*}"
  host="${hostport%:*}" port="${hostport##*:}"
  host="${host#[}" host="${host%]}"
  for _ in $(seq 1 300); do (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null && break; sleep 0.2; done
  if [ -n "$ready" ]; then
    started=""
    for _ in $(seq 1 300); do
      if grep -qF "$ready" build/web-artefacts/server.log; then started=1; break; fi
      if [ -n "$failed" ] && grep -qF "$failed" build/web-artefacts/server.log; then break; fi
      sleep 0.2
    done
    if [ -z "$started" ]; then
      echo "the server did not start on $url:" >&2
      cat build/web-artefacts/server.log >&2
      exit 3
    fi
  fi
fi

node tests/web/runner.js --url "$url" --artefacts build/web-artefacts "${reset[@]}" "${scenarios[@]}"
