// The remote-control wire format: one command per connection, read field by field from a byte
// source, and the parameter layouts of the commands that carry structured data. No I/O of its own,
// so every peer-supplied length and count is checked here before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Vextrel::Remote {

// Where a command's bytes come from. read fills exactly count bytes or fails.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool read(uint8_t* into, std::size_t count) = 0;
};

// Bytes in memory (the fuzz target and the tests of the parameter layouts).
class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool read(uint8_t* into, std::size_t count) override;

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

inline constexpr uint8_t FIRST_COMMAND = 42;  // "*"
inline constexpr uint8_t LAST_COMMAND = 121;  // "y"
inline constexpr uint8_t SHORT_COMMAND = '_'; // "_" code, u8 length, parameters
inline constexpr uint8_t LONG_COMMAND = '-';  // "-" code, u16 LE length, parameters
inline constexpr uint8_t STAR_COMMAND = '*';  // "*" u16 LE start node, u8 length, text
// A long "IV" whose length field holds two spaces carries its text up to the end of the connection.
inline constexpr uint16_t IV_OPEN_LENGTH = 0x2020;
// The most an open-ended "IV" text may hold.
inline constexpr std::size_t IV_OPEN_LIMIT = 64 * 1024;

struct Command {
    enum class Kind { Single, Short, Long, Star, Unknown };
    Kind kind = Kind::Unknown;
    uint8_t byte = 0;                // the command byte
    char code[3] = {0, 0, 0};        // short and long commands
    uint16_t announcedLength = 0;    // the length field as sent
    std::vector<uint8_t> parameters; // short and long commands; the text of "*"
    uint16_t startNode = 0;          // "*"
};

enum class ReadResult {
    Complete,
    Unknown,      // the command byte is outside 42..121
    FieldMissing, // a field could not be read: nothing runs
};

// Reads one command after its first byte (already read by the caller, who waited for it).
ReadResult readCommand(uint8_t first, ByteSource& source, Command& command);

// "!", length, secret: the secret after the mark. Empty when a field is missing.
std::optional<std::string> readCredential(ByteSource& source);

// Big-endian numbers of short-command parameters; floats are IEEE single precision.
uint16_t bigEndian16(const uint8_t* p);
uint32_t bigEndian32(const uint8_t* p);
float bigEndianFloat(const uint8_t* p);

// Text up to the first NUL (or the end) starting at offset; the offset moves past the NUL.
// Empty when no NUL ends the text and needNul is set.
std::optional<std::string> takeText(const std::vector<uint8_t>& bytes, std::size_t& offset, bool needNul);

// PMS injection (SM, RM, DM): (RM) pass-through flag; destination NUL; source NUL; type u16 LE;
// data length u8; data.
struct PmsInjection {
    bool passThrough = false;
    std::string destination;
    std::string source;
    uint16_t type = 0;
    std::vector<uint8_t> data;
};
enum class PmsParseError { None, Flag, Destination, Source, Type, Length, Data };
// Names are at most MAX_NODE_NAME characters.
inline constexpr std::size_t MAX_NODE_NAME = 19;
PmsParseError parsePmsInjection(const std::vector<uint8_t>& parameters, bool withFlag, PmsInjection& out);

// Message types an injected message may have: events and requests whose data holds values only.
// Types whose data carries an address (request records, reply records, buffer notes) are not here.
bool isInjectableMessageType(uint16_t type);

// Test hook (long EF, SS, CC, SR): feature NUL, function NUL, then a value byte (type 0) or data.
struct TestHookCall {
    std::string feature;
    std::string function;
    std::vector<uint8_t> data;
};
enum class TestHookError { None, Insufficient, WrongLength, Conversion };
inline constexpr std::size_t MAX_FEATURE_NAME = 255;
TestHookError parseTestHook(const std::vector<uint8_t>& parameters, int type, TestHookCall& out);

// CI: flag, host NUL, port NUL.
struct CiaTarget {
    uint8_t flag = 0;
    std::string host;
    std::string port;
};
bool parseCiaTarget(const std::vector<uint8_t>& parameters, CiaTarget& out);

// SS: name NUL, value NUL. RR: name NUL, u32 BE value.
bool parseNameValue(const std::vector<uint8_t>& parameters, std::string& name, std::string& value);
bool parseResource(const std::vector<uint8_t>& parameters, std::string& name, uint32_t& value);

// The pieces of an injected text: split at "-" after the trailing white space is removed.
std::vector<std::wstring> splitVocabulary(const std::wstring& text);

} // namespace Vextrel::Remote
