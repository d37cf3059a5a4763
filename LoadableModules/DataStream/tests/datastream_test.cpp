// The data-stream service through its module: the nine streams, exact names, the status log
// lines, and what shutdown leaves behind.
#include "LoadableModules/DataStream/DataStreamModule.h"
#include "LoadableModules/DataStream/DataStreamServiceV1Impl.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/ServiceDirectory/tests/TestSupport.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using DidaruzuDovodoro::DataStream::DataStreamServiceV1;
using testsupport::CapturingLogger;

// Spelled out here instead of taken from the service header's constants, so a changed constant
// makes the tests fail. The order is the expected creation order.
const std::vector<std::wstring> STREAMS = {L"DS_HEART_BEAT", L"DS_STATE_MACHINE", L"DS_VOICE_LOAD",
                                           L"DS_TASK_LOAD",  L"DS_OPERATOR_LOAD", L"DS_TIME_EVENT",
                                           L"DS_TTS",        L"DS_RECOG_DATA",    L"DS_RECOG_AUDIO"};

// Brings a module up against a real service directory before each test and shuts it down
// afterwards.
class DataStreamModuleTest : public ::testing::Test {
protected:
    // Logger and directory are set before registerServices, which uses both. The directory's
    // logger registry gets a CapturingLogger of its own, separate from the module's logger that
    // the tests compare line by line.
    DataStreamModuleTest()
        : logger(std::make_shared<CapturingLogger>()),
          directory(std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(
              DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
              std::make_shared<DidaruzuDovodoro::servicedirectorytest::FakeLoggerRegistry>(
                  std::make_shared<CapturingLogger>()))),
          module(std::make_shared<DataStream::DataStreamModule>()) {
        directory->allowModuleServiceRegistration();
        directory->allowModuleServiceLookup();
        module->setLogger(logger);
        module->setServiceDirectory(directory);
        module->configure({});
        module->registerServices();
        module->initialize();
    }
    // Also runs after a test that has already called shutdown(); the module then returns at once.
    ~DataStreamModuleTest() override { module->shutdown(); }

    // Goes through the directory as a client would, so the result is empty once the module has
    // deregistered.
    std::shared_ptr<DataStreamServiceV1> service() {
        return DidaruzuDovodoro::lookupService<DataStreamServiceV1>(directory,
                                                                    DataStreamServiceV1::REGISTRATION_NAME);
    }

    std::shared_ptr<CapturingLogger> logger;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<DataStream::DataStreamModule> module;
};

TEST_F(DataStreamModuleTest, NineStreamsAreOnAndCreatedInTableOrder) {
    const auto streams = service();
    ASSERT_TRUE(streams);
    for (const auto& name : STREAMS)
        EXPECT_TRUE(streams->isStreamOn(name)) << std::string(name.begin(), name.end());

    // The "Initializing" and "Adding" lines alternate, which gives 1 + 2 * 9 = 19 info lines.
    // Comparing the whole vector also catches extra, missing or reordered lines.
    std::vector<std::wstring> expected = {L"Creating DataStream objects."};
    for (const auto& name : STREAMS) {
        expected.push_back(L"Initializing " + name + L" DataStream.");
        expected.push_back(L"Adding " + name + L" to DataStreamMap.");
    }
    EXPECT_EQ(logger->texts(DidaruzuDovodoro::LOG_LEVEL_INFO), expected);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Creating DataStream service"));
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_DEBUG,
                            L"Registering DataStream service with service directory"));
}

TEST_F(DataStreamModuleTest, NamesMatchExactly) {
    const auto streams = service();
    // Near misses of DS_TTS: wrong case, a trailing blank, a leading blank and a cut-off name;
    // then the empty name and an unrelated one.
    for (const wchar_t* name : {L"ds_tts", L"DS_TTS ", L" DS_TTS", L"DS_TT", L"", L"DS_UNKNOWN"}) {
        EXPECT_FALSE(streams->isStreamOn(name)) << std::wstring(name).size();
        // Switching on is the telling case: had the call created a stream, the next query would
        // return true.
        streams->setStreamStatus(name, true);
        EXPECT_FALSE(streams->isStreamOn(name));
    }
    // Queries and settings of unknown names add nothing and change none of the nine.
    for (const auto& name : STREAMS)
        EXPECT_TRUE(streams->isStreamOn(name));
}

TEST_F(DataStreamModuleTest, StatusChangesAreLoggedAndTouchOneStreamOnly) {
    const auto streams = service();
    // Removes the creation lines logged by the fixture, so the comparison at the end sees only the
    // three status calls.
    logger->clear();
    streams->setStreamStatus(L"DS_TTS", false);
    for (const auto& name : STREAMS)
        EXPECT_EQ(streams->isStreamOn(name), name != L"DS_TTS");
    // Repeats the current value on purpose; this call produces the "No change" line and leaves the
    // stream off.
    streams->setStreamStatus(L"DS_TTS", false);
    EXPECT_FALSE(streams->isStreamOn(L"DS_TTS"));
    streams->setStreamStatus(L"DS_TTS", true);
    EXPECT_TRUE(streams->isStreamOn(L"DS_TTS"));

    const std::vector<std::wstring> expected = {
        L"Setting DS_TTS status to : 0", L"No change in DS_TTS status.", L"Setting DS_TTS status to : 1"};
    EXPECT_EQ(logger->texts(DidaruzuDovodoro::LOG_LEVEL_INFO), expected);
}

TEST_F(DataStreamModuleTest, DisabledLoggingChangesNothingButTheLines) {
    const auto streams = service();
    logger->clear();
    // Turned off only after the streams exist, so the test covers setStreamStatus and not the
    // creation.
    logger->enabled = false;
    streams->setStreamStatus(L"DS_RECOG_AUDIO", false);
    EXPECT_FALSE(streams->isStreamOn(L"DS_RECOG_AUDIO"));
    EXPECT_TRUE(logger->lines().empty());
}

TEST_F(DataStreamModuleTest, ShutdownDeregistersAndEmptiesTheStreamsOfAHeldReference) {
    // Keeps the service alive past the module's shutdown, as a client with a stored pointer would.
    const auto held = service();
    ASSERT_TRUE(held);
    module->shutdown();
    EXPECT_FALSE(service());
    EXPECT_FALSE(module->getService());
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Shutting down all the DataStreams."));
    for (const auto& name : STREAMS) {
        EXPECT_FALSE(held->isStreamOn(name));
        // Setting a status must not bring a stream back: the map is empty, so the name is not
        // found.
        held->setStreamStatus(name, true);
        EXPECT_FALSE(held->isStreamOn(name));
    }
    // A second shutdown (the fixture's) finds no service and does nothing.
    logger->clear();
    module->shutdown();
    EXPECT_TRUE(logger->lines().empty());
}

// Never calls setServiceDirectory, so registerServices skips the registration and shutdown takes
// its warning branch. The service is reached through getService() instead, and the reference held
// here shows that the streams are released even so.
TEST(DataStreamModuleWithoutDirectory, ShutdownWarnsAndStillReleasesTheStreams) {
    const auto logger = std::make_shared<CapturingLogger>();
    DataStream::DataStreamModule module;
    module.setLogger(logger);
    module.registerServices();
    const auto held = module.getService();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->isStreamOn(L"DS_HEART_BEAT"));
    module.shutdown();
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN,
                            L"Unable to de-register as No service directory available"));
    EXPECT_FALSE(held->isStreamOn(L"DS_HEART_BEAT"));
    EXPECT_FALSE(module.getService());
}

} // namespace
