-- JSON encoder and decoder of the console tool's JSON-RPC scripts (module table Json).
-- Nulls inside arrays decode to Json.Null so later elements keep their positions.
local string, table, pairs, next, type, tostring, tonumber, error, select =
      string, table, pairs, next, type, tostring, tonumber, error, select
local math = math

module("Json")

function Null()
  return Null
end

local escapes = {
  ['"'] = '\\"', ['\\'] = '\\\\', ['/'] = '\\/',
  ['\b'] = '\\b', ['\t'] = '\\t', ['\n'] = '\\n', ['\f'] = '\\f', ['\r'] = '\\r',
}

-- Well-formed UTF-8 passes unchanged; each maximal ill-formed part of a sequence becomes U+FFFD,
-- so that strict readers can take every reply. A run is one byte above 127 and the continuation
-- bytes after it.
local REPLACEMENT = '\239\191\189'

-- Length of the sequence that byte b starts and the range of its second byte; nil when b cannot
-- start one (a continuation byte, C0, C1, F5 to FF).
local function sequenceOf(b)
  if b >= 0xC2 and b <= 0xDF then return 2, 0x80, 0xBF
  elseif b == 0xE0 then return 3, 0xA0, 0xBF
  elseif b == 0xED then return 3, 0x80, 0x9F
  elseif b >= 0xE1 and b <= 0xEF then return 3, 0x80, 0xBF
  elseif b == 0xF0 then return 4, 0x90, 0xBF
  elseif b >= 0xF1 and b <= 0xF3 then return 4, 0x80, 0xBF
  elseif b == 0xF4 then return 4, 0x80, 0x8F
  end
  return nil
end

local function repairRun(run)
  local n = #run
  local need, low, high = sequenceOf(string.byte(run, 1))
  local second = string.byte(run, 2)
  local first
  if not need or not second or second < low or second > high then
    first = 1 -- the lead byte alone is the ill-formed part
  elseif n < need then
    return REPLACEMENT -- a sequence cut short
  elseif n == need then
    return nil -- one well-formed character: kept as it is
  end
  local parts = { first and REPLACEMENT or string.sub(run, 1, need) }
  -- What follows is continuation bytes without a lead, one replacement each.
  parts[2] = string.rep(REPLACEMENT, n - (first or need))
  return table.concat(parts)
end

local function wellFormedUtf8(s)
  if not string.find(s, '[\128-\255]') then
    return s
  end
  return (string.gsub(s, '[\128-\255][\128-\191]*', repairRun))
end

local function encodeString(s)
  local escaped = string.gsub(wellFormedUtf8(s), '[%c"\\/]', function(c)
    return escapes[c] or string.format('\\u%04x', string.byte(c))
  end)
  return '"' .. escaped .. '"'
end

-- Array when the keys are 1..n, possibly with holes inside the table's length.
local function arrayLength(t)
  local count, gap = 0, 0
  local length = #t
  for k in pairs(t) do
    if k == gap + count + 1 then
      count = count + 1
    elseif type(k) == 'number' and k <= length and k >= count + gap then
      local previousGap = gap
      count = count + 1
      gap = k - (previousGap + count)
    else
      return nil
    end
  end
  if count + gap == length then
    return length
  end
  return nil
end

local encodeValue

local function encodeTable(t)
  if next(t) == nil then
    return '[]'
  end
  local parts = {}
  local n = arrayLength(t)
  if n then
    for i = 1, n do
      parts[i] = encodeValue(t[i])
    end
    return '[' .. table.concat(parts, ',') .. ']'
  end
  for k, v in pairs(t) do
    parts[#parts + 1] = encodeString(tostring(k)) .. ':' .. encodeValue(v)
  end
  return '{' .. table.concat(parts, ',') .. '}'
end

function encodeValue(v)
  local kind = type(v)
  if kind == 'nil' then
    return 'null'
  elseif kind == 'boolean' then
    return v and 'true' or 'false'
  elseif kind == 'number' then
    -- JSON has no infinity and no NaN: they are written as null, as JavaScript writers do.
    if v ~= v or v == math.huge or v == -math.huge then
      return 'null'
    end
    return tostring(v)
  elseif kind == 'string' then
    return encodeString(v)
  elseif kind == 'table' then
    return encodeTable(v)
  elseif v == Null then
    return 'null'
  end
  error(string.format('Encoding of %s unsupported', tostring(v)))
end

function Encode(v)
  return encodeValue(v)
end

-- Decoder ------------------------------------------------------------------------------------

local function utf8(code)
  if code < 0x80 then
    return string.char(code)
  elseif code < 0x800 then
    return string.char(0xC0 + math.floor(code / 0x40), 0x80 + code % 0x40)
  elseif code < 0x10000 then
    return string.char(0xE0 + math.floor(code / 0x1000), 0x80 + math.floor(code / 0x40) % 0x40, 0x80 + code % 0x40)
  end
  return string.char(0xF0 + math.floor(code / 0x40000), 0x80 + math.floor(code / 0x1000) % 0x40,
                     0x80 + math.floor(code / 0x40) % 0x40, 0x80 + code % 0x40)
end

function Decode(text)
  local pos = 1
  local length = #text

  local function skipComment()
    local second = string.sub(text, pos + 1, pos + 1)
    if second == '/' then
      local stop = string.find(text, '[\r\n]', pos + 2)
      pos = stop and stop + 1 or length + 1
    elseif second == '*' then
      local stop = string.find(text, '*/', pos + 2, true)
      if not stop then
        error(string.format('Invalid comment: %s, unterminated.', text))
      end
      if string.find(string.sub(text, pos + 2, stop - 1), '/*', 1, true) then
        error(string.format("Invalid comment: %s, '/*' illegal.", text))
      end
      pos = stop + 2
    else
      error(string.format('Invalid comment: %s', text))
    end
  end

  local function skipSpace()
    while true do
      local _, stop = string.find(text, '^%s*', pos)
      pos = stop + 1
      if string.sub(text, pos, pos) == '/' then
        skipComment()
      else
        return
      end
    end
  end

  local readValue

  local function readWord(word, value)
    if string.sub(text, pos, pos + #word - 1) ~= word then
      error(string.format("Error reading '%s': %s", word, text))
    end
    pos = pos + #word
    return value
  end

  local function readNumber()
    local _, stop = string.find(text, '^[%+%-%d%.eE]*', pos + 1)
    local digits = string.sub(text, pos, stop)
    local value = tonumber(digits)
    if value == nil then
      error(string.format("Invalid number: '%s'", digits))
    end
    pos = stop + 1
    return value
  end

  local function readHex4(at)
    local hex = string.sub(text, at, at + 3)
    if not string.find(hex, '^%x%x%x%x$') then
      error(string.format("Invalid unicode escape: '\\u%s'", hex))
    end
    return tonumber(hex, 16)
  end

  local function readString()
    local parts = {}
    pos = pos + 1
    while true do
      local stop = string.find(text, '["\\]', pos)
      if not stop then
        error(string.format('Unterminated string: %s', text))
      end
      parts[#parts + 1] = string.sub(text, pos, stop - 1)
      if string.sub(text, stop, stop) == '"' then
        pos = stop + 1
        return table.concat(parts)
      end
      local c = string.sub(text, stop + 1, stop + 1)
      if c == '' then
        error(string.format('Unterminated string: %s', text))
      end
      pos = stop + 2
      if c == 'b' then parts[#parts + 1] = '\b'
      elseif c == 't' then parts[#parts + 1] = '\t'
      elseif c == 'n' then parts[#parts + 1] = '\n'
      elseif c == 'f' then parts[#parts + 1] = '\f'
      elseif c == 'r' then parts[#parts + 1] = '\r'
      elseif c == 'u' then
        local code = readHex4(pos)
        pos = pos + 4
        if code >= 0xD800 and code <= 0xDBFF and string.sub(text, pos, pos + 1) == '\\u' then
          local low = readHex4(pos + 2)
          if low >= 0xDC00 and low <= 0xDFFF then
            code = 0x10000 + (code - 0xD800) * 0x400 + (low - 0xDC00)
            pos = pos + 6
          else
            code = 0xFFFD
          end
        elseif code >= 0xD800 and code <= 0xDFFF then
          code = 0xFFFD -- a lone surrogate
        end
        parts[#parts + 1] = utf8(code)
      else
        parts[#parts + 1] = c
      end
    end
  end

  local function readArray()
    local result = {}
    pos = pos + 1
    if string.sub(text, pos, pos) == ']' then
      pos = pos + 1
      return result
    end
    local n = 0
    while true do
      local value = readValue()
      n = n + 1
      if value == nil then
        value = Null
      end
      result[n] = value
      skipSpace()
      local c = string.sub(text, pos, pos)
      pos = pos + 1
      if c == ']' then
        return result
      elseif c ~= ',' then
        error(string.format("Invalid array: '%s' due to: '%s'", text, c))
      end
    end
  end

  local function readObject()
    local result = {}
    pos = pos + 1
    if string.sub(text, pos, pos) == '}' then
      pos = pos + 1
      return result
    end
    while true do
      skipSpace()
      if string.sub(text, pos, pos) ~= '"' then
        error(string.format('Invalid non-string object key: %s', text))
      end
      local key = readString()
      skipSpace()
      local c = string.sub(text, pos, pos)
      if c ~= ':' then
        error(string.format("Invalid object: '%s' due to: '%s'", text, c))
      end
      pos = pos + 1
      local value = readValue()
      if value ~= nil then
        result[key] = value
      end
      skipSpace()
      c = string.sub(text, pos, pos)
      pos = pos + 1
      if c == '}' then
        return result
      elseif c ~= ',' then
        error(string.format("Invalid array: '%s' near: '%s'", text, c))
      end
    end
  end

  function readValue()
    skipSpace()
    if pos > length then
      error(string.format("Nil string: '%s'", text))
    end
    local c = string.sub(text, pos, pos)
    if c == '{' then
      return readObject()
    elseif c == '[' then
      return readArray()
    elseif c == '"' then
      return readString()
    elseif c == '+' or c == '-' or string.find(c, '%d') then
      return readNumber()
    elseif c == 't' then
      return readWord('true', true)
    elseif c == 'f' then
      return readWord('false', false)
    elseif c == 'n' then
      return readWord('null', nil)
    end
    error(string.format("Invalid input: '%s'", text))
  end

  return readValue()
end
