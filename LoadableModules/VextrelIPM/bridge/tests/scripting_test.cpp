// Scripting methods, the voice-module switch and the unique map insert.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Scripting.h"

#include "LoadableModules/ScriptingInterface/include/MethodRegistryServiceV1.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "Main/ModuleManager/InProcessModuleLoaderServiceV2.h"

#include <set>

using bridgetest::BridgeTest;
using bridgetest::Mode;
using DidaruzuDovodoro::Scripting::Method;

namespace {

class FakeRegistry : public DidaruzuDovodoro::Scripting::MethodRegistryServiceV1 {
public:
    bool registerMethod(std::shared_ptr<Method> method) override {
        bridgetest::throwFor(mode);
        return names.insert(method->getName()).second;
    }
    bool deregisterMethod(const std::string& name) override {
        bridgetest::throwFor(mode);
        return names.erase(name) > 0;
    }
    Mode mode = Mode::Normal;
    std::set<std::string> names;
};

class NamedMethod : public Method {
public:
    using Method::Method;
    void invoke(DidaruzuDovodoro::Scripting::Request&, DidaruzuDovodoro::Scripting::Response&) override {}
};

class FakeLoader : public DidaruzuDovodoro::InProcessModuleLoaderServiceV2 {
public:
    void replaceModule(const std::wstring& newName, const std::wstring& oldName) override {
        replaced.push_back(newName + L"<-" + oldName);
    }
    void startModule(const std::wstring&) override {}
    void stopModule(const std::wstring&) override {}
    unsigned int getNumPendingOperations() override { return 0; }
    std::vector<std::wstring> replaced;
};

using ScriptingTest = BridgeTest;

} // namespace

TEST_F(ScriptingTest, MethodsAgainstEachFailureMode) {
    for (const Mode mode :
         {Mode::NoRecord, Mode::Missing, Mode::ThrowsStd, Mode::ThrowsOther, Mode::Normal}) {
        SetUp();
        auto registry = std::make_shared<FakeRegistry>();
        registry->mode = mode;
        if (mode == Mode::NoRecord)
            releaseRecord();
        else if (mode != Mode::Missing)
            record->methodRegistryService = registry;
        const auto method = std::make_shared<NamedMethod>("speak");
        EXPECT_EQ(mode == Mode::Normal, QXLD_AddScriptingMethod(method)) << bridgetest::modeName(mode);
        EXPECT_EQ(mode == Mode::Normal, QXLD_RemoveScriptingMethod("speak")) << bridgetest::modeName(mode);
        if (mode == Mode::Missing || mode == Mode::NoRecord) {
            EXPECT_EQ(0u, logger->size());
        } else if (mode != Mode::Normal) {
            EXPECT_EQ(2u, logger->size()) << logger->dump();
        }
        logger->clear();
    }
}

TEST_F(ScriptingTest, ADuplicateNameIsRefusedAndRemovedOnce) {
    auto registry = std::make_shared<FakeRegistry>();
    record->methodRegistryService = registry;
    EXPECT_TRUE(QXLD_AddScriptingMethod(std::make_shared<NamedMethod>("speak")));
    EXPECT_FALSE(QXLD_AddScriptingMethod(std::make_shared<NamedMethod>("speak")));
    EXPECT_TRUE(QXLD_RemoveScriptingMethod("speak"));
    EXPECT_FALSE(QXLD_RemoveScriptingMethod("speak"));
}

TEST_F(ScriptingTest, VoiceModuleSwitchNeedsTheLoader) {
    EXPECT_THROW(QXLD_switchVoiceModule(L"new", L"old"), std::exception);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, L"Unable to access module loader service"));
    auto loader = std::make_shared<FakeLoader>();
    record->moduleLoaderService = loader;
    QXLD_switchVoiceModule(L"new", L"old");
    EXPECT_EQ(std::vector<std::wstring>{L"new<-old"}, loader->replaced);
    releaseRecord();
    EXPECT_NO_THROW(QXLD_switchVoiceModule(L"a", L"b"));
}

TEST_F(ScriptingTest, MapInsertRefusesADuplicateKey) {
    std::map<std::wstring, std::wstring> map;
    VextrelApplication::Bridge::insertUniqueMapEntry(map, L"Baud", L"9600");
    EXPECT_THROW(VextrelApplication::Bridge::insertUniqueMapEntry(map, L"Baud", L"19200"),
                 std::runtime_error);
    EXPECT_EQ(L"9600", map[L"Baud"]);
    EXPECT_TRUE(logger->has(DidaruzuDovodoro::LOG_LEVEL_INFO, L"Error adding value to std::map"));
}
