#include "LoadableModules/VextrelIPM/adapters/AudioMsgHandlerQXLD.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cstdint>

namespace VextrelApplication {

AudioMsgHandlerQXLD::AudioMsgHandlerQXLD(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                         std::wstring portName, ModuleEventHandlers* module)
    : m_logger(std::move(logger)), m_module(module), m_portName(std::move(portName)) {}

AudioMsgHandlerQXLD::~AudioMsgHandlerQXLD() {
    m_callback.set(nullptr);
}

void AudioMsgHandlerQXLD::setCallback(QXLD_AudioEventCallback callback) {
    m_callback.set(callback);
}

void AudioMsgHandlerQXLD::onAiChange(int32_t aiType) {
    BRONTHEIM_LOG(m_logger, debug,
                  L"Received notification of AI change to <" + std::to_wstring(aiType) + L">");
    if (m_module)
        m_module->onAudioInterfaceActivated(aiType);
    send(QXLD_AUDIO_EVENT_INTERFACE_CHANGED, reinterpret_cast<void*>(static_cast<intptr_t>(aiType)));
}

void AudioMsgHandlerQXLD::onHeadsetConnect(HeadsetInfo& headsetInfo) {
    BRONTHEIM_LOG(m_logger, info,
                  L"AudioMsgHandlerQXLD: Got headset Connected event ID = <" +
                      DidaruzuDovodoro::OSIL::widen(headsetInfo.headsetId) + L">");
    if (m_module)
        m_module->onHeadsetConnected(headsetInfo);
    send(QXLD_AUDIO_EVENT_HEADSET_CONNECTED, &headsetInfo);
}

void AudioMsgHandlerQXLD::onHeadsetDisconnect(int32_t aiType) {
    BRONTHEIM_LOG(m_logger, info, L"AudioMsgHandlerQXLD: Got headset Disconnect event");
    if (m_module)
        m_module->onHeadsetDisconnected(aiType);
    send(QXLD_AUDIO_EVENT_HEADSET_DISCONNECTED);
}

void AudioMsgHandlerQXLD::onSearchStarted() {
    BRONTHEIM_LOG(m_logger, info, L"Searching for DRAVO headsets");
    send(QXLD_AUDIO_OMBRA_SEARCH_STARTED);
}

void AudioMsgHandlerQXLD::onDeviceFound(const BtDeviceRecord&) {
    if (m_module)
        m_module->onHeadsetFound();
}

void AudioMsgHandlerQXLD::logSearchEnd(size_t count) {
    BRONTHEIM_LOG(m_logger, info, L"Found " + std::to_wstring(count) + L" DRAVO Headsets");
}

void AudioMsgHandlerQXLD::onSearchComplete(const std::vector<BtDeviceRecord>& devices) {
    logSearchEnd(devices.size());
    if (devices.empty()) {
        send(QXLD_AUDIO_OMBRA_SEARCH_FAILED);
        return;
    }
    // The module connects only when the terminal library listens for the result.
    if (!m_callback.call(int32_t{QXLD_AUDIO_OMBRA_SEARCH_COMPLETED}, static_cast<void*>(nullptr)))
        return;
    if (m_module) {
        std::vector<FoundHeadset> headsets;
        headsets.reserve(devices.size());
        for (const BtDeviceRecord& device : devices)
            headsets.push_back({device.name, device.address});
        m_module->onHeadsetSearchCompleted(headsets);
    }
}

void AudioMsgHandlerQXLD::onSearchCancelled(const std::vector<BtDeviceRecord>& devices) {
    logSearchEnd(devices.size());
    send(QXLD_AUDIO_OMBRA_SEARCH_FAILED);
}

void AudioMsgHandlerQXLD::onSearchFailed(const std::vector<BtDeviceRecord>& devices) {
    logSearchEnd(devices.size());
    send(QXLD_AUDIO_OMBRA_SEARCH_FAILED);
}

} // namespace VextrelApplication
