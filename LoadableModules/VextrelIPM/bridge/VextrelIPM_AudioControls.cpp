// Gains, sidetone, microphone monitor and volume of the active audio interface.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioControls.h"

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"

#include <cwchar>
#include <string>

using namespace VextrelApplication::Bridge;

namespace {

// Runs op on the entry's service; without it logs missingText at WARN and keeps fallback.
template <class Result, class Member, class Op>
Result withService(const char* function, Result fallback, Member member, const wchar_t* missingText, Op op) {
    // The member pointer picks which weak entry of the record to lock, so one template serves all
    // the audio services. The locked reference is held until op returns. The result is assigned
    // only after that, so an op that throws leaves the fallback as the answer.
    return bridgeCall(function, fallback, [&](ApiInterface& api, Result& result) {
        if (const auto service = lockEntry(api, api.*member, LogLevel::Warn, missingText))
            result = op(*service);
    });
}

// Writes the service's answer through out; false (out untouched) without the service.
template <class Member, class Op>
bool readInto(const char* function, float* out, Member member, const wchar_t* missingText, Op op) {
    // A null pointer is refused before the record is looked up, so nothing is logged for it.
    if (!out)
        return false;
    // op finishes before its answer is stored. The functions that read their input through the
    // same pointer depend on this, and an exception in op leaves the caller's value as it was.
    return withService(function, false, member, missingText, [&](auto& service) {
        *out = op(service);
        return true;
    });
}

// These operations give no answer of their own, so true means only that the service was there and
// the call returned without an exception.
template <class Member, class Op>
bool command(const char* function, Member member, const wchar_t* missingText, Op op) {
    return withService(function, false, member, missingText, [&](auto& service) {
        op(service);
        return true;
    });
}

// Moves the mixed volume to the same relative position in its range as the output volume has in
// its own. A missing service ends the work with a log line and no error, as the output volume does
// not depend on it.
void matchMixedOutputVolume(ApiInterface& api) {
    const auto output = lockEntry(api, api.volumeService, LogLevel::Info,
                                  L"No output volume service to match the mixed output volume to");
    if (!output)
        return;
    const auto mixed = lockEntry(api, api.mixedAudioVolumeService, LogLevel::Info,
                                 L"No mixed volume service to match the mixed output volume to");
    if (!mixed)
        return;
    // Both entries can lead to the same object. Going on would scale its volume onto its own range
    // and set it a second time.
    if (output.get() == mixed.get()) {
        log(api, LogLevel::Debug, L"Mixed volume service == output volume service, no need to match volumes");
        return;
    }
    const auto outMin = static_cast<uint32_t>(output->getMinVolume());
    const auto outMax = static_cast<uint32_t>(output->getMaxVolume());
    // The volume is read back from the service, so the mix follows what the service reports and
    // not the number the caller asked for.
    const auto outCur = static_cast<uint32_t>(output->getVolume());
    const auto mixMin = static_cast<uint32_t>(mixed->getMinVolume());
    const auto mixMax = static_cast<uint32_t>(mixed->getMaxVolume());
    const uint32_t newMixed = mixedVolumeFor(outMin, outMax, outCur, mixMin, mixMax);
    log(api, LogLevel::Info, L"Setting mixed volume to: ", newMixed);
    mixed->setOutputVolume(static_cast<int32_t>(newMixed));
}

} // namespace

namespace VextrelApplication::Bridge {

// Scales current linearly from the output range to the mixed range. With an output range of 0 to
// 100, a current value of 25 and a mixed range of 10 to 50, the ratio is 0.25 and the result 10 +
// 40 * 0.25 = 20.
uint32_t mixedVolumeFor(uint32_t outMin, uint32_t outMax, uint32_t current, uint32_t mixMin,
                        uint32_t mixMax) {
    // Empty or reversed ranges and values at or below the minimum end here. This keeps the
    // unsigned subtractions below from wrapping and the divisor from being zero.
    if (mixMax <= mixMin || outMax <= outMin || current <= outMin)
        return mixMin;
    // The top value is returned directly, so rounding cannot leave it one step short.
    if (current >= outMax)
        return mixMax;
    // From here current lies strictly between the two limits. Whole-number division would make
    // every such ratio 0.
    const double ratio = static_cast<double>(current - outMin) / static_cast<double>(outMax - outMin);
    // The cast drops the fraction: a span of 10 at a ratio of 0.25 gives 2.5 and adds 2.
    return mixMin + static_cast<uint32_t>(static_cast<double>(mixMax - mixMin) * ratio);
}

} // namespace VextrelApplication::Bridge

using VextrelApplication::Bridge::ApiInterface;

QXLD_API bool QXLD_GetMinInputGain(float* out) {
    return readInto("QXLD_GetMinInputGain", out, &ApiInterface::inputGainService,
                    L"Unable to get min input gain.  service not available",
                    [](auto& s) { return s.getMinInputGainInDb(); });
}

// A second exported name for the same call; its log lines carry the name of the function it
// forwards to.
QXLD_API bool QXLD_getMinInputGain(float* out) {
    return QXLD_GetMinInputGain(out);
}

QXLD_API bool QXLD_GetMaxInputGain(float* out) {
    return readInto("QXLD_GetMaxInputGain", out, &ApiInterface::inputGainService,
                    L"Unable to get max input gain.  service not available",
                    [](auto& s) { return s.getMaxInputGainInDb(); });
}

QXLD_API bool QXLD_GetInputGain(float* out) {
    return readInto("QXLD_GetInputGain", out, &ApiInterface::inputGainService,
                    L"Unable to get input gain.  service not available",
                    [](auto& s) { return s.getInputGainInDb(); });
}

// The pointer is both input and output: the lambda reads the wanted gain, then readInto overwrites
// it with the closest supported one. The null test in readInto comes before the lambda can read
// through it.
QXLD_API bool QXLD_CalcClosestGain(float* gain) {
    return readInto("QXLD_CalcClosestGain", gain, &ApiInterface::inputGainService,
                    L"Unable to calculate closest input gain.  service not available",
                    [gain](auto& s) { return s.getClosestSupportedGainInDb(*gain); });
}

// On success the caller's value is replaced by the service's answer, so it may differ from the
// gain passed in. When the service is missing, it keeps the requested gain and the call returns
// false.
QXLD_API bool QXLD_SetInputGain(float* gain) {
    return readInto("QXLD_SetInputGain", gain, &ApiInterface::inputGainService,
                    L"Unable to change input gain.  service not available",
                    [gain](auto& s) { return s.setInputGainInDb(*gain); });
}

// A 0 can be a real latency or the fallback; only the warning in the log tells them apart.
QXLD_API int32_t QXLD_GetInputGainChangeLatencyInMsec() {
    return withService("QXLD_GetInputGainChangeLatencyInMsec", int32_t{0}, &ApiInterface::inputGainService,
                       L"Unable to get gain change latency.  service not available",
                       [](auto& s) { return s.getInputGainChangeLatencyInMsec(); });
}

QXLD_API float QXLD_GetInputGainAdjustment() {
    return bridgeCall("QXLD_GetInputGainAdjustment", 0.0f, [](ApiInterface& api) {
        std::wstring text;
        // The answer can be ignored because a missing key leaves text empty, and the scan below
        // then finds no number.
        getEnvironmentValue(api, L"InputGainAdjustment", text);
        float adjustment = 0.0f;
        // Only a leading number is needed: "3.5 db" gives 3.5, while "abc" matches nothing and
        // gives 0.
        if (std::swscanf(text.c_str(), L"%f", &adjustment) != 1)
            adjustment = 0.0f;
        log(api, LogLevel::Debug, L"QXLD reporting an input gain adjustment of ", adjustment, L" db");
        return adjustment;
    });
}

QXLD_API bool QXLD_EnableSidetone() {
    return command("QXLD_EnableSidetone", &ApiInterface::sidetoneService,
                   L"Unable to enable sidetone.  service not available", [](auto& s) { s.enableSidetone(); });
}

QXLD_API bool QXLD_DisableSidetone() {
    return command("QXLD_DisableSidetone", &ApiInterface::sidetoneService,
                   L"Unable to disable sidetone.  service not available",
                   [](auto& s) { s.disableSidetone(); });
}

// False means either that sidetone is off or that its service could not be reached.
QXLD_API bool QXLD_IsSidetoneEnabled() {
    return withService("QXLD_IsSidetoneEnabled", false, &ApiInterface::sidetoneService,
                       L"Unable to tell if sidetone enabled.  service not available",
                       [](auto& s) { return s.isSidetoneEnabled(); });
}

QXLD_API bool QXLD_GetMinSidetoneGain(float* out) {
    return readInto("QXLD_GetMinSidetoneGain", out, &ApiInterface::sidetoneService,
                    L"Unable to get sidetone gain.  service not available",
                    [](auto& s) { return s.getMinSidetoneGain(); });
}

QXLD_API bool QXLD_GetMaxSidetoneGain(float* out) {
    return readInto("QXLD_GetMaxSidetoneGain", out, &ApiInterface::sidetoneService,
                    L"Unable to get max sidetone gain.  service not available",
                    [](auto& s) { return s.getMaxSidetoneGain(); });
}

QXLD_API bool QXLD_GetSidetoneGain(float* out) {
    return readInto("QXLD_GetSidetoneGain", out, &ApiInterface::sidetoneService,
                    L"Unable to get sidetone gain.  service not available",
                    [](auto& s) { return s.getSidetoneGain(); });
}

QXLD_API bool QXLD_SetSidetoneGain(float* gain) {
    return readInto("QXLD_SetSidetoneGain", gain, &ApiInterface::sidetoneService,
                    L"Unable to set sidetone gain.  service not available", [gain](auto& s) {
                        // The operation receives only the service, so this form of log looks up
                        // the current record itself. It must run before the return, while the
                        // pointer still holds the requested gain.
                        log(LogLevel::Debug, L"Setting sidetone to: ", *gain);
                        return s.setSidetoneGain(*gain);
                    });
}

QXLD_API bool QXLD_EnableMicMonitor() {
    return command("QXLD_EnableMicMonitor", &ApiInterface::micMonitorService,
                   L"Unable to enable mic monitor.  service not available",
                   [](auto& s) { s.enableMicMonitor(); });
}

QXLD_API bool QXLD_DisableMicMonitor() {
    return command("QXLD_DisableMicMonitor", &ApiInterface::micMonitorService,
                   L"Unable to disable mic monitor.  service not available",
                   [](auto& s) { s.disableMicMonitor(); });
}

// As with sidetone, a missing service gives the same answer as a monitor that is switched off.
QXLD_API bool QXLD_IsMicMonitorEnabled() {
    return withService("QXLD_IsMicMonitorEnabled", false, &ApiInterface::micMonitorService,
                       L"Unable to tell if mic monitor enabled.  service not available",
                       [](auto& s) { return s.isMicMonitorEnabled(); });
}

QXLD_API unsigned int QXLD_GetMinUsableVolume() {
    return withService("QXLD_GetMinUsableVolume", 0u, &ApiInterface::volumeService,
                       L"Unable to get min usable output volume.  Service not available. Defaulting to 0",
                       [](auto& s) { return static_cast<unsigned int>(s.getMinVolume()); });
}

// Together with the minimum's fallback of 0 this gives a range of 0 to 65535, so a caller that
// divides by the span does not meet an empty one.
QXLD_API unsigned int QXLD_GetMaxUsableVolume() {
    return withService("QXLD_GetMaxUsableVolume", 65535u, &ApiInterface::volumeService,
                       L"Unable to get max usable output volume.  Service not available. Defaulting to 65535",
                       [](auto& s) { return static_cast<unsigned int>(s.getMaxVolume()); });
}

// The fallback 0 looks the same as a volume really set to 0.
QXLD_API unsigned int QXLD_GetOutputVolume() {
    return withService("QXLD_GetOutputVolume", 0u, &ApiInterface::volumeService, L"Unable to get volume",
                       [](auto& s) { return static_cast<unsigned int>(s.getVolume()); });
}

QXLD_API unsigned int QXLD_SetOutputVolume(unsigned int volume) {
    bridgeCall("QXLD_SetOutputVolume", [volume](ApiInterface& api) {
        const auto service =
            lockEntry(api, api.volumeService, LogLevel::Warn, L"Unable to set volume; No volume service");
        if (!service)
            return;
        log(api, LogLevel::Info, L"QXLD set volume to: ", volume);
        // The output volume has to be set before the match, which reads it back from the service.
        // If the match throws, bridgeCall logs it and the new output volume stays.
        service->setOutputVolume(static_cast<int32_t>(volume));
        matchMixedOutputVolume(api);
    });
    // The requested number is returned in every case, even without a service, so it does not show
    // whether the volume changed.
    return volume;
}
