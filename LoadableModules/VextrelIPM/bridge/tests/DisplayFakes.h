// Recording fakes of the maintenance-mode, indicator, backlight and training services for the
// bridge's maintenance and training families.
#pragma once

#include "LoadableModules/NuvoGui/include/IndicatorServiceV1.h"
#include "LoadableModules/NuvoGui/include/TrainingServiceV1.h"
#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/BacklightServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/TrainingServiceV2.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <deque>

namespace bridgetest {

class FakeMaintenanceMode : public DidaruzuDovodoro::MaintenanceModeServiceV1, public Recorder {
public:
    void enterMaintenanceMode() override {
        note("enter");
        active = true;
    }
    void exitMaintenanceMode() override {
        note("exit");
        active = false;
    }
    bool isMaintenanceModeActive() override { return throwFor(mode), active; }
    void registerListener(std::shared_ptr<DidaruzuDovodoro::MaintModeListener>) override {}
    void unregisterListener(std::shared_ptr<DidaruzuDovodoro::MaintModeListener>) override {}
    bool active = false;
};

// Reports the queued states one after the other, then the last one for ever.
class FakeIndicator : public DidaruzuDovodoro::IndicatorServiceV1, public Recorder {
public:
    void setIndicator(int32_t state) override { note("state " + std::to_string(state)); }
    void setBlinkInterval(int32_t ms) override { note("period " + std::to_string(ms)); }
    int32_t getIndicatorState() override {
        throwFor(mode);
        std::lock_guard<std::mutex> lock(mutex);
        const int32_t state = states.front();
        if (states.size() > 1)
            states.pop_front();
        return state;
    }
    std::mutex mutex;
    std::deque<int32_t> states{1};
};

class FakeBacklight : public BacklightServiceV1, public Recorder {
public:
    void resetIdleTimer() override { note("reset"); }
    void stopIdleTimer() override { note("stop"); }
    void enableIdleTimer() override { note("enable"); }
};

class FakeTraining : public DidaruzuDovodoro::TrainingServiceV1, public Recorder {
public:
    void showPrompt(const std::wstring& text) override {
        note("prompt " + std::string(text.begin(), text.end()));
    }
    void resetPrompt() override { note("reset"); }
    void showBusy() override { note("busy"); }
    void show() override { note("show"); }
    void hide() override { note("hide"); }
    bool isVisible() override { return throwFor(mode), true; }
};

class FakeTrainingV2 : public DidaruzuDovodoro::TrainingServiceV2, public Recorder {
public:
    void setCommChannelName(const std::wstring&) override {}
    void setOperationPercentage(const std::wstring& text, int percentage) override {
        note("percentage " + std::string(text.begin(), text.end()) + " " + std::to_string(percentage));
    }
    bool requiresCommPortAllocation() override {
        note("requiresPorts");
        return requiresPorts;
    }
    bool requiresPorts = true;
};

// The management service: only the template store is of interest here.
class FakeMgmt : public VoiceClientMgmtServiceV1, public Recorder {
public:
    void storeOperTemplate(const std::wstring& key, const std::wstring& path,
                           const std::string& version) override {
        note("storeOperTemplate " + DidaruzuDovodoro::OSIL::narrow(key) + " " +
             DidaruzuDovodoro::OSIL::narrow(path) + " " + version);
    }
    bool notifyStartupReady() override { return false; }
    bool sendActionCommand() override { return false; }
    bool notifyBluetoothChange() override { return false; }
    bool notifyDcPowerChange() override { return false; }
    bool notifyIpAddressChange(bool) override { return false; }
    bool notifyPrinterStatusChange() override { return false; }
    bool sendActionItemMessage(std::shared_ptr<Vextrel::ActionItem>) override { return false; }
    bool sendTerminalState(int32_t, uint16_t) override { return false; }
    bool sendTerminalMessage(int32_t) override { return false; }
    bool sendTerminalCommand(std::shared_ptr<Vextrel::TerminalCommand>, int32_t) override { return false; }
    void getTaskList() override {}
    void getTaskPackage(const std::wstring&, const std::wstring&) override {}
    void getOperTeamsList() override {}
    void getOperList(const std::wstring&) override {}
    void getOperConfig(const std::wstring&) override {}
    void getOperConfigByHeadsetId(const std::string&, const std::string&) override {}
    void storeOperConfig(const std::wstring&, const std::map<std::string, std::string>&) override {}
    void getOperTemplatePackage(const std::wstring&, const std::set<std::wstring>&, const std::wstring&,
                                const std::string&) override {}
    void getAllOperTemplates(const std::wstring&, const std::wstring&, const std::string&) override {}
    void getVoiceModule(const std::wstring&, uint32_t) override {}
    int32_t postMessage(uint16_t, const void*, uint16_t) override { return 0; }
    int32_t process(const PMS_MSG_HEADER*, const void*) override { return 0; }
};

} // namespace bridgetest
