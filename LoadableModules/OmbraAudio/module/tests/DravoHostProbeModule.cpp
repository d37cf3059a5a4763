// A module the headset host test loads last. In its run phase it listens to the headset's pairing
// status, to the keys of the keypad service (whose keys it switches on) and to the audio path
// controller's active interface; with a "pairAddress" item it pairs that headset through the
// pairing service. Every event is a line of the file its "report" item names ("status 101",
// "key plusPressed", "ai 100", "paired"), rewritten whole for each line.
#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "Main/Keypad/R7KeypadEventReceiver.h"
#include "Main/Keypad/R7KeypadServiceV1.h"
#include "testing/support/ProbeModule.h"

#include <memory>
#include <string>

namespace {

using DidaruzuDovodoro::lookupService;
using DidaruzuDovodoro::Audio::AudioPathControlServiceV1;
using DidaruzuDovodoro::Audio::OmbraPairingServiceV1;

using testsupport::ProbeReport;

class Listeners : public DidaruzuDovodoro::Audio::OmbraPairingListenerV1,
                  public DidaruzuDovodoro::R7KeypadEventReceiver,
                  public DidaruzuDovodoro::Audio::AudioPathEventListenerV1 {
public:
    explicit Listeners(ProbeReport& report) : m_report(report) {}

    void onStatusChange(int32_t status) override { m_report.add("status " + std::to_string(status)); }

    void plusPressed() override { m_report.add("key plusPressed"); }
    void plusReleased() override { m_report.add("key plusReleased"); }
    void minusPressed() override { m_report.add("key minusPressed"); }
    void minusReleased() override { m_report.add("key minusReleased"); }

    void onAiChange(int32_t aiType) override { m_report.add("ai " + std::to_string(aiType)); }
    void onHeadsetConnect(DidaruzuDovodoro::Audio::HeadsetInfo&) override {}
    void onHeadsetDisconnect(int32_t) override {}

private:
    ProbeReport& m_report;
};

class DravoHostProbeModule : public testsupport::ProbeModule {
public:
    // The services keep weak references into this library: withdraw them before it goes.
    void shutdown() override {
        const auto& directory = getServiceDirectory();
        if (const auto pairing =
                lookupService<OmbraPairingServiceV1>(directory, OmbraPairingServiceV1::REGISTRATION_NAME))
            pairing->unregisterPairingListener(m_listeners);
        if (const auto keypad = lookupService<DidaruzuDovodoro::R7KeypadServiceV1>(
                directory, DidaruzuDovodoro::R7KeypadServiceV1::REGISTRATION_NAME))
            keypad->unregisterReceiver(m_listeners);
        if (const auto path = lookupService<AudioPathControlServiceV1>(
                directory, AudioPathControlServiceV1::REGISTRATION_NAME))
            path->unregisterListener(m_listeners);
        m_report.add("shutdown");
    }

private:
    void probe() override {
        const auto& directory = getServiceDirectory();
        const auto keypad = lookupService<DidaruzuDovodoro::R7KeypadServiceV1>(
            directory, DidaruzuDovodoro::R7KeypadServiceV1::REGISTRATION_NAME);
        const auto pairing =
            lookupService<OmbraPairingServiceV1>(directory, OmbraPairingServiceV1::REGISTRATION_NAME);
        const auto path =
            lookupService<AudioPathControlServiceV1>(directory, AudioPathControlServiceV1::REGISTRATION_NAME);
        if (!keypad || !pairing || !path) {
            m_report.add("missing service");
            return;
        }
        keypad->registerReceiver(m_listeners);
        keypad->enableKeys();
        path->registerListener(m_listeners);
        pairing->registerPairingListener(m_listeners);
        const std::wstring address = item(L"pairAddress");
        if (!address.empty()) {
            pairing->setPairedHeadset(address, OmbraPairingServiceV1::PAIRING_SOURCE_MANUAL,
                                      L"DRAVO-SL Headset");
            m_report.add("paired");
        }
    }

    std::shared_ptr<Listeners> m_listeners = std::make_shared<Listeners>(m_report);
};

} // namespace

BRONTHEIM_DEFINE_MODULE_EXPORTS(DravoHostProbeModule);
