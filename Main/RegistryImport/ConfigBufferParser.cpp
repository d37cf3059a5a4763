// The config.vrg parser: lines, key lines, value lines with their four data forms, and the
// writing of one value into the registry.
#include "Main/RegistryImport/RegistryImport.h"

#include "Main/RegistryImport/ImportSupport.h"

#include "ConfigurationMgr/ConfigLineFormat.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Registry.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <new>
#include <optional>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;
using RegistryImportDetail::bytesToWide;
using RegistryImportDetail::logAt;

namespace {

constexpr unsigned char END_BYTE = 0xFF;
// A subkey or value line is converted into buffers of this many characters.
constexpr size_t MAX_CONVERTED_LENGTH = 256;

// A value line as it may be logged: the value of a credential name masked.
std::wstring loggableValueLine(const std::string& line) {
    return ConfigLineFormat::loggableLine(bytesToWide(line));
}

bool isLineSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0;
}

size_t skipSpaces(const std::wstring& text, size_t position) {
    while (position < text.size() && text[position] == L' ')
        ++position;
    return position;
}

// A hexadecimal number as the C library's "%x" scan reads it: white space, an optional sign, an
// optional 0x prefix, digits (their number into digits). False when no digit can be read at
// position.
bool scanHex(const std::wstring& text, size_t position, uint64_t& value, size_t& digits) {
    size_t p = position;
    while (p < text.size() && std::iswspace(static_cast<wint_t>(text[p])))
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == L'+' || text[p] == L'-')) {
        negative = text[p] == L'-';
        ++p;
    }
    if (p + 2 < text.size() && text[p] == L'0' && (text[p + 1] == L'x' || text[p + 1] == L'X') &&
        DidaruzuDovodoro::OSIL::hexDigitValue(text[p + 2]) >= 0)
        p += 2;
    if (p >= text.size() || DidaruzuDovodoro::OSIL::hexDigitValue(text[p]) < 0)
        return false;
    uint64_t number = 0;
    const size_t first = p;
    for (; p < text.size() && DidaruzuDovodoro::OSIL::hexDigitValue(text[p]) >= 0; ++p)
        number = number * 16 + static_cast<uint64_t>(DidaruzuDovodoro::OSIL::hexDigitValue(text[p]));
    digits = p - first;
    value = negative ? (~number + 1) : number;
    return true;
}

void appendUtf16(std::string& bytes, const std::wstring& text) {
    bytes += toUtf16LEBytes(text);
    bytes.push_back('\0');
    bytes.push_back('\0');
}

struct ParsedData {
    uint32_t type = REG_NONE;
    std::string bytes;
    bool missingClosingQuote = false;
    // Hexadecimal digits of the dword, or of the last item of hex: data.
    size_t lastItemDigits = 0;
};

enum class DataResult { Ok, BadFormat, Failure };

// Why a value line has a bad format, as the refusal of a whole file names it.
constexpr const wchar_t* NO_EQUALS_SIGN = L"it has no equals sign";
constexpr const wchar_t* NO_NAME = L"its name is neither @ nor in double quotes";
constexpr const wchar_t* NO_DWORD = L"its dword: data holds no hexadecimal number";
constexpr const wchar_t* NO_ITEMS = L"its multi_sz: data is not a list of quoted items";
constexpr const wchar_t* NO_OPENING_QUOTE = L"its text does not begin with a double quote";
constexpr const wchar_t* NO_CLOSING_QUOTE = L"its text has no closing quote";

DataResult parseDword(const std::wstring& data, size_t position, ParsedData& parsed) {
    uint64_t value = 0;
    if (!scanHex(data, skipSpaces(data, position), value, parsed.lastItemDigits))
        return DataResult::BadFormat;
    const uint32_t dword = static_cast<uint32_t>(value);
    parsed.type = REG_DWORD;
    parsed.bytes.assign(reinterpret_cast<const char*>(&dword), sizeof dword);
    return DataResult::Ok;
}

DataResult parseHex(const std::wstring& data, size_t position, ParsedData& parsed) {
    parsed.type = REG_BINARY;
    try {
        size_t p = position;
        while (true) {
            while (p < data.size() && (data[p] == L' ' || data[p] == L','))
                ++p;
            uint64_t value = 0;
            size_t digits = 0;
            if (!scanHex(data, p, value, digits))
                break;
            parsed.lastItemDigits = digits;
            parsed.bytes.push_back(static_cast<char>(value & 0xFF));
            // Each item is two digits wide, whatever the scan took.
            p = std::min(p + 2, data.size());
        }
    } catch (const std::bad_alloc&) {
        return DataResult::Failure;
    }
    return DataResult::Ok;
}

DataResult parseMultiString(const std::wstring& data, size_t position, ParsedData& parsed) {
    size_t p = skipSpaces(data, position);
    if (p >= data.size() || data[p] != L'"')
        return DataResult::BadFormat;
    parsed.type = REG_MULTI_SZ;
    while (true) {
        const size_t close = data.find(L'"', p + 1);
        if (close == std::wstring::npos)
            return DataResult::BadFormat;
        appendUtf16(parsed.bytes, data.substr(p + 1, close - p - 1));
        const size_t comma = data.find(L',', close + 1);
        if (comma == std::wstring::npos)
            break;
        const size_t next = data.find(L'"', comma + 1);
        if (next == std::wstring::npos)
            break;
        p = next;
    }
    parsed.bytes.push_back('\0');
    parsed.bytes.push_back('\0');
    return DataResult::Ok;
}

DataResult parseString(const std::wstring& data, ParsedData& parsed) {
    if (data.empty() || data[0] != L'"')
        return DataResult::BadFormat;
    const size_t close = data.find(L'"', 1);
    std::wstring text = close == std::wstring::npos ? data.substr(1) : data.substr(1, close - 1);
    while (!text.empty() && (std::iswspace(static_cast<wint_t>(text.back())) || text.back() == L'"'))
        text.pop_back();
    parsed.type = REG_SZ;
    appendUtf16(parsed.bytes, text);
    parsed.missingClosingQuote = close == std::wstring::npos;
    return DataResult::Ok;
}

} // namespace

namespace {

// Whether the value already holds the data. The configuration manager stores its texts without
// the terminating zero that the import writes; the same text either way counts as the same.
bool holdsSameData(const RegValue& existing, uint32_t type, const void* data, uint32_t dataSize) {
    if (existing.type != type)
        return false;
    const char* bytes = static_cast<const char*>(data);
    if (existing.data.size() == dataSize)
        return dataSize == 0 || std::memcmp(existing.data.data(), bytes, dataSize) == 0;
    return type == REG_SZ && dataSize >= 2 && existing.data.size() == dataSize - 2 &&
           bytes[dataSize - 2] == 0 && bytes[dataSize - 1] == 0 &&
           std::memcmp(existing.data.data(), bytes, dataSize - 2) == 0;
}

// The reads of one import in one registry read transaction, until the first write ends it: a file
// whose values the registry already holds costs one transaction instead of one per value.
class ReadBatch {
public:
    ReadBatch() { m_scope.emplace(); }
    bool active() const { return m_scope.has_value(); }
    void end() { m_scope.reset(); }

private:
    std::optional<RegReadScope> m_scope;
};

// Writes values below one key, which it opens (creating it) for the first value and keeps open
// for the next ones, so that a key line's values cost no key lookup each.
class KeyWriter {
public:
    KeyWriter(RegKey root, std::wstring subKey, ReadBatch* batch = nullptr)
        : m_root(root), m_subKey(std::move(subKey)), m_batch(batch) {}
    ~KeyWriter() {
        if (m_key)
            regCloseKey(m_key);
    }
    KeyWriter(const KeyWriter&) = delete;
    KeyWriter& operator=(const KeyWriter&) = delete;

    const std::wstring& subKey() const { return m_subKey; }

    int32_t write(const wchar_t* valueName, const void* data, uint32_t type, uint32_t dataSize,
                  const std::shared_ptr<Logger>& logger) {
        const bool keptOpen = static_cast<bool>(m_key);
        const int32_t result = writeOnce(valueName, data, type, dataSize, logger, keptOpen);
        if (result != KEY_GONE)
            return result;
        // Deleted by another program since it was opened: once more on the key made again.
        regCloseKey(m_key);
        m_key = RegKey();
        return writeOnce(valueName, data, type, dataSize, logger, false);
    }

    // False after logging when the key does not close.
    bool close(const std::shared_ptr<Logger>& logger) {
        if (!m_key)
            return true;
        const uint32_t error = regCloseKey(m_key);
        m_key = RegKey();
        if (error != OS_ERROR_SUCCESS) {
            logAt(logger, LOG_LEVEL_ERROR, [&] { return L"Failed closing the key [" + m_subKey + L"]"; });
            return false;
        }
        return true;
    }

private:
    static constexpr int32_t KEY_GONE = 0;

    int32_t writeOnce(const wchar_t* valueName, const void* data, uint32_t type, uint32_t dataSize,
                      const std::shared_ptr<Logger>& logger, bool retryWhenGone) {
        bool created = false;
        if (!m_key) {
            uint32_t disposition = 0;
            uint32_t error = regCreateKey(m_root, m_subKey, m_key, &disposition, KEY_ALL_ACCESS);
            // A missing key is a write, which a read transaction refuses: made after it ends.
            if (error == OS_ERROR_ACCESS_DENIED && inBatch()) {
                m_batch->end();
                error = regCreateKey(m_root, m_subKey, m_key, &disposition, KEY_ALL_ACCESS);
            }
            if (error != OS_ERROR_SUCCESS) {
                logAt(logger, LOG_LEVEL_ERROR, [&] { return L"Failed creating key [" + m_subKey + L"]"; });
                m_key = RegKey();
                return IMPORTREG_FAILURE;
            }
            created = disposition != REG_OPENED_EXISTING_KEY;
        }
        const std::wstring name = valueName ? valueName : L"";
        int32_t result = IMPORTREG_VALUE_ADDED;
        bool unchanged = false;
        if (!created) {
            RegValue existing;
            const uint32_t error = regQueryValue(m_key, name, existing);
            if (error == OS_ERROR_KEY_DELETED && retryWhenGone)
                return KEY_GONE;
            if (error == OS_ERROR_SUCCESS) {
                result = IMPORTREG_VALUE_REPLACED;
                // A value that already holds the data is not written again (no write transaction).
                unchanged = holdsSameData(existing, type, data, dataSize);
            }
        }
        if (!unchanged && inBatch())
            m_batch->end();
        if (!unchanged && regSetValue(m_key, name, type, data, dataSize) != OS_ERROR_SUCCESS) {
            logAt(logger, LOG_LEVEL_ERROR,
                  [&] { return L"Failed creating setting the value for key [" + m_subKey + L"]"; });
            return IMPORTREG_FAILURE;
        }
        return result;
    }

    bool inBatch() const { return m_batch && m_batch->active(); }

    RegKey m_root;
    std::wstring m_subKey;
    ReadBatch* m_batch;
    RegKey m_key;
};

// setConfigValue through a key writer for the line's key.
int32_t setConfigValueIn(KeyWriter& writer, const std::string& subKey, const std::string& valueLine,
                         const std::shared_ptr<Logger>& logger);

} // namespace

int32_t writeRegistryValue(RegKey root, const std::wstring& subKey, const wchar_t* valueName,
                           const void* data, uint32_t type, uint32_t dataSize,
                           const std::shared_ptr<Logger>& logger) {
    KeyWriter writer(root, subKey);
    const int32_t result = writer.write(valueName, data, type, dataSize, logger);
    if (!writer.close(logger))
        return IMPORTREG_FAILURE;
    return result;
}

int32_t setConfigValue(RegKey root, const std::string& subKey, const std::string& valueLine,
                       const std::shared_ptr<Logger>& logger) {
    KeyWriter writer(root, bytesToWide(subKey));
    const int32_t result = setConfigValueIn(writer, subKey, valueLine, logger);
    if (!writer.close(logger))
        return IMPORTREG_FAILURE;
    return result;
}

namespace {

// A value line read as setConfigValue reads it, without writing anything.
struct ValueLine {
    enum class Fault { None, Conversion, HexBuffer, BadFormat };
    Fault fault = Fault::None;
    // Conversion: the subkey (not the line) is too long to convert.
    bool subKeyTooLong = false;
    // BadFormat, and a missing closing quote of otherwise usable data: why.
    const wchar_t* why = nullptr;
    std::optional<std::wstring> name; // none: the default value (@)
    ParsedData data;
};

ValueLine readValueLine(const std::string& subKey, const std::string& valueLine) {
    ValueLine read;
    if (subKey.size() > MAX_CONVERTED_LENGTH || valueLine.size() > MAX_CONVERTED_LENGTH) {
        read.fault = ValueLine::Fault::Conversion;
        read.subKeyTooLong = subKey.size() > MAX_CONVERTED_LENGTH;
        return read;
    }
    const std::wstring line = bytesToWide(valueLine);
    const auto badFormat = [&read](const wchar_t* why) {
        read.fault = ValueLine::Fault::BadFormat;
        read.why = why;
        return read;
    };

    const size_t equals = line.find(L'=');
    if (equals == std::wstring::npos)
        return badFormat(NO_EQUALS_SIGN);

    const std::wstring namePart = line.substr(0, equals);
    const size_t nameStart = skipSpaces(namePart, 0);
    if (nameStart >= namePart.size() || namePart[nameStart] != L'@') {
        const size_t open = namePart.find(L'"', nameStart);
        if (open == std::wstring::npos)
            return badFormat(NO_NAME);
        const size_t close = namePart.find(L'"', open + 1);
        if (close == std::wstring::npos)
            return badFormat(NO_NAME);
        read.name = namePart.substr(open + 1, close - open - 1);
    }

    const std::wstring data = line.substr(skipSpaces(line, equals + 1));
    DataResult parsed;
    const wchar_t* why = NO_OPENING_QUOTE;
    if (const size_t at = data.find(L"dword:"); at != std::wstring::npos) {
        parsed = parseDword(data, at + 6, read.data);
        why = NO_DWORD;
    } else if (const size_t at = data.find(L"hex:"); at != std::wstring::npos) {
        parsed = parseHex(data, at + 4, read.data);
    } else if (const size_t at = data.find(L"multi_sz:"); at != std::wstring::npos) {
        parsed = parseMultiString(data, at + 9, read.data);
        why = NO_ITEMS;
    } else {
        parsed = parseString(data, read.data);
    }
    if (parsed == DataResult::Failure)
        read.fault = ValueLine::Fault::HexBuffer;
    else if (parsed == DataResult::BadFormat)
        return badFormat(why);
    else if (read.data.missingClosingQuote)
        read.why = NO_CLOSING_QUOTE;
    return read;
}

int32_t setConfigValueIn(KeyWriter& writer, const std::string& subKey, const std::string& valueLine,
                         const std::shared_ptr<Logger>& logger) {
    const ValueLine read = readValueLine(subKey, valueLine);
    switch (read.fault) {
    case ValueLine::Fault::Conversion:
        logAt(logger, LOG_LEVEL_ERROR, [] { return std::wstring(L"Failed converting to unicode"); });
        logAt(logger, LOG_LEVEL_ERROR, [&] {
            return std::wstring(read.subKeyTooLong ? L"Failed converting sub key to unicode"
                                                   : L"Failed converting key value pair to unicode");
        });
        return IMPORTREG_FAILURE;
    case ValueLine::Fault::HexBuffer:
        logAt(logger, LOG_LEVEL_ERROR, [&] {
            return L"Failed parsing hex value for [" + bytesToWide(subKey) + L"] [" +
                   read.name.value_or(L"") + L"]";
        });
        return IMPORTREG_FAILURE;
    case ValueLine::Fault::BadFormat:
        return IMPORTREG_BAD_FORMAT;
    case ValueLine::Fault::None:
        break;
    }
    const int32_t written =
        writer.write(read.name ? read.name->c_str() : nullptr, read.data.bytes.data(), read.data.type,
                     static_cast<uint32_t>(read.data.bytes.size()), logger);
    if (written == IMPORTREG_FAILURE)
        return IMPORTREG_FAILURE;
    if (read.data.missingClosingQuote)
        return IMPORTREG_BAD_FORMAT;
    return written;
}

// One line of a buffer as the parser takes it, and how it ended.
struct BufferLine {
    std::string text;
    size_t start;      // offset of its first byte
    size_t consumed;   // bytes consumed up to and including the line's end
    bool sawEndByte;   // the line ended at the end byte
    bool endByteNext;  // the byte after the line's end is the end byte
    bool unterminated; // the line runs to the buffer's end, without a line end or end byte
};

// Calls onLine for each line of the buffer, white space and NUL bytes before a line skipped, until
// the end byte or the buffer's end. Returns the offset of a line of 256 bytes or more, which stops
// the scan, or npos.
template <class OnLine> size_t scanLines(const unsigned char* buffer, size_t length, OnLine&& onLine) {
    size_t position = 0;
    bool complete = false;
    while (!complete) {
        while (position < length && isLineSpace(buffer[position]))
            ++position;
        if (position >= length)
            break;

        const size_t start = position;
        while (position < length && position - start <= IMPORTREG_MAX_LINE_LENGTH &&
               buffer[position] != '\r' && buffer[position] != '\n' && buffer[position] != END_BYTE)
            ++position;
        if (position - start > IMPORTREG_MAX_LINE_LENGTH)
            return start;

        BufferLine line{std::string(reinterpret_cast<const char*>(buffer + start), position - start),
                        start,
                        0,
                        false,
                        false,
                        false};
        if (position >= length) {
            line.unterminated = true;
            complete = true;
        } else if (buffer[position] == END_BYTE) {
            line.sawEndByte = true;
            complete = true;
        } else if (position + 1 < length && buffer[position + 1] == END_BYTE) {
            line.endByteNext = true;
            complete = true;
        }
        if (position < length)
            ++position;
        line.consumed = position;
        onLine(line);
    }
    return std::string::npos;
}

enum class KeyLine { Usable, Unclosed, UnknownRoot, Outside };

// The current key a key line sets: its path through the substitution table, split into root and
// subkey, and allowed for the import.
KeyLine resolveKeyLine(const std::string& line, RegKey& root, std::string& subKey) {
    const size_t close = line.find(']');
    if (close == std::string::npos)
        return KeyLine::Unclosed;
    if (!parseRegistryPath(substituteKeyPrefix(line.substr(1, close - 1)), root, subKey))
        return KeyLine::UnknownRoot;
    if (!isImportKeyAllowed(root, bytesToWide(subKey)))
        return KeyLine::Outside;
    return KeyLine::Usable;
}

bool isCommentLine(char kind) {
    return kind == '!' || kind == ':' || kind == ';';
}
bool isValueLine(char kind) {
    return kind == '"' || kind == '@';
}

} // namespace

size_t RegistryImportDetail::applyConfigBuffer(const unsigned char* buffer, size_t length,
                                               const std::shared_ptr<Logger>& logger) {
    bool haveKey = false;
    RegKey root;
    std::string subKey;
    size_t failures = 0;
    ReadBatch batch;
    std::optional<KeyWriter> writer;
    const auto closeWriter = [&] {
        if (writer && !writer->close(logger))
            ++failures;
        writer.reset();
    };

    const size_t overlong = scanLines(buffer, length, [&](BufferLine& current) {
        if (current.sawEndByte)
            logAt(logger, LOG_LEVEL_DEBUG, [] { return std::wstring(L"Saw 0xFF.  Marking complete"); });
        else if (current.endByteNext)
            logAt(logger, LOG_LEVEL_DEBUG, [] { return std::wstring(L"At end of buffer (found 0xFF)"); });

        std::string& line = current.text;
        if (line.empty())
            return;
        const char kind = line[0];
        if (isCommentLine(kind)) {
            logAt(logger, LOG_LEVEL_DEBUG, [] { return std::wstring(L"Found comment, skipping"); });
        } else if (kind == '[') {
            RegKey newRoot;
            std::string newSubKey;
            const KeyLine resolved = resolveKeyLine(line, newRoot, newSubKey);
            haveKey = resolved == KeyLine::Usable;
            closeWriter();
            if (resolved == KeyLine::Unclosed || resolved == KeyLine::UnknownRoot) {
                logAt(logger, LOG_LEVEL_WARN, [&] { return L"Ignoring invalid key " + bytesToWide(line); });
            } else if (resolved == KeyLine::Outside) {
                logAt(logger, LOG_LEVEL_WARN,
                      [&] { return L"Ignoring key outside the configuration " + bytesToWide(line); });
            } else {
                root = newRoot;
                subKey = newSubKey;
                writer.emplace(root, bytesToWide(subKey), &batch);
                logAt(logger, LOG_LEVEL_DEBUG,
                      [&] { return L"Activating new subkey (" + bytesToWide(subKey) + L")"; });
            }
        } else if (isValueLine(kind)) {
            if (!haveKey) {
                logAt(logger, LOG_LEVEL_DEBUG,
                      [&] { return L"No key set; skipping value " + loggableValueLine(line); });
                return;
            }
            if (line.size() > IMPORTREG_MAX_VALUE_LINE_LENGTH) {
                logAt(logger, LOG_LEVEL_WARN, [&] {
                    return L"Value line longer than 127 bytes; only its start is used: " +
                           loggableValueLine(line);
                });
                line.resize(IMPORTREG_MAX_VALUE_LINE_LENGTH);
            }
            logAt(logger, LOG_LEVEL_DEBUG, [&] {
                return L"Activating new value (" + bytesToWide(subKey) + L") = (" + loggableValueLine(line) +
                       L")";
            });
            const int32_t result = setConfigValueIn(*writer, subKey, line, logger);
            if (result == IMPORTREG_FAILURE) {
                ++failures;
                logAt(logger, LOG_LEVEL_ERROR,
                      [] { return std::wstring(L"Failure setting config param value"); });
            } else if (result == IMPORTREG_BAD_FORMAT) {
                logAt(logger, LOG_LEVEL_ERROR,
                      [] { return std::wstring(L"Bad format reported for config param value"); });
            }
        } else {
            logAt(logger, LOG_LEVEL_ERROR, [&] {
                return L"unexpected character in config param value. Bytes parsed: " +
                       std::to_wstring(current.consumed);
            });
        }
    });
    closeWriter();
    if (overlong != std::string::npos)
        logAt(logger, LOG_LEVEL_ERROR, [] { return std::wstring(L"invalid parsing length"); });
    return failures;
}

void parseConfigBuffer(const unsigned char* buffer, size_t length, const std::shared_ptr<Logger>& logger) {
    RegistryImportDetail::applyConfigBuffer(buffer, length, logger);
}

namespace {

// The number of the line starting at offset, counting CR LF, a lone CR and a lone LF as one end each.
size_t lineNumberAt(const unsigned char* text, size_t offset) {
    size_t number = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= offset || text[i + 1] != '\n')))
            ++number;
    }
    return number;
}

// Why one line would not be applied as written, or nothing. haveKey and subKey follow the key
// lines as the parser's current key does; unterminated: the file ends in the line.
std::optional<std::wstring> lineFault(std::string line, bool unterminated, bool& haveKey, std::string& subKey,
                                      size_t& values) {
    const char kind = line[0];
    if (isCommentLine(kind))
        return std::nullopt;
    if (kind == '[') {
        RegKey root;
        const KeyLine resolved = resolveKeyLine(line, root, subKey);
        haveKey = resolved == KeyLine::Usable;
        if (resolved == KeyLine::Unclosed)
            return std::wstring(L"its key has no closing bracket");
        if (resolved == KeyLine::UnknownRoot)
            return std::wstring(L"its key path has no known root");
        return std::nullopt;
    }
    if (!isValueLine(kind))
        return fmt::format(L"it begins with '{}', which starts no kind of line",
                           static_cast<wchar_t>(static_cast<unsigned char>(kind)));
    // Values without a key, or below a key outside the configuration, are skipped as the
    // parser skips them.
    if (!haveKey)
        return std::nullopt;
    // The parser uses only the line's start; a value cut there is as bad as one cut in the file.
    const bool cut = line.size() > IMPORTREG_MAX_VALUE_LINE_LENGTH;
    if (cut)
        line.resize(IMPORTREG_MAX_VALUE_LINE_LENGTH);
    const ValueLine read = readValueLine(subKey, line);
    if (read.fault == ValueLine::Fault::Conversion)
        return std::wstring(L"its key path is too long");
    const wchar_t* reason = read.why;
    // A file copied only in part ends in the middle of a number as readily as in a text: in the
    // file's last line a number shorter than its full form (8 digits, 2 per byte) is taken for one
    // cut short.
    const bool shortNumber =
        (read.data.type == REG_DWORD && read.data.lastItemDigits < 8) ||
        (read.data.type == REG_BINARY && !read.data.bytes.empty() && read.data.lastItemDigits < 2);
    if (!reason && unterminated && !cut && shortNumber)
        reason = read.data.type == REG_DWORD
                     ? L"its dword: data has fewer than 8 digits and ends the file without a line end, "
                       L"as a file cut short does"
                     : L"its hex: data ends in a single digit and ends the file without a line end, "
                       L"as a file cut short does";
    if (!reason) {
        ++values;
        return std::nullopt;
    }
    std::wstring why = reason;
    if (read.name)
        why = L"value \"" + *read.name + L"\": " + why;
    if (cut)
        why += L" within its first 127 bytes, the part that is used";
    return why;
}

} // namespace

std::optional<std::wstring> IMPORTREG_checkConfigText(const unsigned char* text, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        if (c == END_BYTE)
            return L"it holds a 0xFF byte at offset " + std::to_wstring(i) +
                   L", which would end the import there";
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return fmt::format(L"it holds binary data (byte 0x{:02X} at offset {})", c, i);
    }
    size_t values = 0;
    bool haveKey = false;
    std::string subKey;
    std::optional<std::wstring> refusal;
    const size_t overlong = scanLines(text, size, [&](const BufferLine& current) {
        if (refusal || current.text.empty())
            return;
        if (std::optional<std::wstring> why =
                lineFault(current.text, current.unterminated, haveKey, subKey, values))
            refusal = L"line " + std::to_wstring(lineNumberAt(text, current.start)) + L": " + *why;
    });
    if (refusal)
        return refusal;
    if (overlong != std::string::npos)
        return L"line " + std::to_wstring(lineNumberAt(text, overlong)) +
               L" is longer than 255 bytes, which would end the import there";
    if (values == 0)
        return std::wstring(L"it holds no value to import");
    return std::nullopt;
}
