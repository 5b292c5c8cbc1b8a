-- GET /api/v1/towar?kod=<GTIN>: the product look-up of a terminal scanning
-- a product's GTIN, a different product at every request.
local dir = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local common = dofile(dir .. "terminal_common.lua")

function setup(thread)
  common.setup(thread)
end

local k, index, count = 0, 0, 1
local headers

function init(args)
  index = thread_index or 0  -- set by setup() as a global of this thread
  count = tonumber(os.getenv("TRELVIK_THREADS") or "1")
  headers = {["Authorization"] = "Bearer " .. common.token}
end

function request()
  k = k + 1
  local n = common.product(index, count, k)
  return wrk.format("GET", "/api/v1/towar?kod=" .. common.gtin(n), headers)
end

function done(summary, latency, requests)
  common.done(summary, latency)
end
