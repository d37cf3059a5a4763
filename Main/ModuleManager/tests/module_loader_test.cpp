// The module loader with real module libraries: module.conf, phase order across modules,
// reverse shutdown, start-up failures, run-thread outcomes and the loader service operations.
#include "Main/ModuleManager/InProcessModuleLoader.h"
#include "Main/VoiceModuleManager/VoiceModuleManagerServiceV1.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/ModuleManager/tests/LoaderTestSupport.h"
#include "Main/ModuleManager/tests/modules/LoaderTestRecorder.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace DidaruzuDovodoro;
using namespace loadertest;

namespace {

using Names = std::vector<std::wstring>;

// Events other than the run threads' own, which interleave with the host's thread.
Names hostOrderedEvents() {
    Names result;
    for (const std::wstring& event : events()) {
        if (!event.ends_with(L":run"))
            result.push_back(event);
    }
    return result;
}

Names eventsFrom(const Names& all, const std::wstring& first) {
    auto it = std::find(all.begin(), all.end(), first);
    return Names(it, all.end());
}

class ModuleLoaderTest : public LoaderFixture {
protected:
    std::shared_ptr<InProcessModuleLoader> makeLoader(uint32_t joinTimeoutMs = 5000) {
        ModuleHostSupport support;
        support.runFailed = [this](const std::wstring& module, const std::wstring& failure) {
            std::lock_guard<std::mutex> lock(runFailuresMutex);
            runFailures.push_back(module + L": " + failure);
        };
        support.startWinSock = [] { record(L"winsock"); };
        support.setProgress = [this](unsigned position, unsigned maximum) {
            progress.emplace_back(position, maximum);
        };
        support.threadJoinTimeoutMs = joinTimeoutMs;
        return std::make_shared<InProcessModuleLoader>(registry, directory, support);
    }

    std::vector<std::pair<unsigned, unsigned>> progress;
    std::mutex runFailuresMutex;
    Names runFailures; // "<module>: <failure>" as the host hears of them
};

TEST_F(ModuleLoaderTest, RunsEachPhaseOverAllModulesAndShutsDownInReverse) {
    for (const char* name : {"A", "B", "C"})
        addLibraryModule(name);
    writeModuleConf("# the first line is a comment\nA\r\n\n \t\r\n  B \t\nC");
    auto manager = std::make_shared<TestVoiceModuleManager>();
    directory->registerService(DidaruzuDovodoro::VoiceModuleManagerServiceV1::REGISTRATION_NAME, manager);

    auto loader = makeLoader();
    loader->bootstrapModules();
    for (const wchar_t* run : {L"A:run", L"B:run", L"C:run"})
        ASSERT_TRUE(waitForEvent(run)) << run;
    EXPECT_EQ(loader->getModuleNames(), (Names{L"A", L"B", L"C"}));
    EXPECT_EQ(hostOrderedEvents(),
              (Names{L"voiceManager:register", L"A:setLogger", L"B:setLogger", L"C:setLogger",
                     L"A:setupEnvironment", L"B:setupEnvironment", L"C:setupEnvironment", L"A:configure",
                     L"B:configure", L"C:configure", L"A:registerServices", L"B:registerServices",
                     L"C:registerServices", L"winsock", L"A:initialize", L"B:initialize", L"C:initialize"}));
    // The lookup gate was opened once, by the loader.
    EXPECT_THROW(directory->allowModuleServiceLookup(), std::runtime_error);
    // Modules log through sub-loggers of the loader's logger named after them.
    bool moduleLogged = false;
    for (const LogLine& line : registry->log->records())
        moduleLogged |=
            line.logger == L"DidaruzuDovodoro::InProcessModuleLoader.B" && line.text == L"Configuring 'B'";
    EXPECT_TRUE(moduleLogged);

    clearEvents();
    loader->shutdownAllModules();
    EXPECT_EQ(events(), (Names{L"C:shutdown", L"B:shutdown", L"A:shutdown", L"environment:removeAll",
                               L"C:destroyed", L"B:destroyed", L"A:destroyed"}));
    EXPECT_TRUE(loader->getModuleNames().empty());
    EXPECT_EQ(registry->log->countContaining(LOG_LEVEL_INFO, L"thread already terminated, exit code was 0"),
              3u);

    std::vector<std::pair<unsigned, unsigned>> expected;
    for (unsigned i = 1; i <= 10; ++i)
        expected.emplace_back(i, 10);
    for (unsigned i = 1; i <= 6; ++i)
        expected.emplace_back(i, 6);
    EXPECT_EQ(progress, expected);
}

TEST_F(ModuleLoaderTest, FailingConfigureStopsStartUpAndShutsDownStartedModulesInReverse) {
    addLibraryModule("A");
    addLibraryModule("B", {{"failIn", "configure"}});
    addLibraryModule("C");
    writeModuleConf("A\nB\nC\n");

    auto loader = makeLoader();
    try {
        loader->bootstrapModules();
        FAIL() << "start-up went on";
    } catch (const ModuleError& e) {
        EXPECT_STREQ(e.what(), "module 'B' failed in configure: module failed on purpose");
    }
    const Names all = events();
    for (const std::wstring& event : all) {
        EXPECT_FALSE(event.ends_with(L":registerServices") || event.ends_with(L":initialize") ||
                     event.ends_with(L":run") || event == L"winsock")
            << event;
    }
    EXPECT_EQ(eventsFrom(all, L"C:shutdown"),
              (Names{L"C:shutdown", L"B:shutdown", L"A:shutdown", L"environment:removeAll", L"C:destroyed",
                     L"B:destroyed", L"A:destroyed"}));
    EXPECT_TRUE(loader->getModuleNames().empty());
    // The lookup gate is still closed.
    EXPECT_NO_THROW(directory->allowModuleServiceLookup());
}

// What a module throws reaches the host as a ModuleError carrying its text, whatever its type: an
// exception of a type of the module's own would otherwise be caught by the host after the failed
// start-up unloaded the library that defines it (a crash in the host's handler).
TEST_F(ModuleLoaderTest, ModuleExceptionsBecomeHostErrorsThatOutliveTheLibrary) {
    struct Case {
        const char* failWith;
        const char* text;
    };
    for (const Case& c : {Case{"ownType", "module failed on purpose with its own type"},
                          Case{"nonStandard", "unknown exception"}}) {
        SCOPED_TRACE(c.failWith);
        clearEvents();
        freshDirectory();
        publishRoots();
        for (const char* name : {"A", "B"})
            fs::remove_all(flashRoot + "Modules/" + name);
        addLibraryModule("A");
        addLibraryModule("B", {{"failIn", "initialize"}, {"failWith", c.failWith}});
        writeModuleConf("A\nB\n");
        const std::string expected = std::string("module 'B' failed in initialize: ") + c.text;

        auto loader = makeLoader();
        std::string caught;
        try {
            loader->bootstrapModules();
        } catch (const std::exception& e) {
            caught = e.what();
        }
        EXPECT_EQ(caught, expected);
        EXPECT_TRUE(loader->getModuleNames().empty());
        EXPECT_EQ(
            eventsFrom(events(), L"B:shutdown"),
            (Names{L"B:shutdown", L"A:shutdown", L"environment:removeAll", L"B:destroyed", L"A:destroyed"}));
        EXPECT_EQ(registry->log->countContaining(LOG_LEVEL_FATAL, OSIL::widen(expected)), 1u);
    }
}

TEST_F(ModuleLoaderTest, MissingModuleListFailsBeforeAnyModule) {
    auto loader = makeLoader();
    try {
        loader->bootstrapModules();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to open module configuration file");
    }
    EXPECT_EQ(registry->log->countContaining(LOG_LEVEL_FATAL, L"failed to open module configuration file " +
                                                                  OSIL::widen(ramRoot) + L"Bin/module.conf"),
              1u);
    EXPECT_TRUE(progress.empty());
}

TEST_F(ModuleLoaderTest, NameThatWouldLeaveTheModulesFolderIsRefused) {
    addLibraryModule("A");
    writeModuleConf("A\n../Evil\n");
    auto loader = makeLoader();
    try {
        loader->bootstrapModules();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid module name");
    }
    EXPECT_EQ(registry->log->countContaining(LOG_LEVEL_FATAL, L"Invalid module name '../Evil'"), 1u);
    // A was bound but never given its logger, so it records under no name.
    EXPECT_EQ(events(), (Names{L"?:shutdown", L"environment:removeAll", L"?:destroyed"}));
    EXPECT_FALSE(fs::exists(flashRoot + "Evil"));
}

// The list's lines are outside text: every line about them, and the name of the module's logger,
// shows them escaped (module names hold none of these characters, so names stay as they are).
TEST_F(ModuleLoaderTest, ListLinesWithControlCharactersAreLoggedEscaped) {
    addLibraryModule("A");
    writeModuleConf("#\x1b]0;title\x07 off\rforged\nA\nB\x1b[31m\rforged\x9b\n");
    auto loader = makeLoader();
    try {
        loader->bootstrapModules();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid module name");
    }
    const std::wstring shown = L"B\\x1B[31m\\rforged\\x9B";
    EXPECT_TRUE(
        registry->log->has(LOG_LEVEL_INFO, L"skipping commented-out module #\\x1B]0;title\\x07 off\\rforged"))
        << registry->log->dump();
    EXPECT_TRUE(
        registry->log->has(LOG_LEVEL_INFO, L"adding module file '" + shown + L"' to list to be loaded"));
    EXPECT_EQ(registry->log->countContaining(LOG_LEVEL_FATAL, L"Invalid module name '" + shown + L"'"), 1u);
    EXPECT_TRUE(registry->log->has(LOG_LEVEL_INFO, L"adding module file 'A' to list to be loaded"));
    for (const testsupport::LogLine& line : registry->log->records()) {
        for (const std::wstring& text : {line.text, line.logger})
            EXPECT_EQ(text.find_first_of(L"\r\n\x1b"), std::wstring::npos) << OSIL::narrow(line.logger);
    }
}

TEST_F(ModuleLoaderTest, RunAsMeridaneChoosesTheClientVariant) {
    for (const char* name :
         {"TaskRunner", "VextrelInProcessModule_Client", "VextrelInProcessModule_Meridane", "taskrunner"})
        addLibraryModule(name);
    writeModuleConf("  TaskRunner\r\nVextrelInProcessModule_Client\nVextrelInProcessModule_Meridane\n"
                    "taskrunner\n  #TaskRunner\n");
    struct Case {
        int runAsMeridane; // -1: not configured
        Names loaded;
    };
    const Case cases[] = {
        {-1, {L"TaskRunner", L"VextrelInProcessModule_Meridane", L"taskrunner"}},
        {0, {L"VextrelInProcessModule_Client", L"taskrunner"}},
        {2, {L"TaskRunner", L"VextrelInProcessModule_Meridane", L"taskrunner"}},
    };
    for (const Case& c : cases) {
        getConfigMgr()->deleteParamFromAllSources(L"RunAsMeridane");
        if (c.runAsMeridane >= 0)
            getConfigMgr()->setIntParam(CONFIG_SOURCE_CONFIG_TEMP, L"RunAsMeridane", c.runAsMeridane);
        freshDirectory();
        auto loader = makeLoader();
        ASSERT_NO_THROW(loader->bootstrapModules()) << c.runAsMeridane;
        EXPECT_EQ(loader->getModuleNames(), c.loaded) << c.runAsMeridane;
        loader->shutdownAllModules();
    }
    getConfigMgr()->deleteParamFromAllSources(L"RunAsMeridane");
    EXPECT_TRUE(registry->log->contains(L"skipping commented-out module #TaskRunner"));
}

TEST_F(ModuleLoaderTest, FailedRunSetsTheHostShutdownEvent) {
    struct Case {
        const char* name;
        const char* run;
        const wchar_t* exitText; // as cleanupThread logs it
        bool shutdown;
        const wchar_t* reported; // what the host hears of the failure
    };
    const Case cases[] = {
        {"RunZero", "0", L"thread already terminated, exit code was 0", false, nullptr},
        {"RunOne", "1", L"thread already terminated, exit code was 0x1", true, L"RunOne: exit code 0x1"},
        {"RunThrows", "throw", L"thread already terminated, exit code was 0xdeadbee2", true,
         L"RunThrows: run failed"},
        {"RunThrowsOther", "throwOther", L"thread already terminated, exit code was 0xdeadbee3", true,
         L"RunThrowsOther: unknown exception"},
    };
    OSIL::EventHandle shutdownEvent = OSIL::createNamedShutdownEvent(0);
    ASSERT_TRUE(shutdownEvent);
    auto loader = makeLoader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring name = OSIL::widen(c.name);
        shutdownEvent->reset();
        addLibraryModule(c.name, {{"run", c.run}});
        loader->startModule(name);
        ASSERT_TRUE(waitForEvent(name + L":run"));
        if (c.shutdown) {
            EXPECT_TRUE(shutdownEvent->waitFor(5000));
        }
        loader->stopModule(name); // ends the thread
        EXPECT_EQ(shutdownEvent->waitFor(0), c.shutdown);
        EXPECT_EQ(registry->log->countContaining(LOG_LEVEL_FATAL,
                                                 L"Triggering shutdown because run method of module  '" +
                                                     name + L"' had a fatal error"),
                  c.shutdown ? 1u : 0u);
        bool exitLogged = false;
        for (const LogLine& line : registry->log->records())
            exitLogged |=
                line.logger == L"DidaruzuDovodoro::InProcessModuleLoader." + name && line.text == c.exitText;
        EXPECT_TRUE(exitLogged);
        std::lock_guard<std::mutex> lock(runFailuresMutex);
        EXPECT_EQ(runFailures, c.reported ? Names{c.reported} : Names{});
        runFailures.clear();
    }
    shutdownEvent->reset();
}

TEST_F(ModuleLoaderTest, RunThreadThatDoesNotEndKeepsItsLibraryLoaded) {
    addLibraryModule("Stuck", {{"run", "holdAtGate"}});
    closeGate();
    auto loader = makeLoader(50);
    loader->startModule(L"Stuck");
    ASSERT_TRUE(waitForEvent(L"Stuck:run"));
    loader->stopModule(L"Stuck");

    EXPECT_EQ(
        registry->log->countContaining(LOG_LEVEL_WARN, L"Module: Stuck thread is still active. Terminating"),
        1u);
    EXPECT_EQ(registry->log->countContaining(LOG_LEVEL_ERROR, L"library of module 'Stuck' stays loaded"), 1u);
    const std::string library = modulePath("Stuck", "Stuck.so");
    // RTLD_NOLOAD asks whether it is loaded without loading it, which DynamicLibrary cannot.
    void* stillLoaded = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(stillLoaded, nullptr);
    if (stillLoaded)
        dlclose(stillLoaded);
    EXPECT_TRUE(loader->getModuleNames().empty());

    // The thread goes on running the library's code, and ends on its own.
    openGate();
    EXPECT_TRUE(waitForEvent(L"Stuck:runEnded"));
    const Names all = events();
    EXPECT_EQ(std::count(all.begin(), all.end(), L"Stuck:destroyed"), 0);
}

TEST_F(ModuleLoaderTest, DirectoryEntriesOfAnUnloadedModuleAreDropped) {
    addLibraryModule("Svc", {{"service", "Test::LeftBehind"}});
    auto loader = makeLoader();
    loader->startModule(L"Svc");
    std::vector<std::wstring> names;
    directory->listAvailServices(names);
    EXPECT_NE(std::find(names.begin(), names.end(), L"Test::LeftBehind"), names.end());

    loader->stopModule(L"Svc");
    EXPECT_TRUE(waitForEvent(L"Svc:destroyed", std::chrono::milliseconds(0)));
    directory->listAvailServices(names);
    EXPECT_EQ(std::find(names.begin(), names.end(), L"Test::LeftBehind"), names.end());
}

TEST_F(ModuleLoaderTest, ReplaceStartAndStopModules) {
    addLibraryModule("VoiceModule_aa", {{"run", "untilShutdown"}, {"pending", "3"}});
    addLibraryModule("VoiceModule_bb", {{"run", "untilShutdown"}, {"pending", "4"}});
    addLibraryModule("B", {{"pending", "2"}});
    addLibraryModule("C", {{"pending", "1"}});
    writeModuleConf("VoiceModule_aa\nB\n");
    auto loader = makeLoader();
    loader->bootstrapModules();
    EXPECT_EQ(loader->getNumPendingOperations(), 5u);
    EXPECT_TRUE(registry->log->contains(L"Did not found Language module at ModuleCache path'" +
                                        OSIL::widen(cacheRoot) + L"/VoiceModule_aa.module'"));

    EXPECT_THROW(loader->replaceModule(L"", L"VoiceModule_aa"), std::exception);
    EXPECT_EQ(registry->log->countContaining(LOG_LEVEL_WARN, L"No voice module found in the module.conf"),
              1u);
    EXPECT_THROW(loader->replaceModule(L"VoiceModule_bb", L"VoiceModule_zz"), std::exception);
    EXPECT_EQ(registry->log->countContaining(
                  LOG_LEVEL_WARN, L"Unable to locate a loaded module matching the name 'VoiceModule_zz'"),
              1u);
    EXPECT_EQ(loader->getModuleNames(), (Names{L"VoiceModule_aa", L"B"}));

    clearEvents();
    loader->replaceModule(L"VoiceModule_bb", L"voicemodule_AA");
    EXPECT_EQ(loader->getModuleNames(), (Names{L"VoiceModule_bb", L"B"}));
    EXPECT_EQ(hostOrderedEvents(),
              (Names{L"VoiceModule_aa:shutdown", L"VoiceModule_aa:destroyed", L"VoiceModule_bb:setLogger",
                     L"VoiceModule_bb:setupEnvironment", L"VoiceModule_bb:configure",
                     L"VoiceModule_bb:registerServices", L"VoiceModule_bb:initialize"}));
    EXPECT_FALSE(fs::exists(modulePath("VoiceModule_aa", "VoiceModule_aa.so"))); // its files are deleted
    EXPECT_TRUE(fs::exists(modulePath("VoiceModule_aa", "VoiceModule_aa.module")));

    loader->stopModule(L"voicemodule_BB"); // exact names only
    loader->startModule(L"C");
    EXPECT_EQ(loader->getModuleNames(), (Names{L"VoiceModule_bb", L"B", L"C"}));
    EXPECT_EQ(loader->getNumPendingOperations(), 7u);

    loader->stopModule(L"B");
    EXPECT_EQ(loader->getModuleNames(), (Names{L"VoiceModule_bb", L"C"}));
    loader->shutdownAllModules();
    EXPECT_EQ(loader->getNumPendingOperations(), 0u);
}

} // namespace
