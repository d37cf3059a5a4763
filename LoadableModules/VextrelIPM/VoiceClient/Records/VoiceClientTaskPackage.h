// The task package the operator is to run, as the dialogue hands it to the task runner: the
// runner's package record plus where it is downloaded from and the management request it answers.
#pragma once

#include "LoadableModules/TaskRunner/include/TaskRunnerServiceV1.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vextrel {
class LoadTaskActionItem;
} // namespace Vextrel

// A plain value: copies share the action item. The runner reads the TaskPackage part (key,
// spoken name, name, file path).
class VoiceClientTaskPackage : public TaskPackage {
public:
    // Where the description came from (getFromActionItem).
    static constexpr int32_t FROM_NONE = 0;
    static constexpr int32_t FROM_ACTION_ITEM = 1;
    static constexpr int32_t FROM_PENDING_TASK_LOAD = 2;

    VoiceClientTaskPackage() = default;

    std::wstring getPk() const { return primaryKey; }
    std::wstring getSpokenName() const { return spokenName; }
    std::wstring getName() const { return name; }
    std::wstring getFilePath() const { return packageFilePath; }
    std::wstring getUrl() const { return m_url; }
    std::wstring getMd5() const { return m_md5; }
    int32_t getSizeBytes() const { return m_sizeBytes; }

    void setPk(const std::wstring& pk) { primaryKey = pk; }
    void setSpokenName(const std::wstring& text) { spokenName = text; }
    void setName(const std::wstring& text) { name = text; }
    void setFilePath(const std::wstring& path) { packageFilePath = path; }
    void setUrl(const std::wstring& url) { m_url = url; }
    void setMd5(const std::wstring& md5) { m_md5 = md5; }
    void setSizeBytes(int32_t size) { m_sizeBytes = size; }

    int32_t getFromActionItem() const { return m_fromActionItem; }
    void setFromActionItem(int32_t from) { m_fromActionItem = from; }
    std::shared_ptr<Vextrel::LoadTaskActionItem> getActionItem() const { return m_actionItem; }
    void setActionItem(std::shared_ptr<Vextrel::LoadTaskActionItem> item) { m_actionItem = std::move(item); }

    // Deletes the task's configuration (class 1), whatever the package; the result is not examined.
    void deleteTaskConfiguration();
    // To the action item; nothing without one.
    void reportLoadStatus(int32_t status);

private:
    int32_t m_fromActionItem = FROM_NONE;
    std::wstring m_url;
    int32_t m_sizeBytes = 0;
    std::wstring m_md5;
    std::shared_ptr<Vextrel::LoadTaskActionItem> m_actionItem;
};
