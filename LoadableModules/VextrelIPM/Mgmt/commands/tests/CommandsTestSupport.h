// Test support of the terminal commands: a bridge record with a device id, the terminal clock on
// a fixed local time in a chosen POSIX zone, a PMS service with a requester node, and the checks
// of a document by the outside XML readers.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/RTC/RTC.h"
#include "lib_vextrel/platform/Pms.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace commandstest {

inline testsupport::TestDataRoot& g_root = testsupport::processDataRoot();

struct Received {
    PMS_MSG_HEADER header{};
    std::vector<uint8_t> data;
    int32_t int32() const {
        int32_t value = 0;
        if (data.size() == sizeof value)
            std::memcpy(&value, data.data(), sizeof value);
        return value;
    }
};

class MgmtCommandTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        getConfigMgr()->deleteAllSources();
        environment->set(L"Device.Id", L"SN-1");
        useEnvironment(bridgetest::Mode::Normal);
        setZone("EST5EDT,M3.2.0,M11.1.0");
        Vextrel::Rtc::setLocalTimeSource([this] { return clock; });
        Vextrel::TerminalCommand::resetProcessValuesForTest();
        pms = std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr);
        DidaruzuDovodoro::setPmsService(pms);
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("MxRequester", 16, &requester));
    }
    void TearDown() override {
        PMS_disconnect(requester);
        DidaruzuDovodoro::setPmsService(nullptr);
        Vextrel::Rtc::setLocalTimeSource({});
        Vextrel::Rtc::resetForTest();
        ::unsetenv("TZ");
        ::tzset();
        BridgeTest::TearDown();
    }

    // A POSIX TZ string; the terminal clock reads the zone again.
    static void setZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        Vextrel::Rtc::resetForTest();
    }

    // The next message of the requester node, or none within the bound.
    std::optional<Received> receive(uint32_t timeoutMs = 2000) {
        Received message;
        message.data.resize(16);
        if (PMS_receiveRaw(requester, &message.header, message.data.data(), timeoutMs) != PMS_SUCCESS)
            return std::nullopt;
        message.data.resize(message.header.dataLen);
        return message;
    }
    // True when no message is waiting for the requester.
    bool nothingWaiting() {
        PMS_MSG_HEADER header{};
        return PMS_peekMessage(requester, &header) != PMS_SUCCESS;
    }
    // The response a 1004 or 1074 message carries.
    static std::shared_ptr<Vextrel::TerminalCommandResponse> unparkResponse(const Received& message) {
        return PMS_UnparkAs<std::shared_ptr<Vextrel::TerminalCommandResponse>>(message.int32());
    }

    SYSTEMTIME clock{2009, 3, 6, 7, 8, 5, 9, 0};
    std::shared_ptr<DidaruzuDovodoro::PmsServiceImpl> pms;
    uint16_t requester = PMS_INVALID_ID_NUM;
};

// A configuration write's status says it was stored.
inline bool written(int32_t status) {
    return status == PARAM_ADDED || status == PARAM_UPDATED;
}

// The document read by xmllint and by Python's xml.etree, each of which must accept it.
inline void expectReadableByOutsideParsers(const std::string& xml) {
    testsupport::TempDir folder("mgmt-xml");
    const std::string path = folder / "document.xml";
    std::ofstream(path, std::ios::binary) << xml;
    const auto lint = testsupport::run({"xmllint", "--noout", path});
    EXPECT_EQ(0, lint.exitCode) << lint.output << xml;
    const auto python = testsupport::run(
        {"python3", "-c", "import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])", path});
    EXPECT_EQ(0, python.exitCode) << python.output << xml;
}

// A parsed reply from its text.
inline std::shared_ptr<Vextrel::XMLResponse>
parseReply(const std::string& text, std::shared_ptr<DidaruzuDovodoro::Logger> logger = nullptr) {
    Vextrel::XMLResponseParser parser;
    parser.setLogger(std::move(logger));
    parser.parse(text);
    return parser.getXMLResponse();
}

} // namespace commandstest
