/*
 * Converts between wide strings and the UTF-16 payloads of speech messages. On the sending side a
 * long text is cut into pieces, each of which fits the fixed text field of one record; on the
 * receiving side the text is read back up to its zero. File names travel without a record, as bare
 * zero-terminated units. Cuts avoid splitting a surrogate pair.
 */
#include "lib_vextrel/SPEAK/SpeakRecords.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>
#include <cstring>

using DidaruzuDovodoro::OSIL::fromUtf16;
using DidaruzuDovodoro::OSIL::toUtf16;

namespace Vextrel::Speak {

namespace {
bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
} // namespace

std::wstring recordText(const SPK_SPEAK_RECORD& record) {
    // Without a zero the search stops at the end of the field, so the read stays inside the
    // record.
    const char16_t* end = std::find(std::begin(record.text), std::end(record.text), u'\0');
    return fromUtf16(std::u16string_view(record.text, static_cast<size_t>(end - record.text)));
}

SPK_SPEAK_RECORD makeRecord(uint32_t flags, const std::u16string& text, uint32_t offset, uint8_t format,
                            const SPK_TTS_VOICE_PARAMS* params) {
    SPK_SPEAK_RECORD record;
    // Zeroed whole, padding included: the record travels as bytes.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.flags = flags;
    size_t count = std::min<size_t>(text.size(), SPK_RECORD_TEXT_CHARS);
    // If the 127th unit is the first half of a pair, 126 units are kept.
    if (count == SPK_RECORD_TEXT_CHARS && count < text.size() && isHighSurrogate(text[count - 1]))
        --count;
    std::copy_n(text.begin(), count, record.text);
    record.offset = offset;
    record.format = format;
    if (params)
        record.params = *params;
    else
        record.params = SPK_TTS_VOICE_PARAMS{};
    return record;
}

std::vector<std::u16string> recordPieces(const std::wstring& text) {
    const std::u16string units = toUtf16(text);
    std::vector<std::u16string> pieces;
    size_t position = 0;
    // Runs at least once, so an empty text still gives one empty piece.
    do {
        size_t count = std::min<size_t>(units.size() - position, SPK_RECORD_TEXT_CHARS);
        // A pair that straddles the limit moves whole to the next piece, leaving this one with 126
        // units.
        if (position + count < units.size() && count > 1 && isHighSurrogate(units[position + count - 1]))
            --count;
        pieces.push_back(units.substr(position, count));
        position += count;
    } while (position < units.size());
    return pieces;
}

std::vector<char16_t> fileNameMessage(const std::wstring& name) {
    const std::u16string units = toUtf16(name);
    std::vector<char16_t> message(units.begin(), units.end());
    message.push_back(u'\0');
    return message;
}

std::wstring fileNameOf(const void* data, std::size_t length) {
    // An odd last byte is ignored.
    std::u16string units(length / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    const size_t end = units.find(u'\0');
    if (end != std::u16string::npos)
        units.resize(end);
    return fromUtf16(units);
}

} // namespace Vextrel::Speak
