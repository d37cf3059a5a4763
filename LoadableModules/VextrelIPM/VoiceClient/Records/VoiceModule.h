// The voice module to be installed for the operator's language: where it comes from, its checksum
// and file name, and the management request it answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Vextrel {
class LoadVoiceModuleActionItem;
} // namespace Vextrel

// A plain value: copies share the action item.
class VoiceModule {
public:
    // Load-pending values.
    static constexpr int32_t LOAD_NONE = 0;
    static constexpr int32_t LOAD_FROM_OPERATOR = 1;
    static constexpr int32_t LOAD_FROM_ACTION_ITEM = 2;

    VoiceModule() = default;
    VoiceModule(const VoiceModule&) = default;
    VoiceModule& operator=(const VoiceModule&) = default;
    virtual ~VoiceModule() = default;

    // isComplete or isFileNameOnly.
    virtual bool isValid() const;
    // File name, URL and MD5 non-empty and a size.
    bool isComplete() const;
    // A file name alone: no URL, no MD5, size 0.
    bool isFileNameOnly() const;
    // Fills the module from its action item (load pending 2); throws std::runtime_error without one.
    virtual void populateFromActionItem();
    // To the action item, or without one to the management service as a terminal message.
    virtual void reportLoadStatus(int32_t status);

    std::wstring getUrl() const { return m_url; }
    void setUrl(const std::wstring& url) { m_url = url; }
    int32_t getSize() const { return m_size; }
    void setSize(int32_t size) { m_size = size; }
    std::wstring getMd5() const { return m_md5; }
    void setMd5(const std::wstring& md5) { m_md5 = md5; }
    // The stored module form of the name.
    std::wstring getFilename() const { return m_filename; }
    // Derives the module form ("KVoiceCabInstall" -> "VoiceModule", ".CAB" -> ".module", cut to
    // the first "VoiceModule") and whether the name is a cabinet (ends in ".CAB", any case).
    void setFilename(const std::wstring& name);
    bool isCabinet() const { return m_isCabinet; }
    int32_t getLoadPending() const { return m_loadPending; }
    void setLoadPending(int32_t pending) { m_loadPending = pending; }
    std::shared_ptr<Vextrel::LoadVoiceModuleActionItem> getActionItem() const { return m_actionItem; }
    void setActionItem(std::shared_ptr<Vextrel::LoadVoiceModuleActionItem> item) {
        m_actionItem = std::move(item);
    }

private:
    int32_t m_loadPending = LOAD_FROM_OPERATOR;
    bool m_isCabinet = false;
    std::wstring m_url;
    int32_t m_size = 0;
    std::wstring m_md5;
    std::wstring m_filename;
    std::shared_ptr<Vextrel::LoadVoiceModuleActionItem> m_actionItem;
};
