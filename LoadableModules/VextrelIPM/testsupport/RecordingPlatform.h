// Recording fakes of the platform services the voice-client module registers with and looks up,
// each registrable under its exact registration string. Every call is written as
// "<service>.<operation>" into one journal shared by the fakes, in call order.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "LoadableModules/AudioPathController/include/SupervisorAudioServiceV1.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/CommChannelMgr/include/NetworkPrinterStatusServiceV1.h"
#include "LoadableModules/NuvoGui/include/SystemMessageNotificationServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraPowerMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/BluetoothPanMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/testsupport/IdleBluetoothMgmtService.h"
#include "Main/Keypad/R7KeypadServiceV1.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace VextrelTest {

// Calls in order; any thread may add.
class Journal {
public:
    // Takes the entry by value so that the string can be moved into the list instead of copied
    // under the lock.
    void add(std::wstring entry) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries.push_back(std::move(entry));
        }
        // Notified after the lock is released, so a woken waiter can take the mutex straight away.
        // All waiters are woken because each may be looking for a different entry.
        m_added.notify_all();
    }
    // True once the entry is there, false when the bound runs out first.
    bool waitFor(const std::wstring& entry, uint32_t boundMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is checked before waiting and after each wake-up, so an entry that is
        // already there returns true at once, even with a bound of 0. An old entry counts too: to
        // wait for a second occurrence of the same call, clear the journal first.
        return m_added.wait_for(lock, std::chrono::milliseconds(boundMs), [&] {
            return std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end();
        });
    }
    // Returns a copy, so the caller can walk it while other threads go on adding.
    std::vector<std::wstring> entries() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    // The entries that start with prefix, in order.
    std::vector<std::wstring> startingWith(const std::wstring& prefix) const {
        std::vector<std::wstring> found;
        for (const std::wstring& entry : entries()) {
            // Searching backwards from position 0 can match only at the start: "keypad." finds
            // "keypad.registerReceiver" but not an entry with that text further in. An empty
            // prefix matches all entries.
            if (entry.rfind(prefix, 0) == 0)
                found.push_back(entry);
        }
        return found;
    }
    // Looks at the journal as it is now without waiting; for a call made on another thread, use
    // waitFor.
    bool has(const std::wstring& entry) const {
        const auto all = entries();
        return std::find(all.begin(), all.end(), entry) != all.end();
    }
    // Position of the first such entry at or after from, or -1.
    long indexOf(const std::wstring& entry, long from = 0) const {
        const auto all = entries();
        // A start equal to the size is allowed and simply finds nothing. With entries a, b, a,
        // indexOf(a, 1) gives 2, and indexOf(a, 3) gives -1. When searching on from an earlier
        // result, check it for -1 first, since -1 + 1 would start again at 0.
        if (from < 0 || from > static_cast<long>(all.size()))
            return -1;
        const auto it = std::find(all.begin() + from, all.end(), entry);
        return it == all.end() ? -1 : static_cast<long>(it - all.begin());
    }
    // Positions start again from 0 afterwards, so an index taken earlier no longer fits.
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<std::wstring> m_entries;
};

// Base of the fakes: a name and the shared journal.
class Recorder {
public:
    // In the initialisers the outer name is the member and the inner one the parameter; inside the
    // braces of a longer constructor the parameter would hide the member.
    Recorder(std::shared_ptr<Journal> journal, std::wstring name)
        : journal(std::move(journal)), name(std::move(name)) {}
    // Joins name and operation with a dot, so name "pan" and operation "enable" give "pan.enable".
    // The journal must not be null. Arguments appear only where a fake builds them into the
    // operation text.
    void record(const std::wstring& operation) const { journal->add(name + L"." + operation); }

    // Shared ownership, so the journal can still be read after the fakes are gone.
    std::shared_ptr<Journal> journal;
    std::wstring name;
};

// Reports no key as pressed and keeps the one receiver last registered, through which a test can
// deliver key events itself.
class FakeKeypadService : public DidaruzuDovodoro::R7KeypadServiceV1, public Recorder {
public:
    explicit FakeKeypadService(std::shared_ptr<Journal> journal) : Recorder(std::move(journal), L"keypad") {}
    bool isPlayPressed() override { return false; }
    bool isPlusPressed() override { return false; }
    bool isMinusPressed() override { return false; }
    bool isOperatorPressed() override { return false; }
    void registerReceiver(std::shared_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> r) override {
        // Stored before it is recorded: a test that waits for the journal entry then finds the
        // receiver already set. The other fakes that store a listener on registering keep the same
        // order.
        receiver = r;
        record(L"registerReceiver");
    }
    void unregisterReceiver(std::shared_ptr<DidaruzuDovodoro::R7KeypadEventReceiver>) override {
        // Recorded before the possible throw, so the attempt shows in the journal even when it
        // fails. In that case the receiver stays set, because the reset below is not reached.
        record(L"unregisterReceiver");
        if (throwOnUnregister)
            throw std::runtime_error("keypad gone");
        receiver.reset();
    }
    void enableKeys() override {}
    void disableKeys() override {}
    bool areKeysEnabled() override { return true; }

    std::shared_ptr<DidaruzuDovodoro::R7KeypadEventReceiver> receiver;
    // Set by a test to see how the caller copes when the service fails during unregistering.
    bool throwOnUnregister = false;
};

// Has room for one handler: adding a second replaces the first.
class FakeSystemMessageService : public DidaruzuDovodoro::SystemMessageNotificationServiceV1,
                                 public Recorder {
public:
    explicit FakeSystemMessageService(std::shared_ptr<Journal> journal)
        : Recorder(std::move(journal), L"systemMessages") {}
    void addHandler(std::shared_ptr<DidaruzuDovodoro::SystemMessageHandler> h) override {
        handler = h;
        record(L"addHandler");
    }
    void removeHandler(std::shared_ptr<DidaruzuDovodoro::SystemMessageHandler>) override {
        // Clears the slot whichever handler is passed in; the argument is not compared.
        handler.reset();
        record(L"removeHandler");
    }
    // A strong reference, so the handler lives at least until removeHandler or the end of this
    // fake.
    std::shared_ptr<DidaruzuDovodoro::SystemMessageHandler> handler;
};

// Records only listener registration. Enabling, disabling and the other calls come from the idle
// base class and leave no journal entry.
class FakeBluetoothMgmtService : public IdleBluetoothMgmtService, public Recorder {
public:
    explicit FakeBluetoothMgmtService(std::shared_ptr<Journal> journal)
        : Recorder(std::move(journal), L"bluetooth") {}
    void registerListener(std::weak_ptr<BluetoothEventListenerV1> l) override {
        listener = l;
        record(L"registerListener");
    }
    void unregisterListener(std::weak_ptr<BluetoothEventListenerV1>) override {
        listener.reset();
        record(L"unregisterListener");
    }

    // Held weakly, so a test must lock it and check the result before sending an event.
    std::weak_ptr<BluetoothEventListenerV1> listener;
};

// Records calls but keeps no listener and no connections, so a test cannot send events through it.
class FakeBluetoothPanService : public BluetoothPanMgmtServiceV1, public Recorder {
public:
    explicit FakeBluetoothPanService(std::shared_ptr<Journal> journal)
        : Recorder(std::move(journal), L"pan") {}
    void registerListener(std::shared_ptr<BluetoothEventListenerV1>) override { record(L"registerListener"); }
    void unregisterListener(std::shared_ptr<BluetoothEventListenerV1>) override {
        record(L"unregisterListener");
    }
    // Succeeds for whatever is asked. The address, name and number do not go into the journal,
    // which shows just that a connection was requested.
    bool createConnection(const DidaruzuDovodoro::Audio::BtAddress&, const std::wstring&, int32_t) override {
        record(L"createConnection");
        return true;
    }
    void deleteConnection(const PanConnectionInfo&) override { record(L"deleteConnection"); }
    // Adds nothing to the vector, so a connection made through createConnection does not turn up
    // here.
    void getConnections(std::vector<PanConnectionInfo>&) override {}
    void enable() override { record(L"enable"); }
    void disable() override { record(L"disable"); }
};

// Keeps the pairing and search listeners in two separate slots and journals the calls that would
// change pairing. Its answers come from the fields below or are fixed; no call on it triggers a
// listener.
class FakeOmbraPairingService : public DidaruzuDovodoro::Audio::OmbraPairingServiceV1, public Recorder {
public:
    explicit FakeOmbraPairingService(std::shared_ptr<Journal> journal)
        : Recorder(std::move(journal), L"pairing") {}
    // Stays unpaired even after setPairedHeadset, which is only recorded.
    int32_t getPairingStatus() override { return PAIRING_STATUS_UNPAIRED; }
    void
    registerPairingListener(std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1> l) override {
        pairingListener = l;
        record(L"registerPairingListener");
    }
    void
    unregisterPairingListener(std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1>) override {
        pairingListener.reset();
        record(L"unregisterPairingListener");
    }
    void registerSearchListener(std::weak_ptr<OmbraSearchListenerV1> l) override {
        searchListener = l;
        record(L"registerSearchListener");
    }
    void unregisterSearchListener(std::weak_ptr<OmbraSearchListenerV1>) override {
        searchListener.reset();
        record(L"unregisterSearchListener");
    }
    // Claims that the search began, but nothing is journalled and no result follows; a test that
    // needs results calls searchListener itself.
    bool startSearch(bool) override { return true; }
    void stopSearch(int) override {}
    void setPairingEnabled(bool enabled) override {
        pairingEnabled = enabled;
        // The new state is part of the entry, so turning pairing off reads
        // "pairing.setPairingEnabled(0)". An entry is written on each call, also when the state
        // does not change.
        record(enabled ? L"setPairingEnabled(1)" : L"setPairingEnabled(0)");
    }
    bool isPairingEnabled() override { return pairingEnabled; }
    void setPairedHeadset(std::wstring address, int32_t source, std::wstring headsetName) override {
        // All three arguments go into the entry without spaces: address "X", source 2 and name
        // "Lab" give "pairing.setPairedHeadset(X,2,Lab)". A test has to compare against exactly
        // this form.
        record(L"setPairedHeadset(" + address + L"," + std::to_wstring(source) + L"," + headsetName + L")");
    }
    void setHeadbandId(const std::string&) override {}
    std::string getHeadbandId() override { return {}; }
    // Only recorded: headsetId, the listeners and pairingEnabled keep their values.
    void clearPairing() override { record(L"clearPairing"); }
    int32_t getPairingSource() override { return PAIRING_SOURCE_UNKNOWN; }
    void setCommChannel(std::weak_ptr<CommChannelV1>) override {}
    // Comes from the field a test fills in; neither setPairedHeadset nor setHeadbandId alters it.
    std::string getHeadsetId() override { return headsetId; }
    std::string getHeadsetBtAddress() override { return {}; }
    std::string getHeadsetModel() override { return {}; }
    void getAudioCardFirmwareVersion(std::string& version, bool& atLeast2_4) override {
        // Both outputs are written, so values left over from the caller's earlier use cannot pass
        // for an answer.
        version.clear();
        atLeast2_4 = false;
    }
    bool isHeadsetConnected() override { return false; }
    bool setHeadsetPsKey(uint16_t key, uint16_t value) override {
        // Key and value are written in decimal: key 10 with value 3 gives
        // "pairing.setHeadsetPsKey(10,3)".
        record(L"setHeadsetPsKey(" + std::to_wstring(key) + L"," + std::to_wstring(value) + L")");
        return true;
    }
    void enableManualPairing() override {}
    void disableManualPairing() override {}
    bool isManualPairingEnabled() override { return false; }
    void inhibitPairingPersistence() override { record(L"inhibitPairingPersistence"); }
    // Needs both flags: after setPairingEnabled(false), automatic pairing is inactive while
    // isAutoPairConfiguredOn still gives the configured choice.
    bool isAutoPairActive() override { return autoPair && pairingEnabled; }
    bool isAutoPairConfiguredOn() override { return autoPair; }

    std::weak_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1> pairingListener;
    std::weak_ptr<OmbraSearchListenerV1> searchListener;
    bool pairingEnabled = true;
    bool autoPair = false;
    std::string headsetId;
};

// Gives fixed battery and headset answers; a test plays a power event by locking the listener and
// calling it.
class FakeOmbraPowerMgmtService : public DidaruzuDovodoro::OmbraPowerMgmtServiceV1, public Recorder {
public:
    explicit FakeOmbraPowerMgmtService(std::shared_ptr<Journal> journal)
        : Recorder(std::move(journal), L"headsetPower") {}
    int32_t getBatteryState() override { return 1; }
    void registerPowerStatusListener(std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtEventHandler> l) override {
        listener = l;
        record(L"registerPowerStatusListener");
    }
    void unregisterPowerStatusListener(std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtEventHandler>) override {
        record(L"unregisterPowerStatusListener");
    }
    uint16_t getBatteryLevel() override { return 0; }
    void setBatteryReplacementThresholds(int32_t, int32_t) override {}
    int32_t getHeadsetGeneration() override { return 3; }
    // Unregistering leaves this set and shows only in the journal. Being weak, it does not keep
    // the handler alive.
    std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtEventHandler> listener;
};

// Journals that a listener came or went without keeping it; the status, type and check results are
// constant.
class FakeNetworkPrinterStatusService : public DidaruzuDovodoro::NetworkPrinterStatusServiceV1,
                                        public Recorder {
public:
    explicit FakeNetworkPrinterStatusService(std::shared_ptr<Journal> journal)
        : Recorder(std::move(journal), L"networkPrinter") {}
    int getStatus() override { return 0; }
    int getPrinterType() override { return 0; }
    void registerListener(std::weak_ptr<DidaruzuDovodoro::NetworkPrinterStatusListenerV1>) override {
        record(L"registerListener");
    }
    void unregisterListener(std::weak_ptr<DidaruzuDovodoro::NetworkPrinterStatusListenerV1>) override {
        record(L"unregisterListener");
    }
    int checkPrinter() override { return 0; }
};

// Lets a test switch the active audio interface from its own thread while the module registers or
// unregisters. The stream, the failure flag and the starting type are fields a test sets before
// the module asks for them.
class FakeAudioPathControlService : public DidaruzuDovodoro::Audio::AudioPathControlServiceV1,
                                    public Recorder {
public:
    explicit FakeAudioPathControlService(std::shared_ptr<Journal> journal)
        : Recorder(std::move(journal), L"audioPath") {}
    void registerListener(std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathEventListenerV1> l) override {
        std::lock_guard<std::mutex> lock(mutex);
        listener = l;
        // The journal's lock is taken here while this object's mutex is held. The journal never
        // calls back into a fake, so the two locks cannot be taken in the opposite order.
        record(L"registerListener");
    }
    void unregisterListener(std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathEventListenerV1>) override {
        std::lock_guard<std::mutex> lock(mutex);
        listener.reset();
        record(L"unregisterListener");
    }
    int32_t getActiveAiType() override { return activeType; }
    int32_t getActiveAiId() override { return 0; }
    bool getHeadsetInfo(HeadsetInfo&) override { return false; }
    std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioStream> getInputStream(int32_t) override {
        return nullptr;
    }
    std::shared_ptr<DidaruzuDovodoro::Audio::OutputAudioStream> getOutputStream(int32_t) override {
        // Recorded ahead of the failure check, so a request that ends in the exception still
        // counts as made.
        record(L"getOutputStream");
        if (noActiveInterface)
            throw DidaruzuDovodoro::Audio::AudioInterfaceUnavailableException(
                "getOutputStream: no active AI");
        // Null until a test supplies a stream, so by default the caller gets no stream and no
        // exception.
        return outputStream;
    }
    int32_t getSpeechOutDelay() override { return 0; }
    int32_t matchOutputSampleRate() override { return 0; }
    bool restartCurrentAiConnection() override { return false; }

    // The listener the module registered, told that another interface became active.
    void activate(int32_t aiType) {
        // The listener is copied under the lock but called after its release, because the mutex is
        // not recursive and the listener may register or unregister from its callback. The copy
        // also keeps it alive if another thread unregisters it meanwhile; it can then still
        // receive this one call.
        std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathEventListenerV1> l;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set before the listener is told, so getActiveAiType called from within onAiChange
            // already gives the new type. The listener is told even if the type is the same as
            // before.
            activeType = aiType;
            l = listener;
        }
        if (l)
            l->onAiChange(aiType);
    }

    std::mutex mutex;
    std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathEventListenerV1> listener;
    std::shared_ptr<DidaruzuDovodoro::Audio::OutputAudioStream> outputStream;
    // The interface went away before the stream was asked for: getOutputStream throws.
    bool noActiveInterface = false;
    // The type reported until the first activate call.
    int32_t activeType = 102;
};

// The services of one audio interface in one object, registered under each of their names.
class FakeAudioInterface : public DidaruzuDovodoro::Audio::InputServiceV1,
                           public DidaruzuDovodoro::Audio::OutputServiceV2,
                           public DidaruzuDovodoro::Audio::VolumeServiceV2,
                           public DidaruzuDovodoro::Audio::InputGainServiceV2,
                           public DidaruzuDovodoro::Audio::SidetoneServiceV2,
                           public DidaruzuDovodoro::Audio::MicMonitorServiceV1,
                           public DidaruzuDovodoro::Audio::AudioInterfaceServiceV1,
                           public DidaruzuDovodoro::Audio::SupervisorAudioServiceV1 {
public:
    // Unlike the other fakes, this one has no journal, so none of its calls can be checked there.
    void activate() override {}
    void deactivate() override {}
    // No stream is ever handed out here, whatever the argument; a test that needs an output stream
    // sets one on FakeAudioPathControlService.
    std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioStream> getInputStream(int32_t) override {
        return nullptr;
    }
    void resumeInput() override {}
    void suspendInput() override {}
    DidaruzuDovodoro::Audio::AiSupportFeatures getSupportFeatures() override { return {}; }
    bool speechDetectControl(int32_t) override { return false; }
    bool speechDetectNotification(int32_t, int32_t) override { return false; }
    std::shared_ptr<DidaruzuDovodoro::Audio::OutputAudioStream> getOutputStream(int32_t) override {
        return nullptr;
    }
    void activateOutput() override {}
    void deactivateOutput() override {}
    int32_t getSpeechOutDelay() override { return 0; }
    // Accepts any rate and does not remember it.
    bool setSampleRate(int32_t) override { return true; }
    int32_t getMaxUsableVolume() override { return 10; }
    int32_t getMinUsableVolume() override { return 0; }
    // Stays at 5, the middle of the range 0 to 10, because setOutputVolume discards its argument.
    int32_t getOutputVolume() override { return 5; }
    void setOutputVolume(int32_t) override {}
    float getMinInputGain() override { return 0.0f; }
    float getMaxInputGain() override { return 10.0f; }
    float getInputGain() override { return 0.0f; }
    // Returns the request unchanged without limiting it to the range above: 12.5 comes back as
    // 12.5 although the maximum is 10. setInputGainInDb does the same, and getInputGain goes on
    // giving 0.
    float calcClosestGain(float gain) override { return gain; }
    float setInputGainInDb(float gain) override { return gain; }
    int32_t getInputGainChangeLatencyInMsec() override { return 0; }
    void enableSidetone() override {}
    void disableSidetone() override {}
    bool isSidetoneEnabled() override { return false; }
    float getMinSidetoneGain() override { return 0.0f; }
    float getMaxSidetoneGain() override { return 1.0f; }
    float getSidetoneGain() override { return 0.0f; }
    // Echoes the gain without storing it, so getSidetoneGain remains 0 and isSidetoneEnabled
    // remains false whatever was set.
    float setSidetoneGain(float gain) override { return gain; }
    void enableMicMonitor() override {}
    void disableMicMonitor() override {}
    bool isMicMonitorEnabled() override { return false; }
    bool isAvailable() override { return true; }
    void
    registerStatusListener(std::shared_ptr<DidaruzuDovodoro::Audio::AudioInterfaceStatusListener>) override {}
    void unregisterStatusListener(
        std::shared_ptr<DidaruzuDovodoro::Audio::AudioInterfaceStatusListener>) override {}
    bool getHeadsetInfo(HeadsetInfo&) override { return false; }
    void setFakeHeadsetId(const char*) override {}
    int32_t getSupervisorAudioMode() override { return 0; }
    void setSupervisorAudioMode(int32_t) override {}
    void applySupervisorAudioConfig() override {}

    // Each registration string of the audio entries with this object as that interface; the
    // mixed output and volume are left out unless asked for.
    std::vector<std::pair<std::wstring, std::shared_ptr<DidaruzuDovodoro::Service>>>
    registrations(const std::shared_ptr<FakeAudioInterface>& self, bool withMixed) const {
        namespace A = DidaruzuDovodoro::Audio;
        // self must point to this very object; it is passed in because the object has no shared
        // pointer to itself. Each cast chooses the base through which the object becomes a
        // Service, since it has several, and each entry shares ownership with self. Both output
        // names carry the same OutputServiceV1 view, reached by way of OutputServiceV2. This gives
        // nine entries.
        std::vector<std::pair<std::wstring, std::shared_ptr<DidaruzuDovodoro::Service>>> list = {
            {A::InputGainServiceV2::REGISTRATION_NAME, std::static_pointer_cast<A::InputGainServiceV2>(self)},
            {A::MicMonitorServiceV1::REGISTRATION_NAME,
             std::static_pointer_cast<A::MicMonitorServiceV1>(self)},
            {A::SidetoneServiceV2::REGISTRATION_NAME, std::static_pointer_cast<A::SidetoneServiceV2>(self)},
            {A::VolumeServiceV2::REGISTRATION_NAME, std::static_pointer_cast<A::VolumeServiceV2>(self)},
            {A::InputServiceV1::REGISTRATION_NAME, std::static_pointer_cast<A::InputServiceV1>(self)},
            {A::OutputServiceV1::REGISTRATION_NAME, std::static_pointer_cast<A::OutputServiceV1>(
                                                        std::static_pointer_cast<A::OutputServiceV2>(self))},
            {A::OutputServiceV2::REGISTRATION_NAME, std::static_pointer_cast<A::OutputServiceV1>(
                                                        std::static_pointer_cast<A::OutputServiceV2>(self))},
            {A::AudioInterfaceServiceV1::REGISTRATION_NAME,
             std::static_pointer_cast<A::AudioInterfaceServiceV1>(self)},
            {A::SupervisorAudioServiceV1::REGISTRATION_NAME,
             std::static_pointer_cast<A::SupervisorAudioServiceV1>(self)},
        };
        // The two mixed names bring the list to eleven. They lead to the same object as the plain
        // output and volume names, so its answers do not depend on which name a caller looked up.
        if (withMixed) {
            list.emplace_back(A::MIXED_OUTPUT_SERVICE_V1_NAME,
                              std::static_pointer_cast<A::OutputServiceV1>(
                                  std::static_pointer_cast<A::OutputServiceV2>(self)));
            list.emplace_back(A::MIXED_AUDIO_VOLUME_SERVICE_V1_NAME,
                              std::static_pointer_cast<A::VolumeServiceV2>(self));
        }
        return list;
    }
};

} // namespace VextrelTest
