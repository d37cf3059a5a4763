// Matching found headsets with the operators the management server assigns to them: one
// operator-configuration request per headset address, in turn, and the whole map to a callback.
#pragma once

#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {
class ServiceDirectoryV1;
}

namespace NuvoGui {

// Told the operator text of every address of a search result (empty: no operator known).
// Called on the thread that delivered the result or the management service's completion.
class HeadsetIdToOperNameCallback {
public:
    virtual void onOperNamesChanged(std::map<std::wstring, std::wstring> names) = 0;

protected:
    ~HeadsetIdToOperNameCallback() = default;
};

// Always owned by a shared pointer (it registers a weak reference to itself). Only the
// completions of its own requests are taken: it keeps at most one request in flight, and the
// management service accepts only one operator-configuration request at a time, so the first
// completion after an accepted request is its answer; completions while none is in flight, and
// answers naming another headset ("_OperatorHeadsetId"), are someone else's and are ignored.
class HeadsetIdToOperNameTranslator : public VoiceClientMgmtServiceCallbackV1,
                                      public std::enable_shared_from_this<HeadsetIdToOperNameTranslator> {
public:
    HeadsetIdToOperNameTranslator() = default;
    ~HeadsetIdToOperNameTranslator() override;

    // Stores the directory and registers with the management service found there.
    void setServiceDirectory(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory);
    void setCallback(HeadsetIdToOperNameCallback* callback);
    // Starts over with the addresses of a search result.
    void translate(const std::vector<BtDeviceRecord>& records);

    // The names so far; nullopt marks an address whose answer is still due.
    std::map<std::wstring, std::optional<std::wstring>> names() const;
    // The address asked for now, when a request is in flight.
    std::optional<std::wstring> pendingId() const;

    void taskListComplete(int32_t, ResponseList) override {}
    void taskPackageComplete(int32_t) override {}
    void operTeamsComplete(int32_t, ResponseList) override {}
    void operListComplete(int32_t, ResponseList) override {}
    void getOperConfigComplete(int32_t status, OperConfig config, RecentOperators recent) override;
    void storeOperConfigComplete(int32_t) override {}
    void templatePackageComplete(int32_t) override {}
    void storeOperTemplateComplete(int32_t) override {}
    void voiceModuleComplete(int32_t, std::shared_ptr<Vextrel::MemoryMappedFileWriter>) override {}

private:
    std::shared_ptr<VoiceClientMgmtServiceV1> managementService() const;
    // Sends requests until one is in flight or none is due; then tells the callback when all
    // are answered. Called without the lock.
    void advance();
    std::weak_ptr<VoiceClientMgmtServiceCallbackV1> self();
    // Tells the callback, when one is set, outside the names' lock.
    void tell(std::map<std::wstring, std::wstring> names);

    mutable std::mutex m_mutex; // guards the fields below up to m_self
    std::map<std::wstring, std::optional<std::wstring>> m_names;
    std::optional<std::wstring> m_next;    // the address to ask for next (the first record's first)
    std::optional<std::wstring> m_pending; // the address of the request in flight
    bool m_staleInFlight = false;          // a request of an earlier result is still in flight
    bool m_notifyDue = false;              // an answer came since the callback was last told
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::weak_ptr<VoiceClientMgmtServiceCallbackV1> m_self;
    std::mutex m_callbackMutex; // held while the callback is called or replaced
    HeadsetIdToOperNameCallback* m_callback = nullptr;
};

} // namespace NuvoGui
