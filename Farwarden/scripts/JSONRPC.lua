-- JSON-RPC dispatch of the console tool: callJsonRpcFunc and the generic methods.

local function pack(...)
  return { n = select('#', ...), ... }
end

function loadModule(name)
  local ok, err = pcall(require, name)
  if ok then
    return true
  end
  return false, err
end

function runLua(code)
  local chunk = assert(loadstring(code))
  return chunk()
end

function setGlobal(name, value)
  _G[name] = value
  return true
end

function getGlobal(name)
  return true, _G[name]
end

function clearGlobal(name)
  _G[name] = nil
  return true
end

-- Accepted on every connection, so a client may always authenticate first.
function authenticate()
  return true
end

local function findFunction(method)
  local current = _G
  for part in string.gmatch(method, '[^%.]+') do
    if type(current) ~= 'table' or current[part] == nil then
      break
    end
    current = current[part]
  end
  return current
end

local function valueOf(results, first)
  local count = results.n - first + 1
  if count <= 0 then
    return nil
  elseif count == 1 then
    return results[first]
  end
  local values = {}
  for i = first, results.n do
    local v = results[i]
    if v == nil then
      v = Json.Null
    end
    values[i - first + 1] = v
  end
  return values
end

function callJsonRpcFunc(text)
  local request = Json.Decode(text)
  local id = request.id
  if id == Json.Null then
    id = nil
  end
  local response = { id = id }
  local f = findFunction(type(request.method) == 'string' and request.method or '')
  local result, err
  if type(f) == 'function' then
    local params = request.params
    local n = #params
    local args = {}
    for i = 1, n do
      local v = params[i]
      if v == Json.Null then
        v = nil
      end
      args[i] = v
    end
    local results = pack(pcall(f, unpack(args, 1, n)))
    if not results[1] then
      err = results[2]
    elseif results[2] == true then
      result = valueOf(results, 3)
    else
      err = valueOf(results, 3)
    end
  else
    err = 'Function does not exist.'
  end
  if id == nil then
    return nil
  end
  response.result = result == nil and Json.Null or result
  response.error = err == nil and Json.Null or err
  return Json.Encode(response)
end
