// The ring-buffer module's phases: item and parameter parsing, registration of the service,
// the appender in the logging framework, and start-up without an appender registry.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/AppenderRegistryServiceV1.h"
#include "DidaruzuDovodoro/Logging/LoggingServicesImpl.h"
#include "LoadableModules/RingBufferModule/RingBufferModule.h"
#include "LoadableModules/RingBufferModule/include/RingBufferServiceV2.h"
#include "LoadableModules/RingBufferModule/tests/LogAppenderTestSupport.h"
#include "LoadableModules/SerialPortMgr/testsupport/SerialTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace DidaruzuDovodoro;
using Items = std::map<std::wstring, std::wstring>;

namespace {

// Parameters in the temporary configuration source for one test.
class TemporaryParameters {
public:
    void set(const std::wstring& name, const std::wstring& value) {
        getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, name, value);
        m_names.push_back(name);
    }
    ~TemporaryParameters() {
        for (const auto& name : m_names)
            getConfigMgr()->deleteParam(CONFIG_SOURCE_CONFIG_TEMP, name.c_str());
    }

private:
    std::vector<std::wstring> m_names;
};

class RingModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string folder =
            appendertest::makeFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        persistent = std::wstring(folder.begin(), folder.end()) + L"Data/";
        module.setLogger(logger);
        module.setDirectories(persistent, persistent + L"ram/", persistent, persistent);
        module.setServiceDirectory(directory);
    }

    std::shared_ptr<serialtest::RecordingLogger> logger = std::make_shared<serialtest::RecordingLogger>();
    std::shared_ptr<ServiceDirectoryV1> directory = serialtest::makeServiceDirectory();
    std::wstring persistent;
    RingBufferModule module;
};

} // namespace

TEST(RingModuleParseTest, NumbersAsTheCLibraryReadsThem) {
    struct Case {
        const wchar_t* text;
        uint32_t value;
    };
    for (const Case& c : {Case{L"300", 300}, Case{L"  +42x", 42}, Case{L"300abc", 300}, Case{L"abc", 0},
                          Case{L"", 0}, Case{L"-1", UINT32_MAX}, Case{L"4294967296", UINT32_MAX},
                          Case{L"-2", 4294967294u}, Case{L"4294967294", 4294967294u}}) {
        EXPECT_EQ(RingBufferModule::parseUnsigned(c.text), c.value) << c.text;
    }
}

TEST_F(RingModuleTest, DefaultsWithoutItems) {
    module.configure({});
    auto appender = module.getAppender();
    ASSERT_TRUE(appender);
    EXPECT_EQ(appender->getRingBuffer()->getCapacity(), 262144u);
    EXPECT_EQ(appender->getThreshold(), LOG_LEVEL_ALL);
    EXPECT_FALSE(appender->getRemoveTimestamp());
    EXPECT_EQ(module.getService()->getFileManager()->getMaxFileIndex(), 99u);
    EXPECT_EQ(module.getService()->getFileManager()->getMaxMessageLength(), 512u);
    EXPECT_EQ(logger->count(L"> RingBufferModule::configure()"), 1u);
}

TEST_F(RingModuleTest, ItemValuesAndTheirFailures) {
    struct Case {
        Items items;
        const char* failure; // null: accepted
        uint32_t capacity, maxIndex, maxLength;
    };
    const Case cases[] = {
        {{{L"ringBufferSize", L"65536"}}, nullptr, 65536, 99, 512},
        {{{L"maxFileIndex", L"9999"}, {L"maxPersistMsg", L"300xyz"}}, nullptr, 262144, 9999, 300},
        {{{L"ringBufferSize", L"-1"}, {L"maxFileIndex", L"4294967295"}}, nullptr, 262144, 99, 512},
        {{{L"maxFileIndex", L"0"}}, "illegal configuration parameter : bad maxFileIndex", 0, 0, 0},
        {{{L"maxFileIndex", L"10000"}}, "illegal configuration parameter : bad maxFileIndex", 0, 0, 0},
        {{{L"maxPersistMsg", L"abc"}}, "illegal configuration parameter : bad maxPersistMsg", 0, 0, 0},
        {{{L"ringBufferSize", L"0"}}, "illegal configuration parameter : bad ringBufferSize", 0, 0, 0},
    };
    for (const Case& c : cases) {
        RingBufferModule fresh;
        fresh.setDirectories(persistent, persistent, persistent, persistent);
        if (c.failure) {
            try {
                fresh.configure(c.items);
                ADD_FAILURE() << "accepted: " << c.failure;
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), c.failure);
            }
            EXPECT_FALSE(fresh.getAppender());
            continue;
        }
        fresh.configure(c.items);
        EXPECT_EQ(fresh.getAppender()->getRingBuffer()->getCapacity(), c.capacity);
        EXPECT_EQ(fresh.getService()->getFileManager()->getMaxFileIndex(), c.maxIndex);
        EXPECT_EQ(fresh.getService()->getFileManager()->getMaxMessageLength(), c.maxLength);
    }
}

TEST_F(RingModuleTest, ThresholdFromItemAndParameter) {
    struct Case {
        const wchar_t* item;
        std::optional<std::wstring> parameter;
        int threshold;
    };
    const Case cases[] = {
        {L"WARN", std::nullopt, LOG_LEVEL_WARN}, {L"WARN", L"ERROR", LOG_LEVEL_ERROR},
        {L"WARN", L"loud", LOG_LEVEL_WARN},      {L"warn", std::nullopt, LOG_LEVEL_ALL},
        {L"", L"FATAL", LOG_LEVEL_FATAL},
    };
    for (const Case& c : cases) {
        TemporaryParameters parameters;
        if (c.parameter)
            parameters.set(L"HCLoggingThreshold", *c.parameter);
        RingBufferModule fresh;
        fresh.setDirectories(persistent, persistent, persistent, persistent);
        fresh.configure({{L"threshold", c.item}});
        EXPECT_EQ(fresh.getAppender()->getThreshold(), c.threshold) << c.item;
    }
    for (const auto& [value, removed] : {std::pair{L"1", true}, std::pair{L"2", false}}) {
        TemporaryParameters parameters;
        parameters.set(L"RemoveTimeFromHCMessages", value);
        RingBufferModule fresh;
        fresh.setDirectories(persistent, persistent, persistent, persistent);
        fresh.configure({});
        EXPECT_EQ(fresh.getAppender()->getRemoveTimestamp(), removed) << value;
    }
}

TEST_F(RingModuleTest, PhasesWithTheAppenderRegistry) {
    auto services = std::make_shared<LoggingServicesImpl>();
    directory->registerService(DidaruzuDovodoro::AppenderRegistryServiceV1::REGISTRATION_NAME,
                               std::static_pointer_cast<AppenderRegistryServiceV1>(services));
    module.configure({{L"ringBufferSize", L"4096"}});
    module.registerServices();
    auto service = std::dynamic_pointer_cast<RingBufferServiceV2>(
        directory->lookupService(RingBufferServiceV2::REGISTRATION_NAME).lock());
    ASSERT_TRUE(service);
    module.initialize();
    EXPECT_EQ(logger->count(L"< RingBufferModule::initialize()"), 1u);

    services->getLogger(L"Some.Module")->info(L"seen by the ring");
    std::list<std::wstring> lines;
    ASSERT_EQ(service->getNewMessages(lines), 1);
    EXPECT_NE(lines.front().find(L": seen by the ring\r\n"), std::wstring::npos);
    EXPECT_EQ(service->persistNewMessages(L"snap"), 1u);
    EXPECT_EQ(service->listFiles(L"snap", lines), 1);
    EXPECT_EQ(lines.front(), persistent + L"snap01.logfile");

    module.shutdown();
    EXPECT_TRUE(directory->lookupService(RingBufferServiceV2::REGISTRATION_NAME).expired());
    EXPECT_TRUE(module.getAppender()->isClosed());
    services->getLogger(L"Some.Module")->info(L"after shutdown");
    uint32_t position = 0;
    wchar_t buffer[512];
    EXPECT_GT(service->readMessage(buffer, 512, position), 0); // the ring stays readable
    EXPECT_EQ(service->getNewMessages(lines), 0);
}

TEST_F(RingModuleTest, StartsWithoutAnAppenderRegistry) {
    module.configure({});
    module.registerServices();
    module.initialize();
    EXPECT_EQ(logger->count(L"< RingBufferModule::initialize() - Appender Registry Service not available"),
              1u);
    std::list<std::wstring> lines;
    EXPECT_EQ(module.getService()->getNewMessages(lines), 0);
    module.shutdown();
    EXPECT_EQ(logger->count(L" RingBufferModule::shutdown() - Appender Registry Service not available"), 1u);
}
