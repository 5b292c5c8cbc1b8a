-- POST /api/v1/ruch: a transfer of 1 piece of a product, named by its GTIN,
-- from its home location to its second location (both seeded), with a
-- fresh "X-Wms-Operacja" per request, a different product at every request.
-- Every product holds 44 pieces at home per ten rounds of the seeded
-- journal, so each product can be moved that many times before a transfer
-- is refused (after 44 walks over the catalogue, 4.4 million moves).
--
-- TRELVIK_RUN names the run in the operation identifiers; bench/terminal_wrk.sh
-- gives every run its own, so runs on one database never repeat an
-- identifier (a repeat with another body is refused 409, one with the same
-- body would be answered from the store without a move). Every answer but
-- 200 {"ok":true,...} counts as failed.
local dir = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local common = dofile(dir .. "terminal_common.lua")
common.checks = true  -- its response() counts the failed answers

function setup(thread)
  common.setup(thread)
end

local k, index, count = 0, 0, 1
local run
local headers

function init(args)
  index = thread_index or 0  -- set by setup() as a global of this thread
  count = tonumber(os.getenv("TRELVIK_THREADS") or "1")
  run = os.getenv("TRELVIK_RUN") or tostring(os.time())
  headers = {["Authorization"] = "Bearer " .. common.token,
             ["Content-Type"] = "application/json"}
end

function request()
  k = k + 1
  local n = common.product(index, count, k)
  headers["X-Wms-Operacja"] = string.format("wrk-%s-%d-%d", run, index, k)
  local body = string.format(
    '{"rodzaj":"przesuniecie","kod":"%s","ilosc":1,"z":"%s","do":"%s"}',
    common.gtin(n), common.location(common.home(n)), common.location(common.second(n)))
  return wrk.format("POST", "/api/v1/ruch", headers, body)
end

function response(status, headers, body)
  common.response(status, headers, body)
end

function done(summary, latency, requests)
  common.done(summary, latency)
end
