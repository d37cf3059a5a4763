// Audio path and headset search adapter: hands each event to the module object, then to the
// terminal library's audio event callback as one event code.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/OmbraAudio/include/OmbraSearchListenerV1.h"
#include "LoadableModules/VextrelIPM/adapters/CallbackSlot.h"
#include "LoadableModules/VextrelIPM/adapters/ModuleEventHandlers.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"

#include <memory>
#include <string>
#include <vector>

namespace VextrelApplication {

// Audio path events arrive on the controller's notifying thread, search events on the pairing
// service's search thread, both under those services' locks.
class AudioMsgHandlerQXLD : public DidaruzuDovodoro::Audio::AudioPathEventListenerV1,
                            public OmbraSearchListenerV1 {
public:
    // module outlives the adapter; portName is the headset channel's ("bt_headset").
    AudioMsgHandlerQXLD(std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::wstring portName,
                        ModuleEventHandlers* module);
    virtual ~AudioMsgHandlerQXLD();
    AudioMsgHandlerQXLD(const AudioMsgHandlerQXLD&) = delete;
    AudioMsgHandlerQXLD& operator=(const AudioMsgHandlerQXLD&) = delete;

    void setCallback(QXLD_AudioEventCallback callback);

    // Module handler, then code 0 with the type as data.
    void onAiChange(int32_t aiType) override;
    // Module handler, then code 1 with the record's address (valid during the call).
    void onHeadsetConnect(HeadsetInfo& headsetInfo) override;
    // Module handler, then code 2.
    void onHeadsetDisconnect(int32_t aiType) override;

    void onSearchStarted() override; // code 3
    void onDeviceFound(const BtDeviceRecord& device) override;
    // Devices found: code 4, then the module's search-complete handler; none: code 5.
    void onSearchComplete(const std::vector<BtDeviceRecord>& devices) override;
    // A search that did not complete is reported as failed (code 5), whatever it found, and
    // connects to nothing.
    void onSearchCancelled(const std::vector<BtDeviceRecord>& devices) override;
    void onSearchFailed(const std::vector<BtDeviceRecord>& devices) override;

    const std::wstring& getPortName() const { return m_portName; }

private:
    void logSearchEnd(size_t count);
    void send(int32_t event, void* data = nullptr) { m_callback.call(event, data); }

    CallbackSlot<QXLD_AudioEventCallback> m_callback;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    ModuleEventHandlers* m_module;
    std::wstring m_portName;
};

} // namespace VextrelApplication
