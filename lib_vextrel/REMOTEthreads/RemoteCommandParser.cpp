// The remote-control wire format and parameter layouts.
#include "lib_vextrel/REMOTEthreads/RemoteCommandParser.h"

#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/REMOTEthreads/REMOTE.h"
#include "lib_vextrel/SPEAK/SPK.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace Vextrel::Remote {

bool MemorySource::read(uint8_t* into, std::size_t count) {
    if (count > m_size - m_position)
        return false;
    if (count > 0)
        std::memcpy(into, m_data + m_position, count);
    m_position += count;
    return true;
}

ReadResult readCommand(uint8_t first, ByteSource& source, Command& command) {
    command = Command{};
    command.byte = first;
    if (first < FIRST_COMMAND || first > LAST_COMMAND)
        return ReadResult::Unknown;
    if (first == SHORT_COMMAND || first == LONG_COMMAND) {
        command.kind = first == SHORT_COMMAND ? Command::Kind::Short : Command::Kind::Long;
        uint8_t code[2];
        if (!source.read(code, 2))
            return ReadResult::FieldMissing;
        command.code[0] = static_cast<char>(code[0]);
        command.code[1] = static_cast<char>(code[1]);
        std::size_t length = 0;
        if (command.kind == Command::Kind::Short) {
            uint8_t u8 = 0;
            if (!source.read(&u8, 1))
                return ReadResult::FieldMissing;
            length = command.announcedLength = u8;
        } else {
            uint8_t le[2];
            if (!source.read(le, 2))
                return ReadResult::FieldMissing;
            command.announcedLength = static_cast<uint16_t>(le[0] | (le[1] << 8));
            length = command.announcedLength;
            if (length == IV_OPEN_LENGTH && code[0] == 'I' && code[1] == 'V') {
                // The text runs to the end of the connection (or the first read that fails).
                uint8_t byte = 0;
                while (command.parameters.size() < IV_OPEN_LIMIT && source.read(&byte, 1))
                    command.parameters.push_back(byte);
                return ReadResult::Complete;
            }
        }
        command.parameters.resize(length);
        if (length > 0 && !source.read(command.parameters.data(), length))
            return ReadResult::FieldMissing;
        return ReadResult::Complete;
    }
    if (first == STAR_COMMAND) {
        command.kind = Command::Kind::Star;
        uint8_t le[2];
        uint8_t length = 0;
        if (!source.read(le, 2))
            return ReadResult::FieldMissing;
        command.startNode = static_cast<uint16_t>(le[0] | (le[1] << 8));
        if (!source.read(&length, 1))
            return ReadResult::FieldMissing;
        command.announcedLength = length;
        command.parameters.resize(length);
        if (length > 0 && !source.read(command.parameters.data(), length))
            return ReadResult::FieldMissing;
        return ReadResult::Complete;
    }
    command.kind = Command::Kind::Single;
    return ReadResult::Complete;
}

std::optional<std::string> readCredential(ByteSource& source) {
    uint8_t length = 0;
    if (!source.read(&length, 1))
        return std::nullopt;
    std::string secret(length, '\0');
    if (length > 0 && !source.read(reinterpret_cast<uint8_t*>(secret.data()), length))
        return std::nullopt;
    return secret;
}

uint16_t bigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

float bigEndianFloat(const uint8_t* p) {
    const uint32_t bits = bigEndian32(p);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::optional<std::string> takeText(const std::vector<uint8_t>& bytes, std::size_t& offset, bool needNul) {
    if (offset > bytes.size())
        return std::nullopt;
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    const auto nul = std::find(begin, bytes.end(), uint8_t(0));
    if (nul == bytes.end() && needNul)
        return std::nullopt;
    std::string text(begin, nul);
    offset = static_cast<std::size_t>(nul - bytes.begin()) + (nul == bytes.end() ? 0 : 1);
    return text;
}

PmsParseError parsePmsInjection(const std::vector<uint8_t>& parameters, bool withFlag, PmsInjection& out) {
    out = PmsInjection{};
    std::size_t offset = 0;
    if (withFlag) {
        if (parameters.empty())
            return PmsParseError::Flag;
        out.passThrough = parameters[0] != 0;
        offset = 1;
    }
    auto destination = takeText(parameters, offset, true);
    if (!destination || destination->size() > MAX_NODE_NAME)
        return PmsParseError::Destination;
    auto source = takeText(parameters, offset, true);
    if (!source || source->size() > MAX_NODE_NAME)
        return PmsParseError::Source;
    out.destination = std::move(*destination);
    out.source = std::move(*source);
    if (parameters.size() - offset < 2)
        return PmsParseError::Type;
    out.type = static_cast<uint16_t>(parameters[offset] | (parameters[offset + 1] << 8));
    offset += 2;
    if (parameters.size() - offset < 1)
        return PmsParseError::Length;
    const std::size_t length = parameters[offset++];
    if (parameters.size() - offset < length)
        return PmsParseError::Data;
    out.data.assign(parameters.begin() + static_cast<std::ptrdiff_t>(offset),
                    parameters.begin() + static_cast<std::ptrdiff_t>(offset + length));
    return PmsParseError::None;
}

bool isInjectableMessageType(uint16_t type) {
    switch (type) {
    // Event control: buttons, minute tick, pairing buttons, shut-down button, raw buttons (no data).
    case PMS_EVENT_YELLOW_BUTTON:
    case PMS_EVENT_PLUS_BUTTON:
    case PMS_EVENT_MINUS_BUTTON:
    case PMS_EVENT_OPERATOR_BUTTON:
    case PMS_EVENT_MINUTE_TICK:
    case PMS_EVENT_PAIRING_BUTTONS:
    case PMS_EVENT_SHUTDOWN_BUTTON:
    case PMS_EVENT_RAW_YELLOW_BUTTON:
    case PMS_EVENT_RAW_OPERATOR_BUTTON:
    case PMS_EVENT_RAW_PLUS_BUTTON:
    case PMS_EVENT_RAW_MINUS_BUTTON:
    // Dialogue: task-load command (a 16-bit value), remote value (32 bits), barcode (2 bytes).
    case PMS_MSG_REMOTE_TASK_LOAD_COMMAND:
    case PMS_MSG_REMOTE_VALUE:
    case PMS_MSG_BARCODE_READY:
    // Speech: speak records hold their text inline; kills carry nothing.
    case PMS_SPEAK_TTS_KILLABLE:
    case PMS_SPEAK_TTS_NON_KILLABLE:
    case PMS_SPEAK_TTS_UNKILLABLE:
    case PMS_SPEAK_KILL_KILLABLE:
    case PMS_SPEAK_KILL_ALL:
        return true;
    default:
        return false;
    }
}

TestHookError parseTestHook(const std::vector<uint8_t>& parameters, int type, TestHookCall& out) {
    out = TestHookCall{};
    if (parameters.empty())
        return TestHookError::Insufficient;
    std::size_t offset = 0;
    auto feature = takeText(parameters, offset, true);
    if (!feature || offset >= parameters.size())
        return TestHookError::Insufficient;
    if (feature->size() > MAX_FEATURE_NAME)
        return TestHookError::Insufficient;
    auto function = takeText(parameters, offset, true);
    if (!function || function->empty())
        return TestHookError::Conversion;
    const std::size_t rest = parameters.size() - offset;
    if (type == 0 && rest != 1)
        return TestHookError::WrongLength;
    out.feature = std::move(*feature);
    out.function = std::move(*function);
    out.data.assign(parameters.begin() + static_cast<std::ptrdiff_t>(offset), parameters.end());
    return TestHookError::None;
}

bool parseCiaTarget(const std::vector<uint8_t>& parameters, CiaTarget& out) {
    out = CiaTarget{};
    if (parameters.empty())
        return false;
    out.flag = parameters[0];
    std::size_t offset = 1;
    auto host = takeText(parameters, offset, true);
    if (!host)
        return false;
    auto port = takeText(parameters, offset, true);
    if (!port)
        return false;
    out.host = std::move(*host);
    out.port = std::move(*port);
    return true;
}

bool parseNameValue(const std::vector<uint8_t>& parameters, std::string& name, std::string& value) {
    std::size_t offset = 0;
    auto first = takeText(parameters, offset, true);
    if (!first || first->empty())
        return false;
    auto second = takeText(parameters, offset, false);
    if (!second)
        return false;
    name = std::move(*first);
    value = std::move(*second);
    return true;
}

bool parseResource(const std::vector<uint8_t>& parameters, std::string& name, uint32_t& value) {
    std::size_t offset = 0;
    auto text = takeText(parameters, offset, true);
    if (!text || parameters.size() - offset < 4)
        return false;
    name = std::move(*text);
    value = bigEndian32(parameters.data() + offset);
    return true;
}

std::vector<std::wstring> splitVocabulary(const std::wstring& text) {
    std::wstring trimmed = text;
    while (!trimmed.empty() && std::iswspace(static_cast<wint_t>(trimmed.back())))
        trimmed.pop_back();
    std::vector<std::wstring> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dash = trimmed.find(L'-', start);
        if (dash == std::wstring::npos) {
            pieces.push_back(trimmed.substr(start));
            return pieces;
        }
        pieces.push_back(trimmed.substr(start, dash - start));
        start = dash + 1;
    }
}

} // namespace Vextrel::Remote
