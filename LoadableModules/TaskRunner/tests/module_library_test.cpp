// NUVOM_TaskRunner.so as the host loads it: the two exports, the phases with a service directory,
// the folders wiped after a new configuration file, the package size settings, and the phases
// without a directory.
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/MapEnvironment.h"
#include "testing/support/MapServiceDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using DidaruzuDovodoro::InProcessModule;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;
using Lines = std::vector<std::wstring>;

// The library stays loaded for the whole test program, as the host keeps it.
struct ModuleLibrary {
    ModuleLibrary() {
        if (!library.open(widen(TASKRUNNER_MODULE_LIBRARY)))
            throw std::runtime_error("cannot load the module: " + narrow(library.errorText()));
        getModule = reinterpret_cast<DidaruzuDovodoro::GetModuleFunctionPtr>(
            library.findSymbol(DidaruzuDovodoro::GET_MODULE_EXPORT_NAME));
        freeModule = reinterpret_cast<DidaruzuDovodoro::FreeModuleFunctionPtr>(
            library.findSymbol(DidaruzuDovodoro::FREE_MODULE_EXPORT_NAME));
        if (!getModule || !freeModule)
            throw std::runtime_error("the module lacks its exports");
    }
    DidaruzuDovodoro::OSIL::DynamicLibrary library;
    DidaruzuDovodoro::GetModuleFunctionPtr getModule = nullptr;
    DidaruzuDovodoro::FreeModuleFunctionPtr freeModule = nullptr;
};

ModuleLibrary& moduleLibrary() {
    static ModuleLibrary library;
    return library;
}

using testsupport::MapEnvironment;

// The module's own INFO lines: without the lines its threads write when they start and end.
Lines moduleInfoLines(const testsupport::CapturingLogger& log) {
    Lines lines;
    for (const std::wstring& text : log.texts(LOG_LEVEL_INFO))
        if (!text.starts_with(L"Thread: <"))
            lines.push_back(text);
    return lines;
}

// One module object driven through the host's phases over a temporary data root.
class ModuleUnderTest {
public:
    explicit ModuleUnderTest(bool withDirectory = true) {
        module = moduleLibrary().getModule().lock();
        if (!module)
            throw std::runtime_error("getModule gave no module");
        module->setLogger(log);
        module->setDirectories(persistentDir(), nonPersistentDir(), widen(work / "unpack"),
                               widen(work / "modules"));
        if (withDirectory) {
            directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME,
                                       environment);
            module->setServiceDirectory(directory);
        }
    }
    ~ModuleUnderTest() {
        module.reset();
        moduleLibrary().freeModule();
    }
    std::wstring persistentDir() const { return widen(work / "flash/TaskRunner/"); }
    std::wstring nonPersistentDir() const { return widen(work / "ram/TaskRunner/"); }
    std::shared_ptr<TaskRunnerServiceV1> service() {
        return DidaruzuDovodoro::lookupService<TaskRunnerServiceV1>(directory,
                                                                    TaskRunnerServiceV1::REGISTRATION_NAME);
    }
    void start(const std::map<std::wstring, std::wstring>& configItems = {}) {
        module->configure(configItems);
        module->registerServices();
        module->initialize();
    }

    testsupport::TempDir work;
    std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<testsupport::MapServiceDirectory> directory =
        std::make_shared<testsupport::MapServiceDirectory>();
    std::shared_ptr<MapEnvironment> environment = std::make_shared<MapEnvironment>();
    std::shared_ptr<InProcessModule> module;
};

TEST(TaskRunnerModuleLibrary, EachGetModuleMakesANewModuleAndFreeModuleDropsIt) {
    recogtest::AssertionCatcher replaced; // getModule reports the module it replaces
    auto& library = moduleLibrary();
    std::weak_ptr<InProcessModule> first = library.getModule();
    ASSERT_FALSE(first.expired());
    std::weak_ptr<InProcessModule> second = library.getModule();
    EXPECT_TRUE(first.expired());
    ASSERT_FALSE(second.expired());
    EXPECT_EQ(replaced.count(), 1u);
    EXPECT_EQ(second.lock()->run(), 0u);
    library.freeModule();
    EXPECT_TRUE(second.expired());
    library.freeModule(); // a second call does nothing
}

TEST(TaskRunnerModuleLibrary, PhasesPublishTheServiceUntilShutdown) {
    ModuleUnderTest m;
    m.start();
    auto service = m.service();
    ASSERT_TRUE(service);
    EXPECT_FALSE(service->hasTaskPackage()); // the start-up state reads the empty stored record
    std::weak_ptr<TaskRunnerServiceV1> published = service;
    service.reset();

    m.module->shutdown();
    EXPECT_FALSE(m.service());
    EXPECT_TRUE(published.expired());
    EXPECT_EQ(moduleInfoLines(*m.log),
              (Lines{L"> TaskRunnerModule::configure()", L"< TaskRunnerModule::configure()",
                     L"> TaskRunnerModule::registerServices()", L"< TaskRunnerModule::registerServices()",
                     L"> TaskRunnerModule::initialize()", L"< TaskRunnerModule::initialize()",
                     L"> TaskRunnerModule::shutdown()", L"< TaskRunnerModule::shutdown()"}));
    EXPECT_TRUE(m.log->texts(LOG_LEVEL_WARN).empty());
}

TEST(TaskRunnerModuleLibrary, OnlyExactlyTrueForANewConfigurationFileWipesBothFolders) {
    const std::optional<std::wstring> values[] = {L"true", L"True", L"true ", L"", std::nullopt};
    for (const auto& value : values) {
        SCOPED_TRACE(value ? "\"" + narrow(*value) + "\"" : "absent");
        ModuleUnderTest m;
        if (value)
            m.environment->values[L"ConfigFileHasBeenUpdated"] = *value;
        testsupport::writeFile(narrow(m.persistentDir()) + "TaskPackages/TaskDirectory/task.vad", "old");
        testsupport::writeFile(narrow(m.nonPersistentDir()) + "scratch", "old");

        m.module->configure({});
        const bool wiped = value == std::optional<std::wstring>(L"true");
        EXPECT_EQ(std::filesystem::exists(narrow(m.persistentDir())), !wiped);
        EXPECT_EQ(std::filesystem::exists(narrow(m.nonPersistentDir())), !wiped);
        EXPECT_TRUE(std::filesystem::exists(m.work.str())); // nothing above the folders
        if (wiped)
            EXPECT_EQ(moduleInfoLines(*m.log),
                      (Lines{L"> TaskRunnerModule::configure()",
                             L"The config file has been updated; Clearing temp files",
                             L"Deleting persistent: " + m.persistentDir(),
                             L"Deleting non-persistent: " + m.nonPersistentDir(),
                             L"< TaskRunnerModule::configure()"}));
        else
            EXPECT_EQ(moduleInfoLines(*m.log),
                      (Lines{L"> TaskRunnerModule::configure()", L"< TaskRunnerModule::configure()"}));
    }
}

TEST(TaskRunnerModuleLibrary, WithoutTheEnvironmentServiceNothingIsWiped) {
    ModuleUnderTest m;
    m.directory->services.clear();
    testsupport::writeFile(narrow(m.persistentDir()) + "kept", "old");
    m.module->configure({});
    EXPECT_TRUE(std::filesystem::exists(narrow(m.persistentDir()) + "kept"));
    EXPECT_EQ(m.log->texts(LOG_LEVEL_WARN), Lines{L"No environment service in TaskRunnerModule::configure"});
}

TEST(TaskRunnerModuleLibrary, WithoutAServiceDirectoryInitializeThrowsAndShutdownStillRuns) {
    ModuleUnderTest m(false);
    m.module->configure({});
    m.module->registerServices();
    try {
        m.module->initialize();
        ADD_FAILURE() << "initialize ran without a service directory";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TaskRunnerModule::initialize: Service directory not found");
    }
    m.module->shutdown();
    EXPECT_EQ(m.log->texts(LOG_LEVEL_WARN),
              (Lines{L"No environment service in TaskRunnerModule::configure",
                     L"No service directory available - not registering services",
                     L"No service directory available - can not deregister task runner service"}));
    EXPECT_EQ(moduleInfoLines(*m.log).back(), L"< TaskRunnerModule::shutdown()");
}

TEST(TaskRunnerModuleLibrary, AShutdownWithoutConfigureLogsOnlyItsEntryAndExit) {
    ModuleUnderTest m;
    m.module->shutdown();
    EXPECT_EQ(moduleInfoLines(*m.log),
              (Lines{L"> TaskRunnerModule::shutdown()", L"< TaskRunnerModule::shutdown()"}));
}

// A package whose two entries claim 400 bytes each.
TaskPackage makePackage(const testsupport::TempDir& work) {
    const std::string source = testsupport::makeFreshFolder(work.str(), "source");
    testsupport::writeFile(source + "/one.txt", std::string(400, 'a'));
    testsupport::writeFile(source + "/two.txt", std::string(400, 'b'));
    testsupport::ChildOptions inSource;
    inSource.directory = source;
    EXPECT_EQ(
        testsupport::run({"zip", "-q", "-X", work / "sized.zip", "one.txt", "two.txt"}, inSource).exitCode,
        0);
    TaskPackage package;
    package.primaryKey = L"sized.zip";
    package.name = L"sized";
    package.packageFilePath = widen(work / "sized.zip");
    return package;
}

TEST(TaskRunnerModuleLibrary, PackageSizeSettingsBoundWhatAnInstallationAccepts) {
    struct Case {
        const char* name;
        std::map<std::wstring, std::wstring> settings;
        bool installs;
        Lines warnings;
    };
    const Case cases[] = {
        {"defaults", {}, true, {}},
        {"entries up to 100 bytes", {{L"MaxPackageEntryBytes", L"100"}}, false, {}},
        {"entries up to 400 bytes", {{L"MaxPackageEntryBytes", L"400"}}, true, {}},
        {"packages up to 500 bytes", {{L"MaxPackageBytes", L"500"}}, false, {}},
        {"entry bound lifted", {{L"MaxPackageEntryBytes", L"0"}}, true, {}},
        {"not a number",
         {{L"MaxPackageEntryBytes", L"100 bytes"}},
         true,
         {L"Ignoring the setting MaxPackageEntryBytes \"100 bytes\": not a decimal number of bytes; using "
          L"268435456"}},
        {"negative",
         {{L"MaxPackageBytes", L"-5"}},
         true,
         {L"Ignoring the setting MaxPackageBytes \"-5\": not a decimal number of bytes; using 1073741824"}},
        {"beyond 64 bits",
         {{L"MaxPackageBytes", L"18446744073709551616"}},
         true,
         {L"Ignoring the setting MaxPackageBytes \"18446744073709551616\": not a decimal number of bytes; "
          L"using "
          L"1073741824"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleUnderTest m;
        m.start(c.settings);
        auto service = m.service();
        ASSERT_TRUE(service);
        const TaskPackage package = makePackage(m.work);
        if (c.installs)
            EXPECT_NO_THROW(service->installTaskPackage(package));
        else
            EXPECT_THROW(service->installTaskPackage(package), std::runtime_error);
        EXPECT_EQ(service->hasTaskPackage(), c.installs);
        EXPECT_EQ(m.log->texts(LOG_LEVEL_WARN), c.warnings);
        service.reset();
        m.module->shutdown();
    }
}

} // namespace
