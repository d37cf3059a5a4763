// The BlueZ backend's pure conversions: bdaddr_t byte order, device object paths, UUID texts,
// errno mapping, and the record XML that bluetoothd takes, read back with TinyXML-2.
#include "Platform/Bluetooth/BluezAddress.h"
#include "Platform/Bluetooth/BluezRecordXml.h"
#include "Platform/Bluetooth/tests/bluez_records.h"

#include <bluetooth/bluetooth.h>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace DidaruzuDovodoro::Platform::Bluetooth;
using namespace blueztest;

namespace {

// The children of an element, as (name, value attribute) pairs.
std::vector<std::pair<std::string, std::string>> children(const tinyxml2::XMLElement* parent) {
    // Lists direct children only, in document order, so a comparison with a Pairs value checks the
    // sequence as well as the content. Names come from the element tag, and anything nested deeper
    // is not seen.
    std::vector<std::pair<std::string, std::string>> out;
    for (auto* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
        // Attribute() gives null for an element without a value, and a std::string must not be
        // built from null. Such an element is listed with an empty text, which is how nil appears
        // as {"nil", ""}.
        const char* value = e->Attribute("value");
        out.emplace_back(e->Name(), value ? value : "");
    }
    return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

} // namespace

TEST(BluezAddress, BdaddrHoldsTheLeastSignificantByteFirst) {
    const BtAddr address = 0x001A7DDA7113;
    // The number's lowest byte goes to index 0: for 0x001A7DDA7113, b[0] is 0x13 and b[5] is the
    // leading 0x00. The text form reads the other way round, from b[5] down to b[0].
    const bdaddr_t b = toBdaddr(address);
    const uint8_t expected[6] = {0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b.b[i], expected[i]) << "byte " << i;

    // libbluetooth's own text conversions agree in both directions.
    char text[18];
    // ba2str writes 17 characters and a terminator, which is exactly the 18 bytes of text.
    ba2str(&b, text);
    EXPECT_STREQ(text, "00:1A:7D:DA:71:13");
    bdaddr_t parsed{};
    str2ba("00:1A:7D:DA:71:13", &parsed);
    EXPECT_EQ(fromBdaddr(parsed), address);

    // Round trips at the edges: no bit set, all 48 bits set, six different bytes so that a swapped
    // pair would show, and the top and bottom bits alone, so that a high bit lost or sign-extended
    // in a shift would show.
    for (BtAddr a : {BtAddr{0}, BtAddr{0xFFFFFFFFFFFF}, BtAddr{0x0123456789AB}, BtAddr{0x800000000001}})
        EXPECT_EQ(fromBdaddr(toBdaddr(a)), a) << std::hex << a;
    // Bits above 47 are not part of an address.
    EXPECT_EQ(fromBdaddr(toBdaddr(0xABCD001A7DDA7113)), address);
}

TEST(BluezAddress, DeviceObjectPaths) {
    // The adapter number may vary and the hex digits may be of either case. A path with five or
    // seven groups, other separators, a non-hex digit or no device part must give nullopt instead
    // of a partly read address.
    const struct {
        const char* path;
        std::optional<BtAddr> address;
    } cases[] = {
        {"/org/bluez/hci0/dev_00_1A_7D_DA_71_13", BtAddr{0x001A7DDA7113}},
        {"/org/bluez/hci1/dev_aa_bb_cc_dd_ee_ff", BtAddr{0xAABBCCDDEEFF}},
        {"/org/bluez/hci0", std::nullopt},
        {"/org/bluez/hci0/dev_00_1A_7D_DA_71", std::nullopt},
        {"/org/bluez/hci0/dev_00_1A_7D_DA_71_13_14", std::nullopt},
        {"/org/bluez/hci0/dev_00-1A-7D-DA-71-13", std::nullopt},
        {"/org/bluez/hci0/dev_0G_1A_7D_DA_71_13", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addressFromDevicePath(c.path), c.address) << c.path;
}

TEST(BluezAddress, UuidTextAndErrnoMapping) {
    // The sixteen bytes are written in array order as lower-case hex, grouped 8-4-4-4-12.
    EXPECT_EQ(uuidToDbusText(SERIAL_PORT), "00001101-0000-1000-8000-00805f9b34fb");
    EXPECT_EQ(uuidToDbusText(HEADSET), "8560ca18-623f-4a77-9f5e-3c526668051a");

    // Each pair is the errno given and the errno expected. Host down and host unreachable both
    // become ENETUNREACH, and a connect in progress becomes EAGAIN; the other five values must
    // come through unchanged.
    const std::pair<int, int> cases[] = {
        {EHOSTDOWN, ENETUNREACH},     {EHOSTUNREACH, ENETUNREACH}, {EINPROGRESS, EAGAIN},    {EAGAIN, EAGAIN},
        {ECONNREFUSED, ECONNREFUSED}, {ETIMEDOUT, ETIMEDOUT},      {ECONNRESET, ECONNRESET}, {EACCES, EACCES},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(mapBluezErrno(given), expected) << given;
}

TEST(BluezRecordXml, SerialPortRecordForChannelFive) {
    const std::vector<uint8_t> record = sppRecord(SERIAL_PORT, 5);
    // Two header bytes plus 61 bytes of content: 22 for the service class, 17 for the protocols,
    // 14 for the language base and 8 for the name.
    ASSERT_EQ(record.size(), 63u);
    const std::string xml = sdpRecordToBluezXml(record);

    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    const tinyxml2::XMLElement* root = doc.RootElement();
    ASSERT_STREQ(root->Name(), "record");

    // The ids are gathered as text, so one comparison covers their order, their number and the
    // four-digit hex form.
    std::vector<std::string> ids;
    for (auto* a = root->FirstChildElement(); a; a = a->NextSiblingElement()) {
        ASSERT_STREQ(a->Name(), "attribute");
        ids.emplace_back(a->Attribute("id"));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"0x0001", "0x0004", "0x0006", "0x0100"}));

    // From here attr moves one sibling forward per block, so the blocks depend on the attribute
    // order compared above and cannot be rearranged on their own.
    const tinyxml2::XMLElement* attr = root->FirstChildElement("attribute");
    // ServiceClassIDList: one UUID-128.
    const tinyxml2::XMLElement* seq = attr->FirstChildElement("sequence");
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(children(seq), (Pairs{{"uuid", "00001101-0000-1000-8000-00805f9b34fb"}}));

    // ProtocolDescriptorList: L2CAP, then RFCOMM with the channel.
    attr = attr->NextSiblingElement();
    seq = attr->FirstChildElement("sequence");
    ASSERT_NE(seq, nullptr);
    // Each protocol has its own inner sequence within the outer one: first the L2CAP entry, then
    // its sibling for RFCOMM.
    const tinyxml2::XMLElement* l2cap = seq->FirstChildElement("sequence");
    ASSERT_NE(l2cap, nullptr);
    EXPECT_EQ(children(l2cap), (Pairs{{"uuid", "0x0100"}}));
    const tinyxml2::XMLElement* rfcomm = l2cap->NextSiblingElement("sequence");
    ASSERT_NE(rfcomm, nullptr);
    // Numbers keep the width of their element: the 16-bit UUID has four hex digits and the
    // one-byte channel has two, so 5 reads 0x05.
    EXPECT_EQ(children(rfcomm), (Pairs{{"uuid", "0x0003"}, {"uint8", "0x05"}}));
    EXPECT_EQ(rfcomm->NextSiblingElement(), nullptr);

    // LanguageBaseAttributeIDList: "en", UTF-8, base 0x0100.
    attr = attr->NextSiblingElement();
    EXPECT_EQ(children(attr->FirstChildElement("sequence")),
              (Pairs{{"uint16", "0x656e"}, {"uint16", "0x006a"}, {"uint16", "0x0100"}}));

    // ServiceName.
    attr = attr->NextSiblingElement();
    // The name is a direct child of its attribute, with no sequence around it, so children() is
    // given attr itself.
    EXPECT_EQ(children(attr), (Pairs{{"text", "SSA"}}));
}

TEST(BluezRecordXml, ServiceClassAndChannelFollowTheRecord) {
    // Channel 30 is 0x1e. This test searches the raw text, so it also fixes the exact spelling of
    // the elements, down to the space before the closing slash. The last check shows that no part
    // of the serial port class is left when another class is asked for.
    const std::string xml = sdpRecordToBluezXml(sppRecord(HEADSET, 30));
    EXPECT_NE(xml.find("<uuid value=\"8560ca18-623f-4a77-9f5e-3c526668051a\" />"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<uint8 value=\"0x1e\" />"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("00001101"), std::string::npos);
}

// The two length bytes must follow a change to the elements. The inner sequence holds 6 + 4 + 2 +
// 3 + 5 + 5 + 1 + 3 = 29 bytes (0x1D), and the outer one adds 3 for the attribute id and 2 for the
// inner header, which makes 34 (0x22).
TEST(BluezRecordXml, OtherElementTypes) {
    // Attribute 0x0200 holding a sequence of: text needing escapes, text that is not printable,
    // a boolean, a signed 16-bit -2, a uint32, a UUID-32, nil and a URL.
    const std::vector<uint8_t> record = {
        0x35, 0x22, 0x09, 0x02, 0x00, 0x35, 0x1D, //
        0x25, 0x04, 'a',  '<',  '&',  '"',        // text
        0x25, 0x02, 0x01, 0xFF,                   // text, hex
        0x28, 0x01,                               // boolean
        0x11, 0xFF, 0xFE,                         // int16 -2
        0x0A, 0x00, 0x01, 0x00, 0x02,             // uint32
        0x1A, 0x00, 0x00, 0x11, 0x01,             // UUID-32
        0x00,                                     // nil
        0x45, 0x01, 'u',                          // URL
    };
    const std::string xml = sdpRecordToBluezXml(record);
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    const auto* seq = doc.RootElement()->FirstChildElement("attribute")->FirstChildElement("sequence");
    ASSERT_NE(seq, nullptr);
    // TinyXML-2 has undone the escapes by now, so the first text matches only if they were written
    // correctly. The bytes 0xFF 0xFE are a two's complement -2 and appear in decimal, while the
    // unsigned value appears in hex.
    EXPECT_EQ(children(seq), (Pairs{{"text", "a<&\""},
                                    {"text", "01ff"},
                                    {"boolean", "true"},
                                    {"int16", "-2"},
                                    {"uint32", "0x00010002"},
                                    {"uuid", "0x00001101"},
                                    {"nil", ""},
                                    {"url", "u"}}));
    // The encoding attribute tells the bytes 0x01 0xFF apart from a plain text that reads "01ff".
    const auto* hexText = seq->FirstChildElement("text")->NextSiblingElement("text");
    EXPECT_STREQ(hexText->Attribute("encoding"), "hex");
}

TEST(BluezRecordXml, MalformedRecordsAreRefused) {
    std::vector<uint8_t> good = sppRecord(SERIAL_PORT, 5);
    // The header still claims 61 bytes of content, but 60 are left.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> trailing = good;
    // A lone 0x00 is a well-formed nil element, so what is refused here is data after the end of
    // the record, not an unknown element.
    trailing.push_back(0x00);
    std::vector<uint8_t> shortLength = good;
    shortLength[1] = 0x3E; // claims one byte more than there is
    // The hand-written sequences carry correct outer lengths, so they reach the check named beside
    // them instead of failing on the length. For example, 0x0C covers 3 bytes of id, 1 of UUID
    // header and 8 of UUID.
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        truncated,
        trailing,
        shortLength,
        {0x09, 0x00, 0x01},                                           // not a sequence
        {0x35, 0x03, 0x08, 0x01, 0x08},                               // attribute id is a uint8
        {0x35, 0x03, 0x09, 0x00, 0x01},                               // attribute without a value
        {0x35, 0x0C, 0x09, 0x00, 0x01, 0x1B, 1, 2, 3, 4, 5, 6, 7, 8}, // UUID of 8 bytes
        {0x35, 0x06, 0x09, 0x00, 0x01, 0x29, 0x00, 0x01},             // boolean of 2 bytes
        {0x35, 0x05, 0x09, 0x00, 0x01, 0x48, 0x00},                   // element type 9
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_THROW(sdpRecordToBluezXml(cases[i]), std::invalid_argument) << "case " << i;
}
