// Tests of the module base class and of a module library's getModule / freeModule exports.
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include "DidaruzuDovodoro/ServiceDirectory/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace DidaruzuDovodoro {
namespace {

namespace fs = std::filesystem;
using DidaruzuDovodoro::servicedirectorytest::CapturingLogger;
using DidaruzuDovodoro::servicedirectorytest::FakeLoggerRegistry;
using DidaruzuDovodoro::servicedirectorytest::TempDir;

// Checks the module base class on plain local objects, then the two exports of a loaded module
// library that create and release a module. MinimalModule supplies an empty configure and gives
// the logger, thread and directory getters public access; RunningModule records what run sees. The
// ModuleLibrary fixture opens the library before each test and closes it afterwards, so whatever a
// test obtains from the library has to be dropped before its body ends.
class MinimalModule : public InProcessModule {
public:
    void configure(const std::map<std::wstring, std::wstring>&) override {}

    using InProcessModule::getLogger;
    using InProcessModule::getModuleThread;
    using InProcessModule::getServiceDirectory;
};

class RunningModule : public MinimalModule {
public:
    // Returns the largest 32-bit value, so a result narrowed to a signed int on its way through
    // runModuleThread would not compare equal where unsigned long has 64 bits.
    unsigned long run() override {
        threadSeenByRun = getModuleThread();
        return 0xFFFFFFFFul;
    }
    // Starts as null so that a run that never took place differs from one that saw the handle.
    void* threadSeenByRun = nullptr;
};

TEST(InProcessModule, BaseOperationsHaveTheirDefaults) {
    MinimalModule module;
    // The literal pins the sentinel's value; the next line ties the named constant to it.
    EXPECT_EQ(module.getModuleThread(), reinterpret_cast<void*>(-1));
    EXPECT_EQ(module.getModuleThread(), InProcessModule::INVALID_THREAD_HANDLE);
    EXPECT_EQ(module.getLogger(), nullptr);
    EXPECT_EQ(module.getServiceDirectory(), nullptr);
    EXPECT_EQ(module.run(), 0u);
    EXPECT_EQ(module.getNumPendingOperations(), 0u);
    std::shared_ptr<EnvironmentConfigServiceV1> environment;
    // The configuration pointer is null here, and the default must cope with it. These four calls
    // have no expectation of their own: they pass by returning without an exception.
    module.setupEnvironment(environment);
    module.registerServices();
    module.initialize();
    module.shutdown();
    // Without setDirectories the paths are empty, and the getters return them as they are instead
    // of failing to create a folder.
    EXPECT_EQ(module.getPersistentDir(), L"");
    EXPECT_EQ(module.getPersistentModuleDir(), L"");
}

TEST(InProcessModule, RunModuleThreadStoresTheHandleBeforeRunning) {
    RunningModule module;
    // Only the address matters: it serves as a unique handle value that no default could equal.
    int marker = 0;
    EXPECT_EQ(module.runModuleThread(&marker), 0xFFFFFFFFul);
    // Holds only if the handle is stored before run is called; the next line shows that it stays
    // set afterwards.
    EXPECT_EQ(module.threadSeenByRun, &marker);
    EXPECT_EQ(module.getModuleThread(), &marker);

    MinimalModule idle;
    EXPECT_EQ(idle.runModuleThread(&marker), 0u);
}

TEST(InProcessModule, StoresAndSharesLoggerAndDirectory) {
    auto logger = std::make_shared<CapturingLogger>();
    // The registry hands out a null logger, so this directory takes no share in the logger whose
    // use count is checked at the end.
    auto directory =
        std::make_shared<ServiceDirectoryV1Impl>(L"Registry", std::make_shared<FakeLoggerRegistry>(nullptr));
    MinimalModule module;
    module.setLogger(logger);
    module.setServiceDirectory(directory);
    module.setDirectories(L"p/", L"n/", L"u/", L"m/");

    // A copy shares the logger and the directory but has its own pointers to them, so replacing
    // the logger in the original below does not reach it.
    MinimalModule copy(module);
    EXPECT_EQ(copy.getLogger(), logger);
    EXPECT_EQ(copy.getServiceDirectory(), directory);
    EXPECT_EQ(copy.getModuleThread(), module.getModuleThread());

    auto replacement = std::make_shared<CapturingLogger>();
    module.setLogger(replacement);
    EXPECT_EQ(module.getLogger(), replacement);
    EXPECT_EQ(copy.getLogger(), logger);

    module.setLogger(nullptr);
    module.setServiceDirectory(nullptr);
    copy = module;
    EXPECT_EQ(copy.getLogger(), nullptr);
    // The test's own pointer, module and copy made three owners. Replacing the logger in module
    // left two, and assigning the emptied module to copy leaves this local one.
    EXPECT_EQ(logger.use_count(), 1);
}

TEST(InProcessModule, DirectoryGettersCreateTheirFolders) {
    TempDir root;
    const std::wstring base = root.folder();
    MinimalModule module;
    // None of the folders exists yet, and "flash/Data/" and "ram/Data/" also lack their parent, so
    // the getters have to create whole paths.
    module.setDirectories(base + L"flash/Data/", base + L"ram/Data/", base + L"unpack/", base + L"module/");

    struct Getter {
        std::wstring (InProcessModule::*get)() const;
        const char* folder;
    };
    for (const Getter& g : {Getter{&InProcessModule::getPersistentDir, "flash/Data"},
                            Getter{&InProcessModule::getNonPersistentDir, "ram/Data"},
                            Getter{&InProcessModule::getModuleUnpackDir, "unpack"},
                            Getter{&InProcessModule::getPersistentModuleDir, "module"}}) {
        SCOPED_TRACE(g.folder);
        // Runs after setDirectories and before the getter, which shows that setting a path creates
        // nothing and the first get does.
        EXPECT_FALSE(fs::exists(root.path() / g.folder));
        EXPECT_EQ((module.*g.get)(), base + OSIL::widen(g.folder) + L"/");
        EXPECT_TRUE(fs::is_directory(root.path() / g.folder));
        EXPECT_EQ((module.*g.get)(), base + OSIL::widen(g.folder) + L"/") << "an existing folder is no error";
    }

    // Self-assignment through the getters' own strings changes nothing.
    const std::wstring persistent = module.getPersistentDir();
    module.setDirectories(persistent, module.getNonPersistentDir(), module.getModuleUnpackDir(),
                          module.getPersistentModuleDir());
    EXPECT_EQ(module.getPersistentDir(), persistent);
}

TEST(InProcessModule, DirectoryGetterReportsAFolderThatCannotBeCreated) {
    TempDir root;
    // A regular file takes the place of the parent folder, so "file/sub/" cannot be created. The
    // temporary stream closes at the end of the statement.
    std::ofstream(root.path() / "file") << "x";
    MinimalModule module;
    module.setDirectories(root.folder() + L"file/sub/", L"", L"", L"");
    try {
        module.getPersistentDir();
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the rest of the message is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create dir '", 0), 0u) << e.what();
    }
}

// The test module library, loaded as the host loads a module library.
class ModuleLibrary : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may call the three
    // pointers unchecked.
    void SetUp() override {
        ASSERT_TRUE(m_library.open(OSIL::widen(TEST_MODULE_LIBRARY))) << OSIL::narrow(m_library.errorText());
        getModule = reinterpret_cast<GetModuleFunctionPtr>(m_library.findSymbol(GET_MODULE_EXPORT_NAME));
        freeModule = reinterpret_cast<FreeModuleFunctionPtr>(m_library.findSymbol(FREE_MODULE_EXPORT_NAME));
        liveModules = m_library.findSymbolAs<int()>("liveModuleCount");
        ASSERT_NE(getModule, nullptr);
        ASSERT_NE(freeModule, nullptr);
        ASSERT_NE(liveModules, nullptr);
    }
    void TearDown() override {
        // A test's sink may refer to locals that are gone by now, so it is removed before the
        // library is unloaded.
        OSIL::setDebugOutputSink(nullptr);
        m_library.close();
    }

    // These point into the loaded library and are valid only until TearDown closes it.
    GetModuleFunctionPtr getModule = nullptr;
    FreeModuleFunctionPtr freeModule = nullptr;
    int (*liveModules)() = nullptr;

private:
    OSIL::DynamicLibrary m_library;
};

TEST_F(ModuleLibrary, LibraryOwnsItsOneModuleObject) {
    {
        std::weak_ptr<InProcessModule> ref = getModule();
        auto module = ref.lock();
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(ref.use_count(), 2) << "the library and this call";
        module->configure({{L"exitCode", L"3"}});
        EXPECT_EQ(module->runModuleThread(nullptr), 3u);
        // Dropped before freeModule; otherwise this strong reference would keep the object alive
        // and ref would not expire.
        module.reset();

        freeModule();
        EXPECT_TRUE(ref.expired());
        EXPECT_EQ(liveModules(), 0);
        // With no object left, another freeModule has no effect.
        freeModule();
    }
    // The references are gone before the library is unloaded: their count block is its code.
}

TEST_F(ModuleLibrary, SecondGetModuleReplacesTheObjectAndReportsIt) {
    std::vector<std::wstring> reports;
    OSIL::setDebugOutputSink([&](const std::wstring& text) { reports.push_back(text); });
    {
        std::weak_ptr<InProcessModule> first = getModule();
        EXPECT_TRUE(reports.empty());
        // The first object is still owned by the library here. It is destroyed and replaced, which
        // leaves one live object and one report.
        std::weak_ptr<InProcessModule> second = getModule();
        EXPECT_TRUE(first.expired());
        EXPECT_FALSE(second.expired());
        EXPECT_EQ(liveModules(), 1);
        EXPECT_EQ(reports.size(), 1u);

        // A strong reference held across freeModule keeps the object until it is dropped.
        auto held = second.lock();
        freeModule();
        EXPECT_EQ(liveModules(), 1);
        // The last owner goes here and the count falls from 1 to 0. The destructor is library
        // code, so this has to happen before TearDown unloads it.
        held.reset();
        EXPECT_EQ(liveModules(), 0);
    }
}

} // namespace
} // namespace DidaruzuDovodoro
