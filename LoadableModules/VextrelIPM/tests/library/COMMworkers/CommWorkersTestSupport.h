// The test side of the communication workers: a module on a private data root (FLDBUG lines
// captured), a PMS service, the test thread connected as "V_COMM", replies awaited with a bound,
// and this test program run again as a child whose worker receives into the parent's RAM folder.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "LoadableModules/VextrelIPM/tests/library/FILESYS/FilesysTestSupport.h"
#include "lib_vextrel/COMMworkers/CommWorkersInternal.h"
#include "testing/support/KillOnChange.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace commworkerstest {

constexpr uint32_t BOUND_TENTHS = 100; // 10 s

// What a parent test tells its child run: the RAM folder, the peer's port, the status expected.
inline constexpr char CHILD_RAM[] = "COMMWORKERS_CHILD_RAM";
inline constexpr char CHILD_PORT[] = "COMMWORKERS_CHILD_PORT";
inline constexpr char CHILD_STATUS[] = "COMMWORKERS_CHILD_STATUS";

// This test program run for the disabled tests that match filter; empty when it cannot be named.
inline std::vector<std::string> childRun(const std::string& filter) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return {};
    self[length] = '\0';
    return {self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter};
}

class CommWorkersTest : public filesystest::FilesysTest {
protected:
    void SetUp() override {
        FilesysTest::SetUp();
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_COMM", 64, &commId));
        Vextrel::CommWorkers::tuning() = Vextrel::CommWorkers::Tuning{};
        // Reachability is the COMM API's ICMP echo, which the test host may not permit.
        Vextrel::CommWorkers::setHostChecks({[this](const std::wstring&) { return reachable.load(); },
                                             [this](in_addr) { return reachable.load(); }});
    }
    void TearDown() override {
        PMS_disconnect(commId);
        DidaruzuDovodoro::setPmsService(nullptr);
        Vextrel::CommWorkers::tuning() = Vextrel::CommWorkers::Tuning{};
        Vextrel::CommWorkers::setHostChecks({});
        FilesysTest::TearDown();
    }
    static void setParam(const wchar_t* name, const std::wstring& value) {
        ASSERT_GE(getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, std::wstring(name), value), 0);
    }
    // The next message of that type on "V_COMM" within the bound (others are dropped).
    std::optional<COMM_WORKER_REPLY> awaitReply(uint16_t type, uint32_t tenths = BOUND_TENTHS) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(tenths * 100);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            PMS_MSG_HEADER header{};
            unsigned char data[64] = {};
            if (PMS_receiveRaw(commId, &header, data, static_cast<uint32_t>(left.count())) != PMS_SUCCESS)
                return std::nullopt;
            if (header.msgType == type && header.dataLen >= sizeof(COMM_WORKER_REPLY)) {
                COMM_WORKER_REPLY reply;
                std::memcpy(&reply, data, sizeof reply);
                return reply;
            }
        }
    }
    bool logged(const std::wstring& line) const {
        for (const std::wstring& text : debugLines())
            if (text == line)
                return true;
        return false;
    }
    // The names in the RAM folder or a folder below it, sorted.
    std::vector<std::string> ramNames(const std::string& folder = "") const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(ram() + folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // In a child run: the parent's RAM folder (CHILD_RAM) as this module's; false when not one.
    bool useParentRamFolder() {
        const char* folder = std::getenv(CHILD_RAM);
        if (folder == nullptr || std::getenv(CHILD_PORT) == nullptr)
            return false;
        const std::wstring base = DidaruzuDovodoro::OSIL::widen(root.folder());
        VextrelApplication::currentModule()->setDirectories(DidaruzuDovodoro::OSIL::widen(flash()),
                                                            DidaruzuDovodoro::OSIL::widen(folder),
                                                            base + L"Unpack/", base + L"Modules/");
        Vextrel::Filesys::resetLocationCache();
        return true;
    }
    static std::string childPort() { return std::getenv(CHILD_PORT); }
    // Runs the disabled tests of filter as a child that receives into the RAM folder from the peer
    // on port, and kills it at the nth change in that folder.
    testsupport::KillOnChangeResult killChildReceiving(const std::string& filter, uint16_t port,
                                                       unsigned nth) const {
        testsupport::ChildOptions options;
        options.environment = {std::string(CHILD_RAM) + "=" + ram(),
                               std::string(CHILD_PORT) + "=" + std::to_string(port)};
        options.output = testsupport::Redirect::capture();
        options.error = testsupport::Redirect::sameAsOutput();
        return testsupport::runAndKillOnChange(childRun(filter), options, {{ram(), true}}, nth);
    }
    // The status the parent expects of the child's transfer, 1 unless it says otherwise.
    static int32_t childStatus() {
        const char* status = std::getenv(CHILD_STATUS);
        return status != nullptr ? std::atoi(status) : 1;
    }
    bool loggedContaining(const std::wstring& fragment) const {
        for (const std::wstring& text : debugLines())
            if (text.find(fragment) != std::wstring::npos)
                return true;
        return false;
    }

    uint16_t commId = PMS_INVALID_ID_NUM;
    std::atomic<bool> reachable{true};
};

} // namespace commworkerstest
