// The data root and the files placed in it (registry database, single-instance lock) under each
// combination of the environment variables that choose it.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/SingleInstanceGuard.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace DidaruzuDovodoro;
using namespace DidaruzuDovodoro::OSIL;

namespace {

// Clears the variables that place the data root and its files, puts them back afterwards, and
// collects the debugger output.
class DataRootEnvironment : public ::testing::Test {
protected:
    // The value is copied into a string before unsetenv, since the pointer from getenv need not
    // stay valid once the environment changes.
    void SetUp() override {
        for (const char* name : {"BRONTHEIM_HOME", "XDG_DATA_HOME", "HOME", "BRONTHEIM_REGISTRY",
                                 "XDG_RUNTIME_DIR", "BRONTHEIM_IPC_NS"}) {
            const char* value = std::getenv(name);
            // Unset is kept as nullopt and set-but-empty as an empty string, so that TearDown can
            // put back either state exactly.
            m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(name);
        }
        // The sink captures this, so it must be taken out again before the fixture is destroyed.
        setDebugOutputSink([this](const std::wstring& text) { warnings.push_back(narrow(text)); });
        regUseDatabase("");
    }
    void TearDown() override {
        // Taken out first, so that nothing logged during the rest of the clean-up reaches this
        // fixture.
        setDebugOutputSink(nullptr);
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        regUseDatabase("");
    }
    // A null value unsets the variable, while "" sets it to empty. The table below needs both
    // forms.
    static void set(const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

    // One entry per sink call, in order of arrival, so its size counts the messages written since
    // the last clear.
    std::vector<std::string> warnings;

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// One row of the rule table. A null pointer stands for an unset variable, and HOME is given in
// each row.
struct Case {
    const char* brontheimHome;
    const char* xdgDataHome;
    const char* home;
    // Ends with a slash, so file names are appended to it directly: "/" gives "/registry.db".
    std::string root;
    // Counts the relative values met before the root is settled: "./rel/home-2" and then
    // "rel/xdg-3" make 2.
    size_t warnings;
};

} // namespace

// BRONTHEIM_HOME is taken as the root itself, XDG_DATA_HOME gets brontheim/ added, and HOME gets
// .local/share/brontheim/. An empty or relative value passes the choice to the next variable.
TEST_F(DataRootEnvironment, EveryUserFollowsOneRule) {
    // The relative values are all spelled differently, because a value already warned about is not
    // reported again. A repeated one could make a row's count depend on the rows before it.
    const Case cases[] = {
        {nullptr, nullptr, "/home/op", "/home/op/.local/share/brontheim/", 0},
        {nullptr, nullptr, "/home/op/", "/home/op/.local/share/brontheim/", 0},
        {nullptr, nullptr, "/", "/.local/share/brontheim/", 0},
        {nullptr, "/xdg/data", "/home/op", "/xdg/data/brontheim/", 0},
        {nullptr, "/xdg/data//", "/home/op", "/xdg/data/brontheim/", 0},
        {nullptr, "", "/home/op", "/home/op/.local/share/brontheim/", 0},
        {nullptr, "rel/xdg-1", "/home/op", "/home/op/.local/share/brontheim/", 1},
        {"/srv/bv", "/xdg/data", "/home/op", "/srv/bv/", 0},
        {"/srv/bv//", "rel/xdg-2", "/home/op", "/srv/bv/", 0}, // not consulted: no warning
        {"/", nullptr, "/home/op", "/", 0},
        {"", "/xdg/data", "/home/op", "/xdg/data/brontheim/", 0},
        {"rel/home-1", "/xdg/data", "/home/op", "/xdg/data/brontheim/", 1},
        {"./rel/home-2", "rel/xdg-3", "/home/op", "/home/op/.local/share/brontheim/", 2},
    };
    for (const Case& c : cases) {
        // The checks are the same lines for each row, so the trace tells which combination failed.
        SCOPED_TRACE(testing::Message()
                     << "BRONTHEIM_HOME=" << (c.brontheimHome ? c.brontheimHome : "(unset)")
                     << " XDG_DATA_HOME=" << (c.xdgDataHome ? c.xdgDataHome : "(unset)")
                     << " HOME=" << c.home);
        set("BRONTHEIM_HOME", c.brontheimHome);
        set("XDG_DATA_HOME", c.xdgDataHome);
        set("HOME", c.home);
        // Cleared just before the lookups, so the count below belongs to this row alone.
        warnings.clear();
        regUseDatabase("");

        EXPECT_EQ(getDataRootPath(), c.root);
        EXPECT_EQ(getDataRoot(), widen(c.root));
        EXPECT_EQ(regDatabasePath(), c.root + "registry.db");
        // SetUp unset XDG_RUNTIME_DIR, which is why the lock falls back to run/ under the data
        // root.
        EXPECT_EQ(SingleInstanceGuard::lockFilePath(L"Guard"), c.root + "run/Guard.lock");
        // Checked after all four lookups: a count of 1 also shows that the later ones did not
        // repeat the warning.
        EXPECT_EQ(warnings.size(), c.warnings);
    }
}

TEST_F(DataRootEnvironment, RelativeValueWarnedOnceAndNamed) {
    ::setenv("HOME", "/home/op", 1);
    ::setenv("XDG_DATA_HOME", "data-only-here", 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(getDataRootPath(), "/home/op/.local/share/brontheim/");
    // Fatal on a mismatch, as the next lines index the first element.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("XDG_DATA_HOME"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("data-only-here"), std::string::npos) << warnings[0];

    // The lock file and the registry are placed by the same rule without a second warning.
    regUseDatabase("");
    EXPECT_EQ(regDatabasePath(), "/home/op/.local/share/brontheim/registry.db");
    EXPECT_EQ(SingleInstanceGuard::lockFilePath(L"G"), "/home/op/.local/share/brontheim/run/G.lock");
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(DataRootEnvironment, OverridesOfTheFilesStayAbove) {
    ::setenv("BRONTHEIM_HOME", "/srv/bv", 1);
    ::setenv("BRONTHEIM_REGISTRY", "/elsewhere/reg.db", 1);
    // This user's own folder, as a session's is: another one is passed over.
    char runtime[] = "/tmp/data-root-runtime-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so the template has to be a writable array and not a
    // string literal.
    ASSERT_NE(::mkdtemp(runtime), nullptr);
    ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    // The override is a complete file path: neither the data root nor registry.db is added.
    EXPECT_EQ(regDatabasePath(), "/elsewhere/reg.db");
    // Under the runtime folder the lock lies directly in brontheim/, without the run/ level used
    // under the data root.
    EXPECT_EQ(SingleInstanceGuard::lockFilePath(L"G"), std::string(runtime) + "/brontheim/G.lock");
    ::rmdir(runtime);
}
