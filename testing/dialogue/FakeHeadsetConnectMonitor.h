// A recording fake of the headset-connect monitor: calls logged, answers set by name
// (CallRecorder::setResult) and the headset address with its setter.
#pragma once

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/HekkHeadsetConnectMonitor.h"
#include "testing/dialogue/CallRecorder.h"

#include <mutex>
#include <string>

namespace dialoguetest {

class FakeHeadsetConnectMonitor : public HekkHeadsetConnectMonitor, public CallRecorder {
public:
    void setHeadsetAddress(const std::string& address) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_address = address;
    }

    void bind() override { record("bind"); }
    void unbind() override { record("unbind"); }
    void refreshHeadsetInfo() override { record("refreshHeadsetInfo"); }
    std::string getHeadsetAddress() override {
        record("getHeadsetAddress");
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_address;
    }
    bool hasStoredHeadsetInfo() override { return answer("hasStoredHeadsetInfo", 0) != 0; }
    void storeHeadsetInfo() override { record("storeHeadsetInfo"); }
    bool hasHeadsetChanged() override { return answer("hasHeadsetChanged", 0) != 0; }

private:
    std::mutex m_mutex;
    std::string m_address;
};

} // namespace dialoguetest
