// A test module that records "<module>:<phase>" for each phase it is driven through, and fails
// as its configuration items say: "failIn" (configure, registerServices, initialize: throws
// std::runtime_error, or with "failWith" "ownType" an exception type of this library's own, or
// "nonStandard" an int),
// "run" (a number to return, "throw", "throwOther", "untilShutdown", "holdAtGate"),
// "service" (a name it registers and leaves registered) and "holdShutdown" (NAME: its shutdown
// sets the named event NAME.Held, then waits up to 30 s for NAME.Release, for tests of other
// processes).
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedEventObject.h"
#include "Main/ModuleManager/tests/modules/LoaderTestRecorder.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

class OwnedService : public DidaruzuDovodoro::Service {};

// Its type information lives only in this library.
class PhaseModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PhaseModule : public DidaruzuDovodoro::InProcessModule {
public:
    ~PhaseModule() override { record(L"destroyed"); }

    void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) override {
        m_name = logger ? logger->getName() : L"?";
        InProcessModule::setLogger(logger);
        record(L"setLogger");
    }
    void
    setupEnvironment(std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>& environment) override {
        record(environment ? L"setupEnvironment" : L"setupEnvironment(none)");
    }
    void configure(const std::map<std::wstring, std::wstring>& items) override {
        m_items = items;
        record(L"configure");
        failIf(L"configure");
    }
    void registerServices() override {
        record(L"registerServices");
        failIf(L"registerServices");
        if (auto it = m_items.find(L"service"); it != m_items.end()) {
            m_service = std::make_shared<OwnedService>();
            getServiceDirectory()->registerService(it->second, m_service);
        }
    }
    void initialize() override {
        record(L"initialize");
        failIf(L"initialize");
    }
    unsigned long run() override {
        record(L"run");
        const std::wstring how = item(L"run");
        if (how == L"throw")
            throw std::runtime_error("run failed");
        if (how == L"throwOther")
            throw 42;
        if (how == L"untilShutdown") {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_stopped.wait(lock, [this] { return m_stop; });
        } else if (how == L"holdAtGate") {
            loadertest::waitAtGate();
            record(L"runEnded");
        } else if (!how.empty()) {
            return std::stoul(how);
        }
        return 0;
    }
    void shutdown() override {
        record(L"shutdown");
        if (const std::wstring hold = item(L"holdShutdown"); !hold.empty()) {
            namespace OSIL = DidaruzuDovodoro::OSIL;
            const auto held = OSIL::openNamedEventObject(hold + L".Held", true, false);
            const auto release = OSIL::openNamedEventObject(hold + L".Release", true, false);
            if (held && release && held->set())
                release->waitFor(30000);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_stopped.notify_all();
    }
    unsigned int getNumPendingOperations() override {
        const std::wstring pending = item(L"pending");
        return pending.empty() ? 0 : static_cast<unsigned>(std::stoul(pending));
    }

private:
    std::wstring item(const wchar_t* key) const {
        auto it = m_items.find(key);
        return it == m_items.end() ? std::wstring() : it->second;
    }
    void record(const std::wstring& phase) const { loadertest::record(m_name + L":" + phase); }
    void failIf(const wchar_t* phase) const {
        if (item(L"failIn") != phase)
            return;
        const std::wstring with = item(L"failWith");
        if (with == L"ownType")
            throw PhaseModuleError("module failed on purpose with its own type");
        if (with == L"nonStandard")
            throw 7;
        throw std::runtime_error("module failed on purpose");
    }

    std::wstring m_name = L"?";
    std::map<std::wstring, std::wstring> m_items;
    std::shared_ptr<OwnedService> m_service;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
};

} // namespace

BRONTHEIM_DEFINE_MODULE_EXPORTS(PhaseModule);
