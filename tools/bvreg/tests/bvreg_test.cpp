// bvreg on a registry database of the test's own: what it prints and its exit code when the key
// or value it is asked for is not stored.
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class BvregTest : public ::testing::Test {
protected:
    testsupport::RunResult bvreg(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{BVREG_PROGRAM, "--db", m_dir / "registry.db"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::run(argv);
    }

    testsupport::TempDir m_dir{"bvreg-test"};
};

TEST_F(BvregTest, AKeyOrValueThatIsNotStoredIsNamed) {
    ASSERT_EQ(bvreg({"set", "HKLM\\Software\\BvregTest", "Stored", "sz", "text"}).exitCode, 0);
    const testsupport::RunResult stored = bvreg({"get", "HKLM\\Software\\BvregTest", "Stored"});
    EXPECT_EQ(stored.exitCode, 0);
    EXPECT_EQ(stored.output, "\"Stored\"=\"text\"\n");

    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"get", "HKLM\\Software\\BvregTest", "Missing"}, "no value HKLM\\Software\\BvregTest\\Missing"},
        {{"get", "HKLM\\Software\\BvregTest\\", "Missing"}, "no value HKLM\\Software\\BvregTest\\Missing"},
        {{"get", "HKLM\\Software\\BvregTest"}, "no default value in HKLM\\Software\\BvregTest"},
        {{"get", "HKLM\\Software\\BvregTest", "@"}, "no default value in HKLM\\Software\\BvregTest"},
        {{"get", "HKLM\\Software\\NoSuchKey", "Stored"}, "no key HKLM\\Software\\NoSuchKey"},
        {{"delete", "HKLM\\Software\\BvregTest", "Missing"}, "no value HKLM\\Software\\BvregTest\\Missing"},
        {{"delete", "HKLM\\Software\\NoSuchKey", "Stored"}, "no key HKLM\\Software\\NoSuchKey"},
        {{"delete-key", "HKLM\\Software\\NoSuchKey"}, "no key HKLM\\Software\\NoSuchKey"},
        {{"export", "HKLM\\Software\\NoSuchKey"}, "no key HKLM\\Software\\NoSuchKey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const testsupport::RunResult result = bvreg(c.args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output, "bvreg: " + c.said + "\n");
    }
}

} // namespace
