// A management service that records its requests and completes them as the test says: at once
// inside the request (as the local-files form does), or later, on a thread of its own.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"
#include "testing/dialogue/CallRecorder.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dialoguetest {

class FakeMgmt : public VoiceClientMgmtServiceV1, public CallRecorder {
public:
    using Callback = VoiceClientMgmtServiceCallbackV1;
    using ResponseData = Callback::ResponseData;

    // What a completion carries; the fields a completion kind does not use are ignored.
    struct Reply {
        int32_t status = 0;
        Callback::ResponseList list{};
        Callback::OperConfig config{};
        Callback::RecentOperators recent{};
        std::shared_ptr<Vextrel::MemoryMappedFileWriter> module{};
    };
    // A list reply from (key, name, pin) triples.
    static Reply listReply(int32_t status, std::vector<ResponseData> items);
    static Reply configReply(int32_t status, std::map<std::string, std::string> config);

    enum class Mode { Deferred, Synchronous };
    std::atomic<Mode> mode{Mode::Deferred};

    // Synchronous mode: the reply a request of that name gets (status 0 and empty data when none
    // is set). Request names: getTaskList, getTaskPackage, getOperTeamsList, getOperList,
    // getOperConfig, getOperConfigByHeadsetId, storeOperConfig, getOperTemplatePackage,
    // getAllOperTemplates, storeOperTemplate, getVoiceModule.
    void setReply(const std::string& request, Reply reply);
    // The request of that name throws std::runtime_error with the text (both modes).
    void setThrow(const std::string& request, const std::string& what);
    // The same with std::invalid_argument, as the service refuses an empty argument.
    void setThrowInvalidArgument(const std::string& request, const std::string& what);

    // Deferred mode: names of the requests not yet completed, oldest first.
    std::vector<std::string> pendingRequests() const;
    // Completes the oldest pending request of that name on the thread "Mgmt Completion" and
    // returns once the completion has returned; false when none is pending. The completion takes
    // the machine's lock: the caller must not hold it.
    bool complete(const std::string& request, Reply reply);
    bool complete(const std::string& request) { return complete(request, Reply()); }

    // The configuration of the last storeOperConfig.
    std::map<std::string, std::string> lastStoredConfig() const;

    // Told each request's recorded call as it is made, before it completes or is queued (on the
    // requesting thread); empty for none.
    void setRequestObserver(std::function<void(const std::string& call)> observer);

    bool notifyStartupReady() override { return answer("notifyStartupReady", 1) != 0; }
    bool sendActionCommand() override { return answer("sendActionCommand", 1) != 0; }
    bool notifyBluetoothChange() override { return answer("notifyBluetoothChange", 1) != 0; }
    bool notifyDcPowerChange() override { return answer("notifyDcPowerChange", 1) != 0; }
    bool notifyIpAddressChange(bool) override { return answer("notifyIpAddressChange", 1) != 0; }
    bool notifyPrinterStatusChange() override { return answer("notifyPrinterStatusChange", 1) != 0; }
    bool sendActionItemMessage(std::shared_ptr<Vextrel::ActionItem>) override {
        return answer("sendActionItemMessage", 1) != 0;
    }
    bool sendTerminalState(int32_t state, uint16_t) override {
        record("sendTerminalState " + std::to_string(state));
        return true;
    }
    bool sendTerminalMessage(int32_t messageNumber) override {
        record("sendTerminalMessage " + std::to_string(messageNumber));
        return true;
    }
    bool sendTerminalCommand(std::shared_ptr<Vextrel::TerminalCommand>, int32_t) override {
        return answer("sendTerminalCommand", 1) != 0;
    }

    void getTaskList() override;
    void getTaskPackage(const std::wstring& taskKey, const std::wstring& destinationPath) override;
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
    void getVoiceModule(const std::wstring& url, uint32_t expectedSize) override;

    // "sendTerminalProperties <state> key=value,key=value" in key order.
    void sendTerminalProperties(int32_t state,
                                const std::map<std::string, std::string>& properties) override {
        std::string call = "sendTerminalProperties " + std::to_string(state) + " ";
        for (auto it = properties.begin(); it != properties.end(); ++it)
            call += (it == properties.begin() ? "" : ",") + it->first + "=" + it->second;
        record(call);
    }
    // "addOperator <name>" (UTF-8).
    void addOperator(std::wstring name) override {
        record("addOperator " + DidaruzuDovodoro::OSIL::narrow(name));
    }
    void sendVoiceModuleProperties(int32_t state) override {
        record("sendVoiceModuleProperties " + std::to_string(state));
    }
    void cancelVoiceModuleRetries() override { record("cancelVoiceModuleRetries"); }

    int32_t postMessage(uint16_t messageType, const void*, uint16_t) override {
        record("postMessage " + std::to_string(messageType));
        return 0;
    }
    int32_t process(const PMS_MSG_HEADER*, const void*) override { return 0; }

private:
    // Records the call; throws when set to; completes at once in synchronous mode, else queues.
    void request(const std::string& name, const std::string& call);
    void deliver(const std::string& name, const Reply& reply);

    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::map<std::string, std::string> m_throws;
    std::map<std::string, std::string> m_invalidArgumentThrows;
    std::deque<std::string> m_pending;
    std::map<std::string, std::string> m_lastStored;
    std::function<void(const std::string&)> m_requestObserver;
};

} // namespace dialoguetest
