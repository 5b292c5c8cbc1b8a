-- Shared by the terminal wrk scripts (terminal_lookup.lua, terminal_move.lua):
-- the seeded catalogue's codes (bench/wrk/seed_terminal.cpp), the session
-- header and the summary line that bench/terminal_wrk.sh reads.
--
-- Environment: TRELVIK_TOKEN (session token with a chosen company and
-- warehouse), TRELVIK_PRODUCTS and TRELVIK_LOCATIONS (the seeded counts).
local M = {}

M.products = tonumber(os.getenv("TRELVIK_PRODUCTS") or "100000")
M.locations = tonumber(os.getenv("TRELVIK_LOCATIONS") or "10000")
M.token = os.getenv("TRELVIK_TOKEN") or ""

-- GTIN-13 of product n: "5909", n in 8 digits, the GS1 check digit.
function M.gtin(n)
  local body = string.format("5909%08d", n)
  local sum = 0
  for i = 1, 12 do
    local digit = body:byte(i) - 48
    sum = sum + (i % 2 == 0 and 3 * digit or digit)
  end
  return body .. tostring((10 - sum % 10) % 10)
end

function M.location(l) return string.format("L%05d", l) end
function M.home(n) return (n - 1) % M.locations + 1 end
function M.second(n) return (n - 1 + math.floor(M.locations / 2)) % M.locations + 1 end

-- The k-th product a thread asks for: threads interleave and the steps
-- (a prime not dividing the count) walk the whole catalogue.
function M.product(thread, threads, k)
  return ((k * threads + thread) * 7919) % M.products + 1
end

-- Thread numbers handed out by setup() in the main state, and the threads.
local next_thread = 0
local threads = {}
function M.setup(thread)
  thread:set("thread_index", next_thread)
  next_thread = next_thread + 1
  table.insert(threads, thread)
end
function M.threads() return next_thread end

-- A script that checks its answers calls this from its response(): in the
-- thread's own state, every answer but 200 {"ok":true,...} is counted in the
-- global `failed` (wrk counts only statuses above 399 by itself).
function M.response(status, headers, body)
  if status ~= 200 or body:sub(1, 10) ~= '{"ok":true' then failed = (failed or 0) + 1 end
end

-- One line: requests/s and latency percentiles in ms, the answers that were
-- not 2xx (a refused look-up or move spoils the figure), the answers the
-- script's response() counted as failed (without one: the non-2xx ones),
-- wrk's socket errors and timeouts, and the seconds measured.
function M.done(summary, latency)
  local seconds = summary.duration / 1e6
  local e = summary.errors
  local checked, failed = false, 0
  for _, thread in ipairs(threads) do
    local n = thread:get("failed")
    if n ~= nil then checked = true; failed = failed + n end
  end
  if not checked and not M.checks then failed = e.status end
  io.write(string.format(
    "RESULT requests=%d rps=%.0f p50=%.3f p90=%.3f p99=%.3f max=%.3f non2xx=%d failed=%d " ..
    "errors=%d seconds=%.3f\n",
    summary.requests, summary.requests / seconds, latency:percentile(50) / 1000,
    latency:percentile(90) / 1000, latency:percentile(99) / 1000, latency.max / 1000,
    e.status, failed, e.connect + e.read + e.write + e.timeout, seconds))
end

return M
