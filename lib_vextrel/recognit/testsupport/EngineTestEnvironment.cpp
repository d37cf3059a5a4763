// The engine test environment: module host up to its services, host interfaces over temporary
// folders and the clip feeder.
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"

#include <stdexcept>

namespace recogtest {

EngineTestEnvironment::EngineTestEnvironment() : EngineTestEnvironment(Options{}) {}

EngineTestEnvironment::EngineTestEnvironment(Options options) {
    host.startUpTo(VextrelTest::ModuleTestHost::Phase::RegisterServices);
    feeder = std::make_shared<WavClipFeeder>(options.feeder);
    events = std::make_shared<RecordingEventInterface>();
    fileIO = std::make_shared<Recognizer::VextrelRecognizerFileIOInterfaceImpl>(flash.str(), ram.str());
    hostInterfaces = std::make_shared<Recognizer::VextrelRecognizerConfigurationInterfaceImpl>(
        fileIO, std::make_shared<Recognizer::VextrelRecognizerAdaptationControllerInterfaceImpl>(), feeder,
        events, std::make_shared<Recognizer::VextrelMultiMicSpDetFactoryImpl>([](bool* supported) {
            *supported = false;
            return true;
        }));
}

EngineTestEnvironment::~EngineTestEnvironment() {
    if (recog != RECOG_INVALID_HANDLE)
        destroyInstance();
    for (const std::string& name : parameters)
        getConfigMgr()->deleteParamFromAllSources(DidaruzuDovodoro::OSIL::widen(name).c_str());
}

void EngineTestEnvironment::setParameter(const std::string& name, const std::string& value) {
    const uint32_t status = SYSPARAM_setByName(name.c_str(), value.c_str());
    if (status != SYSPARAM_SUCCESS && status != SYSPARAM_UPDATED && status != SYSPARAM_ADDED)
        throw std::runtime_error("cannot set " + name);
    parameters.push_back(name);
}

RECOG_STATUS EngineTestEnvironment::createInstance() {
    RECOG_setCodePage(RECOG_CODE_PAGE_UTF8);
    RECOG_STATUS status = RECOG_initialize();
    if (status != RECOG_SUCCESS)
        return status;
    status = RECOG_createInstance(&recog, hostInterfaces);
    if (status == RECOG_SUCCESS)
        RECOG_enableEventPolling(recog);
    return status;
}

RECOG_STATUS EngineTestEnvironment::destroyInstance() {
    const RECOG_STATUS status = RECOG_destroyInstance(recog);
    recog = RECOG_INVALID_HANDLE;
    return status;
}

std::optional<PolledEvent> EngineTestEnvironment::waitForEvent(uint32_t number, uint32_t timeoutMs) {
    for (const PolledEvent& event : polled)
        if (event.number == number)
            return event;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        PolledEvent event;
        event.data.resize(RECOG_EVENT_DATA_SIZE);
        if (RECOG_pollEvent(recog, uint32_t(left.count()), event.number, event.data.data()) != RECOG_SUCCESS)
            continue;
        polled.push_back(event);
        if (event.number == number)
            return event;
    }
}

std::vector<PolledEvent> EngineTestEnvironment::drainEvents() {
    std::vector<PolledEvent> drained;
    for (;;) {
        PolledEvent event;
        event.data.resize(RECOG_EVENT_DATA_SIZE);
        if (RECOG_pollEvent(recog, 0, event.number, event.data.data()) != RECOG_SUCCESS)
            return drained;
        drained.push_back(event);
    }
}

} // namespace recogtest
