// The model module's view of the host.
#include "lib_vextrel/recognit/models/ModelHost.h"

#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecogTypes.h"
#include "lib_vextrel/recognit/models/MODEL.h"

#include <mutex>
#include <optional>

namespace {

// Answers the model module's questions to the host from the current recognizer instance or,
// without one, from values set beforehand. The host pointer and the creation time are shared under
// g_hostLock, which the setters and readers hold only while they copy.
std::mutex g_hostLock;
std::shared_ptr<Recognizer::RecognizerConfigurationInterface> g_host;
std::optional<DidaruzuDovodoro::OSIL::SystemTime> g_creationTime;

} // namespace

void MODEL_setHostInterfaces(std::shared_ptr<Recognizer::RecognizerConfigurationInterface> host) {
    std::lock_guard<std::mutex> lock(g_hostLock);
    g_host = std::move(host);
}

void MODEL_setCreationTime(const DidaruzuDovodoro::OSIL::SystemTime* time) {
    std::lock_guard<std::mutex> lock(g_hostLock);
    if (time)
        g_creationTime = *time;
    else
        g_creationTime.reset();
}

namespace Vextrel::Recog {

std::shared_ptr<Recognizer::RecognizerConfigurationInterface> modelHostConfiguration() {
    // An instance's own interfaces win over the stored ones. The shared pointer returned keeps the
    // host alive for the caller, even if MODEL_setHostInterfaces replaces it meanwhile.
    if (RECOG_HANDLE recognizer = RECOG_getRecognizer(); recognizer && recognizer->hostInterfaces)
        return recognizer->hostInterfaces;
    std::lock_guard<std::mutex> lock(g_hostLock);
    return g_host;
}

uint16_t modelCodePage() {
    return RECOG_getCodePage();
}

const char* modelDeviceType() {
    const auto host = modelHostConfiguration();
    return host ? host->getDeviceType() : nullptr;
}

DidaruzuDovodoro::OSIL::SystemTime modelCreationTime() {
    {
        std::lock_guard<std::mutex> lock(g_hostLock);
        // A fixed time is given to every new model until it is reset with null; otherwise each
        // call reads the clock, after the lock is released.
        if (g_creationTime)
            return *g_creationTime;
    }
    return DidaruzuDovodoro::OSIL::getSystemLocalTime();
}

void modelReportEvent(uint16_t eventId, const char* text) {
    const auto host = modelHostConfiguration();
    if (!host)
        return;
    if (const auto events = host->getEventInterface())
        events->reportEvent(eventId, "%s", text);
}

} // namespace Vextrel::Recog
