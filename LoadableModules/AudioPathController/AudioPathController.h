// The audio path controller: registry of audio interfaces, choice and switching of the active
// one, its streams for the rest of the system, supervisor audio and recording.
#pragma once

#include "DidaruzuDovodoro/Audio/AiRegistrationServiceV1.h"
#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "LoadableModules/AudioPathController/Recorder.h"
#include "LoadableModules/AudioPathController/SupervisorAudioComponents.h"
#include "LoadableModules/AudioPathController/include/AudioRecordingServiceV1.h"
#include "LoadableModules/AudioPathController/include/SupervisorAudioServiceV1.h"
#include "Main/ServiceSelector/ServiceSelectorV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"
#include "lib_vextrel/platform/SocketSendServiceV1.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Audio {

// Status events of the registered interfaces, as the controller receives them.
class AiEventHandler {
public:
    virtual void onAvailable(int32_t aiType) = 0;
    virtual void onUnavailable(int32_t aiType) = 0;
    virtual void onHeadsetConnect(const HeadsetInfo& headsetInfo) = 0;
    virtual void onHeadsetDisconnect(int32_t aiType) = 0;

protected:
    ~AiEventHandler() = default;
};

// One status listener per registered interface type, each telling the handler its type.
class AiEventDispatcher {
public:
    class MyAIStatusListener : public AudioInterfaceStatusListener {
    public:
        MyAIStatusListener(AiEventHandler* handler, int32_t aiType) : m_handler(handler), m_aiType(aiType) {}
        virtual ~MyAIStatusListener() = default;
        void onAvailable() override { m_handler->onAvailable(m_aiType); }
        void onUnavailable() override { m_handler->onUnavailable(m_aiType); }
        void onHeadsetConnect(const HeadsetInfo& info) override { m_handler->onHeadsetConnect(info); }
        void onHeadsetDisconnect() override { m_handler->onHeadsetDisconnect(m_aiType); }

    private:
        AiEventHandler* m_handler; // the controller, which outlives its listeners
        int32_t m_aiType;
    };

    // For types 100..102: makes the type's listener and registers it with the interface.
    // The listener of an interface type, kept here; its registrant registers it with the
    // interface (after releasing its own lock: interfaces call listeners under theirs).
    std::shared_ptr<MyAIStatusListener> add(AiEventHandler* handler, int32_t aiType);

private:
    std::shared_ptr<MyAIStatusListener> m_listeners[3];
};

// Settings carried from one interface to the next on a switch.
struct AiAudioSettings {
    bool captured = false;
    float inputGainDb = 0.0f;
    float volumePercent = 0.0f;
    bool sidetoneEnabled = false;
    float sidetonePercent = 0.0f;
};

class AudioPathController : public AudioPathControlServiceV1,
                            public AiRegistrationServiceV1,
                            public SupervisorAudioServiceV1,
                            public AudioRecordingServiceV1,
                            public std::enable_shared_from_this<AudioPathController>,
                            public ConfigParamListenerV1,
                            public AiEventHandler {
public:
    // selector may be empty: the active interface's services are then not moved (logged).
    AudioPathController(std::shared_ptr<Logger> logger, std::weak_ptr<ServiceDirectoryV1> directory,
                        std::shared_ptr<ServiceSelectorV1> selector,
                        std::wstring recordingsDirectory = std::wstring());
    ~AudioPathController() override;

    // Creates the recorder and registers for configuration events.
    void initialize();
    // Stops recording, switches supervisor audio off and releases the recorder.
    void shutdown();

    // AudioPathControlServiceV1
    void registerListener(std::shared_ptr<AudioPathEventListenerV1> listener) override;
    void unregisterListener(std::shared_ptr<AudioPathEventListenerV1> listener) override;
    int32_t getActiveAiType() override { return m_activeAiType; }
    int32_t getActiveAiId() override;
    bool getHeadsetInfo(HeadsetInfo& headsetInfo) override;
    std::shared_ptr<InputAudioStream> getInputStream(int32_t format) override;
    std::shared_ptr<OutputAudioStream> getOutputStream(int32_t format) override;
    int32_t getSpeechOutDelay() override;
    int32_t matchOutputSampleRate() override;
    bool restartCurrentAiConnection() override;

    // AiRegistrationServiceV1
    void registerAi(std::shared_ptr<AudioInterfaceServiceV1> ai, int32_t aiType, const std::wstring& name,
                    int32_t aiId) override;

    // SupervisorAudioServiceV1
    int32_t getSupervisorAudioMode() override { return m_supervisorMode; }
    void setSupervisorAudioMode(int32_t mode) override;
    void applySupervisorAudioConfig() override;

    // AudioRecordingServiceV1
    bool startRecording(uint32_t maxLengthMs, const std::wstring& path) override;
    bool stopRecording() override;
    bool isRecording() override;

    // ConfigParamListenerV1
    void onConfigParamsChanged() override;

    // AiEventHandler (the interfaces' own threads)
    void onAvailable(int32_t aiType) override;
    void onUnavailable(int32_t aiType) override;
    void onHeadsetConnect(const HeadsetInfo& headsetInfo) override;
    void onHeadsetDisconnect(int32_t aiType) override;

    // "N/A" for a type not registered yet, "NULL AI" for anything but 100..102.
    std::wstring getAiName(int32_t aiType);
    SupervisorAudioComponents& supervisorComponents() { return m_supervisor; }

private:
    // Held weakly, so that a module's unloading frees its interface; an entry whose interface is
    // gone counts as not registered.
    struct AiEntry {
        std::weak_ptr<AudioInterfaceServiceV1> ai;
        std::wstring name = L"N/A";
        int32_t aiId = 0;
    };
    using ListenerSet = std::set<std::weak_ptr<AudioPathEventListenerV1>,
                                 std::owner_less<std::weak_ptr<AudioPathEventListenerV1>>>;

    template <class T> std::shared_ptr<T> lookup(const wchar_t* name);
    AiEntry* findEntry(int32_t aiType);
    void logInfo(const std::wstring& text);
    void logWarn(const std::wstring& text);
    template <class Call> void notifyListeners(Call call);
    void switchTo(int32_t aiType);
    void reapplyActiveAi();
    AiAudioSettings captureSettings();
    void applySettings(const AiAudioSettings& settings);
    int32_t setFirstAcceptedRate(const std::shared_ptr<OutputServiceV2>& output,
                                 const std::vector<int32_t>& rates);
    void sendToSupervisorSocket(const std::wstring& text);
    void releaseComponents();

    // Recursive: operations that hold it call others that take it again.
    OSIL::Mutex m_mutex;
    AiEntry m_aiEntries[3];
    std::atomic<int32_t> m_activeAiType{0};
    std::atomic<int32_t> m_supervisorMode{0};
    ListenerSet m_listeners;
    AiEventDispatcher m_aiEventDispatcher;
    SupervisorAudioComponents m_supervisor;
    std::shared_ptr<Recorder> m_recorder;
    std::shared_ptr<Logger> m_logger;
    std::weak_ptr<ServiceDirectoryV1> m_directory;
    std::shared_ptr<ServiceSelectorV1> m_selector;
    std::wstring m_recordingsDirectory;
    bool m_shutDown = false;
};

} // namespace DidaruzuDovodoro::Audio
