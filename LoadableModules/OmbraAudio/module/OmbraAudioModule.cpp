// Module phases of the wireless-headset module.
#include "LoadableModules/OmbraAudio/module/OmbraAudioModule.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Audio/AiRegistrationServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "Main/Keypad/R7KeypadDeviceRegistryServiceV1.h"
#include "Main/ServiceSelector/ServiceSelectorV1.h"

#include <exception>
#include <utility>

namespace OmbraAudio {

using DidaruzuDovodoro::lookupService;
using DidaruzuDovodoro::Audio::AudioInterfaceServiceV1;
using DidaruzuDovodoro::Audio::InputServiceV1;
using DidaruzuDovodoro::OSIL::Guard;

// Takes the headset module through the host's phases. registerServices creates the interface and
// publishes it. run then links it to the keypad registry, the Bluetooth channel and the audio path
// registration before it enters the interface's loop, and shutdown withdraws the names, stops the
// loop, waits for the thread and drops the references. The host thread and the module thread share
// the interface and keypad pointers, so the phases copy or move them under m_interfaceMutex and
// use them outside it. In run, a missing neighbour service is logged and costs only its own step.
bool isHeadsetEnabled() {
    const auto manager = getConfigMgr();
    if (!manager)
        return true;
    std::wstring text;
    if (manager->getStringParam(KEY_HEADSET_ENABLE, text) != CONFIG_SUCCESS)
        return true;
    // Only the word is compared without regard to case: "FALSE" and "fAlSe" switch the headset
    // off, while "", "00" and "no" leave it on.
    return !(text == L"0" || DidaruzuDovodoro::OSIL::toLower(text) == L"false");
}

// The keypad device exists from construction, but the interface does not: getAudioInterface stays
// empty until registerServices has made one.
OmbraAudioModule::OmbraAudioModule(OmbraTimings timings)
    : m_timings(timings), m_keypad(std::make_shared<OmbraKeypadDevice>()) {}

OmbraAudioModule::~OmbraAudioModule() {
    // Declared outside the block so that an interface destroyed here goes after the guard, and its
    // destructor does not run with m_interfaceMutex held.
    std::shared_ptr<OmbraAudioInterface> audioInterface;
    {
        Guard guard(m_interfaceMutex);
        audioInterface = std::move(m_audioInterface);
        m_keypad.reset();
    }
}

// The copy is made under the lock, so the caller's device stays alive even if shutdown resets the
// member right afterwards.
std::shared_ptr<OmbraKeypadDevice> OmbraAudioModule::getKeypadDevice() {
    Guard guard(m_interfaceMutex);
    return m_keypad;
}

// run also uses this to find out whether shutdown has already released the interface.
std::shared_ptr<OmbraAudioInterface> OmbraAudioModule::getAudioInterface() {
    Guard guard(m_interfaceMutex);
    return m_audioInterface;
}

// Sets the value even when the configuration lacks the item. A configured text is passed on
// unchanged, so "False " keeps its capital and its trailing space, and only that case is logged.
void OmbraAudioModule::configure(const std::map<std::wstring, std::wstring>& configItems) {
    const auto environment = lookupService<DidaruzuDovodoro::EnvironmentConfigServiceV1>(
        getServiceDirectory(), DidaruzuDovodoro::EnvironmentConfigServiceV1::REGISTRATION_NAME);
    if (!environment)
        return;
    std::wstring value = L"true";
    const auto item = configItems.find(ENV_MANUAL_PAIRING_MODIFIABLE);
    if (item != configItems.end()) {
        value = item->second;
        BRONTHEIM_LOG(getLogger(), debug, L"Ombra audio setting env svc value: " + value);
    }
    environment->addStaticValue(ENV_MANUAL_PAIRING_MODIFIABLE, value);
}

// With no directory or a disabled headset it returns before anything is created; m_audioInterface
// then stays empty and run later returns 0.
void OmbraAudioModule::registerServices() {
    const auto& directory = getServiceDirectory();
    if (!directory) {
        BRONTHEIM_LOG(getLogger(), error, L"No Service Directory");
        return;
    }
    // The phases read the switch only here; run and shutdown go by whether the interface exists.
    if (!isHeadsetEnabled())
        return;
    const std::shared_ptr<OmbraKeypadDevice> keypad = getKeypadDevice();
    // The directory goes in as a weak pointer. It is given the interface's services below, so
    // owning pointers in both directions could keep the two alive for good.
    const auto audioInterface = std::make_shared<OmbraAudioInterface>(
        getLogger(), keypad, std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1>(directory), m_timings);
    {
        // Only the assignment is locked. The selector and directory calls below work on the local
        // pointer, so a callee may use getAudioInterface without deadlock.
        Guard guard(m_interfaceMutex);
        m_audioInterface = audioInterface;
    }

    // The selector takes selectable services: every entry is the interface through its one
    // selectable base, and users cast it to the service they look up.
    const std::shared_ptr<DidaruzuDovodoro::SelectableService> selectable =
        std::static_pointer_cast<InputServiceV1>(audioInterface);
    if (const auto selector = lookupService<DidaruzuDovodoro::ServiceSelectorV1>(
            directory, DidaruzuDovodoro::ServiceSelectorV1::REGISTRATION_NAME)) {
        // These names share one group, which deregisterServices removes with a single call, so a
        // name added here needs no removal of its own.
        for (const wchar_t* registration : {
                 DidaruzuDovodoro::Audio::InputServiceV1::REGISTRATION_NAME,
                 DidaruzuDovodoro::Audio::InputGainServiceV2::REGISTRATION_NAME,
                 DidaruzuDovodoro::Audio::OutputServiceV1::REGISTRATION_NAME,
                 DidaruzuDovodoro::Audio::OutputServiceV2::REGISTRATION_NAME,
                 DidaruzuDovodoro::Audio::VolumeServiceV2::REGISTRATION_NAME,
                 DidaruzuDovodoro::Audio::SidetoneServiceV2::REGISTRATION_NAME,
                 DidaruzuDovodoro::Audio::MicMonitorServiceV1::REGISTRATION_NAME,
                 DidaruzuDovodoro::Audio::AudioInterfaceServiceV1::REGISTRATION_NAME,
             })
            selector->registerSelectableService(DRAVO_AI_NAME, registration, selectable);
    } else {
        // Only the audio group is lost; the pairing and power services below are still registered.
        BRONTHEIM_LOG(getLogger(), error,
                      L"No service selector - the headset's audio services are not selectable");
    }
    // Names put straight into the directory are withdrawn one by one, so each one added here needs
    // its counterpart in deregisterServices.
    directory->registerService(
        DidaruzuDovodoro::Audio::OmbraPairingServiceV1::REGISTRATION_NAME,
        std::static_pointer_cast<DidaruzuDovodoro::Audio::OmbraPairingServiceV1>(audioInterface));
    directory->registerService(
        DidaruzuDovodoro::OmbraPowerMgmtServiceV1::REGISTRATION_NAME,
        std::static_pointer_cast<DidaruzuDovodoro::OmbraPowerMgmtServiceV1>(audioInterface));
}

unsigned long OmbraAudioModule::run() {
    // This reference keeps the interface alive for as long as its run loop lasts, also when
    // shutdown has stopped waiting and released the module's reference.
    std::shared_ptr<OmbraAudioInterface> audioInterface;
    std::shared_ptr<OmbraKeypadDevice> keypad;
    {
        // shutdown clears both pointers in one locked block, so one lock here sees them either
        // both before or both after that release.
        Guard guard(m_interfaceMutex);
        audioInterface = m_audioInterface;
        keypad = m_keypad;
    }
    if (!audioInterface) {
        BRONTHEIM_LOG(getLogger(), warn, L"No valid Ombra Audio Interface... Can't run.");
        return 0;
    }
    const auto& directory = getServiceDirectory();

    if (const auto registry = lookupService<DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1>(
            directory, DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME)) {
        // The receiver that registerDevice returns is the path by which the headset's buttons
        // reach the keypad service's listeners.
        if (keypad)
            keypad->setReceiver(registry->registerDevice(keypad));
    } else {
        BRONTHEIM_LOG(getLogger(), warn, L"Warning! No keypad registry. Can't register");
    }

    const auto bluetooth =
        lookupService<BluetoothMgmtServiceV1>(directory, BluetoothMgmtServiceV1::REGISTRATION_NAME);
    // Without this service neither the channel nor the pairing requirement is set, but run still
    // goes on to the loop.
    if (!bluetooth) {
        BRONTHEIM_LOG(getLogger(), info, L"No Bluetooth mgmt svc. Ombra cannot create DRAVO CommChannel");
    } else if (!getAudioInterface()) {
        // Shutdown has come and released the interface already.
        BRONTHEIM_LOG(getLogger(), warn, L"No Ombra pairing svc. Cannot provide it DRAVO CommChannel");
    } else {
        // The interface gets only a weak pointer and this local reference ends with the block, so
        // the channel lives on only if something else owns it.
        std::shared_ptr<BluetoothCommChannel> channel;
        // A std::exception ends up like an empty answer, with its text logged at debug level; if
        // it escaped, run would end before the registration and the loop.
        try {
            channel = bluetooth->getOrCreateChannel(BluetoothMgmtServiceV1::BT_HEADSET);
        } catch (const std::exception& e) {
            BRONTHEIM_LOG(getLogger(), debug,
                          L"Headset comm channel creation threw: " + DidaruzuDovodoro::OSIL::widen(e.what()));
            channel.reset();
        }
        if (!channel) {
            BRONTHEIM_LOG(getLogger(), warn, L"Failed to create headset comm channel.");
        } else {
            BRONTHEIM_LOG(getLogger(), info, L"Ombra Created DRAVO comm channel. Publishing");
            audioInterface->setCommChannel(std::weak_ptr<CommChannelV1>(channel));
        }
        // Set even when no channel could be made: what counts is that the Bluetooth service
        // exists.
        audioInterface->setPairingRequired(true);
    }

    if (const auto registration = lookupService<DidaruzuDovodoro::Audio::AiRegistrationServiceV1>(
            directory, DidaruzuDovodoro::Audio::AiRegistrationServiceV1::REGISTRATION_NAME)) {
        // By now the channel step is over, so the audio path service receives an interface that
        // already has its channel, if one could be made.
        registration->registerAi(std::static_pointer_cast<AudioInterfaceServiceV1>(audioInterface),
                                 DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET, DRAVO_AI_NAME,
                                 DRAVO_AUDIO_LOOPBACK_DELAY_MS);
    } else {
        BRONTHEIM_LOG(getLogger(), warn, L"Warning! No audio reg svc.");
    }

    return audioInterface->run();
}

// Undoes the registrations of both registerServices and run. It also runs for a disabled headset,
// when the names withdrawn were never registered.
void OmbraAudioModule::deregisterServices() {
    const auto& directory = getServiceDirectory();
    // The device is needed to unregister it, so shutdown has to call this before it resets
    // m_keypad.
    const std::shared_ptr<OmbraKeypadDevice> keypad = getKeypadDevice();
    if (const auto registry = lookupService<DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1>(
            directory, DidaruzuDovodoro::R7KeypadDeviceRegistryServiceV1::REGISTRATION_NAME)) {
        if (keypad)
            registry->unregisterDevice(keypad);
    } else {
        BRONTHEIM_LOG(getLogger(), debug, L"Failed to deregister Ombra keypad device");
    }

    // The calls at the end use the directory pointer directly, so an empty one must stop here; the
    // keypad lookup above merely finds nothing.
    if (!directory) {
        BRONTHEIM_LOG(getLogger(), debug, L"Failed to deregister all Ombra services");
        return;
    }
    if (const auto selector = lookupService<DidaruzuDovodoro::ServiceSelectorV1>(
            directory, DidaruzuDovodoro::ServiceSelectorV1::REGISTRATION_NAME))
        selector->deregisterServiceGroup(DRAVO_AI_NAME);
    else
        BRONTHEIM_LOG(getLogger(), debug, L"Failed to deregister Ombra audio interface service group");
    directory->deregisterServiceName(DidaruzuDovodoro::Audio::OmbraPairingServiceV1::REGISTRATION_NAME);
    directory->deregisterServiceName(DidaruzuDovodoro::OmbraPowerMgmtServiceV1::REGISTRATION_NAME);
}

void OmbraAudioModule::waitForModuleThread() {
    void* const handle = getModuleThread();
    if (handle == nullptr || handle == INVALID_THREAD_HANDLE)
        return;
    // The host's module thread hands itself over as the handle.
    auto* const thread = static_cast<DidaruzuDovodoro::OSIL::Thread*>(handle);
    // The limit of 10000 ms keeps a stuck loop from holding up the host; after it, shutdown goes
    // on and run's own reference keeps the interface alive.
    if (thread->join(MODULE_THREAD_WAIT_MS))
        BRONTHEIM_LOG(getLogger(), info, L"module thread exited.");
    else
        BRONTHEIM_LOG(getLogger(), warn, L"module thread shutdown stalled; continuing.");
}

// The order matters. Names go first, so that new users cannot find the services, then the loop is
// told to stop, and only then is the thread awaited: without the request the loop would run on and
// the wait would use up its whole limit.
void OmbraAudioModule::shutdown() {
    deregisterServices();

    // Decided by whether the interface exists, not by the switch: a switch turned off since
    // registerServices must not leave a loop running into the library's unload.
    if (const auto audioInterface = getAudioInterface())
        audioInterface->requestShutdown();

    waitForModuleThread();

    // Takes the interface out of the locked block, so that if this is the last reference the
    // destructor runs without the mutex.
    std::shared_ptr<OmbraAudioInterface> released;
    {
        Guard guard(m_interfaceMutex);
        released = std::move(m_audioInterface);
        m_keypad.reset();
    }
}

} // namespace OmbraAudio
