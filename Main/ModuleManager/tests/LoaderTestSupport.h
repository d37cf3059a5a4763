// Fixtures of the module loader tests: a private data root, a logger registry over the shared
// capturing logger, an environment, a voice-module manager stand-in and ".module" archives made with zip.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace loadertest {

// The data root of this test process ($BRONTHEIM_HOME), ending with '/'.
const std::string& dataRoot();

using testsupport::CapturingLogger;
using testsupport::LogLine;

// Loggers of the names asked for, all writing into the lines of log (each line keeps the name of
// its logger); sub-loggers are "<parent>.<suffix>".
class RecordingLoggerRegistry : public DidaruzuDovodoro::LoggerRegistryServiceV1 {
public:
    std::shared_ptr<DidaruzuDovodoro::Logger> getLogger(const std::wstring& name) override {
        return log->namedLogger(name);
    }

    const std::shared_ptr<CapturingLogger> log = std::make_shared<CapturingLogger>(
        CapturingLogger::Options{.name = L"registry", .subLoggers = CapturingLogger::SubLoggers::Shared});
};

// Both sides of the environment over one map; removeAll is recorded as "environment:removeAll".
class TestEnvironment : public DidaruzuDovodoro::EnvironmentServiceV1,
                        public DidaruzuDovodoro::EnvironmentConfigServiceV1 {
public:
    bool getValue(const std::wstring& key, std::wstring& value) override;
    void getKeys(std::vector<std::wstring>& keys) override;
    void addDynamicValue(const std::wstring& key,
                         std::shared_ptr<DidaruzuDovodoro::EnvironmentValueV1> value) override;
    void addStaticValue(const std::wstring& key, const std::wstring& value) override;
    void removeAll() override;

private:
    std::mutex m_mutex;
    std::map<std::wstring, std::wstring> m_values;
};

// Records "voiceManager:register" for each registerBuiltinVoiceModules.
class TestVoiceModuleManager : public DidaruzuDovodoro::VoiceModuleManagerServiceV1 {
public:
    bool addAndActivateVoiceModule(const std::wstring&, const unsigned char*, uint32_t, bool) override {
        return false;
    }
    bool activateVoiceModule(const std::wstring&, const std::wstring&) override { return false; }
    void getActiveVoiceModule(std::wstring&, std::wstring&) override {}
    void getVoiceModules(std::vector<DidaruzuDovodoro::VoiceModuleInfo>&) override {}
    bool hasVoiceModule(const std::wstring&, const std::wstring&) override { return false; }
    bool isActiveVoiceModule(const std::wstring&, const std::wstring&) override { return false; }
    bool isActiveLanguage(const std::wstring&) override { return false; }
    unsigned getAvailableVoiceModuleCache() override { return 0; }
    void getFirmwareCompatibility(std::wstring&) override {}
    void purgeUnusedVoiceModules() override {}
    void registerBuiltinVoiceModules() override;
};

// What goes into a module archive.
struct ArchiveSpec {
    std::string descriptor;                    // module-desc.xml
    std::map<std::string, std::string> files;  // entry below "files/" -> content
    std::map<std::string, std::string> copies; // entry below "files/" -> file to copy in
    bool store = false;                        // no compression (zip -0)
    bool withDescriptor = true;
};

// A module descriptor: manufacturer "Embedded", each file entry copied to the same name, the
// library (empty: built in) and configuration items.
std::string descriptorXml(const std::string& name, const std::vector<std::string>& files,
                          const std::string& dllPath, const std::map<std::string, std::string>& items = {},
                          const std::string& manufacturer = "Embedded");

// Builds the archive with the zip program; false when zip fails.
bool makeArchive(const std::string& archivePath, const ArchiveSpec& spec);

// A fresh flash root, RAM root and module cache root below the data root, a real service
// directory with the environment registered under both names, and a recording logger registry.
class LoaderFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // "<flash>Modules/<name>/<name>.module" carrying a copy of the phase module as "<name>.so",
    // named "<name>.dll" in the descriptor (found by its stem).
    void addLibraryModule(const std::string& name, const std::map<std::string, std::string>& items = {});
    void writeModuleConf(const std::string& text);
    // The three file-system roots in the environment (shutdownAllModules empties it).
    void publishRoots();
    // A new service directory (its gates closed) with the environment registered.
    void freshDirectory();
    std::string modulePath(const std::string& name, const std::string& file) const;

    std::string root;      // per test, ending with '/'
    std::string flashRoot; // root + "Common/"
    std::string ramRoot;   // root + "Ram/"
    std::string cacheRoot; // root + "Common/ModuleCache"
    std::shared_ptr<RecordingLoggerRegistry> registry;
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<TestEnvironment> environment;
};

} // namespace loadertest
