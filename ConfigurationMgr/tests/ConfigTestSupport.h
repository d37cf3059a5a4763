// Fixtures of the configuration manager tests: a private data root and registry per test
// process, a capturing logger and a recording configuration-parameter service.
#pragma once

#include "ConfigurationMgr/ConfigMgrRegistryBased.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace configtest {

// The data root set up for this process ($BRONTHEIM_HOME), ending with '/'.
const std::string& dataRoot();

// Keeps every line with its level; clear() forgets them.
using testsupport::CapturingLogger;

// Records the values and change notifications the manager reports.
using RecordingParamService = ConfigParamSvcStub;

// Empties the configuration keys of the registry and gives each test its own Configuration.txt.
class ConfigFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // A manager on this test's Configuration.txt, with the logger and listener attached.
    std::unique_ptr<ConfigMgrRegistryBased> makeManager();

    // Raw registry writes, as other tools make them.
    static void putString(int source, const std::wstring& name, const std::wstring& value);
    static void putDword(int source, const std::wstring& name, uint32_t value);

    void writeConfigText(const std::string& bytes);
    std::string readConfigText();

    std::wstring configPath;
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<RecordingParamService> listener = std::make_shared<RecordingParamService>();
};

} // namespace configtest
