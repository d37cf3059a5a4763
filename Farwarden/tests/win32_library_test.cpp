// The win32 Lua library run in a Lua state of its own: event waits, processes, files, and serial
// ports on a pty pair.
#include "Farwarden/LuaLibraries.h"
#include "testing/support/Files.h"
#include "testing/support/PtyPair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class Win32Library : public ::testing::Test {
protected:
    void SetUp() override {
        m_lua = luaL_newstate();
        luaL_openlibs(m_lua);
        lua_pushcfunction(m_lua, luaopen_win32);
        lua_call(m_lua, 0, 0);
    }
    void TearDown() override { lua_close(m_lua); }

    // The chunk's results, each as Lua's tostring gives it; an error as "error: <text>".
    std::vector<std::string> run(const std::string& chunk) {
        const int base = lua_gettop(m_lua);
        if (luaL_loadstring(m_lua, chunk.c_str()) != 0 || lua_pcall(m_lua, 0, LUA_MULTRET, 0) != 0) {
            std::string error = std::string("error: ") + lua_tostring(m_lua, -1);
            lua_settop(m_lua, base);
            return {error};
        }
        std::vector<std::string> results;
        for (int i = base + 1; i <= lua_gettop(m_lua); ++i) {
            lua_getglobal(m_lua, "tostring");
            lua_pushvalue(m_lua, i);
            lua_call(m_lua, 1, 1);
            results.emplace_back(lua_tostring(m_lua, -1));
            lua_pop(m_lua, 1);
        }
        lua_settop(m_lua, base);
        return results;
    }
    using Results = std::vector<std::string>;

    lua_State* m_lua = nullptr;
};

TEST_F(Win32Library, EventWaitsTimeOutOrSucceedByResetMode) {
    const struct {
        const char* chunk;
        Results results;
    } cases[] = {
        {"local _, e = win32.createEvent(true, false) return win32.waitForSingleObject(e, 0)",
         {"true", "258"}},
        {"local _, e = win32.createEvent(1, 0) return win32.waitForSingleObject(e, 150)", {"true", "258"}},
        {"local _, e = win32.createEvent(true, false) win32.setEvent(e) win32.waitForSingleObject(e, 0)"
         " return win32.waitForSingleObject(e, 0)",
         {"true", "0"}},
        {"local _, e = win32.createEvent(false, true) win32.waitForSingleObject(e, 0)"
         " return win32.waitForSingleObject(e, 0)",
         {"true", "258"}},
        {"local _, e = win32.createEvent(true, true) win32.resetEvent(e) return win32.waitForSingleObject(e, "
         "0)",
         {"true", "258"}},
        {"return win32.waitForSingleObject(12345, 0)",
         {"false", "WaitForSingleObject failed with error code 6."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.chunk), c.results) << c.chunk;
}

TEST_F(Win32Library, ProcessesGiveTheirExitCodesAndCanBeTerminated) {
    EXPECT_EQ(run("local ok, p, t = win32.createProcess(nil, [[sh -c \"exit 7\"]])"
                  " win32.waitForSingleObject(p, 5000) local _, code = win32.getExitCodeProcess(p)"
                  " win32.closeHandle(t) return ok, code, win32.closeHandle(p)"),
              (Results{"true", "7", "true"}));
    EXPECT_EQ(run("local _, p = win32.createProcess('/bin/sleep', 'sleep 30')"
                  " local _, before = win32.getExitCodeProcess(p) local killed = win32.terminateProcess(p, 1)"
                  " local _, after = win32.getExitCodeProcess(p) return before, killed, after"),
              (Results{"259", "true", "1"}));
    EXPECT_EQ(run("local ok, text = win32.createProcess(nil, 'no-such-program-anywhere')"
                  " return ok, text, select(2, win32.getLastError())"),
              (Results{"false", "Failed to create process.", "2"}));
}

// A started program holds nothing of the tool but the standard streams.
TEST_F(Win32Library, ProcessesInheritOnlyTheStandardStreams) {
    testsupport::TempDir folder("win32-test");
    const std::string output = folder.str() + "/fds";
    const int leaked = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC
    ASSERT_GE(leaked, 3);
    const Results results =
        run("local _, p = win32.createProcess(nil, [[sh -c \"ls /proc/self/fd | wc -l > " + output +
            "\"]]) win32.waitForSingleObject(p, 5000) return win32.getExitCodeProcess(p)");
    ::close(leaked);
    EXPECT_EQ(results, (Results{"true", "0"}));
    // ls counts 0, 1, 2 and the descriptor it reads the folder through.
    EXPECT_EQ(testsupport::readFile(output), "4\n");
}

TEST_F(Win32Library, FileReadsEndWithAnEmptyRead) {
    testsupport::TempDir folder("win32-test");
    const std::string path = folder.str() + "/data.bin";
    EXPECT_EQ(run("local _, h = win32.createFile('" + path +
                  "', win32.GENERIC_WRITE, 0, win32.CREATE_ALWAYS, 0)"
                  " local ok, n = win32.writeFile(h, 'abcdef', 6) win32.closeHandle(h) return ok, n"),
              (Results{"true", "6"}));
    EXPECT_EQ(run("local _, h = win32.createFile('" + path +
                  "', win32.GENERIC_READ, 0, win32.OPEN_EXISTING, 0)"
                  " local _, first = win32.readFile(h, 4) local _, rest = win32.readFile(h, 4096)"
                  " local ok, last, n = win32.readFile(h, 4096) win32.closeHandle(h)"
                  " return first, rest, ok, '[' .. last .. ']', n"),
              (Results{"abcd", "ef", "true", "[]", "0"}));
}

// A copy over an earlier file replaces it whole and leaves nothing beside it: never through a link
// at the fixed name a copy was once written under ("<target>.fwcopy"), and a copy that fails
// midway (the source a folder) keeps the earlier file.
TEST_F(Win32Library, ACopyReplacesTheTargetWholeOrNotAtAll) {
    testsupport::TempDir temp("win32-test");
    const std::string folder = temp.str();
    testsupport::writeFile(folder + "/source.txt", "copied");
    testsupport::writeFile(folder + "/elsewhere.txt", "untouched");
    const struct {
        const char* source;
        Results results;
        const char* target; // the target's content afterwards
    } cases[] = {
        {"source.txt", {"true"}, "copied"},
        {"", {"false", "CopyFile failed, lasterror: 31"}, "earlier"}, // EISDIR on the first read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::filesystem::remove_all(folder + "/into");
        std::filesystem::create_directories(folder + "/into");
        testsupport::writeFile(folder + "/into/target.txt", "earlier");
        std::filesystem::create_symlink(folder + "/elsewhere.txt", folder + "/into/target.txt.fwcopy");
        EXPECT_EQ(run("return win32.copyFile('" + folder + "/" + c.source + "', '" + folder +
                      "/into/target.txt', false)"),
                  c.results);
        EXPECT_EQ(testsupport::readFile(folder + "/into/target.txt"), c.target);
        EXPECT_EQ(testsupport::readFile(folder + "/elsewhere.txt"), "untouched");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/into"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"target.txt", "target.txt.fwcopy"}));
    }
}

class Win32Serial : public Win32Library {
protected:
    void SetUp() override {
        Win32Library::SetUp();
        // The test's side only is raw: the library sets the slave's line itself.
        const testsupport::PtyPair pty = testsupport::openPtyPair(false);
        m_master = pty.master;
        m_slavePath = pty.slavePath;
        ASSERT_EQ(run("port = select(2, win32.createFile('" + m_slavePath +
                      "', win32.GENERIC_READ + win32.GENERIC_WRITE, 0, win32.OPEN_EXISTING, 0)) return port "
                      "~= nil"),
                  (Results{"true"}));
    }
    void TearDown() override {
        run("win32.closeHandle(port)");
        ::close(m_master);
        Win32Library::TearDown();
    }
    std::string readFromPeer(size_t count) {
        std::string bytes;
        while (bytes.size() < count) {
            pollfd pfd{m_master, POLLIN, 0};
            if (::poll(&pfd, 1, 5000) <= 0)
                break;
            char buffer[64];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }

    int m_master = -1;
    std::string m_slavePath;
};

// A pty keeps the rate, stop bits and software flow control (it forces 8 bits without parity).
TEST_F(Win32Serial, CommStateRoundTripsThroughTheDevice) {
    // Entries: 2 baud, 5 CTS flow, 10 XON/XOFF out, 11 XON/XOFF in, 22 stop bits, 23 XON, 24 XOFF.
    const std::string change =
        " assert(win32.setCommState(port, dcb)) local _, now = win32.getCommState(port)"
        " return now[1], now[2], now[5], now[10], now[11], now[22], now[23], now[24]";
    EXPECT_EQ(run("local _, dcb = win32.getCommState(port) dcb[2] = 19200 dcb[5] = 0 dcb[10] = 1 dcb[11] = 1"
                  " dcb[22] = win32.TWOSTOPBITS dcb[23] = 17 dcb[24] = 19" +
                  change),
              (Results{"28", "19200", "0", "1", "1", "2", "17", "19"}));
    EXPECT_EQ(run("local _, dcb = win32.getCommState(port) dcb[2] = 14400 dcb[10] = 0 dcb[11] = 0"
                  " dcb[22] = win32.ONESTOPBIT dcb[23] = 1 dcb[24] = 2" +
                  change),
              (Results{"28", "14400", "0", "0", "0", "0", "1", "2"}));
    EXPECT_EQ(run("return win32.getCommState(12345)"),
              (Results{"false", "GetCommState failed with error code 6."}));
}

TEST_F(Win32Serial, ReadsKeepTheCommTimeouts) {
    using Clock = std::chrono::steady_clock;
    // A total read time-out of 200 ms: an idle line gives nothing after it.
    const auto start = Clock::now();
    EXPECT_EQ(run("assert(win32.setCommTimeouts(port, {0, 0, 200, 0, 0}))"
                  " local ok, data, n = win32.readFile(port, 10) return ok, '[' .. data .. ']', n"),
              (Results{"true", "[]", "0"}));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_EQ(run("local _, t = win32.getCommTimeouts(port) return t[1], t[2], t[3], t[4], t[5]"),
              (Results{"0", "0", "200", "0", "0"}));

    ASSERT_EQ(::write(m_master, "abc", 3), 3);
    EXPECT_EQ(run("return win32.readFile(port, 3)"), (Results{"true", "abc", "3"}));

    // Interval MAXDWORD with zero totals: what is waiting, at once.
    ASSERT_EQ(::write(m_master, "xy", 2), 2);
    EXPECT_EQ(run("assert(win32.setCommTimeouts(port, {4294967295, 0, 0, 0, 0}))"
                  " local _, first = win32.readFile(port, 2) local _, second, n = win32.readFile(port, 8)"
                  " return first, '[' .. second .. ']', n"),
              (Results{"xy", "[]", "0"}));

    EXPECT_EQ(run("return win32.writeFile(port, 'hello', 5)"), (Results{"true", "5"}));
    EXPECT_EQ(readFromPeer(5), "hello");
}

TEST_F(Win32Serial, APortIsOpenedOnce) {
    EXPECT_EQ(run("return (win32.createFile('" + m_slavePath +
                  "', win32.GENERIC_READ + win32.GENERIC_WRITE, 0, win32.OPEN_EXISTING, 0))"),
              (Results{"false"}));
    run("win32.closeHandle(port)");
    EXPECT_EQ(
        run("port = select(2, win32.createFile('" + m_slavePath +
            "', win32.GENERIC_READ + win32.GENERIC_WRITE, 0, win32.OPEN_EXISTING, 0)) return port ~= nil"),
        (Results{"true"}));
}

} // namespace
