// The temporary data root of the environment tests and the fake adapter table source.
#include "Main/Environment/tests/EnvironmentTestSupport.h"

#include "testing/support/TestDataRoot.h"

#include <filesystem>

namespace envtest {

namespace {

// Gives the environment tests one data root per process and an adapter source whose table, errors
// and change signal the test controls. The root is made on first use, which the global reference
// below brings about during static initialization. The fake counts reads and notification requests
// under its mutex, so a test can wait until the watcher has reached a known point.
const testsupport::TestDataRoot& root() {
    static testsupport::TestDataRoot& made = []() -> testsupport::TestDataRoot& {
        testsupport::TestDataRoot& r =
            testsupport::processDataRoot({.stem = "host_environment", .homeEndsWithSlash = false});
        std::filesystem::create_directories(r.path() + "/Common");
        return r;
    }();
    return made;
}

// Set up before any test runs.
const testsupport::TestDataRoot& g_root = root();

} // namespace

const std::string& dataRoot() {
    return root().path();
}

AdapterInfo adapter(const std::string& name, uint32_t type, const std::string& ip,
                    const std::string& description, std::array<uint8_t, 8> address) {
    AdapterInfo info;
    info.name = name;
    info.type = type;
    info.ipAddress = ip;
    info.description = description;
    info.address = address;
    return info;
}

// Replaces the table without signalling, so a waiting watcher is not woken by it.
void FakeAdapterTableSource::setTable(std::vector<AdapterInfo> table, uint32_t result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_table = std::move(table);
    m_result = result;
}

void FakeAdapterTableSource::changeTable(std::vector<AdapterInfo> table, uint32_t result) {
    // The table is stored before the event is set, so a watcher woken by the event reads the new
    // one.
    setTable(std::move(table), result);
    m_changeEvent.set();
}

uint32_t FakeAdapterTableSource::readTable(std::vector<AdapterInfo>& table) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Failed reads are counted too; they hand back an empty table along with the error.
    ++m_reads;
    table = m_result == 0 ? m_table : std::vector<AdapterInfo>{};
    return m_result;
}

DidaruzuDovodoro::OSIL::OSHandle FakeAdapterTableSource::openChangeNotification(uint32_t& error) {
    error = openError;
    return openError == 0 ? m_changeEvent.getHandle() : nullptr;
}

uint32_t FakeAdapterTableSource::requestChangeNotification() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_requests;
    }
    // The count was raised under the mutex, so a waiter cannot miss it between its check and its
    // sleep.
    m_changed.notify_all();
    return requestError;
}

uint32_t FakeAdapterTableSource::readEstablishedConnections(uint32_t& count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    count = tcpCount;
    return tcpError;
}

bool FakeAdapterTableSource::waitForRequests(unsigned n, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Compares with the running total, so requests made before this call count as well. False
    // means the bound passed first.
    return m_changed.wait_for(lock, bound, [&] { return m_requests >= n; });
}

unsigned FakeAdapterTableSource::reads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads;
}

unsigned FakeAdapterTableSource::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

} // namespace envtest
