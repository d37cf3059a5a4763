// The server's order to load a task package: handed to the dialogue ("V_DIALOG") as a parked shared
// reference, withdrawn by a cancel message while pending, and its load codes turned into statuses.
// The same unit gives the code page of the terminal's persistent text files.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Vextrel {

// The code page of the operator's persistent files and of the socket-send channel: UTF-8.
int32_t getTerminalCodePage();

class LoadTaskActionItem : public ActionItemContent {
public:
    static constexpr uint16_t PMS_MSG_HARBORSTAPLE_TASK_LOAD_COMMAND = 1002;
    static constexpr uint16_t PMS_MSG_CANCEL_TASK_LOAD_COMMAND = 1019;
    static constexpr const char* DIALOGUE_NODE = "V_DIALOG";
    static constexpr const char* MISSING = "xml missing";

    // "pk", "name", "spoken" of the element; "url", "size", "md5" of its first child element.
    explicit LoadTaskActionItem(const tinyxml2::XMLElement& element);
    // The content table's entry for "loadTaskPackage".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    // A cancel request for a queued item goes to the dialogue; everything else is the base merge.
    void mergeItemWithMasterQueue(MasterQueue& queue,
                                  const std::shared_ptr<TerminalCommand>& command) override;
    // Sends the load once, the first pass that finds the item new or holding.
    void execute() override;
    bool isFinished() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;

    // Sends this item to the dialogue (1002); a failed send fails the item (5).
    void load();
    // Sends the queued item to the dialogue as a cancel (1019); on failure this item fails (5).
    bool cancel(const std::shared_ptr<LoadTaskActionItem>& queued);
    // The dialogue's load code (3 and 57 in progress, 4 completed, 56 canceled, 64 holding, any
    // other failed), stored on the owning item and reported. Any thread.
    void setStatus(int32_t code);
    // The last code given to setStatus; -1 before any.
    int32_t getLoadStatus() const { return m_loadStatus.load(); }

    int32_t getTaskPk() const { return m_taskPk; }
    std::string getTaskName() const { return m_taskName; }
    std::string getSpokenName() const { return m_spokenName; }
    std::string getUrl() const { return m_url; }
    int32_t getSize() const { return m_size; }
    std::string getMd5() const { return m_md5; }
    std::wstring getPackagePath() const;
    std::string getDialogueNode() const { return m_dialogueNode; }
    // The owning item's flag; false without an item.
    bool isLoadUncradled() const;

    void setTaskPk(int32_t pk) { m_taskPk = pk; }
    void setTaskName(std::string name) { m_taskName = std::move(name); }
    void setSpokenName(std::string name) { m_spokenName = std::move(name); }
    void setUrl(std::string url) { m_url = std::move(url); }
    void setSize(int32_t size) { m_size = size; }
    void setMd5(std::string md5) { m_md5 = std::move(md5); }
    // Set by the dialogue before the download, read by the management service's download thread.
    void setPackagePath(const std::wstring& path);
    void setDestinationPath(const std::wstring& path) { setPackagePath(path); }

private:
    int32_t m_taskPk = -1;
    std::string m_taskName = MISSING;
    std::string m_spokenName = MISSING;
    std::string m_url = MISSING;
    int32_t m_size = 0;
    std::string m_md5 = MISSING;
    std::string m_dialogueNode = DIALOGUE_NODE;
    mutable std::mutex m_pathMutex;
    std::wstring m_packagePath;
    bool m_executed = false; // main thread only
    std::atomic<int32_t> m_loadStatus{-1};
};

} // namespace Vextrel
