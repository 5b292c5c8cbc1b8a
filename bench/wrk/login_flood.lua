-- Wrong logins for bench/login_flood.sh: every request a POST of
-- /api/v1/logowanie from the approved device TRELVIK_DEVICE with a login
-- nobody has (a new one each time) and a wrong PIN. The summary line counts
-- the answers by status.
local device = os.getenv("TRELVIK_DEVICE") or "terminal-demo-01"
local n = 0
local threads = {}
counts = {}  -- global: done() reads each thread's through thread:get

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  counts = {}
end

function request()
  n = n + 1
  local body = string.format('{"urzadzenie":"%s","login":"intruz-%d","pin":"0000"}', device, n)
  return wrk.format("POST", "/api/v1/logowanie", {["Content-Type"] = "application/json"}, body)
end

function response(status, headers, body)
  counts[status] = (counts[status] or 0) + 1
end

function done(summary, latency, requests)
  local total = {}
  for _, thread in ipairs(threads) do
    local c = thread:get("counts") or {}
    for status, count in pairs(c) do total[status] = (total[status] or 0) + count end
  end
  local parts = {}
  for status, count in pairs(total) do table.insert(parts, string.format("s%d=%d", status, count)) end
  table.sort(parts)
  io.write(string.format("RESULT requests=%d rps=%.0f p50=%.3f %s\n", summary.requests,
                         summary.requests / (summary.duration / 1e6),
                         latency:percentile(50) / 1000, table.concat(parts, " ")))
end
