// Replacing config.vrg with the profile the server sends, then restarting the platform.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::OSIL {
template <class T> class ThreadedMethod;
}

namespace Vextrel {

class HttpResourceMgrRequest;
class ProfileLoadRetry;

// One profile file of a "loadProfile" item.
struct FirmwareElement {
    int32_t type = 0;
    std::string url;
    int32_t size = 0;
    std::string md5;
};

// A new item compares config.vrg with the ordered profile by MD5: equal completes it (111),
// otherwise it holds (101) until the terminal may load (in the charger, or allowed out of it, and
// the task may be unloaded). The worker "Load Firmware" then downloads every config element,
// checks its length and MD5, replaces config.vrg and restarts the platform; a download or check
// that fails ends the item failed (106, 108) with config.vrg untouched and no restart. After the
// restart the item comes back inProgress and the same comparison completes (105) or fails (106) it.
class LoadFirmwareActionItem : public ActionItemContent {
public:
    enum FirmwareType : int32_t { CONFIG = 0, BBI = 1, FFI = 2, RRI = 3, UNKNOWN = 4 };

    explicit LoadFirmwareActionItem(const tinyxml2::XMLElement& element);
    // Stops the worker: a pause or the wait for the restart ends at once, a download is cancelled.
    ~LoadFirmwareActionItem() override;

    // The content table's entry for "loadProfile".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    void mergeItemWithMasterQueue(MasterQueue& queue,
                                  const std::shared_ptr<TerminalCommand>& command) override;
    void execute() override;
    // Not while the worker runs: the item must not be erased from under it.
    bool isFinished() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;

    // 0 every element matches config.vrg, 1 a load is needed, 2 an element of unknown type.
    int32_t loadProfileStatus();
    // True when nothing is left to execute (the item completed or failed by the comparison).
    bool evaluateProfileStatus(int32_t itemStatus);
    // Derives the item status from the terminal status code, sets both and reports the item.
    void setStatus(int32_t code);
    bool canStartProfileLoad();
    // "Device.DcPowerSupply" of the environment is "true".
    static bool isDcPowerSupplied();
    static int32_t toFirmwareType(const std::string& text);

    const std::vector<FirmwareElement>& elements() const { return m_elements; }
    // The file the host imports at start-up: <data root>/Common/config.vrg.
    static std::string configFilePath();

    // The worker's waits: after entering the firmware-load state (200 ms) and before the restart
    // request (5000 ms). Tests shorten them.
    static void setPauses(uint32_t settleMs, uint32_t restartDelayMs);

private:
    uint32_t ExecuteProfileLoadForKestrin();
    // Downloads and checks one element into data; the failure code (106, 108) or 0.
    int32_t downloadElement(const FirmwareElement& element, std::string& data);
    // A pause of the worker; false when the item is being destroyed.
    bool pause(uint32_t milliseconds);

    std::vector<FirmwareElement> m_elements;
    bool m_executed = false; // main thread only
    std::shared_ptr<DidaruzuDovodoro::OSIL::ThreadedMethod<LoadFirmwareActionItem>> m_worker;
    std::atomic<bool> m_workerActive{false};

    DidaruzuDovodoro::OSIL::Event m_stop{true, false};
    std::mutex m_transferMutex; // the running download, for a cancel from the destructor
    bool m_stopping = false;
    HttpResourceMgrRequest* m_request = nullptr;
    ProfileLoadRetry* m_retry = nullptr;
};

} // namespace Vextrel
