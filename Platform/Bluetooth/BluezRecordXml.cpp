// SDP data elements to bluetoothd's record XML.
#include "Platform/Bluetooth/BluezRecordXml.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstdio>
#include <stdexcept>

namespace DidaruzuDovodoro::Platform::Bluetooth {

namespace {

enum ElementType : uint8_t {
    NIL = 0,
    UINT = 1,
    INT = 2,
    UUID = 3,
    TEXT = 4,
    BOOL = 5,
    SEQUENCE = 6,
    ALTERNATIVE = 7,
    URL = 8,
};

struct Element {
    uint8_t type = 0;
    // The value bytes, inside the record.
    size_t offset = 0;
    size_t length = 0;
};

class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, size_t begin, size_t end)
        : m_bytes(bytes), m_pos(begin), m_end(end) {}

    bool atEnd() const { return m_pos >= m_end; }

    Element next() {
        const uint8_t header = take(1)[0];
        Element e;
        e.type = header >> 3;
        const uint8_t sizeIndex = header & 7;
        if (e.type == NIL) {
            if (sizeIndex != 0)
                fail("nil element with a size");
            e.offset = m_pos;
            return e;
        }
        static const size_t fixed[] = {1, 2, 4, 8, 16};
        if (sizeIndex < 5) {
            e.length = fixed[sizeIndex];
        } else {
            const size_t lengthBytes = size_t{1} << (sizeIndex - 5);
            const uint8_t* p = take(lengthBytes);
            for (size_t i = 0; i < lengthBytes; ++i)
                e.length = (e.length << 8) | p[i];
        }
        e.offset = m_pos;
        take(e.length);
        return e;
    }

private:
    const uint8_t* take(size_t count) {
        if (count > m_end - m_pos)
            fail("truncated element");
        const uint8_t* p = m_bytes.data() + m_pos;
        m_pos += count;
        return p;
    }

    [[noreturn]] static void fail(const char* why) {
        throw std::invalid_argument(std::string("SDP record: ") + why);
    }

    const std::vector<uint8_t>& m_bytes;
    size_t m_pos;
    size_t m_end;
};

std::string hex(const std::vector<uint8_t>& bytes, size_t offset, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[offset + i] >> 4];
        out += digits[bytes[offset + i] & 15];
    }
    return out;
}

uint64_t unsignedValue(const std::vector<uint8_t>& bytes, const Element& e) {
    uint64_t v = 0;
    for (size_t i = 0; i < e.length; ++i)
        v = (v << 8) | bytes[e.offset + i];
    return v;
}

// Printable ASCII goes in as text (escaped); anything else as hex.
std::string textAttributes(const std::vector<uint8_t>& bytes, const Element& e) {
    bool printable = true;
    for (size_t i = 0; i < e.length; ++i) {
        const uint8_t c = bytes[e.offset + i];
        printable = printable && c >= 0x20 && c < 0x7F;
    }
    if (!printable)
        return "encoding=\"hex\" value=\"" + hex(bytes, e.offset, e.length) + "\"";
    const std::string text(reinterpret_cast<const char*>(bytes.data()) + e.offset, e.length);
    return "value=\"" + OSIL::escapeMarkup(text) + "\"";
}

void writeElement(std::string& out, const std::vector<uint8_t>& bytes, const Element& e, int depth) {
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    const std::string bits = std::to_string(e.length * 8);
    switch (e.type) {
    case NIL:
        out += indent + "<nil />\n";
        return;
    case UINT:
        if (e.length == 16)
            out += indent + "<uint128 value=\"" + hex(bytes, e.offset, e.length) + "\" />\n";
        else
            out += indent + "<uint" + bits + " value=\"0x" + hex(bytes, e.offset, e.length) + "\" />\n";
        return;
    case INT: {
        if (e.length == 16) {
            out += indent + "<int128 value=\"" + hex(bytes, e.offset, e.length) + "\" />\n";
            return;
        }
        // Sign-extend from the element's width.
        const uint64_t raw = unsignedValue(bytes, e);
        const unsigned shift = static_cast<unsigned>(64 - e.length * 8);
        const int64_t value =
            shift == 0 ? static_cast<int64_t>(raw) : static_cast<int64_t>(raw << shift) >> shift;
        out += indent + "<int" + bits + " value=\"" + std::to_string(value) + "\" />\n";
        return;
    }
    case UUID:
        if (e.length == 2 || e.length == 4) {
            out += indent + "<uuid value=\"0x" + hex(bytes, e.offset, e.length) + "\" />\n";
        } else if (e.length == 16) {
            const std::string h = hex(bytes, e.offset, e.length);
            out += indent + "<uuid value=\"" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) +
                   "-" + h.substr(16, 4) + "-" + h.substr(20) + "\" />\n";
        } else {
            throw std::invalid_argument("SDP record: UUID of " + std::to_string(e.length) + " bytes");
        }
        return;
    case TEXT:
        out += indent + "<text " + textAttributes(bytes, e) + " />\n";
        return;
    case URL:
        out += indent + "<url " + textAttributes(bytes, e) + " />\n";
        return;
    case BOOL:
        if (e.length != 1)
            throw std::invalid_argument("SDP record: boolean of " + std::to_string(e.length) + " bytes");
        out += indent + "<boolean value=\"" + (bytes[e.offset] ? "true" : "false") + "\" />\n";
        return;
    case SEQUENCE:
    case ALTERNATIVE: {
        if (depth > 32)
            throw std::invalid_argument("SDP record: sequences nested too deeply");
        const char* tag = e.type == SEQUENCE ? "sequence" : "alternate";
        out += indent + "<" + tag + ">\n";
        Reader inner(bytes, e.offset, e.offset + e.length);
        while (!inner.atEnd())
            writeElement(out, bytes, inner.next(), depth + 1);
        out += indent + "</" + tag + ">\n";
        return;
    }
    default:
        throw std::invalid_argument("SDP record: element type " + std::to_string(e.type));
    }
}

} // namespace

std::string sdpRecordToBluezXml(const std::vector<uint8_t>& record) {
    Reader top(record, 0, record.size());
    const Element whole = top.next();
    if (whole.type != SEQUENCE)
        throw std::invalid_argument("SDP record: not a sequence");
    if (!top.atEnd())
        throw std::invalid_argument("SDP record: bytes after the record");

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<record>\n";
    Reader attributes(record, whole.offset, whole.offset + whole.length);
    while (!attributes.atEnd()) {
        const Element id = attributes.next();
        if (id.type != UINT || id.length != 2)
            throw std::invalid_argument("SDP record: attribute id is not a uint16");
        if (attributes.atEnd())
            throw std::invalid_argument("SDP record: attribute without a value");
        out += "  <attribute id=\"0x" + hex(record, id.offset, 2) + "\">\n";
        writeElement(out, record, attributes.next(), 2);
        out += "  </attribute>\n";
    }
    return out + "</record>\n";
}

} // namespace DidaruzuDovodoro::Platform::Bluetooth
