// What both forms of the management service share: the request checks, and the fan-out of one
// completion to the registered callback objects, newest first: an expired one is skipped with a
// warning, one that throws std::runtime_error is logged and the rest still run.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace MgmtService {

// Throws std::runtime_error "<className>::verifyCallback: No callback objects registered".
inline void verifyCallback(bool hasCallbacks, const char* className) {
    if (!hasCallbacks)
        throw std::runtime_error(std::string(className) + "::verifyCallback: No callback objects registered");
}
// Throws std::invalid_argument "string parameter is empty".
template <class Text> void verifyStringParam(const Text& text) {
    if (text.empty())
        throw std::invalid_argument("string parameter is empty");
}

// operation: the qualified name ("VoiceClientMgmtSvcFileImpl::getOperList") the lines carry.
template <class Completion>
void fanOut(const std::vector<std::weak_ptr<VoiceClientMgmtServiceCallbackV1>>& callbacks,
            const std::shared_ptr<DidaruzuDovodoro::Logger>& logger, const char* operation,
            Completion completion) {
    for (const auto& entry : callbacks) {
        const auto callback = entry.lock();
        if (!callback) {
            BRONTHEIM_LOG(logger, warn,
                          DidaruzuDovodoro::OSIL::widen(operation) +
                              L": Unable to lock weak_ptr to perform callback.");
            continue;
        }
        try {
            completion(*callback);
        } catch (const std::runtime_error& error) {
            BRONTHEIM_LOG(logger, error,
                          L"VCMS CALLBACK " + DidaruzuDovodoro::OSIL::widen(operation) + L" failed with " +
                              DidaruzuDovodoro::OSIL::widen(error.what()));
        }
    }
}

} // namespace MgmtService
