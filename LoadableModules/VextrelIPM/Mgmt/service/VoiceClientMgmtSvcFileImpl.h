// The management service answered from the management folders on the terminal (task/, oper/<key>/,
// team/teams.txt, voice/ under one root): every request completes on the caller's thread before
// it returns; the reports send nothing.
#pragma once

#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class Logger;
}

class VoiceClientMgmtSvcFileImpl : public VoiceClientMgmtServiceV1 {
public:
    // Creates the four folders below the root (a '/' appended when it ends in neither separator).
    // Throws std::invalid_argument "filepath is empty string" or "failed to create subdirectory".
    VoiceClientMgmtSvcFileImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::wstring rootFolder);
    ~VoiceClientMgmtSvcFileImpl() override;

    bool notifyStartupReady() override { return true; }
    bool sendActionCommand() override { return true; }
    bool notifyBluetoothChange() override { return true; }
    bool notifyDcPowerChange() override { return true; }
    bool notifyIpAddressChange(bool) override { return true; }
    bool notifyPrinterStatusChange() override { return true; }
    bool sendActionItemMessage(std::shared_ptr<Vextrel::ActionItem>) override { return true; }
    // Sends the requester PMS message 1004 without data at once, unless the id is 0xFFFF.
    bool sendTerminalState(int32_t state, uint16_t requesterPmsId) override;
    bool sendTerminalMessage(int32_t) override { return true; }
    bool sendTerminalCommand(std::shared_ptr<Vextrel::TerminalCommand>, int32_t) override { return true; }

    // Statuses: 0 answered; task package 4 not in the task folder, 9 not copied; voice module 7
    // missing, unreadable or larger than the writer takes; operator configuration 9 for an
    // operator not in the teams file, an unreadable file or any headset lookup; template package
    // 9 when the operator has no folder, no template matched, the merge was incomplete or the
    // archive could not be made; stored configuration 9 when it could not be written.
    void getTaskList() override;
    void getTaskPackage(const std::wstring& packageName, const std::wstring& destinationPath) override;
    void getOperTeamsList() override;
    void getOperList(const std::wstring& teamKey) override;
    void getOperConfig(const std::wstring& operatorKey) override;
    void getOperConfigByHeadsetId(const std::string& headsetId, const std::string& headbandId) override;
    void storeOperConfig(const std::wstring& operatorKey,
                         const std::map<std::string, std::string>& config) override;
    void getOperTemplatePackage(const std::wstring& operatorKey, const std::set<std::wstring>& words,
                                const std::wstring& destinationFile,
                                const std::string& templateVersion) override;
    void getAllOperTemplates(const std::wstring& operatorKey, const std::wstring& destinationFile,
                             const std::string& templateVersion) override;
    void storeOperTemplate(const std::wstring& operatorKey, const std::wstring& templateFilePath,
                           const std::string& templateVersion) override;
    // fileName: a file of the voice folder named VoiceModule[A-Za-z0-9_.-]*.module.
    void getVoiceModule(const std::wstring& fileName, uint32_t expectedSize) override;

    // Calls process at once with a header from and to 0xFFFF.
    int32_t postMessage(uint16_t messageType, const void* data, uint16_t length) override;
    // Adds a name that is in no team to the first unassigned line (one is added when there is
    // none); the file is replaced atomically.
    void addOperator(std::wstring name) override;
    // A terminal command (1018) is logged by its name and id and dropped; 0.
    int32_t process(const PMS_MSG_HEADER* header, const void* data) override;

    // The root folder, ending with a separator.
    const std::wstring& folder() const { return m_rootFolder; }

    // Template package steps, public for their tests.
    static bool mergeTemplateFiles(const std::vector<std::wstring>& templateFiles,
                                   const std::wstring& mergedFile);
    int32_t zipTemplateFile(const std::wstring& mergedFile, const std::wstring& destinationFile);

private:
    void verifyCallback() const;
    static void verifyStringParam(const std::wstring& text);
    static void verifyStringParam(const std::string& text);

    std::string readTeamsFile() const;
    // The operator's folder (ending with '/'), nullopt when the key is no operator key.
    std::optional<std::wstring> operatorFolderOf(const std::wstring& operatorKey) const;
    // The checks, the package (words: the given ones, or null for every template of the
    // version) and the completion.
    void templatePackageRequest(const char* operation, const std::wstring& operatorKey,
                                const std::set<std::wstring>* words, const std::wstring& destinationFile,
                                const std::string& templateVersion);
    int32_t buildTemplatePackage(const char* operation, const std::wstring& operatorKey,
                                 const std::set<std::wstring>* words, const std::wstring& destinationFile,
                                 const std::string& templateVersion);
    template <class Completion> void complete(const char* operation, Completion completion);

    const std::wstring m_teamsFileName = L"teams.txt";
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::wstring m_rootFolder;
    std::wstring m_taskFolder;
    std::wstring m_operatorFolder;
    std::wstring m_teamFolder;
    std::wstring m_voiceFolder;
};
