// The table of built-in modules: its names, lookup without case, and failures.
#include "Main/ModuleManager/BuiltinModuleTable.h"

#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using DidaruzuDovodoro::InProcessModule;
using DidaruzuDovodoro::LOG_LEVEL_FATAL;
using testsupport::CapturingLogger;

namespace {

// Stand-ins for module objects: only their identity matters here, so each is an owner of a
// plain object seen through an InProcessModule pointer that is never dereferenced.
std::shared_ptr<InProcessModule> fakeModule() {
    auto holder = std::make_shared<int>(0);
    return std::shared_ptr<InProcessModule>(holder, reinterpret_cast<InProcessModule*>(holder.get()));
}

struct Fixture {
    std::shared_ptr<InProcessModule> utilities = fakeModule();
    std::shared_ptr<InProcessModule> voice = fakeModule();
    int utilitiesDestroyed = 0;
    int voiceDestroyed = 0;
    BuiltinModuleTable table{
        {[this] { return std::weak_ptr<InProcessModule>(utilities); }, [this] { ++utilitiesDestroyed; }},
        {[this] { return std::weak_ptr<InProcessModule>(voice); }, [this] { ++voiceDestroyed; }}};
};

} // namespace

TEST(BuiltinModuleTableTest, HoldsPSUtilsAndNinetyFiveVoiceModules) {
    const auto& names = builtinModuleNames();
    ASSERT_EQ(names.size(), 96u);
    EXPECT_STREQ(names[0].name, L"PSUtils");
    EXPECT_EQ(names[0].kind, BuiltinModuleKind::Utilities);
    std::set<std::wstring> distinct;
    for (size_t i = 1; i < names.size(); ++i) {
        EXPECT_EQ(std::wstring(names[i].name).rfind(L"VoiceModule_", 0), 0u) << names[i].name;
        EXPECT_EQ(names[i].kind, BuiltinModuleKind::Voice);
        distinct.insert(names[i].name);
    }
    EXPECT_EQ(distinct.size(), 95u);
    EXPECT_TRUE(distinct.count(L"VoiceModule_null_1"));
    EXPECT_TRUE(distinct.count(L"VoiceModule_de_DE_3f"));
}

TEST(BuiltinModuleTableTest, CreatesByNameWithoutCase) {
    Fixture f;
    auto logger = std::make_shared<CapturingLogger>();
    EXPECT_EQ(f.table.createBuiltinModule(L"psutils", logger).lock(), f.utilities);
    const auto english = f.table.createBuiltinModule(L"VoiceModule_en_US_6", logger).lock();
    const auto german = f.table.createBuiltinModule(L"voicemodule_DE_de_6", logger).lock();
    EXPECT_EQ(english, f.voice);
    EXPECT_EQ(german, f.voice); // every voice name binds the one voice module
    EXPECT_TRUE(logger->records().empty());

    f.table.destroyBuiltinModule(L"VoiceModule_en_US_6", logger);
    f.table.destroyBuiltinModule(L"PSUTILS", logger);
    EXPECT_EQ(f.voiceDestroyed, 1);
    EXPECT_EQ(f.utilitiesDestroyed, 1);
    EXPECT_TRUE(f.table.isBuiltinModule(L"VoiceModule_zh_TW_6"));
    EXPECT_FALSE(f.table.isBuiltinModule(L"VoiceModule_xx_XX_6"));
}

TEST(BuiltinModuleTableTest, UnknownOrEmptyNamesFail) {
    Fixture f;
    auto logger = std::make_shared<CapturingLogger>();
    for (const wchar_t* name : {L"VoiceModule_xx_XX_6", L"", L"PSUtils2"}) {
        SCOPED_TRACE(name);
        try {
            f.table.createBuiltinModule(name, logger);
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unable to create built-in module");
        }
        try {
            f.table.destroyBuiltinModule(name, logger);
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unable to destroy built-in module");
        }
    }
    const auto fatal = logger->texts(LOG_LEVEL_FATAL);
    ASSERT_EQ(fatal.size(), 6u);
    EXPECT_EQ(fatal[0], L"Unable to create built-in module 'VoiceModule_xx_XX_6'");
    EXPECT_EQ(fatal[1], L"Unable to destroy built-in module 'VoiceModule_xx_XX_6'");
    EXPECT_EQ(fatal[2], L"Unable to create built-in module ''");

    // No logger, or logging off: the failure still throws, silently.
    EXPECT_THROW(f.table.createBuiltinModule(L"nope", nullptr), std::runtime_error);
    auto off = std::make_shared<CapturingLogger>(false);
    EXPECT_THROW(f.table.createBuiltinModule(L"nope", off), std::runtime_error);
    EXPECT_TRUE(off->records().empty());
}
