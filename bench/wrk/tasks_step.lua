-- wrk: pick steps POST /api/v1/zadanie/krok, each with a fresh X-Wms-Operacja,
--   wrk -t<T> ... -s tasks_step.lua http://127.0.0.1:<port> -- <token> <targets.lua> <run> <T>
-- <targets.lua> returns { planned = <pieces per line>, lines = { {task, line,
-- location code, GTIN}, ... } }, the open lines of the operator's tasks in
-- walk order. Step k (counted over all threads: thread t of T sends k = t,
-- t + T, t + 2T, ...) takes one piece of line k mod #lines, so every line is
-- visited once per round and takes `planned` rounds to be done; the steps
-- of a task spread over the run. Past the last round the answers are 400.
local counter = 0

function setup(thread)
  thread:set("id", counter)
  counter = counter + 1
end

local token, targets, run, step, stride

function init(args)
  token, run = args[1], args[3]
  targets = dofile(args[2])
  step = id
  stride = tonumber(args[4])
end

function request()
  local lines = targets.lines
  local t = lines[(step % #lines) + 1]
  local op = string.format("wrk-%s-%d", run, step)
  step = step + stride
  local body = string.format('{"zadanie":%d,"pozycja":%d,"lokalizacja":"%s","kod":"%s","ilosc":1}',
                             t[1], t[2], t[3], t[4])
  return wrk.format("POST", "/api/v1/zadanie/krok", {
    ["Authorization"] = "Bearer " .. token,
    ["Content-Type"] = "application/json",
    ["X-Wms-Operacja"] = op,
  }, body)
end
