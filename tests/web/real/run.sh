#!/usr/bin/env bash
# The web client's browser scenarios against the real server executable:
# for each group of scenarios a fresh data folder seeded by trelvik_demo as
# a first run of scripts/run seeds it, the server on a free loopback port,
# the scenarios driven by tests/web/run.sh. The "Try it" walk of the README
# (real_try_it.js), the two message box scenarios over the packing check
# (real_message_box.js and real_message_hide.js, each picking the urgent
# task) and the login after a card (real_card_login.js: a client registers
# at most ten new terminals in ten minutes, and the shared folder's
# scenarios use them up) get a folder each; a PIN told from a card
# (real_pin_or_card.js: its refused logins count against the client's
# address) and every scan answered (real_scan_answers.js) share one; the
# scenarios of what the terminal is told (real_login_screen.js, real_session_endings.js,
# real_busy.js, real_behind_the_lock.js: five refused logins, an operator
# locked) share one of their own; the other scenarios share one.
# Exit code 0 when every scenario passed.
#
#   tests/web/real/run.sh BUILD_DIR [scenario.js...]
#
# BUILD_DIR holds the trelvik and trelvik_demo executables. Named scenarios
# share one folder. The server's output lands in
# build/web-artefacts/server.log (of the last group).
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="$(cd "${1:?usage: tests/web/real/run.sh BUILD_DIR [scenario.js...]}" && pwd)"
shift

folders=()
trap 'rm -rf "${folders[@]}"' EXIT

# Runs the given scenarios on a fresh data folder; 0 when all passed.
run_group() {
  local data
  data="$(mktemp -d "${TMPDIR:-/tmp}/trelvik-web-XXXXXX")"
  folders+=("$data")
  export ProgramData="$data"
  "$build/trelvik_demo" >"$data/demo.log" 2>&1 || { cat "$data/demo.log" >&2; return 1; }
  local db="$data/Vexo Software/Trelvik/Trelvik.sqlite"
  [ -f "$db" ] || { echo "trelvik_demo made no database at $db" >&2; cat "$data/demo.log" >&2; return 1; }

  # A free port, from a random place in the range: other runs on the
  # machine choose theirs too, and one may take a port between the choice
  # and the start; then the server says it did not start (run.sh exits 3)
  # and another port is tried, so no scenario talks to another run's server.
  local port candidate status=3 attempt
  for attempt in 1 2 3 4 5; do
    port=""
    for candidate in $(shuf -i 18080-18999); do
      if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
    done
    [ -n "$port" ] || { echo "no free port on 127.0.0.1" >&2; return 1; }
    # The console server stops when its input ends; an input that never
    # ends keeps it up until run.sh stops its process group.
    local start="tail -f /dev/null | exec $(printf '%q' "$build/trelvik") /konsola /http /port=$port"
    status=0
    TRELVIK_DB="$db" TRELVIK_DEMO_LOG="$data/demo.log" "$root/tests/web/run.sh" \
      --url "http://127.0.0.1:$port/" --start "$start" \
      --ready "serwer terminali działa: http://+:$port/" --failed "nie uruchomił się" \
      "$@" || status=$?
    [ "$status" -eq 3 ] || break
  done
  # A sanitizer report of the server (the build of scripts/test) fails the run too.
  local log="$root/build/web-artefacts/server.log"
  if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:" "$log" 2>/dev/null; then
    echo "The server reported a sanitizer error (build/web-artefacts/server.log):" >&2
    grep -E -A20 "ERROR: (Address|Leak)Sanitizer|runtime error:" "$log" | head -60 >&2
    status=1
  fi
  return "$status"
}

status=0
if [ $# -gt 0 ]; then
  run_group "$@" || status=1
else
  run_group \
    "$root/tests/web/real/real_terminal_and_moves.js" \
    "$root/tests/web/real/real_counts.js" \
    "$root/tests/web/real/real_tasks.js" \
    "$root/tests/web/real/real_scan_queue.js" \
    "$root/tests/web/real/real_first_run.js" || status=1
  run_group "$root/tests/web/real/real_try_it.js" || status=1
  run_group "$root/tests/web/real/real_message_box.js" || status=1
  run_group "$root/tests/web/real/real_message_hide.js" || status=1
  run_group "$root/tests/web/real/real_card_login.js" || status=1
  run_group \
    "$root/tests/web/real/real_pin_or_card.js" \
    "$root/tests/web/real/real_scan_answers.js" || status=1
  run_group \
    "$root/tests/web/real/real_login_screen.js" \
    "$root/tests/web/real/real_session_endings.js" \
    "$root/tests/web/real/real_busy.js" \
    "$root/tests/web/real/real_behind_the_lock.js" || status=1
fi
exit "$status"
