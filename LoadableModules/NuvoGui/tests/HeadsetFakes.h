// Recording fakes of the headset pairing service and the management service, for the headset dialogs, the
// translator and the pairing dialog set.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuvoguitest {

inline BtDeviceRecord headsetRecord(std::wstring name, std::wstring address) {
    std::wstring colon;
    for (std::size_t i = 0; i < address.size(); i += 2)
        colon += (i ? L":" : L"") + address.substr(i, 2);
    return {std::move(name), std::move(address), std::move(colon)};
}

// The pairing service with a scripted state; every call is recorded by name with its arguments.
class FakePairingService : public DidaruzuDovodoro::Audio::OmbraPairingServiceV1 {
public:
    struct Pairing {
        std::wstring address;
        int32_t source = 0;
        std::wstring name;
    };

    // Scripted state.
    int32_t status = PAIRING_STATUS_UNPAIRED;
    std::string headsetId;
    std::string btAddress;
    std::string headbandId = "unknown";
    std::string firmwareVersion = "2.4";
    bool firmwareSupported = true;
    bool connected = false;

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    std::vector<Pairing> pairings() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pairings;
    }
    std::size_t count(const std::string& call) const {
        const auto all = calls();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), call));
    }
    void clearCalls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
        m_pairings.clear();
    }

    // Events as the service's threads deliver them (on the calling thread).
    void fireStatus(int32_t code) {
        for (const auto& listener : pairingListeners())
            listener->onStatusChange(code);
    }
    void fireFirmwareInfo() {
        for (const auto& listener : pairingListeners())
            listener->onFirmwareInfo();
    }
    void fireSearchStarted() {
        for (const auto& listener : searchListeners())
            listener->onSearchStarted();
    }
    void fireDeviceFound(const BtDeviceRecord& record) {
        for (const auto& listener : searchListeners())
            listener->onDeviceFound(record);
    }
    void fireSearchComplete(const std::vector<BtDeviceRecord>& records) {
        for (const auto& listener : searchListeners())
            listener->onSearchComplete(records);
    }
    std::size_t pairingListenerCount() const { return pairingListeners().size(); }
    std::size_t searchListenerCount() const { return searchListeners().size(); }

    int32_t getPairingStatus() override { return record("getPairingStatus"), status; }
    void registerPairingListener(
        std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1> listener) override {
        record("registerPairingListener");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pairingListeners.push_back(listener);
    }
    void unregisterPairingListener(
        std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1> listener) override {
        record("unregisterPairingListener");
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase_if(m_pairingListeners, [&](const auto& weak) { return weak.lock() == listener; });
    }
    void registerSearchListener(std::weak_ptr<OmbraSearchListenerV1> listener) override {
        record("registerSearchListener");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_searchListeners.push_back(listener);
    }
    void unregisterSearchListener(std::weak_ptr<OmbraSearchListenerV1> listener) override {
        record("unregisterSearchListener");
        const auto object = listener.lock();
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase_if(m_searchListeners, [&](const auto& weak) { return weak.lock() == object; });
    }
    bool startSearch(bool) override { return record("startSearch"), true; }
    void stopSearch(int seconds) override { record("stopSearch(" + std::to_string(seconds) + ")"); }
    void setPairingEnabled(bool) override { record("setPairingEnabled"); }
    bool isPairingEnabled() override { return true; }
    void setPairedHeadset(std::wstring address, int32_t source, std::wstring name) override {
        record("setPairedHeadset");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pairings.push_back({std::move(address), source, std::move(name)});
    }
    void setHeadbandId(const std::string&) override { record("setHeadbandId"); }
    std::string getHeadbandId() override { return headbandId; }
    void clearPairing() override { record("clearPairing"); }
    int32_t getPairingSource() override { return 5; }
    void setCommChannel(std::weak_ptr<CommChannelV1>) override {}
    std::string getHeadsetId() override { return headsetId; }
    std::string getHeadsetBtAddress() override { return btAddress; }
    std::string getHeadsetModel() override { return {}; }
    void getAudioCardFirmwareVersion(std::string& version, bool& supported) override {
        record("getAudioCardFirmwareVersion");
        version = firmwareVersion;
        supported = firmwareSupported;
    }
    bool isHeadsetConnected() override { return connected; }
    bool setHeadsetPsKey(uint16_t, uint16_t) override { return true; }
    void enableManualPairing() override {}
    void disableManualPairing() override {}
    bool isManualPairingEnabled() override { return false; }
    void inhibitPairingPersistence() override {}
    bool isAutoPairActive() override { return false; }
    bool isAutoPairConfiguredOn() override { return false; }

private:
    void record(std::string call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    std::vector<std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1>> pairingListeners() const {
        std::vector<std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1>> live;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& weak : m_pairingListeners)
            if (auto listener = weak.lock())
                live.push_back(listener);
        return live;
    }
    std::vector<std::shared_ptr<OmbraSearchListenerV1>> searchListeners() const {
        std::vector<std::shared_ptr<OmbraSearchListenerV1>> live;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& weak : m_searchListeners)
            if (auto listener = weak.lock())
                live.push_back(listener);
        return live;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<Pairing> m_pairings;
    std::vector<std::weak_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1>> m_pairingListeners;
    std::vector<std::weak_ptr<OmbraSearchListenerV1>> m_searchListeners;
};

// The management service: records the operator-configuration requests by headset id; the test
// completes them (to every registered callback, as the service does) or lets them complete at
// once with a scripted answer.
class FakeMgmtService : public VoiceClientMgmtServiceV1 {
public:
    using Answer = std::function<void(FakeMgmtService&, const std::string& headsetId)>;

    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // Answers within the request itself (null: the test completes later).
    void answerAtOnce(Answer answer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = std::move(answer);
    }
    // A completion to every registered callback; an empty operator leaves "OperatorId" out, an
    // empty headset id "_OperatorHeadsetId".
    void complete(int32_t status, const std::string& operatorId = {}, const std::string& headsetId = {}) {
        auto config = std::make_shared<std::map<std::string, std::string>>();
        if (!operatorId.empty())
            (*config)["OperatorId"] = operatorId;
        if (!headsetId.empty())
            (*config)["_OperatorHeadsetId"] = headsetId;
        for (const auto& weak : callbacksNewestFirst())
            if (auto callback = weak.lock())
                callback->getOperConfigComplete(status, config, nullptr);
    }
    bool hasCallback() { return hasCallbacks(); }

    void getOperConfigByHeadsetId(const std::string& headsetId, const std::string&) override {
        Answer answer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(headsetId);
            answer = m_answer;
        }
        if (answer)
            answer(*this, headsetId);
    }

    bool notifyStartupReady() override { return true; }
    bool sendActionCommand() override { return true; }
    bool notifyBluetoothChange() override { return true; }
    bool notifyDcPowerChange() override { return true; }
    bool notifyIpAddressChange(bool) override { return true; }
    bool notifyPrinterStatusChange() override { return true; }
    bool sendActionItemMessage(std::shared_ptr<Vextrel::ActionItem>) override { return true; }
    bool sendTerminalState(int32_t, uint16_t) override { return true; }
    bool sendTerminalMessage(int32_t) override { return true; }
    bool sendTerminalCommand(std::shared_ptr<Vextrel::TerminalCommand>, int32_t) override { return true; }
    void getTaskList() override {}
    void getTaskPackage(const std::wstring&, const std::wstring&) override {}
    void getOperTeamsList() override {}
    void getOperList(const std::wstring&) override {}
    void getOperConfig(const std::wstring&) override {}
    void storeOperConfig(const std::wstring&, const std::map<std::string, std::string>&) override {}
    void getOperTemplatePackage(const std::wstring&, const std::set<std::wstring>&, const std::wstring&,
                                const std::string&) override {}
    void getAllOperTemplates(const std::wstring&, const std::wstring&, const std::string&) override {}
    void storeOperTemplate(const std::wstring&, const std::wstring&, const std::string&) override {}
    void getVoiceModule(const std::wstring&, uint32_t) override {}
    int32_t postMessage(uint16_t, const void*, uint16_t) override { return 0; }
    int32_t process(const PMS_MSG_HEADER*, const void*) override { return 0; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    Answer m_answer;
};

// A service directory over a map, safe to use from several threads.
class FakeDirectory : public DidaruzuDovodoro::ServiceDirectoryV1 {
public:
    void registerService(const std::wstring& name,
                         std::shared_ptr<DidaruzuDovodoro::Service> service) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_services[name] = service;
    }
    unsigned long deregisterService(std::shared_ptr<DidaruzuDovodoro::Service> service) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<unsigned long>(
            std::erase_if(m_services, [&](const auto& e) { return e.second == service; }));
    }
    unsigned long deregisterServiceName(const std::wstring& name) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<unsigned long>(m_services.erase(name));
    }
    std::weak_ptr<DidaruzuDovodoro::Service> lookupService(const std::wstring& name) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_services.find(name);
        return it == m_services.end() ? std::weak_ptr<DidaruzuDovodoro::Service>() : it->second;
    }
    void allowModuleServiceRegistration() override {}
    void allowModuleServiceLookup() override {}

private:
    std::mutex m_mutex;
    std::map<std::wstring, std::shared_ptr<DidaruzuDovodoro::Service>> m_services;
};

} // namespace nuvoguitest
