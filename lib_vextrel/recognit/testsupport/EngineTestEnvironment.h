// The engine's test environment: the voice-client module's host (so PMS, SYSMSG and the terminal
// bridge work), temporary flash and RAM folders, the engine's host (host interfaces with the clip
// feeder as audio input and a recording diagnostic-event interface, the instance with its events
// polled), and system parameters set for one test.
#pragma once

#include "lib_vextrel/platform/testsupport/PlatformTestSupport.h"
#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"
#include "lib_vextrel/recognit/testsupport/RecordingEventInterface.h"
#include "lib_vextrel/recognit/testsupport/WavClipFeeder.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"
#include "tools/recogtools/EngineHost.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace recogtest {

using recogtools::PolledEvent;

// createInstance, destroyInstance, waitForEvent, drainEvents, recog, polled, fileIO and
// hostInterfaces are the engine host's.
class EngineTestEnvironment : public recogtools::EngineHost {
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

    // Debug log lines of the engine (FLDBUG goes to the module's logger).
    testsupport::CapturingLogger& log() { return host.log(); }
    // A file of the flash or RAM folder.
    std::string flashPath(const std::string& name) const { return flash / name; }
    std::string ramPath(const std::string& name) const { return ram / name; }

    // First: the process's own data root, registry and configuration, before anything opens them.
    const testsupport::TestDataRoot& dataRoot = testsupport::processDataRoot();
    platformtest::PlatformHost host;
    testsupport::TempDir flash{"recog-flash"};
    testsupport::TempDir ram{"recog-ram"};
    std::shared_ptr<WavClipFeeder> feeder;
    std::shared_ptr<RecordingEventInterface> events;

private:
    std::vector<std::string> parameters;
};

} // namespace recogtest
