// Configuration.txt written by the real host, killed (SIGKILL) as soon as the file's temporary
// appears: the next start removes that temporary even when it has nothing to write there itself.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/KillOnChange.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const CONFIG_HEADER = "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n";

// The temporary files beside Configuration.txt.
std::vector<std::string> temporaries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".Configuration.txt.") && name.ends_with(".tmp"))
            names.push_back(name);
    }
    return names;
}

// A site changes config.vrg, the start that imports it is cut while it writes Configuration.txt,
// and the site puts the old config.vrg back: the next start imports it again, which gives the
// registry the values Configuration.txt still holds, so that start writes nothing there.
TEST(ConfigFileKillTest, TheTemporaryOfAKilledWriteGoesAtTheNextStart) {
    testsupport::TestDataRoot dataRoot{{.stem = "config-kill"}};
    const std::string root = dataRoot.folder();
    testsupport::writeFile(root + "Bin/module.conf", "PSUtils\n");
    std::filesystem::create_directories(root + "Common");
    for (const std::string data : {SOURCE_DATA_DIR, BUILD_DATA_DIR})
        std::filesystem::copy(data + "/Common/Modules", root + "Common/Modules",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    const std::string config = root + "Common/config.vrg";
    const std::string original = std::string(CONFIG_HEADER) + "\"LoggingThreshold\"=\"INFO\"\n";
    testsupport::writeFile(config, original);
    testsupport::HostProcessRig host(HOST_PROGRAM, root);
    host.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    host.shutDown();
    const std::filesystem::path folder = root + "Common/BrontheimVoice";
    ASSERT_TRUE(std::filesystem::exists(folder / "Configuration.txt"));

    testsupport::writeFile(config, std::string(CONFIG_HEADER) + "\"LoggingThreshold\"=\"DEBUG\"\n");
    testsupport::ChildOptions options;
    options.output = testsupport::Redirect::capture();
    options.error = testsupport::Redirect::sameAsOutput();
    const auto cut = testsupport::runAndKillOnChange({HOST_PROGRAM}, options, {{folder, true}}, 1);
    ASSERT_TRUE(cut.killed) << cut.output;
    ASSERT_EQ(temporaries(folder), std::vector<std::string>{cut.changedName}) << "the cut left no temporary";

    testsupport::writeFile(config, original);
    host.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    host.shutDown();
    EXPECT_EQ(temporaries(folder), std::vector<std::string>{});
}

} // namespace
