// Support of the voice menus' tests: configuration values for one test, a task runner with a
// vocabulary, a Bluetooth service with a printer channel, and the menus' message and systring
// numbers as the tests spell them.
#pragma once

#include "LoadableModules/BluetoothMgmt/include/BluetoothCommChannel.h"
#include "LoadableModules/VextrelIPM/VoiceClient/StartStates/VoiceClientIdleState.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/dialogue/FakeUtilities.h"
#include "testing/support/TestDataRoot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace menustest {

// The configuration the menus read and write lives in this program's own data root.
inline testsupport::TestDataRoot& dataRoot = testsupport::processDataRoot();

// Message types of the dialogue node.
enum : uint16_t {
    HEADSET_CONNECTED = 1012,
    HEADSET_DISCONNECTED = 1013,
    TIMER_EXPIRED = 3007,
    REQUEST_STARTED = 3008,
    FOCUS_LOST = 3014,
    YELLOW = 6000,
    UP = 6001,
    DOWN = 6002,
    OPERATOR = 6003,
    IN_CRADLE = 6006,
    TURNING_OFF = 6010,
    PAIRING_REQUEST = 6030,
};

// The text the fixture's systring service gives an id.
inline std::wstring sys(uint32_t id) {
    return L"#" + std::to_wstring(id);
}

// An integer parameter in the terminal's configuration source for one test.
class ScopedConfig {
public:
    ScopedConfig(const char* name, int value) : m_name(name) { CONFIG_setIntParam(SOURCE, name, value); }
    ~ScopedConfig() { CONFIG_deleteParamFromSource(SOURCE, m_name.c_str()); }
    ScopedConfig(const ScopedConfig&) = delete;
    ScopedConfig& operator=(const ScopedConfig&) = delete;

private:
    static constexpr int32_t SOURCE = 2;
    std::string m_name;
};

// A runner whose voice application has the given words, all of them or those active now.
class VocabRunner : public dialoguetest::FakeRunner {
public:
    std::set<std::wstring> allWords;
    std::set<std::wstring> activeWords;

    void getAllVocab(std::set<std::wstring>& words) override { words = allWords; }
    void getActiveVocab(std::set<std::wstring>& words) override { words = activeWords; }
};

// A Bluetooth channel that only counts its opens (with their waits) and closes.
class PrinterChannel : public BluetoothCommChannel {
public:
    std::vector<int> opens;
    std::atomic<int> closes{0};

    bool isOpen() override { return false; }
    bool open(int timeoutMs) override {
        opens.push_back(timeoutMs);
        return false;
    }
    bool waitForOpen(int) override { return false; }
    bool close() override {
        ++closes;
        return true;
    }
    void setAutoReconnect(bool) override {}
    void setConfig(const CommChannelConfig&) override {}
    void getConfig(CommChannelConfig&) override {}
    void resetConfig() override {}
    int send(const unsigned char*, int) override { return 0; }
    int receive(unsigned char*, int) override { return 0; }
    std::wstring getName() override { return L"bt_print"; }
    bool getPinForAddress(const uint64_t&, std::string&) override { return false; }
    void registerListener(std::weak_ptr<BluetoothEventListenerV1>, const std::wstring&) override {}
    void unregisterListener(std::weak_ptr<BluetoothEventListenerV1>) override {}
};

// A Bluetooth service that names its printer channel: none, a live one, or (known, but gone)
// an answer of true with no channel.
class PrinterBluetooth : public dialoguetest::FakeBluetooth {
public:
    std::shared_ptr<PrinterChannel> printer;
    bool knowsChannel = false;

    bool findChannel(unsigned proxyType, std::shared_ptr<BluetoothCommChannel>& channel) override {
        record("findChannel " + std::to_string(proxyType));
        if (proxyType != BT_PRINT)
            return false;
        channel = printer;
        return knowsChannel || printer != nullptr;
    }
};

// The fixture with the menus' stand-ins in place of the runner and the Bluetooth service,
// started into Idle.
struct MenuFixture {
    explicit MenuFixture(dialoguetest::DialogueFixtureOptions options = {}) : f(withoutSetUp(options)) {
        runner = std::make_shared<VocabRunner>();
        f.runner = runner;
        bluetooth = std::make_shared<PrinterBluetooth>();
        if (options.bluetooth)
            f.bluetooth = bluetooth;
        f.runner->setResult("hasTaskPackage", 1);
        f.setUpMachine();
        f.enter(VoiceClientIdleState::instance());
        f.clearRecords();
    }

    // The machine's menu entries, under its lock as the idle state's handler makes them.
    void enterMainMenu() {
        underLock([this] { f.machine->enterMainMenu(); });
    }
    void enterChangeOperatorMenu() {
        underLock([this] { f.machine->enterChangeOperatorMenu(); });
    }
    void enterChangeTaskMenu() {
        underLock([this] { f.machine->enterChangeTaskMenu(); });
    }

    template <typename Call> void underLock(Call&& call) {
        auto& lock = f.machine->getLock();
        lock.lock();
        try {
            call();
        } catch (...) {
            lock.unlock();
            throw;
        }
        lock.unlock();
    }

    // Texts spoken since the last clear.
    std::vector<std::wstring> spoken() const { return f.spoken(); }
    void clear() { f.clearRecords(); }

    dialoguetest::DialogueFixture f;
    std::shared_ptr<VocabRunner> runner;
    std::shared_ptr<PrinterBluetooth> bluetooth;

private:
    static dialoguetest::DialogueFixtureOptions withoutSetUp(dialoguetest::DialogueFixtureOptions options) {
        options.setUp = false;
        return options;
    }
};

} // namespace menustest
