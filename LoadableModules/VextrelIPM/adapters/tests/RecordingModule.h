// The module object's event handlers, recording into the callbacks' sequence.
#pragma once

#include "CallbackRecorder.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/adapters/ModuleEventHandlers.h"

namespace adaptertest {

using VextrelApplication::FoundHeadset;

class RecordingModule : public VextrelApplication::ModuleEventHandlers {
public:
    void onAudioInterfaceActivated(int type) override {
        CallbackRecorder::record("module activated {}", type);
    }
    void onMaintenanceModeEntered() override { CallbackRecorder::record("module maintenance entered"); }
    void onMaintenanceModeExited() override { CallbackRecorder::record("module maintenance exited"); }
    void onHeadsetConnected(const HeadsetInfo& info) override {
        CallbackRecorder::record("module connected {}", info.headsetId);
    }
    void onHeadsetDisconnected(int type) override {
        CallbackRecorder::record("module disconnected {}", type);
    }
    void onHeadsetFound() override { CallbackRecorder::record("module found"); }
    void onHeadsetSearchCompleted(const std::vector<FoundHeadset>& headsets) override {
        std::string text = "module search completed";
        for (const auto& headset : headsets)
            text += " " + DidaruzuDovodoro::OSIL::narrow(headset.name) + "/" +
                    DidaruzuDovodoro::OSIL::narrow(headset.address);
        CallbackRecorder::record("{}", text);
    }
};

} // namespace adaptertest
