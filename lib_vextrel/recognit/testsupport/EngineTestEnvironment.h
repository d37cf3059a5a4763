// The engine's test environment: the voice-client module's host (so PMS, SYSMSG and the terminal
// bridge work), temporary flash and RAM folders, host interfaces with the clip feeder as audio
// input and a recording diagnostic-event interface, system parameters set for one test, and the
// instance with its events polled.
#pragma once

#include "LoadableModules/VextrelIPM/testsupport/ModuleTestHost.h"
#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"
#include "lib_vextrel/recognit/recogapi/RECOGEVENT.h"
#include "lib_vextrel/recognit/testsupport/RecordingEventInterface.h"
#include "lib_vextrel/recognit/testsupport/WavClipFeeder.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace recogtest {

struct PolledEvent {
    uint32_t number = 0;
    std::vector<uint8_t> data; // RECOG_EVENT_DATA_SIZE bytes
};

class EngineTestEnvironment {
public:
    struct Options {
        WavClipFeeder::Options feeder;
    };

    EngineTestEnvironment();
    explicit EngineTestEnvironment(Options options);
    // Destroys the instance if one is left, removes the parameters set and stops the host.
    ~EngineTestEnvironment();
    EngineTestEnvironment(const EngineTestEnvironment&) = delete;
    EngineTestEnvironment& operator=(const EngineTestEnvironment&) = delete;

    // A system parameter for this test (configuration source 7), removed again at the end.
    void setParameter(const std::string& name, const std::string& value);

    // RECOG_initialize, code page 65001, RECOG_createInstance with these host interfaces, then
    // event polling; the status, the handle in recog.
    RECOG_STATUS createInstance();
    RECOG_STATUS destroyInstance();

    // Polls the own queue until an event of that number arrives (earlier ones are kept in
    // `polled`); nothing on time-out.
    std::optional<PolledEvent> waitForEvent(uint32_t number, uint32_t timeoutMs = 10000);
    // Every event still waiting on the own queue, without waiting.
    std::vector<PolledEvent> drainEvents();

    // Debug log lines of the engine (FLDBUG goes to the module's logger).
    testsupport::CapturingLogger& log() { return *host.log; }
    // A file of the flash or RAM folder.
    std::string flashPath(const std::string& name) const { return flash / name; }
    std::string ramPath(const std::string& name) const { return ram / name; }

    // First: the process's own data root, registry and configuration, before anything opens them.
    const testsupport::TestDataRoot& dataRoot = testsupport::processDataRoot();
    VextrelTest::ModuleTestHost host;
    testsupport::TempDir flash{"recog-flash"};
    testsupport::TempDir ram{"recog-ram"};
    std::shared_ptr<WavClipFeeder> feeder;
    std::shared_ptr<RecordingEventInterface> events;
    std::shared_ptr<Recognizer::VextrelRecognizerFileIOInterfaceImpl> fileIO;
    std::shared_ptr<Recognizer::RecognizerConfigurationInterface> hostInterfaces;
    RECOG_HANDLE recog = RECOG_INVALID_HANDLE;
    std::vector<PolledEvent> polled;

private:
    std::vector<std::string> parameters;
};

} // namespace recogtest
