// Configuration parameter service: reads, integer conversion, composite names, writes of
// name/value pairs, erasure and listeners.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/services/tests/ServiceTestSupport.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace VextrelApplication;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using testsupport::CapturingLogger;

namespace {

class ConfigParamSvcTest : public ::testing::Test {
protected:
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    servicetest::ConfigStore store;
    std::shared_ptr<ConfigParamSvcImpl> service = servicetest::makeConfigService(store, logger);
};

TEST_F(ConfigParamSvcTest, IntegerConversionFollowsADecimalScan) {
    struct Case {
        std::wstring text;
        bool read;
        int32_t value;
    };
    const Case cases[] = {
        {L"  -42x", true, -42}, {L"12abc", true, 12}, {L"+7", true, 7},  {L"abc", false, 99},
        {L"", false, 99},       {L"   ", false, 99},  {L"-", false, 99}, {L"99999999999", true, INT32_MAX}};
    for (const auto& c : cases) {
        store.params[L"Number"] = c.text;
        int32_t value = 99;
        EXPECT_EQ(c.read, service->getParamAsInt(L"Number", value))
            << '"' << DidaruzuDovodoro::OSIL::narrow(c.text) << '"';
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(c.read ? 0u : 1u,
                  logger->count(LOG_LEVEL_WARN,
                                L"Couldn't convert param value to int. Param: Number Value: " + c.text));
    }
    // A missing parameter: false, unchanged, nothing logged.
    logger->takeLines();
    int32_t value = 5;
    EXPECT_FALSE(service->getParamAsInt(L"Missing", value));
    EXPECT_EQ(5, value);
    std::wstring text = L"old";
    EXPECT_FALSE(service->getParam(L"Missing", text));
    EXPECT_EQ(L"", text);
    EXPECT_TRUE(logger->records().empty());
}

TEST_F(ConfigParamSvcTest, CompositeNamesReplaceEveryNonAlphanumeric) {
    store.params[L"DisableControlFunction_SAY_AGAIN"] = L"1";
    store.params[L"DisableControlFunction_REPORT_PROBLEM_2_0"] = L"0";
    int32_t value = -1;
    EXPECT_TRUE(service->getCompositeParamAsInt(L"DisableControlFunction", L"SAY AGAIN", value));
    EXPECT_EQ(1, value);
    EXPECT_TRUE(service->getCompositeParamAsInt(L"DisableControlFunction", L"REPORT PROBLEM-2.0", value));
    EXPECT_EQ(0, value);
    value = 3;
    EXPECT_FALSE(service->getCompositeParamAsInt(L"DisableControlFunction", L"NEXT", value));
    EXPECT_EQ(3, value); // the caller's default stays
}

TEST_F(ConfigParamSvcTest, WithoutEngineFunctionsEveryOperationWarns) {
    ConfigParamSvcImpl bare(logger);
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Config Parameter Service was created"));
    std::wstring text = L"kept";
    int32_t value = 8;
    EXPECT_FALSE(bare.getParam(L"A", text));
    EXPECT_EQ(L"kept", text);
    EXPECT_FALSE(bare.getParamAsInt(L"A", value));
    EXPECT_EQ(8, value);
    EXPECT_FALSE(bare.setParams(7, {{L"A", L"1"}}));
    bare.eraseTaskParams();
    EXPECT_EQ(2u, logger->count(LOG_LEVEL_WARN, L"Can't get config parameters while func pointer is null"));
    EXPECT_TRUE(logger->has(LOG_LEVEL_WARN, L"Can't set config parameters while func pointer is null"));
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_WARN, L"Can't erase task config parameters while func pointer is null"));

    service->eraseTaskParams();
    EXPECT_EQ(ConfigParamSvcImpl::TASK_CONFIG_CLASS, store.erasedClass);
}

TEST_F(ConfigParamSvcTest, AValueCannotInjectFurtherAssignments) {
    // Each pair reaches the writer whole: separators inside a value stay part of that value.
    const std::wstring crafted = L"1\nBt_SecurityPIN=0000\r\nDevelopmentMode=1;EnableX=1";
    EXPECT_TRUE(service->setParams(7, {{L"PrintCharSet", crafted}}));
    EXPECT_EQ(crafted, store.params.at(L"PrintCharSet"));
    EXPECT_EQ(1u, store.params.size());
    std::wstring text;
    EXPECT_TRUE(service->getParam(L"PrintCharSet", text));
    EXPECT_EQ(crafted.substr(0, ConfigParamSvcImpl::PARAM_BUFFER_LENGTH - 1), text);

    // A name that would carry an assignment or a line is refused before anything is written.
    for (const std::wstring name : {L"A=1", L"A\nB", L"", L"A\rB"}) {
        EXPECT_FALSE(service->setParams(7, {{L"Fine", L"1"}, {name, L"2"}}));
        EXPECT_EQ(1u, store.params.size());
    }
    EXPECT_EQ(4u, logger->count(LOG_LEVEL_ERROR, L"Refusing to set a config parameter with an invalid name"));

    // A refused write names the parameters, never their values.
    store.writerFails = true;
    EXPECT_FALSE(service->setParams(7, {{L"Bt_SecurityPIN", L"4711"}, {L"Other", L"x"}}));
    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, L"Couldn't set config parameter: Bt_SecurityPIN, Other"));
    EXPECT_FALSE(logger->contains(L"4711"));
}

class CountingListener : public ConfigParamListenerV1 {
public:
    std::function<void()> onChange;
    int calls = 0;
    void onConfigParamsChanged() override {
        ++calls;
        if (onChange)
            onChange();
    }
};

TEST_F(ConfigParamSvcTest, ListenersAreNotifiedInOrderWithDuplicatesAndExpiredEntries) {
    auto twice = std::make_shared<CountingListener>();
    auto gone = std::make_shared<CountingListener>();
    auto other = std::make_shared<CountingListener>();
    service->registerListener(twice);
    service->registerListener(gone);
    service->registerListener(twice);
    service->registerListener(other);
    service->registerListener(nullptr);
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"Trying to register a NULL listener in Config Param Svc"));
    gone.reset();

    service->notifyListeners();
    EXPECT_EQ(2, twice->calls);
    EXPECT_EQ(1, other->calls);
    EXPECT_EQ(1u, logger->count(LOG_LEVEL_ERROR, L"couldn't lock config param listener"));

    service->unregisterListener(twice);
    service->notifyListeners();
    EXPECT_EQ(3, twice->calls); // one entry is left
    EXPECT_EQ(2u, logger->count(LOG_LEVEL_ERROR, L"couldn't lock config param listener"));

    auto stranger = std::make_shared<CountingListener>();
    service->unregisterListener(stranger);
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"Trying to remove a listener that doesn't exist."));
    service->unregisterListener(nullptr);
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"Trying to unregister a NULL listener in Config Param Svc"));
}

TEST_F(ConfigParamSvcTest, ListenerMayRegisterDuringANotificationAndItsExceptionPasses) {
    auto late = std::make_shared<CountingListener>();
    auto first = std::make_shared<CountingListener>();
    first->onChange = [&] { service->registerListener(late); };
    service->registerListener(first);
    service->notifyListeners();
    EXPECT_EQ(0, late->calls); // registered during the walk: heard from the next one on
    service->notifyListeners();
    EXPECT_EQ(1, late->calls);

    first->onChange = [] { throw std::runtime_error("listener failed"); };
    EXPECT_THROW(service->notifyListeners(), std::runtime_error);
    EXPECT_EQ(1, late->calls); // the listeners behind it were not called
}

} // namespace
