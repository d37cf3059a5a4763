// A load-task action item as the management service downloads it: the package's address, the
// local file the dialogue chose for it, its announced size and MD5. The dialogue posts a shared
// pointer to it (PMS message 1002) after setting the package path.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Vextrel {

class LoadTaskActionItem {
public:
    LoadTaskActionItem(std::string url, uint32_t size, std::string md5)
        : m_url(std::move(url)), m_size(size), m_md5(std::move(md5)) {}

    std::string getUrl() const { return m_url; }
    uint32_t getSize() const { return m_size; }
    // The hexadecimal MD5 the server announced; empty or "xml missing" when it gave none.
    std::string getMd5() const { return m_md5; }

    // Set on the dialogue's thread, read on the service's processing thread.
    void setPackagePath(const std::wstring& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_packagePath = path;
    }
    std::wstring getPackagePath() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_packagePath;
    }
    void setDestinationPath(const std::wstring& path) { setPackagePath(path); }
    std::wstring getDestinationPath() const { return getPackagePath(); }

    // The dialogue's load status code (3 and 57 in progress, 4 completed, 56 canceled, 64 holding,
    // any other failed); -1 until one is reported.
    void setStatus(int32_t status) { m_loadStatus.store(status); }
    int32_t getLoadStatus() const { return m_loadStatus.load(); }

    // The task the item orders (set by whoever makes the item, before it is posted) and the
    // server's action id (-1 when none).
    void setTask(int32_t taskPk, std::string taskName, std::string spokenName) {
        m_taskPk = taskPk;
        m_taskName = std::move(taskName);
        m_spokenName = std::move(spokenName);
    }
    int32_t getTaskPk() const { return m_taskPk; }
    std::string getTaskName() const { return m_taskName; }
    std::string getSpokenName() const { return m_spokenName; }
    void setActionId(int32_t id) { m_actionId = id; }
    int32_t getActionId() const { return m_actionId; }

private:
    const std::string m_url;
    const uint32_t m_size;
    const std::string m_md5;
    mutable std::mutex m_mutex;
    std::wstring m_packagePath;
    std::atomic<int32_t> m_loadStatus{-1};
    int32_t m_taskPk = 0;
    std::string m_taskName;
    std::string m_spokenName;
    int32_t m_actionId = -1;
};

} // namespace Vextrel
