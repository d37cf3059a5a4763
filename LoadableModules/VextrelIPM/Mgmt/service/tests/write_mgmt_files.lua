-- Writes a management folder tree with the console tool's own operator script, over a small
-- stand-in of the functions its C++ side provides: lua5.1 write_mgmt_files.lua SCRIPT MGMTDIR
local script, mgmt = arg[1], arg[2]

local function utf16Units(text)
  local units, i = {}, 1
  while i <= #text do
    local c = text:byte(i)
    local code, length
    if c < 0x80 then code, length = c, 1
    elseif c < 0xE0 then code, length = c % 0x20, 2
    elseif c < 0xF0 then code, length = c % 0x10, 3
    else code, length = c % 0x08, 4 end
    for j = 1, length - 1 do
      code = code * 64 + text:byte(i + j) % 64
    end
    if code >= 0x10000 then
      code = code - 0x10000
      units[#units + 1] = 0xD800 + math.floor(code / 1024)
      units[#units + 1] = 0xDC00 + code % 1024
    else
      units[#units + 1] = code
    end
    i = i + length
  end
  return units
end

voiceclient = {
  getBrontheimVoiceMgmtDir = function() return true, mgmt end,
  hashVCOperatorName = function(name)
    local hash = 0
    for _, unit in ipairs(utf16Units(name)) do
      hash = (hash * 53 + unit) % 4294967296
    end
    return true, hash
  end,
  createDirectory = function(path)
    return os.execute("mkdir -p '" .. path .. "'") == 0
  end,
  writeFileAtomically = function(path, bytes)
    local temporary = path .. '.writing'
    local file, err = io.open(temporary, 'wb')
    if not file then
      return false, err
    end
    local ok, writeErr = file:write(bytes)
    file:close()
    if not ok then
      os.remove(temporary)
      return false, writeErr
    end
    return os.rename(temporary, path)
  end,
}
for _, name in ipairs({ 'oper', 'team', 'task', 'voice' }) do
  assert(voiceclient.createDirectory(mgmt .. name .. '/'))
end
dofile(script)

local vc = voiceclient
assert(vc.createOperator({
  { name = 'ann', teams = { 'red' }, properties = { Shift = 'Early', URL = 'http://Host/A?b=C' } },
  { name = 'ben', teams = { 'red', 'blue' } },
  { name = 'Zo\195\171', teams = { 'blue' }, properties = { Volume = '7' } },
}))
print('written')
