// Test support of the device namespaces: a real service directory and method table, a stepped
// clock, and recording fakes of the keypad registry, Bluetooth management, maintenance mode, the
// audio interface and headset pairing.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/InjectableClock.h"
#include "LoadableModules/NuvoGui/tests/HeadsetFakes.h"
#include "LoadableModules/RpcModule/RpcJsonCmdNamespaceHandler.h"
#include "LoadableModules/VextrelIPM/include/MaintenanceModeServiceV1.h"
#include "LoadableModules/VextrelIPM/testsupport/IdleBluetoothMgmtService.h"
#include "Main/Keypad/R7KeypadServiceImpl.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace rpcdevicestest {

// Params as a client writes them; "" is an absent params (null).
inline Json::Value json(const std::string& text) {
    Json::Value value;
    if (!text.empty() && !Json::Reader().parse(text, value))
        throw std::invalid_argument("bad JSON in test: " + text);
    return value;
}

// A clock that moves only when slept on; every sleep is noted in `trace` when one is given.
class SteppedClock {
public:
    explicit SteppedClock(uint64_t start = 5000) : now(start) {}

    DidaruzuDovodoro::OSIL::InjectableClock clock() {
        DidaruzuDovodoro::OSIL::InjectableClock clock;
        clock.nowMs = [this] { return now; };
        clock.sleepMs = [this](uint32_t ms) {
            sleeps.push_back(ms);
            now += ms;
            if (trace)
                trace->push_back("sleep " + std::to_string(ms));
        };
        return clock;
    }
    uint64_t slept() const {
        uint64_t total = 0;
        for (uint32_t ms : sleeps)
            total += ms;
        return total;
    }

    uint64_t now;
    std::vector<uint32_t> sleeps;
    std::vector<std::string>* trace = nullptr;
};

// A state that shows a requested change only after `lag` further reads; never when lag < 0.
class LaggingFlag {
public:
    explicit LaggingFlag(bool initial) : m_value(initial), m_target(initial) {}

    void request(bool wanted) {
        ++requests;
        m_target = wanted;
        m_readsLeft = lag;
    }
    bool read() {
        ++reads;
        if (m_value != m_target && lag >= 0) {
            if (m_readsLeft == 0)
                m_value = m_target;
            else
                --m_readsLeft;
        }
        return m_value;
    }
    // The state as the last read showed it, without reading.
    bool shown() const { return m_value; }

    int lag = 0;
    int reads = 0;
    int requests = 0;

private:
    bool m_value;
    bool m_target;
    int m_readsLeft = 0;
};

// The stack and discovery switches as lagging flags; every change request is noted by name.
class ScriptedBluetooth : public VextrelTest::IdleBluetoothMgmtService {
public:
    bool isEnabled() override { return stack.read(); }
    void enable(bool flag) override {
        calls.push_back(flag ? "enable(true)" : "enable(false)");
        stack.request(true);
    }
    void disable() override {
        calls.push_back("disable");
        stack.request(false);
    }
    bool isDiscoverable() override { return discovery.read(); }
    void enableDiscovery() override {
        calls.push_back("enableDiscovery");
        discovery.request(true);
    }
    void disableDiscovery() override {
        calls.push_back("disableDiscovery");
        discovery.request(false);
    }

    LaggingFlag stack{false};
    LaggingFlag discovery{false};
    std::vector<std::string> calls;
};

// Maintenance mode as a lagging flag; a request for the state it already has changes nothing,
// as the real service ignores it.
class ScriptedMaintenance : public DidaruzuDovodoro::MaintenanceModeServiceV1 {
public:
    void enterMaintenanceMode() override {
        ++enterCalls;
        if (!mode.shown())
            mode.request(true);
    }
    void exitMaintenanceMode() override {
        ++exitCalls;
        if (mode.shown())
            mode.request(false);
    }
    bool isMaintenanceModeActive() override { return mode.read(); }
    void registerListener(std::shared_ptr<DidaruzuDovodoro::MaintModeListener>) override {}
    void unregisterListener(std::shared_ptr<DidaruzuDovodoro::MaintModeListener>) override {}

    LaggingFlag mode{false};
    int enterCalls = 0;
    int exitCalls = 0;
};

// Notes every fake headset id it is given.
class RecordingAudioInterface : public DidaruzuDovodoro::Audio::AudioInterfaceServiceV1 {
public:
    bool isAvailable() override { return true; }
    void
    registerStatusListener(std::shared_ptr<DidaruzuDovodoro::Audio::AudioInterfaceStatusListener>) override {}
    void unregisterStatusListener(
        std::shared_ptr<DidaruzuDovodoro::Audio::AudioInterfaceStatusListener>) override {}
    bool getHeadsetInfo(DidaruzuDovodoro::Audio::HeadsetInfo&) override { return false; }
    void setFakeHeadsetId(const char* id) override { ids.push_back(id ? id : "(null)"); }

    std::vector<std::string> ids;
};

// The headset pairing fake of the display tests, with the enablement kept.
class RecordingPairing : public nuvoguitest::FakePairingService {
public:
    void setPairingEnabled(bool value) override {
        FakePairingService::setPairingEnabled(value);
        enabled = value;
        enabledValues.push_back(value);
    }
    bool isPairingEnabled() override { return enabled; }

    bool enabled = false;
    std::vector<bool> enabledValues;
};

// The host's keypad service, counting device registrations.
class CountingKeypadService : public DidaruzuDovodoro::R7KeypadServiceImpl {
public:
    CountingKeypadService() : R7KeypadServiceImpl(nullptr) {}

    std::weak_ptr<DidaruzuDovodoro::R7KeypadEventReceiver>
    registerDevice(std::shared_ptr<DidaruzuDovodoro::KeypadDevice> device) override {
        registered.push_back(device);
        return R7KeypadServiceImpl::registerDevice(device);
    }
    void unregisterDevice(std::shared_ptr<DidaruzuDovodoro::KeypadDevice> device) override {
        unregistered.push_back(device);
        R7KeypadServiceImpl::unregisterDevice(device);
    }

    std::vector<std::shared_ptr<DidaruzuDovodoro::KeypadDevice>> registered;
    std::vector<std::shared_ptr<DidaruzuDovodoro::KeypadDevice>> unregistered;
};

// Writes each key event as "<key> down" or "<key> up" into a shared trace.
class TracingReceiver : public DidaruzuDovodoro::R7KeypadEventReceiver {
public:
    explicit TracingReceiver(std::vector<std::string>& trace) : m_trace(trace) {}
    void playPressed() override { m_trace.push_back("play_pause down"); }
    void playReleased() override { m_trace.push_back("play_pause up"); }
    void plusPressed() override { m_trace.push_back("plus down"); }
    void plusReleased() override { m_trace.push_back("plus up"); }
    void minusPressed() override { m_trace.push_back("minus down"); }
    void minusReleased() override { m_trace.push_back("minus up"); }
    void operatorPressed() override { m_trace.push_back("operator down"); }
    void operatorReleased() override { m_trace.push_back("operator up"); }
    void shutdownPressed() override { m_trace.push_back("shutdown down"); }
    void shutdownReleased() override { m_trace.push_back("shutdown up"); }

private:
    std::vector<std::string>& m_trace;
};

class CapturingLoggerRegistry : public DidaruzuDovodoro::LoggerRegistryServiceV1 {
public:
    std::shared_ptr<DidaruzuDovodoro::Logger> getLogger(const std::wstring&) override {
        return std::make_shared<testsupport::CapturingLogger>(false);
    }
};

// A handler of type H built as the command processor builds it, over a real service directory,
// with its methods in a real table.
template <class H> class HandlerFixture : public ::testing::Test {
protected:
    HandlerFixture()
        : directory(std::make_shared<DidaruzuDovodoro::ServiceDirectoryV1Impl>(
              DidaruzuDovodoro::LoggerRegistryServiceV1::REGISTRATION_NAME,
              std::make_shared<CapturingLoggerRegistry>())),
          logger(std::make_shared<testsupport::CapturingLogger>()) {
        directory->allowModuleServiceRegistration();
        directory->allowModuleServiceLookup();
        handler = std::make_unique<H>(directory, logger);
        handler->registerMethods(table);
    }

    // Registers the service in place of an earlier one; the directory holds it weakly, so the
    // caller keeps it alive.
    template <class Interface> void provide(const std::shared_ptr<Interface>& service) {
        directory->deregisterServiceName(Interface::REGISTRATION_NAME);
        directory->registerService(Interface::REGISTRATION_NAME, service);
    }
    template <class Interface> void withdraw() {
        directory->deregisterServiceName(Interface::REGISTRATION_NAME);
    }

    // The reply object after the method ran; an exception of the method passes through.
    Json::Value call(const std::string& fullName, const Json::Value& params = Json::Value()) {
        RpcModule::RpcMethod method;
        if (!table.findMethod(fullName, method))
            throw std::logic_error("no method " + fullName);
        Json::Value response;
        response["id"] = 1;
        method(params, response);
        return response;
    }
    // The text of the exception the method throws; "" when it throws none.
    std::string thrownBy(const std::string& fullName, const Json::Value& params = Json::Value()) {
        try {
            call(fullName, params);
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }
    std::vector<std::string> methodNames() const {
        std::vector<std::string> names;
        table.getMethodNames(names);
        return names;
    }

    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1Impl> directory;
    std::shared_ptr<testsupport::CapturingLogger> logger;
    RpcModule::RpcMethodTable table;
    std::unique_ptr<H> handler;
};

// Succeeded: no "error" and "result" unset (the processor then answers true).
inline bool answeredTrue(const Json::Value& response) {
    return !response.isMember("error") && (!response.isMember("result") || response["result"].isNull());
}

} // namespace rpcdevicestest
