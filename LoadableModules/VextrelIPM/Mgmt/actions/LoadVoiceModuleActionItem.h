// The server's order to load a language voice module, which the terminal refuses: the first
// execution rejects the item. While queued, a cancel request is passed to the dialogue, and the
// dialogue's voice-load codes map to statuses.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Vextrel {

class LoadVoiceModuleActionItem : public ActionItemContent {
public:
    static constexpr uint16_t PMS_MSG_CANCEL_VOICE_LOAD_COMMAND = 1072;
    // The voice-load order to the dialogue; the terminal never sends it, the dialogue takes it.
    static constexpr uint16_t PMS_MSG_VOICE_LOAD_COMMAND = 1073;
    static constexpr const char* DIALOGUE_NODE = "V_DIALOG";

    // "numItems" of the element; "url", "size", "md5", "fileName", "active" of its first child.
    explicit LoadVoiceModuleActionItem(const tinyxml2::XMLElement& element);
    // The content table's entry for "loadVoiceModule".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    // A cancel request for a queued item goes to the dialogue; everything else is the base merge.
    void mergeItemWithMasterQueue(MasterQueue& queue,
                                  const std::shared_ptr<TerminalCommand>& command) override;
    // Rejects the item (reported with 82); nothing goes to the dialogue.
    void execute() override;
    bool isFinished() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;

    // Sends the queued item to the dialogue as a cancel (1072); false when that failed.
    bool cancel(const std::shared_ptr<LoadVoiceModuleActionItem>& queued);
    // The dialogue's voice-load code (56 canceled, 83 holding, 84 in progress, 85 completed, any
    // other failed), stored on the owning item and reported. Any thread.
    void setStatus(int32_t code);
    // The last code given to setStatus; -1 before any.
    int32_t getLoadStatus() const { return m_loadStatus.load(); }

    std::string getFileName() const { return m_fileName; }
    std::string getUrl() const { return m_url; }
    int32_t getSize() const { return m_size; }
    std::string getMd5() const { return m_md5; }
    int32_t getNumItems() const { return m_numItems; }
    bool isActive() const { return m_active; }
    // The owning item's flag; false without an item.
    bool isLoadUncradled() const;

    // The text setters store an empty text for a null pointer.
    void setNumItems(int32_t count) { m_numItems = count; }
    void setUrl(const char* url) { m_url = url ? url : ""; }
    void setSize(int32_t size) { m_size = size; }
    void setMd5(const char* md5) { m_md5 = md5 ? md5 : ""; }
    void setActive(bool active) { m_active = active; }
    void setFileName(const char* fileName) { m_fileName = fileName ? fileName : ""; }

private:
    int32_t m_numItems = 0;
    std::string m_url;
    int32_t m_size = 0;
    std::string m_md5;
    std::string m_fileName;
    bool m_active = false;
    std::atomic<int32_t> m_loadStatus{-1};
};

} // namespace Vextrel
