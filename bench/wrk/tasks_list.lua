-- wrk: GET /api/v1/zadania with the session token given as the argument:
--   wrk ... -s tasks_list.lua http://127.0.0.1:<port> -- <token>
local token

function init(args)
  token = args[1]
end

function request()
  return wrk.format("GET", "/api/v1/zadania", {["Authorization"] = "Bearer " .. token})
end
