// Socket send service over the terminal library's SOCKSEND_ functions, sending to loopback
// listeners: argument checks, the 256-byte limit cut at a character boundary, and formatted sends.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/services/SocketSendServiceImpl.h"
#include "lib_vextrel/SockSend/tests/SockSendListener.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace VextrelApplication;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using testsupport::CapturingLogger;

namespace {

const auto& g_root = testsupport::processDataRoot();

class SocketSendTest : public ::testing::Test {
protected:
    // "customer=<c> length=<n>": the bytes each customer's listener received since the last call.
    std::vector<std::wstring> sent() {
        std::vector<std::wstring> result;
        for (const auto& [customer, bytes] : peer.drain())
            result.push_back(L"customer=" + std::to_wstring(customer) + L" length=" +
                             std::to_wstring(bytes.size()));
        return result;
    }
    // Expects the call to throw std::runtime_error with the text and to log "<text> <customer>".
    template <class Call> void expectRefused(Call&& call, const std::string& text, uint32_t customer) {
        try {
            call();
            ADD_FAILURE() << "no exception for " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(text, error.what());
        }
        EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR,
                                DidaruzuDovodoro::OSIL::widen(text) + L" " + std::to_wstring(customer)));
    }

    socksendtest::SockSendPeer peer{{1, 7, 12, 15}};
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<SocketSendServiceImpl> service = std::make_shared<SocketSendServiceImpl>(logger);
};

TEST_F(SocketSendTest, ArgumentErrorsAreLoggedAndThrownAndNothingIsSent) {
    EXPECT_TRUE(service->isValidCustomer(15));
    EXPECT_FALSE(service->isValidCustomer(16));
    const char bytes[] = "abc";
    EXPECT_TRUE(service->sendBuffer(15, bytes, 3));
    expectRefused([&] { service->sendBuffer(16, bytes, 3); }, "Cannot send buffer to invalid customer", 16);
    expectRefused([&] { service->sendBuffer(3, nullptr, 3); }, "Cannot send null buffer to customer", 3);
    expectRefused([&] { service->sendBuffer(3, bytes, 0); }, "Cannot send empty buffer to customer", 3);
    expectRefused([&] { service->sendString(4, std::wstring()); }, "Cannot send empty buffer to customer", 4);
    expectRefused([&] { service->sendString(5, static_cast<const wchar_t*>(nullptr)); },
                  "Cannot send null string to customer", 5);
    expectRefused([&] { service->sendString(6, static_cast<const char*>(nullptr)); },
                  "Cannot send null string to customer", 6);
    expectRefused([&] { service->sendString(16, std::string("x")); },
                  "Cannot send string to invalid customer", 16);
    expectRefused([&] { service->isWritable(20); }, "Cannot check writable for invalid customer", 20);
    expectRefused([&] { service->sendFormattedString(17, L"{}", 1); },
                  "Cannot send formatted string to invalid customer", 17);
    expectRefused([&] { service->sendFormattedString(2, "{}", ""); }, "Cannot send empty buffer to customer",
                  2);
    EXPECT_EQ((std::vector<std::wstring>{L"customer=15 length=3"}), sent());

    EXPECT_TRUE(service->isWritable(15));
    EXPECT_FALSE(service->isWritable(8)); // not enabled
    EXPECT_TRUE(service->closeAllSockets());
    EXPECT_NO_THROW(service->updateConfiguration());
}

TEST_F(SocketSendTest, TextsAreCutToTheLimitAtACharacterBoundary) {
    struct Case {
        std::wstring text;
        uint32_t bytes;
        bool cut;
    };
    const Case cases[] = {
        {std::wstring(300, L'a'), 256, true},
        {std::wstring(256, L'a'), 256, false},
        {std::wstring(200, L'\u00e9'), 256, true},           // two-byte characters: 128 whole ones
        {std::wstring(100, L'\u20ac'), 255, true},           // three-byte characters: 85 whole ones
        {L"a" + std::wstring(80, L'\U0001F600'), 253, true}, // four-byte characters after one byte
    };
    for (const auto& c : cases) {
        logger->takeLines();
        EXPECT_TRUE(service->sendString(7, c.text));
        EXPECT_EQ((std::vector<std::wstring>{L"customer=7 length=" + std::to_wstring(c.bytes)}), sent());
        EXPECT_EQ(c.cut ? 1u : 0u,
                  logger->count(LOG_LEVEL_WARN, L"Socket send service is truncating a string"));
    }

    // Narrow texts end at their first zero byte.
    EXPECT_TRUE(service->sendString(1, std::string("ab\0cd", 5)));
    EXPECT_TRUE(service->sendString(1, "xyz"));
    EXPECT_EQ((std::map<uint32_t, std::string>{{1, "abxyz"}}), peer.drain());
}

TEST_F(SocketSendTest, FormattedSendsAreTypeSafeAndBounded) {
    // Outside text is an argument: its braces and percent signs are sent as they are.
    const std::wstring outside = L"%s%n{}{0}";
    EXPECT_TRUE(service->sendFormattedString(12, L"scan <{}> {}", outside, 42));
    EXPECT_EQ((std::map<uint32_t, std::string>{{12, "scan <%s%n{}{0}> 42"}}), peer.drain());

    EXPECT_TRUE(service->sendFormattedString(12, L"{:>300}", L"x"));
    EXPECT_EQ(1u, logger->count(LOG_LEVEL_WARN, L"Socket send service is truncating a formatted string"));
    EXPECT_EQ(0u, logger->count(LOG_LEVEL_WARN, L"Socket send service is truncating a string"));
    EXPECT_TRUE(service->sendFormattedString(12, L"{}", std::wstring(300, L'\u00e9')));
    EXPECT_EQ(2u, logger->count(LOG_LEVEL_WARN, L"Socket send service is truncating a formatted string"));
    EXPECT_EQ(1u, logger->count(LOG_LEVEL_WARN, L"Socket send service is truncating a string"));
    EXPECT_TRUE(service->sendFormattedString(12, "{} {}", std::string(300, 'n'), 1));
    EXPECT_EQ(3u, logger->count(LOG_LEVEL_WARN, L"Socket send service is truncating a formatted string"));
    EXPECT_EQ((std::vector<std::wstring>{L"customer=12 length=768"}), sent()) << "three buffers of 256 bytes";
}

} // namespace
