// Several processes changing the configuration at once lose no write, in the registry or in
// Configuration.txt.
#include "ConfigTestSupport.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "testing/support/ChildProcess.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

using namespace configtest;
using namespace DidaruzuDovodoro::OSIL;

namespace {

class ConfigProcesses : public ConfigFixture {};

constexpr int WRITERS = 3;
constexpr std::chrono::seconds CHILD_BOUND(20); // a hung child must not hang the test
constexpr int PARAMS_PER_WRITER = 20;

std::wstring paramName(int writer, int index) {
    return L"W" + std::to_wstring(writer) + L"_" + std::to_wstring(index);
}

TEST_F(ConfigProcesses, ConcurrentWritersLoseNothing) {
    int startPipe[2];
    ASSERT_EQ(0, ::pipe(startPipe));
    std::vector<testsupport::ChildProcess> children;
    for (int writer = 0; writer < WRITERS; ++writer) {
        children.push_back(testsupport::ChildProcess::fork([&] {
            ::close(startPipe[1]);
            char go;
            if (::read(startPipe[0], &go, 1) != 0) // released when the pipe closes
                return 3;
            ConfigMgrRegistryBased manager(configPath);
            for (int i = 0; i < PARAMS_PER_WRITER; ++i)
                if (manager.setParamValue(2, paramName(writer, i), std::to_wstring(i)) != PARAM_ADDED)
                    return 1;
            // Each writer also updates one shared name.
            return manager.setParamValue(2, L"Shared", std::to_wstring(writer)) < 0 ? 1 : 0;
        }));
        ASSERT_TRUE(children.back().started());
    }
    ::close(startPipe[0]);
    ::close(startPipe[1]); // all writers start together

    for (testsupport::ChildProcess& child : children)
        EXPECT_EQ(0, child.exitCode(CHILD_BOUND));

    const std::string file = readConfigText();
    for (int writer = 0; writer < WRITERS; ++writer) {
        for (int i = 0; i < PARAMS_PER_WRITER; ++i) {
            EXPECT_NE(std::string::npos,
                      file.find("\r\n" + narrow(paramName(writer, i) + L"=" + std::to_wstring(i)) + "\r\n"))
                << narrow(paramName(writer, i));
        }
    }
    // After a restart from the file, every parameter is there.
    regDeleteTree(HKEY_LOCAL_MACHINE, L"Software\\BrontheimVoice");
    auto manager = makeManager();
    for (int writer = 0; writer < WRITERS; ++writer) {
        for (int i = 0; i < PARAMS_PER_WRITER; ++i) {
            int value = -1;
            EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParamFromSource(paramName(writer, i), 2, value, -1));
            EXPECT_EQ(i, value);
        }
    }
    int shared = -1;
    EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Shared", shared, -1));
    EXPECT_GE(shared, 0);
}

TEST_F(ConfigProcesses, WriterWaitsForAnotherProcessHoldingTheLock) {
    // Stand in for another process in the middle of a change.
    const std::string lockPath = narrow(configPath) + ".lock";
    std::filesystem::create_directories(std::filesystem::path(lockPath).parent_path());
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::flock(fd, LOCK_EX));

    testsupport::ChildProcess child = testsupport::ChildProcess::fork([&] {
        ConfigMgrRegistryBased manager(configPath);
        return manager.setParamValue(2, L"Late", L"1") == PARAM_ADDED ? 0 : 1;
    });
    ASSERT_TRUE(child.started());
    EXPECT_FALSE(child.wait(std::chrono::milliseconds(200))) << "the writer did not wait for the lock";
    ::flock(fd, LOCK_UN);
    ::close(fd);
    EXPECT_EQ(0, child.exitCode(CHILD_BOUND));
    EXPECT_NE(std::string::npos, readConfigText().find("[UNIT_CFG]\r\nLate=1\r\n"));
}

// Runs body in a child process, as another tool changing the registry; true when it returned 0.
bool inOtherProcess(int (*body)()) {
    return testsupport::ChildProcess::fork(body).exitCode(CHILD_BOUND) == 0;
}

int writeSourceValue(int source, const wchar_t* name, const wchar_t* value) {
    RegKey key;
    if (regCreateKey(HKEY_LOCAL_MACHINE, ConfigMgrRegistryBased::sourceKeyPath(source), key) != 0)
        return 1;
    const uint32_t error = regSetString(key, name, value, false);
    regCloseKey(key);
    return error == 0 ? 0 : 1;
}

int deleteSourceKey(int source) {
    return regDeleteTree(HKEY_LOCAL_MACHINE, ConfigMgrRegistryBased::sourceKeyPath(source)) == 0 ? 0 : 1;
}

TEST_F(ConfigProcesses, ReadsFollowSourceKeysThatAnotherProcessDeletesAndCreates) {
    auto manager = makeManager();
    putString(CONFIG_SOURCE_DCM_CFG, L"Other", L"x");
    putString(CONFIG_SOURCE_CONFIG_TEMP, L"Level", L"1");
    int value = 0;
    ASSERT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Level", &value, -1));
    ASSERT_EQ(1, value);

    // The source key deleted and created again with another value.
    ASSERT_TRUE(inOtherProcess([] {
        return deleteSourceKey(CONFIG_SOURCE_CONFIG_TEMP) |
               writeSourceValue(CONFIG_SOURCE_CONFIG_TEMP, L"Level", L"2");
    }));
    EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Level", &value, -1));
    EXPECT_EQ(2, value);
    wchar_t text[16] = {};
    EXPECT_EQ(CONFIG_SUCCESS, manager->getStringParam(L"Level", text, L"dflt", sizeof(text)));
    EXPECT_EQ(std::wstring(L"2"), text);

    // The source key deleted and a new key created elsewhere, which must not be read in its place.
    ASSERT_TRUE(inOtherProcess([] {
        return deleteSourceKey(CONFIG_SOURCE_CONFIG_TEMP) |
               writeSourceValue(CONFIG_SOURCE_DIAG_FILE, L"Level", L"9");
    }));
    EXPECT_EQ(PARAM_NOT_FOUND,
              manager->getIntParamFromSource(L"Level", CONFIG_SOURCE_CONFIG_TEMP, &value, -1));
    EXPECT_EQ(-1, value);
    EXPECT_EQ(PARAM_NOT_FOUND, manager->getStringParamFromSource(L"Level", CONFIG_SOURCE_CONFIG_TEMP, text,
                                                                 L"dflt", sizeof(text)));
    EXPECT_EQ(std::wstring(L"dflt"), text);
    EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Level", &value, -1));
    EXPECT_EQ(9, value);

    // A source key that appears later is found.
    ASSERT_TRUE(inOtherProcess([] { return writeSourceValue(CONFIG_SOURCE_CONFIG_TEMP, L"Level", L"3"); }));
    EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Level", &value, -1));
    EXPECT_EQ(3, value);

    // A value changed in a source key that stays.
    ASSERT_TRUE(inOtherProcess([] { return writeSourceValue(CONFIG_SOURCE_CONFIG_TEMP, L"Level", L"4"); }));
    EXPECT_EQ(CONFIG_SUCCESS, manager->getIntParam(L"Level", &value, -1));
    EXPECT_EQ(4, value);
}

} // namespace
