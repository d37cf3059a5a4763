// Test doubles of the environment tests: a logger registry handing out capturing loggers and an
// adapter table source under the test's control.
#pragma once

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "Main/Environment/AdapterTableSource.h"
#include "testing/support/CapturingLogger.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace envtest {

using DidaruzuDovodoro::AdapterInfo;
using testsupport::CapturingLogger;

// The temporary data root of this test program (also $BRONTHEIM_HOME).
const std::string& dataRoot();

class CapturingLoggerRegistry : public DidaruzuDovodoro::LoggerRegistryServiceV1 {
public:
    std::shared_ptr<DidaruzuDovodoro::Logger> getLogger(const std::wstring& name) override {
        requestedNames.push_back(name);
        return logger;
    }

    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::vector<std::wstring> requestedNames;
};

AdapterInfo adapter(const std::string& name, uint32_t type, const std::string& ip,
                    const std::string& description = "Intel(R) PRO/1000",
                    std::array<uint8_t, 8> address = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0, 0});

// Stands in for the OS: a table the test sets, a change event the test signals, and counters that
// tell how far the watcher has got.
class FakeAdapterTableSource : public DidaruzuDovodoro::AdapterTableSource {
public:
    void setTable(std::vector<AdapterInfo> table, uint32_t result = 0);
    // Sets the table and signals an address change.
    void changeTable(std::vector<AdapterInfo> table, uint32_t result = 0);

    uint32_t readTable(std::vector<AdapterInfo>& table) override;
    DidaruzuDovodoro::OSIL::OSHandle openChangeNotification(uint32_t& error) override;
    uint32_t requestChangeNotification() override;
    uint32_t readEstablishedConnections(uint32_t& count) override;

    // The watcher asks for a notification after each refresh: n requests mean n refreshes done.
    bool waitForRequests(unsigned n, std::chrono::milliseconds bound = std::chrono::seconds(5));
    unsigned reads() const;
    unsigned requests() const;

    uint32_t openError = 0;
    uint32_t requestError = 0;
    uint32_t tcpError = 0;
    uint32_t tcpCount = 0;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<AdapterInfo> m_table;
    uint32_t m_result = 0;
    unsigned m_reads = 0;
    unsigned m_requests = 0;
    DidaruzuDovodoro::OSIL::Event m_changeEvent{false, false};
};

} // namespace envtest
