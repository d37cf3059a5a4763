// The real host's first start on a copy of the shipped data root, whose module cache is not made
// yet: the voice module is loaded from Common/Modules/VoiceModule_en_US_6/VoiceModule_en_US_6.module,
// after two INFO lines that name the cache path and that archive, and no warning speaks of the
// cache.
#include "testing/hostile/ShippedHostFixture.h"

#include <filesystem>
#include <string>

namespace {

using FirstStart = hostiletest::ShippedHostTest;

TEST_F(FirstStart, AModuleCacheNotMadeYetIsNoWarning) {
    ASSERT_NO_FATAL_FAILURE(startShippedHost());
    const std::string cached = root() + "Common/ModuleCache/VoiceModule_en_US_6.module";
    const std::string archive = root() + "Common/Modules/VoiceModule_en_US_6/VoiceModule_en_US_6.module";
    ASSERT_FALSE(std::filesystem::exists(cached)) << "the shipped data root holds a module cache";
    EXPECT_TRUE(host().waitForLog("Loading Language module from original path'" + archive + "'")) << log();
    ASSERT_NO_FATAL_FAILURE(stopsCleanly());

    std::string warnings;
    bool notCached = false;
    for (const std::string& line : DidaruzuDovodoro::OSIL::splitLines(hostLog())) {
        if (line.find(" WARN ") != std::string::npos &&
            (line.find("ModuleCache") != std::string::npos || line.find("for to file") != std::string::npos))
            warnings += line + "\n";
        notCached = notCached || (line.find(" INFO ") != std::string::npos &&
                                  line.find("Did not found Language module at ModuleCache path'" + cached +
                                            "'") != std::string::npos);
    }
    EXPECT_TRUE(notCached) << hostLog();
    EXPECT_EQ(warnings, "");
}

} // namespace
