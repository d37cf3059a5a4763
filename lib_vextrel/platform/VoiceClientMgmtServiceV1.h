// Service "VoiceClientMgmtServiceV1": the voice client's way to the management server (server or
// local-file form), with completions delivered to registered callback objects.
#pragma once

#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "lib_vextrel/platform/Pms.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Vextrel {
class ActionItem;
class MemoryMappedFileWriter;
class TerminalCommand;
} // namespace Vextrel

// Completion statuses; which request answers which is listed at the implementations.
inline constexpr int32_t MGMT_STATUS_OK = 0;
inline constexpr int32_t MGMT_STATUS_NOT_HANDED_OVER = 2;  // a list query not handed over
inline constexpr int32_t MGMT_STATUS_FAILED = 3;           // a failure answer, or not handed over
inline constexpr int32_t MGMT_STATUS_NO_FILE = 4;          // task package missing, or its MD5 differs
inline constexpr int32_t MGMT_STATUS_REFUSED = 6;          // refused; the dialogue speaks systring 1066
inline constexpr int32_t MGMT_STATUS_NO_MODULE = 7;        // no voice module found
inline constexpr int32_t MGMT_STATUS_CONFIG_NOT_FOUND = 8; // operator configuration unknown
inline constexpr int32_t MGMT_STATUS_NOT_COMPLETED = 9;    // unconfirmed, no item; the file form's failure
inline constexpr int32_t MGMT_STATUS_NO_LOCATION = 10;     // template package without an address

// Completions, each with one of the statuses above.
class VoiceClientMgmtServiceCallbackV1 {
public:
    // One list item; pin is empty where the source gives none.
    struct ResponseData {
        std::wstring key;
        std::wstring spokenName;
        std::wstring pin;
    };
    using ResponseList = std::shared_ptr<std::vector<ResponseData>>;
    using OperConfig = std::shared_ptr<std::map<std::string, std::string>>;
    // Operator key and spoken name of the recent headset operators.
    using RecentOperators = std::shared_ptr<std::vector<std::pair<std::string, std::string>>>;

    virtual ~VoiceClientMgmtServiceCallbackV1() = default;
    virtual void taskListComplete(int32_t status, ResponseList tasks) = 0;
    virtual void taskPackageComplete(int32_t status) = 0;
    virtual void operTeamsComplete(int32_t status, ResponseList teams) = 0;
    virtual void operListComplete(int32_t status, ResponseList operators) = 0;
    virtual void getOperConfigComplete(int32_t status, OperConfig config, RecentOperators recent) = 0;
    virtual void storeOperConfigComplete(int32_t status) = 0;
    virtual void templatePackageComplete(int32_t status) = 0;
    virtual void storeOperTemplateComplete(int32_t status) = 0;
    virtual void voiceModuleComplete(int32_t status,
                                     std::shared_ptr<Vextrel::MemoryMappedFileWriter> module) = 0;
};

// Reports return true when the request was handed over. Requests throw std::runtime_error when
// no callback object is registered and std::invalid_argument for an empty text argument.
class VoiceClientMgmtServiceV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"VoiceClientMgmtServiceV1";

    // Appends the callback unless the list yields the same object already.
    void registerCallback(std::weak_ptr<VoiceClientMgmtServiceCallbackV1> callback) {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        const auto object = callback.lock();
        for (const auto& entry : m_callbacks)
            if (entry.lock() == object)
                return;
        m_callbacks.push_back(std::move(callback));
    }
    // Removes every entry that yields the same object (an expired one removes the expired entries).
    void unregisterCallback(std::weak_ptr<VoiceClientMgmtServiceCallbackV1> callback) {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        const auto object = callback.lock();
        m_callbacks.erase(std::remove_if(m_callbacks.begin(), m_callbacks.end(),
                                         [&](const auto& entry) { return entry.lock() == object; }),
                          m_callbacks.end());
    }

    virtual bool notifyStartupReady() = 0;
    virtual bool sendActionCommand() = 0;
    virtual bool notifyBluetoothChange() = 0;
    virtual bool notifyDcPowerChange() = 0;
    virtual bool notifyIpAddressChange(bool known) = 0;
    virtual bool notifyPrinterStatusChange() = 0;
    virtual bool sendActionItemMessage(std::shared_ptr<Vextrel::ActionItem> item) = 0;
    virtual bool sendTerminalState(int32_t state, uint16_t requesterPmsId) = 0;
    virtual bool sendTerminalMessage(int32_t messageNumber) = 0;
    virtual bool sendTerminalCommand(std::shared_ptr<Vextrel::TerminalCommand> command,
                                     int32_t requesterPmsId) = 0;

    virtual void getTaskList() = 0;
    virtual void getTaskPackage(const std::wstring& taskKey, const std::wstring& destinationPath) = 0;
    virtual void getOperTeamsList() = 0;
    virtual void getOperList(const std::wstring& teamKey) = 0;
    virtual void getOperConfig(const std::wstring& operatorKey) = 0;
    virtual void getOperConfigByHeadsetId(const std::string& headsetId, const std::string& headbandId) = 0;
    virtual void storeOperConfig(const std::wstring& operatorKey,
                                 const std::map<std::string, std::string>& config) = 0;
    virtual void getOperTemplatePackage(const std::wstring& operatorKey, const std::set<std::wstring>& words,
                                        const std::wstring& destinationFile,
                                        const std::string& templateVersion) = 0;
    virtual void getAllOperTemplates(const std::wstring& operatorKey, const std::wstring& destinationFile,
                                     const std::string& templateVersion) = 0;
    virtual void storeOperTemplate(const std::wstring& operatorKey, const std::wstring& templateFilePath,
                                   const std::string& templateVersion) = 0;
    virtual void getVoiceModule(const std::wstring& url, uint32_t expectedSize) = 0;

    virtual void sendTerminalProperties(int32_t, const std::map<std::string, std::string>&) {}
    virtual void sendVoiceModuleProperties(int32_t) {}
    virtual void sendHeadsetInfo(const HeadsetInfo&) {}
    // 0 when queued, 2 when not.
    virtual int32_t postMessage(uint16_t messageType, const void* data, uint16_t length) = 0;
    virtual void addOperator(std::wstring) {}
    virtual void cancelVoiceModuleRetries() {}
    // Handles one message of the service's own queue.
    virtual int32_t process(const PMS_MSG_HEADER* header, const void* data) = 0;

    // Names the bridge uses.
    bool start() { return notifyStartupReady(); }
    bool requestActionCommand() { return sendActionCommand(); }
    bool notifyBluetoothChanged() { return notifyBluetoothChange(); }
    bool notifyDcPowerChanged() { return notifyDcPowerChange(); }
    bool notifyIpAddressChanged(bool known) { return notifyIpAddressChange(known); }
    bool notifyNetworkPrinterChanged() { return notifyPrinterStatusChange(); }
    bool sendActionItemStatus(std::shared_ptr<Vextrel::ActionItem> item) {
        return sendActionItemMessage(std::move(item));
    }
    bool sendTerminalStatusMessage(int32_t status) { return sendTerminalMessage(status); }
    bool postCommand(std::shared_ptr<Vextrel::TerminalCommand> command, int32_t requesterPmsId) {
        return sendTerminalCommand(std::move(command), requesterPmsId);
    }
    bool processActionItems() { return sendActionCommand(); }
    bool requestPropertiesReport() { return notifyBluetoothChange(); }
    bool requestPropertiesReportAlt() { return notifyPrinterStatusChange(); }
    bool requestDcPowerReport() { return notifyDcPowerChange(); }
    bool requestNetworkReport(bool known) { return notifyIpAddressChange(known); }
    void addLocalOperator(std::wstring name) { addOperator(std::move(name)); }
    int32_t sendMessage(uint16_t messageType, const void* data, uint16_t length) {
        return postMessage(messageType, data, length);
    }
    void cancelVoiceModuleRequest() { cancelVoiceModuleRetries(); }
    void addCallback(std::weak_ptr<VoiceClientMgmtServiceCallbackV1> callback) {
        registerCallback(std::move(callback));
    }
    void removeCallback(std::weak_ptr<VoiceClientMgmtServiceCallbackV1> callback) {
        unregisterCallback(std::move(callback));
    }

protected:
    // The callbacks most recently registered first, for a completion's fan-out outside the lock.
    std::vector<std::weak_ptr<VoiceClientMgmtServiceCallbackV1>> callbacksNewestFirst() {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        return {m_callbacks.rbegin(), m_callbacks.rend()};
    }
    bool hasCallbacks() {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        return !m_callbacks.empty();
    }

private:
    std::mutex m_callbackMutex;
    std::vector<std::weak_ptr<VoiceClientMgmtServiceCallbackV1>> m_callbacks;
};
