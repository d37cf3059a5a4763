// A probe module for the RPC server's host tests: registers recording fakes of the services the
// host does not load (configuration parameters from the module's items, recognizer, voice-client
// state, maintenance mode, headset pairing, Bluetooth), listens to the host's keypad, and reports
// each call the RPC and scripting methods make on them ("pairing setPairedHeadset ...", "pressed
// plus"). It reports "ready" in its run phase. With the item "lateRecognizer" 1 the recognizer is
// registered only in the run phase, after every module has initialized.
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/NuvoGui/tests/HeadsetFakes.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"
#include "LoadableModules/VextrelIPM/include/VoiceClientStateServiceV1.h"
#include "LoadableModules/VextrelIPM/testsupport/ConfigParamSvcStub.h"
#include "LoadableModules/VextrelIPM/testsupport/IdleBluetoothMgmtService.h"
#include "Main/Keypad/R7KeypadServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"
#include "testing/dialogue/FakeRecognizer.h"
#include "testing/support/ProbeModule.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using DidaruzuDovodoro::OSIL::narrow;
using testsupport::ProbeReport;

// Backs the host tests with fakes that write into one shared report, so a test can read from
// outside the process which calls arrived and with what arguments. The module's configure() fills
// the parameter fake from the items, registerServices() puts the fakes into the service directory,
// probe() attaches to the keypad and reports readiness, and shutdown() takes everything back.
// configure() has to come first, because the parameter fake does not exist until then. Most fakes
// hold a reference to the report rather than a copy, so they must not be called once the module
// that owns them is gone.
class ReportingConfigParams : public ConfigParamSvcStub {
public:
    explicit ReportingConfigParams(ProbeReport& report) : m_report(report) {}
    // Writes one line per value before handing the list to the stub, so the lines show what was
    // asked for and not whether it was accepted. Source 3 with A set to 1 gives "config setParams
    // 3 A=1"; an empty list leaves no line.
    bool setParams(int32_t source, const ConfigParamValues& values) override {
        for (const ConfigParamValue& value : values)
            m_report.add("config setParams " + std::to_string(source) + " " + narrow(value.name) + "=" +
                         narrow(value.value));
        return ConfigParamSvcStub::setParams(source, values);
    }

private:
    ProbeReport& m_report;
};

// Keeps its callbacks and delivers what is injected to every live one, as the recognizer does.
class ReportingRecognizer : public dialoguetest::FakeRecognizer {
public:
    explicit ReportingRecognizer(ProbeReport& report) : m_report(report) {}
    void registerCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) override {
        FakeRecognizer::registerCallback(callback);
        {
            // The lock covers only the list; the report line is written after it is released.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_callbacks.push_back(callback);
        }
        m_report.add("recognizer registerCallback");
    }
    void unregisterCallback(std::shared_ptr<RecognizerServiceCallbackV1> callback) override {
        FakeRecognizer::unregisterCallback(callback);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Entries are compared by the object they point to, so a callback registered twice
            // loses both entries. An entry whose object has died locks to null, does not match a
            // live callback and stays in the list, where delivery skips it.
            std::erase_if(m_callbacks, [&](const auto& entry) { return entry.lock() == callback; });
        }
        m_report.add("recognizer unregisterCallback");
    }
    void notifyCallbacks(const RecognitionEvent& event) override {
        FakeRecognizer::notifyCallbacks(event);
        // The live callbacks are gathered as owning pointers under the lock and called after it is
        // released. A callback may therefore register or unregister from within its event without
        // deadlocking on the non-recursive mutex, and none can be destroyed halfway through the
        // loop. One that is unregistered in the meantime can still get this event.
        std::vector<std::shared_ptr<RecognizerServiceCallbackV1>> live;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& entry : m_callbacks)
                if (auto callback = entry.lock())
                    live.push_back(std::move(callback));
        }
        // Written before delivery and counting only live callbacks: with three entries of which
        // one has expired, the line ends in "to 2".
        m_report.add("recognizer notifyCallbacks " + DidaruzuDovodoro::OSIL::narrow(event.text) + " to " +
                     std::to_string(live.size()));
        for (const auto& callback : live)
            callback->onRecognizerEvent(event);
    }

private:
    ProbeReport& m_report;
    std::mutex m_mutex;
    // Weak pointers, so that this list does not keep a client's callback alive after its owner
    // drops it.
    std::vector<std::weak_ptr<RecognizerServiceCallbackV1>> m_callbacks;
};

class FixedVoiceClientState : public DidaruzuDovodoro::VoiceClientStateServiceV1 {
public:
    bool getVoiceClientState(DidaruzuDovodoro::VoiceClientStateInfo& info) override {
        // The last character lies outside ASCII, so a reply carrying this name also shows how wide
        // text is encoded.
        info.name = L"Probe State \u00e9";
        info.isMenu = false;
        return true;
    }
};

class ReportingMaintenance : public DidaruzuDovodoro::MaintenanceModeServiceV1 {
public:
    explicit ReportingMaintenance(ProbeReport& report) : m_report(report) {}
    void enterMaintenanceMode() override {
        // The state changes before the line is written, so whoever has seen the line finds
        // isMaintenanceModeActive() already agreeing with it.
        m_active = true;
        m_report.add("maintenance enter");
    }
    void exitMaintenanceMode() override {
        m_active = false;
        m_report.add("maintenance exit");
    }
    bool isMaintenanceModeActive() override { return m_active; }
    // Listeners are dropped: a mode change is visible through isMaintenanceModeActive() and the
    // report, and no listener is told.
    void registerListener(std::shared_ptr<DidaruzuDovodoro::MaintModeListener>) override {}
    void unregisterListener(std::shared_ptr<DidaruzuDovodoro::MaintModeListener>) override {}

private:
    ProbeReport& m_report;
    std::atomic<bool> m_active{false};
};

class ReportingPairing : public nuvoguitest::FakePairingService {
public:
    // headsetId is inherited, so it cannot stand in the initializer list and is assigned in the
    // body.
    explicit ReportingPairing(ProbeReport& report) : m_report(report) { headsetId = "0011AABBCCDD"; }
    void setPairedHeadset(std::wstring address, int32_t source, std::wstring name) override {
        // The line has to be built first, because the call below moves address and name away.
        m_report.add("pairing setPairedHeadset " + narrow(address) + " " + std::to_string(source) + " " +
                     narrow(name));
        FakePairingService::setPairedHeadset(std::move(address), source, std::move(name));
    }

private:
    ProbeReport& m_report;
};

class ReportingBluetooth : public VextrelTest::IdleBluetoothMgmtService {
public:
    explicit ReportingBluetooth(ProbeReport& report) : m_report(report) {}
    // Replaces the inherited behaviour altogether: the call leaves a line and does nothing else.
    void enableDiscovery() override { m_report.add("bluetooth enableDiscovery"); }

private:
    ProbeReport& m_report;
};

class ReportingReceiver : public DidaruzuDovodoro::R7KeypadEventReceiver {
public:
    explicit ReportingReceiver(ProbeReport& report) : m_report(report) {}
    void playPressed() override { m_report.add("pressed play"); }
    void plusPressed() override { m_report.add("pressed plus"); }
    void minusPressed() override { m_report.add("pressed minus"); }
    void operatorPressed() override { m_report.add("pressed operator"); }

private:
    ProbeReport& m_report;
};

class RpcHostProbe : public testsupport::ProbeModule {
public:
    // Every item but "report" and "lateRecognizer" is a configuration parameter.
    void configure(const std::map<std::wstring, std::wstring>& items) override {
        // The base gets the full map, including the two items that are erased from the parameter
        // copy below.
        ProbeModule::configure(items);
        // Only the exact text "1" delays the recognizer; "true" or "01" leaves it registered
        // early.
        m_lateRecognizer = item(L"lateRecognizer") == L"1";
        m_params = std::make_shared<ReportingConfigParams>(m_report);
        m_params->params = items;
        // Without these two erasures an RPC client could read the probe's own settings as
        // configuration parameters. Items report, lateRecognizer and X leave just X; erasing an
        // absent name does nothing.
        m_params->params.erase(L"report");
        m_params->params.erase(L"lateRecognizer");
    }
    // Before the RPC server and the scripting interface look for them.
    void registerServices() override {
        const auto directory = getServiceDirectory();
        directory->registerService(ConfigParamSvcV1::REGISTRATION_NAME, m_params);
        if (!m_lateRecognizer)
            directory->registerService(RecognizerServiceV1::REGISTRATION_NAME, m_recognizer);
        directory->registerService(DidaruzuDovodoro::VoiceClientStateServiceV1::REGISTRATION_NAME, m_state);
        directory->registerService(DidaruzuDovodoro::MaintenanceModeServiceV1::REGISTRATION_NAME,
                                   m_maintenance);
        directory->registerService(DidaruzuDovodoro::Audio::OmbraPairingServiceV1::REGISTRATION_NAME,
                                   m_pairing);
        directory->registerService(BluetoothMgmtServiceV1::REGISTRATION_NAME, m_bluetooth);
    }
    void shutdown() override {
        // Both are null when probe() never ran or found no keypad. The receiver is taken off while
        // the service pointer is still held.
        if (m_keypad && m_receiver)
            m_keypad->unregisterReceiver(m_receiver);
        m_keypad.reset();
        if (const auto directory = getServiceDirectory()) {
            // The element type is spelled out because the six pointers have different types, from
            // which a plain braced list could not deduce a common one.
            for (const std::shared_ptr<DidaruzuDovodoro::Service>& service :
                 std::initializer_list<std::shared_ptr<DidaruzuDovodoro::Service>>{
                     m_params, m_recognizer, m_state, m_maintenance, m_pairing, m_bluetooth})
                directory->deregisterService(service);
        }
    }

protected:
    void probe() override {
        using DidaruzuDovodoro::R7KeypadServiceV1;
        m_keypad = DidaruzuDovodoro::lookupService<R7KeypadServiceV1>(getServiceDirectory(),
                                                                      R7KeypadServiceV1::REGISTRATION_NAME);
        // The keypad is optional: without it the probe still reports "ready", but no "pressed"
        // line can follow.
        if (m_keypad) {
            m_receiver = std::make_shared<ReportingReceiver>(m_report);
            m_keypad->registerReceiver(m_receiver);
        }
        if (m_lateRecognizer)
            getServiceDirectory()->registerService(RecognizerServiceV1::REGISTRATION_NAME, m_recognizer);
        // Comes last, so a test that has waited for this line can count on the receiver being
        // attached and a late recognizer being registered.
        m_report.add("ready");
    }

private:
    bool m_lateRecognizer = false;
    std::shared_ptr<ReportingConfigParams> m_params;
    // The initializers from here on use the inherited m_report, which works because a base class
    // is constructed before the members of the class derived from it.
    std::shared_ptr<ReportingRecognizer> m_recognizer = std::make_shared<ReportingRecognizer>(m_report);
    std::shared_ptr<FixedVoiceClientState> m_state = std::make_shared<FixedVoiceClientState>();
    std::shared_ptr<ReportingMaintenance> m_maintenance = std::make_shared<ReportingMaintenance>(m_report);
    std::shared_ptr<ReportingPairing> m_pairing = std::make_shared<ReportingPairing>(m_report);
    std::shared_ptr<ReportingBluetooth> m_bluetooth = std::make_shared<ReportingBluetooth>(m_report);
    std::shared_ptr<DidaruzuDovodoro::R7KeypadServiceV1> m_keypad;
    std::shared_ptr<ReportingReceiver> m_receiver;
};

} // namespace

BRONTHEIM_DEFINE_MODULE_EXPORTS(RpcHostProbe);
