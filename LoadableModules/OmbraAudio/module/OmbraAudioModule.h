// The module object of NUVOM_DravoAudio: decides from the configuration whether the wireless
// headset is used, registers the headset audio interface's services, connects the interface to
// the keypad service, its Bluetooth channel and the audio path controller, runs the interface's
// connection loop on the module thread and takes it all down again at shutdown.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/OmbraAudio/headset/OmbraKeypadDevice.h"
#include "LoadableModules/OmbraAudio/interface/OmbraAudioInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace OmbraAudio {

// The service group of the headset's audio services, also its name at the audio path controller.
inline constexpr const wchar_t* DRAVO_AI_NAME = L"Brontheim DRAVO Wireless Headset";
// Configuration key of the headset switch.
inline constexpr const wchar_t* KEY_HEADSET_ENABLE = L"DravoHeadsetEnable";
// Environment value set in configure; "true" unless the module's configuration names another.
inline constexpr const wchar_t* ENV_MANUAL_PAIRING_MODIFIABLE = L"Bluetooth.Headset.ManualPairing.Modifiable";
// The audio loopback delay (ms) the audio path controller keeps with the headset.
inline constexpr int32_t DRAVO_AUDIO_LOOPBACK_DELAY_MS = 275;
// How long shutdown waits for the module thread.
inline constexpr uint32_t MODULE_THREAD_WAIT_MS = 10000;

// False only when "DravoHeadsetEnable" reads "0" or, in any case, "false"; a missing key or a
// failed read leaves the headset enabled. Read afresh at each call.
bool isHeadsetEnabled();

class OmbraAudioModule : public DidaruzuDovodoro::InProcessModule {
public:
    // The interface gets these timings (tests shorten them).
    explicit OmbraAudioModule(OmbraTimings timings = OmbraTimings());
    ~OmbraAudioModule() override;
    OmbraAudioModule(const OmbraAudioModule&) = delete;
    OmbraAudioModule& operator=(const OmbraAudioModule&) = delete;

    void setupEnvironment(std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>&) override {}
    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void initialize() override {}
    // The module thread: keypad, headset channel and audio path registrations, then the
    // interface's run loop until shutdown ends it.
    unsigned long run() override;
    // Host thread. The interface is told to stop and released only when it exists; the run
    // loop keeps its own reference, so a stalled loop never outlives its interface.
    void shutdown() override;

    // Empty once shutdown has released them.
    std::shared_ptr<OmbraKeypadDevice> getKeypadDevice();
    std::shared_ptr<OmbraAudioInterface> getAudioInterface();

private:
    void deregisterServices();
    void waitForModuleThread();

    OmbraTimings m_timings;
    std::shared_ptr<OmbraKeypadDevice> m_keypad;
    // Both released by shutdown (host thread) while run (module thread) may copy them: guarded
    // by m_interfaceMutex.
    std::shared_ptr<OmbraAudioInterface> m_audioInterface;
    DidaruzuDovodoro::OSIL::Mutex m_interfaceMutex;
};

} // namespace OmbraAudio
