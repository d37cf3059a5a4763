// The acceptor's service record: its bytes (golden, and read back by an independent Python SDP
// element reader) and its publication and removal through a recording stack.
#include "LoadableModules/BluetoothMgmt/SdpRecord.h"

#include "DidaruzuDovodoro/Audio/BtAddressText.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using namespace BluetoothMgmt;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
namespace bt = DidaruzuDovodoro::Platform::Bluetooth;
namespace audio = DidaruzuDovodoro::Audio;

namespace {

audio::BtUuid guid(const wchar_t* text) {
    audio::BtUuid uuid{};
    EXPECT_TRUE(audio::parseBtGuid(text, uuid)) << "bad test GUID";
    return uuid;
}

// The serial-port-profile record for RFCOMM channel 5, as a client's SDP browser reads it.
const std::vector<uint8_t> SPP_RECORD_CHANNEL_5 = {
    0x35, 0x3D,                         // record: 61 bytes
    0x09, 0x00, 0x01, 0x35, 0x11, 0x1C, // ServiceClassIDList
    0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB, //
    0x09, 0x00, 0x04, 0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00,                                     // L2CAP
    0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x05,                                           // RFCOMM 5
    0x09, 0x00, 0x06, 0x35, 0x09, 0x09, 0x65, 0x6E, 0x09, 0x00, 0x6A, 0x09, 0x01, 0x00, // language
    0x09, 0x01, 0x00, 0x25, 0x03, 0x53, 0x53, 0x41,                                     // "SSA"
};

class RecordedServiceRecord : public bt::BtServiceRecord {};

// Publishes into a list, or refuses with a set error.
class RecordingStack : public bt::BtStack {
public:
    struct Published {
        std::vector<uint8_t> record;
        bt::Uuid128 serviceClass;
        int channel;
    };

    std::string kind() const override { return "recording"; }
    std::shared_ptr<bt::BtInquiry> beginInquiry(int, int& error) override {
        error = ENOTSUP;
        return nullptr;
    }
    bool hasService(bt::BtAddr, const bt::Uuid128&) override { return false; }
    std::unique_ptr<bt::BtSocket> createSocket(int& error) override {
        error = ENOTSUP;
        return nullptr;
    }
    std::shared_ptr<bt::BtNetworkEvent> createNetworkEvent(int& error) override {
        error = ENOTSUP;
        return nullptr;
    }
    std::shared_ptr<bt::BtServiceRecord> publishRecord(const std::vector<uint8_t>& record,
                                                       const bt::Uuid128& serviceClass, int channel,
                                                       int& error) override {
        if (publishError != 0) {
            error = publishError;
            return nullptr;
        }
        published.push_back({record, serviceClass, channel});
        return std::make_shared<RecordedServiceRecord>();
    }
    int removeRecord(const std::shared_ptr<bt::BtServiceRecord>& record) override {
        removed.push_back(record);
        return removeError;
    }
    std::unique_ptr<bt::BtAuthRegistration> registerAuthentication(bt::BtAddr, const std::string&,
                                                                   int& error) override {
        error = ENOTSUP;
        return nullptr;
    }

    int publishError = 0;
    int removeError = 0;
    std::vector<Published> published;
    std::vector<std::shared_ptr<bt::BtServiceRecord>> removed;
};

std::string hexOf(const std::vector<uint8_t>& bytes) {
    std::string hex;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        hex += pair;
    }
    return hex;
}

struct ReaderResult {
    int exitCode;
    std::string output;
};

ReaderResult readWithPython(const std::string& hex) {
    testsupport::ChildOptions options;
    options.output = testsupport::Redirect::capture();
    options.error = testsupport::Redirect::sameAsOutput();
    auto child = testsupport::ChildProcess::start({"python3", SDP_ELEMENTS_SCRIPT, hex}, options);
    EXPECT_TRUE(child.started());
    const int code = child.exitCode(std::chrono::seconds(30));
    return {code, child.output()};
}

TEST(SppRecord, GoldenBytesForChannel5) {
    const auto record = buildSppRecord(guid(audio::SERIAL_PORT_GUID_TEXT), 5);
    EXPECT_EQ(record.size(), SPP_RECORD_SIZE);
    EXPECT_EQ(record, SPP_RECORD_CHANNEL_5);
}

TEST(SppRecord, PythonReaderSeesTheAttributeTree) {
    const auto record = buildSppRecord(guid(audio::HEADSET_GUID_TEXT), 30);
    const ReaderResult result = readWithPython(hexOf(record));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "record of 63 bytes\n"
                             "  attribute 0x0001\n"
                             "    sequence of 17 bytes\n"
                             "      uuid128 8560CA18-623F-4A77-9F5E-3C526668051A\n"
                             "  attribute 0x0004\n"
                             "    sequence of 12 bytes\n"
                             "      sequence of 3 bytes\n"
                             "        uuid16 0x0100\n"
                             "      sequence of 5 bytes\n"
                             "        uuid16 0x0003\n"
                             "        uint8 0x1E\n"
                             "  attribute 0x0006\n"
                             "    sequence of 9 bytes\n"
                             "      uint16 0x656E\n"
                             "      uint16 0x006A\n"
                             "      uint16 0x0100\n"
                             "  attribute 0x0100\n"
                             "    text \"SSA\"\n");
}

// The reader is only a check when it refuses what is not a record.
TEST(SppRecord, PythonReaderRefusesMalformedRecords) {
    const std::string good = hexOf(SPP_RECORD_CHANNEL_5);
    struct Case {
        const char* name;
        std::string hex;
        const char* error;
    };
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 2), "runs past the end"},
        {"trailing byte", good + "00", "1 bytes after the record"},
        {"inner length too long",
         "3505"
         "090001"
         "3503"
         "1901",
         "runs past the end"},
        {"attribute without value",
         "3503"
         "090001",
         "has no value"},
        {"descending ids",
         "350A"
         "090004"
         "0800"
         "090001"
         "0800",
         "not ascending"},
        {"uuid32 cut short",
         "3508"
         "090001"
         "3503"
         "1A0000",
         "runs past the end"},
    };
    for (const Case& c : cases) {
        const ReaderResult result = readWithPython(c.hex);
        EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.output;
        EXPECT_NE(result.output.find(c.error), std::string::npos) << c.name << ": " << result.output;
    }
}

TEST(SppRecordPublish, WithoutGuidPublishesTheSerialPortClass) {
    testsupport::CapturingLogger logger;
    RecordingStack stack;
    BtConnectionSettings settings;
    settings.sdpVersion = 7;
    settings.sdpRecordHandle = 99;
    publishSppRecord(logger, stack, settings, 5);
    ASSERT_EQ(stack.published.size(), 1u);
    EXPECT_EQ(stack.published[0].record, SPP_RECORD_CHANNEL_5);
    EXPECT_EQ(stack.published[0].serviceClass, guid(audio::SERIAL_PORT_GUID_TEXT));
    EXPECT_EQ(stack.published[0].channel, 5);
    EXPECT_TRUE(settings.sdpRecord);
    EXPECT_EQ(settings.sdpVersion, 1u);
    EXPECT_EQ(settings.sdpRecordHandle, 0u);
    EXPECT_EQ(logger.texts(LOG_LEVEL_INFO), std::vector<std::wstring>{L"Published SDP record"});
}

TEST(SppRecordPublish, ChannelGuidAndPortLowByte) {
    testsupport::CapturingLogger logger;
    RecordingStack stack;
    BtConnectionSettings settings;
    settings.sppGuid = guid(audio::HEADSET_GUID_TEXT);
    settings.hasGuid = true;
    publishSppRecord(logger, stack, settings, 0x107);
    ASSERT_EQ(stack.published.size(), 1u);
    const auto& record = stack.published[0].record;
    EXPECT_EQ(record, buildSppRecord(guid(audio::HEADSET_GUID_TEXT), 7));
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 8, record.begin() + 24),
              std::vector<uint8_t>(settings.sppGuid.begin(), settings.sppGuid.end()));
    EXPECT_EQ(stack.published[0].serviceClass, settings.sppGuid);
    EXPECT_EQ(stack.published[0].channel, 7);
}

TEST(SppRecordPublish, RefusalThrowsAndKeepsNoRecord) {
    testsupport::CapturingLogger logger;
    RecordingStack stack;
    stack.publishError = EACCES;
    BtConnectionSettings settings;
    try {
        publishSppRecord(logger, stack, settings, 5);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SDP register service call failed");
    }
    EXPECT_FALSE(settings.sdpRecord);
    EXPECT_EQ(
        logger.texts(LOG_LEVEL_ERROR),
        std::vector<std::wstring>{L"SDP register service call failed. Err: " + std::to_wstring(EACCES)});
    EXPECT_TRUE(logger.texts(LOG_LEVEL_INFO).empty());
}

TEST(SppRecordRemove, SuccessFailureAndNothingPublished) {
    testsupport::CapturingLogger logger;
    RecordingStack stack;
    BtConnectionSettings settings;

    removeSppRecord(logger, stack, settings);
    EXPECT_TRUE(stack.removed.empty());
    EXPECT_EQ(logger.size(), 0u);

    publishSppRecord(logger, stack, settings, 5);
    const auto published = settings.sdpRecord;
    logger.clear();
    removeSppRecord(logger, stack, settings);
    ASSERT_EQ(stack.removed.size(), 1u);
    EXPECT_EQ(stack.removed[0], published);
    EXPECT_EQ(settings.sdpRecord, published) << "the settings keep the record until replaced";
    EXPECT_EQ(logger.records(),
              (std::vector<testsupport::LogLine>{{LOG_LEVEL_DEBUG, L"Clearing out published BT service"},
                                                 {LOG_LEVEL_INFO, L"Deleted old SDP record"}}));

    logger.clear();
    stack.removeError = ENOENT;
    removeSppRecord(logger, stack, settings);
    EXPECT_EQ(logger.texts(LOG_LEVEL_WARN),
              std::vector<std::wstring>{L"SDP delete service call failed, err: " + std::to_wstring(ENOENT)});
    EXPECT_TRUE(logger.texts(LOG_LEVEL_INFO).empty());
}

} // namespace
