// The "nfc" namespace over a recording reader.
#include "LoadableModules/RpcModule/handlers/RpcNfcMgmt.h"
#include "LoadableModules/RpcModule/tests/events/EventsTestSupport.h"
#include "LoadableModules/VextrelIPM/include/NfcReaderServiceV1.h"

#include <gtest/gtest.h>

#include <any>

namespace {

using namespace rpceventstest;
using RpcModule::RpcNfcMgmt;

class RecordingReader : public NfcReaderServiceV1 {
public:
    void registerListener(std::shared_ptr<NfcReaderListener>) override {}
    void unregisterListener(std::shared_ptr<NfcReaderListener>) override {}
    bool isReading() override { return reading; }
    void simulateTagRead(const NfcTag& tag) override { tags.push_back(tag); }

    bool reading = false;
    std::vector<NfcTag> tags;
};

class NfcTest : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        provide(NfcReaderServiceV1::REGISTRATION_NAME, reader);
        handler.registerMethods(table);
    }

    std::shared_ptr<RecordingReader> reader = std::make_shared<RecordingReader>();
    RpcNfcMgmt handler{directory, logger};
};

TEST_F(NfcTest, IsReadingAnswersTheReader) {
    EXPECT_EQ(call("nfc.is_reading")["result"], false);
    reader->reading = true;
    EXPECT_EQ(call("nfc.is_reading")["result"], true);
}

TEST_F(NfcTest, AnEModuleTagCarriesItsThreeTexts) {
    const uint32_t before = DidaruzuDovodoro::OSIL::getTickCount();
    const Json::Value response =
        call("nfc.simulate_nfc_read", parse(R"([{"type":"headset_emodule","bt_address":"00:11:22:33:44:55",
                                                   "operator_id":"ignored"}])"));
    EXPECT_FALSE(response.isMember("result"));
    EXPECT_FALSE(response.isMember("error"));
    ASSERT_EQ(reader->tags.size(), 1u);
    const NfcTag& tag = reader->tags[0];
    EXPECT_EQ(tag.type, NfcTag::EMODULE_TAG);
    EXPECT_GE(tag.readTime, before);
    const auto* contents = std::any_cast<DravoEModuleTagContents>(&tag.contents);
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->btAddress, "00:11:22:33:44:55");
    EXPECT_EQ(contents->description, "");
    EXPECT_EQ(contents->serialNumber, "");
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                            L"Received Emodule tag. Description:  serial #:  bt addr: 00:11:22:33:44:55"));

    call("nfc.simulate_nfc_read", parse(R"([{"type":"headset_emodule","description":"Band \u00e9",
                                               "serial_number":"SN7","bt_address":null}])"));
    ASSERT_EQ(reader->tags.size(), 2u);
    const auto* second = std::any_cast<DravoEModuleTagContents>(&reader->tags[1].contents);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->description, "Band \xc3\xa9"); // UTF-8 kept
    EXPECT_EQ(second->serialNumber, "SN7");
    EXPECT_EQ(second->btAddress, "");
}

TEST_F(NfcTest, AHeadbandTagCarriesTheOperatorId) {
    call("nfc.simulate_nfc_read",
         parse(R"([{"type":"headband_id","operator_id":"HB-1234","bt_address":"x"}])"));
    call("nfc.simulate_nfc_read", parse(R"([{"type":"headband_id","operator_id":{}}])"));
    ASSERT_EQ(reader->tags.size(), 2u);
    EXPECT_EQ(reader->tags[0].type, NfcTag::HEADBAND_ID_TAG);
    const auto* contents = std::any_cast<OperatorIdTagContents>(&reader->tags[0].contents);
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->text, "HB-1234");
    EXPECT_EQ(std::any_cast<OperatorIdTagContents>(reader->tags[1].contents).text, "");
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Received operator ID tag. Operator ID: HB-1234"));
    // The peer's text reaches the log escaped on one line.
    call("nfc.simulate_nfc_read",
         parse(R"([{"type":"headband_id","operator_id":"HB\r\n12:00:00.000 -- FATAL forged\u001b[2J"}])"));
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                    L"Received operator ID tag. Operator ID: HB\\r\\n12:00:00.000 -- FATAL forged\\x1B[2J"))
        << logger->dump();
}

TEST_F(NfcTest, BadDescriptionsNeverReachTheReader) {
    struct Case {
        const char* params;
        const char* thrown; // "" when answered as the method's error
        const char* error;
    } cases[] = {
        {"null", "", "No NFC tag information provided; required to simulate tag read"},
        {"[]", "", "No NFC tag information provided; required to simulate tag read"},
        {R"({"type":"headband_id"})", "", "No NFC tag information provided; required to simulate tag read"},
        {"[{}]", "Failed to provide a NFC tag type", ""},
        {"[null]", "Failed to provide a NFC tag type", ""},
        {R"([{"description":"x"}])", "Failed to provide a NFC tag type", ""},
        {R"([{"type":null}])", "Failed to provide a NFC tag type", ""},
        {R"([{"type":[]}])", "Failed to provide a NFC tag type", ""},
        {R"(["headband_id"])", "Failed to provide a NFC tag type", ""},
        {R"([{"type":"Headset_Emodule"}])", "Unknown tag type provided", ""},
        {R"([{"type":"headband"}])", "Unknown tag type provided", ""},
        {R"([{"type":7}])", "Type is not convertible to string", ""},
        {R"([{"type":"headset_emodule","serial_number":12}])", "Type is not convertible to string", ""},
        {R"([{"type":"headband_id","operator_id":["a"]}])", "Type is not convertible to string", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const Json::Value params = parse(c.params);
        EXPECT_EQ(callError("nfc.simulate_nfc_read", params), c.thrown);
        if (!*c.thrown) {
            EXPECT_EQ(call("nfc.simulate_nfc_read", params)["error"], c.error);
        }
    }
    EXPECT_TRUE(reader->tags.empty());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"Failed to provide a NFC tag type"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_ERROR, L"Unknown tag type: Headset_Emodule"));
}

TEST_F(NfcTest, WithoutAReaderBothMethodsFail) {
    withdraw(NfcReaderServiceV1::REGISTRATION_NAME);
    EXPECT_EQ(callError("nfc.is_reading"), "Could not acquire NFC service");
    EXPECT_EQ(callError("nfc.simulate_nfc_read", parse(R"([{"type":"headband_id"}])")),
              "Could not acquire NFC service");
    EXPECT_EQ(callError("nfc.simulate_nfc_read"), "Could not acquire NFC service");
}

} // namespace
