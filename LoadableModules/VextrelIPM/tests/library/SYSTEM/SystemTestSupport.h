// Test support of the system family: the process's own data root, and a ring-buffer service that
// records the snapshots asked of it.
#pragma once

#include "LoadableModules/RingBufferModule/include/RingBufferServiceV2.h"
#include "testing/support/TestDataRoot.h"

#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace systemtest {

// Every test process of the family works on a data root (and configuration) of its own.
inline const testsupport::TestDataRoot& g_root = testsupport::processDataRoot();

class SnapshotRing : public RingBufferServiceV2 {
public:
    int readMessage(wchar_t*, int, uint32_t&) override { return 0; }
    int getNewMessages(std::list<std::wstring>&) override { return 0; }
    unsigned persistNewMessages(const std::wstring& prefix) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_snapshots.push_back(prefix);
        return 1;
    }
    unsigned addFile(const std::wstring&, const std::wstring&) override { return 1; }
    int listFiles(const std::wstring&, std::list<std::wstring>&) override { return 0; }
    bool removeFile(const std::wstring&) override { return true; }

    std::vector<std::wstring> snapshots() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_snapshots;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_snapshots;
};

} // namespace systemtest
