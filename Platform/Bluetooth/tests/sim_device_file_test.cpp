// The simulator's device file: a full file read back field by field, and malformed files refused
// with a message naming the place.
#include "Platform/Bluetooth/SimDeviceFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using namespace DidaruzuDovodoro::Platform::Bluetooth;

namespace {

// Parses one document that sets the adapter-wide keys and two devices, the first with many keys
// and the second with few, so stored values and defaults both show. The input mixes spellings: an
// address with colons and lower-case digits, plain twelve-digit ones, a full UUID and a short one.
TEST(SimDeviceFile, ReadsEveryField) {
    const SimDeviceConfig config = parseSimDeviceFile(R"({
        "localAddress": "00:17:e9:00:00:01",
        "stateFile": "state/sim.json",
        "refuseInquiry": true,
        "failInquiryAfter": 2,
        "failInquiryError": "EIO",
        "securityError": "EACCES",
        "devices": [
            {"address": "001A7DDA7113", "name": "Scanner", "inquiryDelayMs": 25,
             "services": [{"uuid": "8560ca18-623f-4a77-9f5e-3c526668051a", "channel": 3},
                          {"uuid": "1101", "channel": 1}],
             "channels": [{"channel": 1, "port": 40001}, {"channel": 3, "port": 40003}],
             "pin": "1234", "encryption": true, "connectError": "ENOBUFS"},
            {"address": "001A7DDA7114", "name": null, "discoverable": false}
        ]})");
    // The first pair of the text lands in the highest byte, so "00:17:e9:00:00:01" becomes
    // 0x0017E9000001.
    EXPECT_EQ(config.localAddress, 0x0017E9000001ull);
    EXPECT_EQ(config.stateFile, "state/sim.json");
    // The field holds an error code, not a flag: a plain true in the file is stored as ENETDOWN.
    EXPECT_EQ(config.refuseInquiry, ENETDOWN);
    EXPECT_EQ(config.failInquiryAfter, 2);
    EXPECT_EQ(config.failInquiryError, EIO);
    EXPECT_EQ(config.securityError, EACCES);
    // Fatal on purpose of the indexing below, which would run past the end of a shorter list.
    ASSERT_EQ(config.devices.size(), 2u);
    const SimDevice& scanner = config.devices[0];
    EXPECT_EQ(scanner.address, 0x001A7DDA7113ull);
    EXPECT_EQ(scanner.name, std::optional<std::string>("Scanner"));
    EXPECT_EQ(scanner.inquiryDelayMs, 25);
    ASSERT_EQ(scanner.services.size(), 2u);
    // simUuidText writes upper case, so the lower-case UUID of the input is compared in its normal
    // form.
    EXPECT_EQ(simUuidText(scanner.services[0].uuid), "8560CA18-623F-4A77-9F5E-3C526668051A");
    EXPECT_EQ(scanner.services[0].channel, 3);
    // The four-digit form is widened with the Bluetooth base UUID: 1101 fills the last half of the
    // first group, and the other groups are fixed.
    EXPECT_EQ(simUuidText(scanner.services[1].uuid), "00001101-0000-1000-8000-00805F9B34FB");
    EXPECT_EQ(scanner.channelPorts.at(3), 40003);
    EXPECT_EQ(scanner.pin, std::optional<std::string>("1234"));
    EXPECT_TRUE(scanner.encryption);
    EXPECT_EQ(scanner.connectError, ENOBUFS);
    const SimDevice& nameless = config.devices[1];
    // A null name is kept as "no name", which is a different state from an empty string.
    EXPECT_FALSE(nameless.name.has_value());
    EXPECT_FALSE(nameless.discoverable);
    EXPECT_FALSE(nameless.pin.has_value());
    // find() returns a pointer into the config's own device list, not a copy, so the pointer is
    // good only while that list lives unchanged.
    EXPECT_EQ(config.find(0x001A7DDA7114ull), &nameless);
    EXPECT_EQ(config.find(0x1ull), nullptr);
}

// Each text must raise SimDeviceFileError, with a message that contains the given part. The places
// read like paths, with list positions counted from 0.
TEST(SimDeviceFile, MalformedFilesAreRefusedWithTheirPlace) {
    const std::string local = R"("localAddress": "0017E9000001")";
    // Left without its closing brace, so a case can append more keys and then close the object
    // itself.
    const std::string device = R"({"address": "001A7DDA7113")";
    // Two cases turn on more than syntax. The hundred nested brackets balance, yet are refused for
    // their depth. Duplicate addresses are compared by value, so "00:17:E9:00:00:01" clashes with
    // the local "0017E9000001", and the message shows the form without colons.
    struct Case {
        std::string text;
        std::string message; // a part of what()
    } cases[] = {
        {"", "not valid JSON"},
        {"{\"localAddress\": \"0017E9000001\",}", "not valid JSON"},
        {"[]", "must be an object"},
        {"{\"localAddress\": " + std::string(100, '[') + std::string(100, ']') + "}", "not valid JSON"},
        {"{}", "no \"localAddress\""},
        {R"({"localAddress": "0017E900000G"})", "localAddress: not a device address"},
        {R"({"localAddress": "00-17-E9-00-00-01"})", "localAddress: not a device address"},
        {"{" + local + R"(, "colour": 1})", "unknown key \"colour\""},
        {"{" + local + R"(, "stateFile": ""})", "stateFile: must not be empty"},
        {"{" + local + R"(, "refuseInquiry": "EWHATEVER"})", "unknown error name"},
        {"{" + local + R"(, "failInquiryAfter": -1})", "failInquiryAfter: must be a whole number"},
        {"{" + local + R"(, "devices": {}})", "devices: must be a list"},
        {"{" + local + R"(, "devices": [{}]})", "devices[0]: no \"address\""},
        {"{" + local + R"(, "devices": [)" + device + R"(, "name": 5}]})",
         "devices[0].name: must be a string"},
        {"{" + local + R"(, "devices": [)" + device + R"(, "pin": ""}]})",
         "devices[0].pin: must hold 1 to 16"},
        {"{" + local + R"(, "devices": [)" + device + R"(, "encryption": "yes"}]})",
         "devices[0].encryption: must be true or false"},
        {"{" + local + R"(, "devices": [)" + device + R"(, "inquiryDelayMs": 1.5}]})",
         "devices[0].inquiryDelayMs: must be a whole number"},
        {"{" + local + R"(, "devices": [)" + device +
             R"(, "services": [{"uuid": "{00001101-0000-1000-8000-00805F9B34FB}", "channel": 1}]}]})",
         "devices[0].services[0].uuid: not a UUID"},
        {"{" + local + R"(, "devices": [)" + device + R"(, "services": [{"uuid": "1101", "channel": 31}]}]})",
         "devices[0].services[0].channel: must be a whole number from 1 to 30"},
        {"{" + local + R"(, "devices": [)" + device + R"(, "services": [{"uuid": "1101"}]}]})",
         "devices[0].services[0]: needs \"uuid\" and \"channel\""},
        {"{" + local + R"(, "devices": [)" + device + R"(, "channels": [{"channel": 1, "port": 70000}]}]})",
         "devices[0].channels[0].port: must be a whole number from 1 to 65535"},
        {"{" + local + R"(, "devices": [)" + device +
             R"(, "channels": [{"channel": 1, "port": 1}, {"channel": 1, "port": 2}]}]})",
         "devices[0].channels[1]: channel 1 given twice"},
        {"{" + local + R"(, "devices": [)" + device + "}, " + device + "}]}",
         "devices[1].address: 001A7DDA7113 given twice"},
        {"{" + local + R"(, "devices": [{"address": "00:17:E9:00:00:01"}]})",
         "devices[0].address: 0017E9000001 given twice"},
        {"{" + local + R"(, "devices": [)" + device + R"(, "connectError": 110}]})",
         "devices[0].connectError: must be a string"},
    };
    for (const Case& c : cases) {
        try {
            parseSimDeviceFile(c.text);
            // Not fatal, so the remaining cases still run after one text is wrongly accepted.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SimDeviceFileError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.text << "\n  said: " << error.what();
        }
    }
}

// These helpers report bad text by an empty optional or 0 and do not throw; the file parser is
// what turns bad text into an error with a place.
TEST(SimDeviceFile, AddressAndUuidTexts) {
    EXPECT_EQ(parseSimAddress("001a7dda7113"), std::optional<BtAddr>(0x001A7DDA7113ull));
    EXPECT_EQ(parseSimAddress("00:1A:7D:DA:71:13"), std::optional<BtAddr>(0x001A7DDA7113ull));
    // The near misses include right lengths with wrong content: " 01A7DDA7113" has twelve
    // characters and "00:1A:7D:DA:7113:" has seventeen, as the two accepted forms do, so counting
    // characters is not enough.
    for (const char* bad :
         {"", "001A7DDA711", "001A7DDA71134", "00:1A:7D:DA:71-13", "00:1A:7D:DA:7113:", " 01A7DDA7113"})
        EXPECT_FALSE(parseSimAddress(bad).has_value()) << bad;
    EXPECT_EQ(simAddressText(0x001A7DDA7113ull), "001A7DDA7113");
    // Three and five digits lie on either side of the short form's four; the long ones are one
    // digit short, have a wrong separator or hold a letter that is not hexadecimal.
    for (const char* bad : {"110", "11011", "00001101-0000-1000-8000-00805F9B34F",
                            "00001101+0000-1000-8000-00805F9B34FB", "0000110X-0000-1000-8000-00805F9B34FB"})
        EXPECT_FALSE(parseSimUuid(bad).has_value()) << bad;
    EXPECT_EQ(simErrnoFromName("ECONNREFUSED"), ECONNREFUSED);
    // Names are matched with their case, and 0 means "unknown name", so 0 can't be used as an
    // error to inject.
    EXPECT_EQ(simErrnoFromName("econnrefused"), 0);
}

} // namespace
