-- Operator, team, template, log and language methods of the voice-client library.
local vc = voiceclient
local BOM = '\239\187\191'

local function mgmtDir()
  return assert(select(2, assert(vc.getBrontheimVoiceMgmtDir())))
end

local function operatorKey(name)
  return assert(select(2, assert(vc.hashVCOperatorName(name))))
end

local function teamsFilePath()
  return mgmtDir() .. 'team/teams.txt'
end

local function operatorFolder(key)
  return mgmtDir() .. 'oper/' .. string.format('%.0f', key) .. '/'
end

function vc.parseTeamsFile(teams, parser)
  local file = io.open(teamsFilePath(), 'rb')
  if not file then
    return teams
  end
  for line in file:lines() do
    line = string.gsub(line, BOM, '')
    line = string.gsub(line, '\r$', '')
    if not string.find(line, '^%s*#') and string.find(line, '%S') then
      parser(line, teams)
    end
  end
  file:close()
  return teams
end

local runningNumber = 0

-- A team line: the team name, then ",name:number" for each member.
local function splitTeamLine(line)
  local comma = string.find(line, ',', 1, true)
  local team = comma and string.sub(line, 1, comma - 1) or ''
  local members = {}
  if comma then
    for item in string.gmatch(string.sub(line, comma + 1), '[^,]+') do
      local name, number = string.match(item, '^(.*):(%d+)$')
      if not name then
        runningNumber = runningNumber + 1
        name, number = item, runningNumber
      end
      members[#members + 1] = { name = name, number = number }
    end
  end
  return team, members
end

function vc.parseTeams(line, teams)
  local team, members = splitTeamLine(line)
  local entry = {}
  for _, member in ipairs(members) do
    entry[member.name] = member.number
  end
  teams[team] = entry
  return teams
end

function vc.parseOperators(line, operators)
  local team, members = splitTeamLine(line)
  for _, member in ipairs(members) do
    local key = operatorKey(member.name)
    local record = operators[key]
    if not record then
      record = { name = member.name, number = member.number, teams = {} }
      operators[key] = record
    end
    record.teams[team] = team
  end
  return operators
end

function vc.retrieveOperators(operators)
  operators = operators or {}
  runningNumber = 0
  vc.parseTeamsFile(operators, vc.parseOperators)
  local count = 0
  for _ in pairs(operators) do
    count = count + 1
  end
  return operators, count
end

function vc.retrieveTeams(teams)
  teams = teams or {}
  runningNumber = 0
  return vc.parseTeamsFile(teams, vc.parseTeams)
end

function vc.fetchConfiguration(key)
  local file = io.open(operatorFolder(key) .. 'config.txt', 'rb')
  if not file then
    return nil
  end
  local properties = {}
  for line in file:lines() do
    line = string.gsub(string.gsub(line, BOM, ''), '\r$', '')
    local name, value = string.match(line, '^%s*(.-)%s*=%s*(.-)%s*$')
    if name then
      properties[name] = value
    end
  end
  file:close()
  return properties
end

function vc.updateOperator(old, new)
  if old == nil then
    return new
  end
  if new == nil then
    return old
  end
  for field, value in pairs(new) do
    old[field] = value
  end
  return old
end

function vc.buildTemplateFileName(name, phrase)
  local key = operatorKey(name)
  local encoded = assert(select(2, assert(vc.encodeTemplateName(phrase))))
  local text = string.format('%.0f', key)
  return true, operatorFolder(key) .. text .. '_' .. encoded .. '.bt2'
end

function vc.verifyOperatorDirectoryExists(nameOrKey)
  local operators = vc.retrieveOperators()
  local key = tonumber(nameOrKey)
  if not (key and operators[key]) then
    key = operatorKey(tostring(nameOrKey))
  end
  if not operators[key] then
    return false, 'Operator does not exist'
  end
  local path = operatorFolder(key)
  if not vc.createDirectory(path) then
    error('Failed to create directory : ' .. path)
  end
  return true, path
end

function vc.saveOperConfig(key, properties)
  if properties == nil then
    return true
  end
  assert(vc.verifyOperatorDirectoryExists(key))
  local path = operatorFolder(key) .. 'config.txt'
  local lines = { BOM }
  for name, value in pairs(properties) do
    lines[#lines + 1] = tostring(name) .. '=' .. tostring(value) .. '\n'
  end
  local ok, err = vc.writeFileAtomically(path, table.concat(lines))
  if not ok then
    return false, 'Unable to open config file for ' .. path .. ': ' .. err
  end
  return true
end

function vc.saveOperators(operators, withConfiguration)
  local teams = vc.retrieveTeams()
  for key, operator in pairs(operators) do
    local own = operator.teams or {}
    for team, members in pairs(teams) do
      if members[operator.name] ~= nil then
        if own[team] == nil then
          members[operator.name] = nil
        else
          members[operator.name] = operator.number
        end
      end
    end
    for team in pairs(own) do
      if teams[team] == nil then
        teams[team] = { [operator.name] = operator.number }
      elseif teams[team][operator.name] == nil then
        teams[team][operator.name] = operator.number
      end
    end
  end
  for team, members in pairs(teams) do
    for name in pairs(members) do
      if operators[operatorKey(name)] == nil then
        members[name] = nil
      end
    end
  end
  local lines = { BOM }
  for team, members in pairs(teams) do
    local line = { team }
    for name, number in pairs(members) do
      line[#line + 1] = ',' .. name .. ':' .. tostring(number)
    end
    lines[#lines + 1] = table.concat(line) .. '\n'
  end
  local path = teamsFilePath()
  if not vc.writeFileAtomically(path, table.concat(lines)) then
    error('Unable to open, ' .. path)
  end
  if withConfiguration then
    for key, operator in pairs(operators) do
      if operator.properties ~= nil then
        assert(vc.saveOperConfig(key, operator.properties))
      end
    end
  end
  return true
end

function vc.createOperator(records)
  local operators, count = vc.retrieveOperators()
  local keys, messages = {}, {}
  for index, record in pairs(records) do
    if type(record) ~= 'table' or record.name == nil then
      messages[#messages + 1] = 'Missing fields - Unable to add operator ' .. tostring(index)
    else
      count = count + 1
      local key = operatorKey(record.name)
      local stored = operators[key] or { number = count }
      stored = vc.updateOperator(stored, record)
      local teams = {}
      for k, v in pairs(stored.teams or {}) do
        local team = type(k) == 'number' and v or k
        teams[team] = team
      end
      teams[''] = ''
      stored.teams = teams
      operators[key] = stored
      keys[#keys + 1] = key
    end
  end
  if #keys == 0 and #messages > 0 then
    return false, table.concat(messages, '\n')
  end
  vc.saveOperators(operators, true)
  if #messages > 0 then
    return true, keys, table.concat(messages, '\n')
  end
  return true, keys
end

function vc.removeOperator(name)
  local operators = vc.retrieveOperators()
  local key = operatorKey(name)
  operators[key] = nil
  vc.saveOperators(operators)
  return true, key
end

local function changeTeams(name, teams, add)
  local operators = vc.retrieveOperators()
  local key = operatorKey(name)
  local operator = operators[key]
  for _, team in ipairs(teams or {}) do
    operator.teams[team] = add and team or nil
  end
  vc.saveOperators(operators)
  return true, key
end

function vc.addOperatorToTeam(name, teams)
  return changeTeams(name, teams, true)
end

function vc.removeOperatorFromTeam(name, teams)
  return changeTeams(name, teams, false)
end

function vc.listOperatorTemplates(name, brief)
  local ok, folder = vc.verifyOperatorDirectoryExists(name)
  if not ok then
    return false, folder
  end
  local key = string.format('%.0f', operatorKey(name))
  local detail = brief == 1 and 0 or 1
  local listing = assert(select(2, assert(vc.getDirectoryListing(folder .. '*.bt2', detail))))
  local templates = {}
  local prefix = folder .. key .. '_'
  for path, value in pairs(listing) do
    if string.sub(path, 1, #prefix) == prefix and string.sub(path, -4) == '.bt2' then
      local encoded = string.sub(path, #prefix + 1, -5)
      local decodedOk, phrase = vc.decodeTemplateName(encoded)
      if decodedOk then
        if type(value) == 'table' then
          value.type = 'bt2'
          value.md5 = assert(select(2, assert(vc.computeMD5(path))))
        end
        templates[phrase] = value
      end
    end
  end
  return true, templates
end

function vc.listOperators(teams)
  local operators = vc.retrieveOperators()
  local wanted = nil
  if type(teams) == 'table' and #teams > 0 then
    wanted = {}
    for _, team in ipairs(teams) do
      wanted[team] = true
    end
  end
  local result = {}
  for key, operator in pairs(operators) do
    local keep = wanted == nil
    if wanted then
      for team in pairs(operator.teams) do
        if wanted[team] then
          keep = true
        end
      end
    end
    if keep then
      operator.templates = select(2, assert(vc.listOperatorTemplates(operator.name, 1)))
      operator.properties = vc.fetchConfiguration(key)
      result[string.format('%.0f', key)] = operator
    end
  end
  return true, result
end

function vc.listLogFiles()
  local folder = assert(select(2, assert(vc.getLogFilePath())))
  local listing = assert(select(2, assert(vc.getDirectoryListing(folder .. '*.*', 0))))
  local ordered = {}
  for path, number in pairs(listing) do
    local name = string.sub(path, #folder + 1)
    if string.sub(name, 1, #'BrontheimVoice') == 'BrontheimVoice' then
      ordered[#ordered + 1] = { number = number, name = name }
    end
  end
  table.sort(ordered, function(a, b) return a.number < b.number end)
  local names = {}
  for i, entry in ipairs(ordered) do
    names[i] = entry.name
  end
  return true, names
end

local function isPlainName(name)
  return type(name) == 'string' and name ~= '' and name ~= '.' and name ~= '..' and
         not string.find(name, '[/\\%z]')
end

function vc.deleteLogFile(name)
  if not isPlainName(name) then
    return false, 'Log file name is not a plain file name'
  end
  local folder = assert(select(2, assert(vc.getLogFilePath())))
  local ok, err = win32.deleteFile(folder .. name)
  if not ok then
    io.write('failed to delete log ', err, '\n')
    return false, err
  end
  return true
end

function vc.importTemplates(name, templates)
  assert(vc.verifyOperatorDirectoryExists(name))
  for phrase, text in pairs(templates) do
    local path = select(2, assert(vc.buildTemplateFileName(name, phrase)))
    local bytes = select(2, assert(base64.decode(text)))
    assert(vc.writeFileAtomically(path, bytes))
  end
  return true
end

function vc.exportTemplates(name, phrases)
  assert(vc.verifyOperatorDirectoryExists(name))
  local result = {}
  for _, phrase in ipairs(phrases) do
    local path = select(2, assert(vc.buildTemplateFileName(name, phrase)))
    local handle = select(2, assert(win32.createFile(path, win32.GENERIC_READ, 0, win32.OPEN_EXISTING,
                                                     win32.FILE_ATTRIBUTE_NORMAL)))
    local pieces = {}
    while true do
      local ok, data, count = win32.readFile(handle, 4096)
      if not ok then
        win32.closeHandle(handle)
        error(data)
      end
      pieces[#pieces + 1] = data
      if count < 4096 then
        break
      end
    end
    win32.closeHandle(handle)
    result[phrase] = select(2, assert(base64.encode(table.concat(pieces))))
  end
  return true, result
end

function vc.deleteTemplate(name, phrases)
  local deleted, failures = 0, {}
  for _, phrase in ipairs(phrases) do
    local path = select(2, assert(vc.buildTemplateFileName(name, phrase)))
    local ok, err = win32.deleteFile(path)
    if ok then
      deleted = deleted + 1
    else
      failures[#failures + 1] = err
    end
  end
  if deleted == 0 and #failures > 0 then
    return false, table.concat(failures, '\n')
  end
  if #failures > 0 then
    return true, deleted, table.concat(failures, '\n')
  end
  return true, deleted
end

function vc.getDefaultVoice()
  local root = assert(select(2, assert(vc.getBrontheimVoiceDir())))
  local file = io.open(root .. 'Bin/module.conf', 'rb')
  if file then
    for line in file:lines() do
      if string.find(line, 'VoiceModule_', 1, true) then
        file:close()
        local voice = string.gsub(string.gsub(line, 'VoiceModule_', ''), '%s+$', '')
        return true, voice
      end
    end
    file:close()
  end
  return true, 'en_US_1'
end

function vc.listInstalledLanguages()
  local default = select(2, vc.getDefaultVoice())
  local languages = { default }
  local folder = assert(select(2, assert(vc.getBrontheimVoiceModuleDir())))
  local listing = select(2, assert(vc.getDirectoryListing(folder .. 'VoiceModule_*', 0)))
  local ordered = {}
  for path, number in pairs(listing) do
    ordered[#ordered + 1] = { path = path, number = number }
  end
  table.sort(ordered, function(a, b) return a.number < b.number end)
  for _, entry in ipairs(ordered) do
    local voice = string.match(entry.path, '.*VoiceModule_(.*)$')
    if voice and voice ~= default then
      languages[#languages + 1] = voice
    end
  end
  return true, languages
end
