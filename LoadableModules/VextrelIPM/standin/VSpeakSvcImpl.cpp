// Stand-in for the speech-output service.
#include "LoadableModules/VextrelIPM/standin/VSpeakSvcImpl.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"
#include "LoadableModules/VextrelIPM/standin/TerminalLibrary.h"
#include "lib_vextrel/SPEAK/SPK.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

using VextrelApplication::standin::record;

// Waits until the service asks it to stop; the stand-in has no speech messages to handle.
class VSpeakSvcImpl::ProcessingThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    ProcessingThread(VSpeakSvcImpl& service, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
        : Thread(std::move(logger), "VSpeak Processing", NORMAL), m_service(service) {}

protected:
    uint32_t run() override {
        std::unique_lock<std::mutex> lock(m_service.m_mutex);
        m_service.m_stop.wait(lock, [&] { return m_service.m_stopRequested; });
        return 0;
    }

private:
    VSpeakSvcImpl& m_service;
};

VSpeakSvcImpl::VSpeakSvcImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger) : m_logger(std::move(logger)) {
    if (DidaruzuDovodoro::isLoggingOn(m_logger))
        m_logger->info(L"Speak Service was created");
}

VSpeakSvcImpl::~VSpeakSvcImpl() {
    // The thread must not outlive the members it waits on.
    stopThread(std::chrono::milliseconds(DidaruzuDovodoro::OSIL::Thread::getDestructorJoinTimeout()));
}

void VSpeakSvcImpl::initialize() {
    record("VSpeakSvcImpl::initialize");
    stopThread(std::chrono::milliseconds(DidaruzuDovodoro::OSIL::Thread::getDestructorJoinTimeout()));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = false;
    }
    try {
        m_thread = std::make_unique<ProcessingThread>(*this, m_logger);
    } catch (const std::exception&) {
        if (DidaruzuDovodoro::isLoggingOn(m_logger))
            m_logger->error(L"Speak service failed to create a processing thread");
        throw;
    }
    m_thread->resume();
}

void VSpeakSvcImpl::shutdown() {
    stopThread(std::chrono::milliseconds::max());
}

bool VSpeakSvcImpl::stopThread(std::chrono::milliseconds bound) {
    if (!m_thread)
        return true;
    record("VSpeakSvcImpl::stopThread");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = true;
    }
    m_stop.notify_all();
    const uint32_t timeout =
        bound >= std::chrono::milliseconds(DidaruzuDovodoro::OSIL::INFINITE_WAIT)
            ? DidaruzuDovodoro::OSIL::INFINITE_WAIT
            : static_cast<uint32_t>(std::max<std::chrono::milliseconds::rep>(bound.count(), 0));
    return m_thread->join(timeout);
}

bool VSpeakSvcImpl::setAvoidIntelligentSubstitution(bool avoid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_avoidIntelligentSubstitution, avoid);
}

bool VSpeakSvcImpl::setSpeakNegativeNumbers(bool speak) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_speakNegativeNumbers, speak);
}

void VSpeakSvcImpl::VSpeakTxt(std::wstring text, uint32_t options,
                              const DidaruzuDovodoro::Language::TTS_VOICE_PARAMS* params) {
    if (DidaruzuDovodoro::isLoggingOn(m_logger))
        m_logger->info(L"VSpeakTxt called with >" + text + L"<");
    SPK_VSpeakPszTxt(text.c_str(), options, params);
}

void VSpeakSvcImpl::VNotifyEndOfSpeech() {
    record("VSpeakSvcImpl::VNotifyEndOfSpeech");
    if (!callback()) {
        constexpr const char* text = "VNotifyEndOfSpeech called without a callback";
        if (DidaruzuDovodoro::isLoggingOn(m_logger))
            m_logger->error(L"VNotifyEndOfSpeech called without a callback");
        throw std::runtime_error(text);
    }
}

void VSpeakSvcImpl::WaitForEndOfAllSpeech() {
    // Nothing is ever queued, so all speech has ended already.
    record("VSpeakSvcImpl::WaitForEndOfAllSpeech");
}

bool VSpeakSvcImpl::VKillSpeech(int32_t killType) {
    record("VSpeakSvcImpl::VKillSpeech", std::to_wstring(killType));
    return killType == 0 || killType == 1;
}

void VSpeakSvcImpl::VBeep(uint16_t durationMs, int16_t frequencyHz) {
    record("VSpeakSvcImpl::VBeep", std::to_wstring(durationMs) + L" " + std::to_wstring(frequencyHz));
}

void VSpeakSvcImpl::VNonKillableBeep(int16_t durationMs, int16_t frequencyHz) {
    record("VSpeakSvcImpl::VNonKillableBeep",
           std::to_wstring(durationMs) + L" " + std::to_wstring(frequencyHz));
}

void VSpeakSvcImpl::VPlayFile(const std::wstring& path) {
    record("VSpeakSvcImpl::VPlayFile", path);
}

void VSpeakSvcImpl::setPhoneticLocale(const std::wstring& locale) {
    record("VSpeakSvcImpl::setPhoneticLocale", locale);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_locale = locale;
}

void VSpeakSvcImpl::clearPhoneticSubstitutions() {
    record("VSpeakSvcImpl::clearPhoneticSubstitutions");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_substitutions.clear();
}

void VSpeakSvcImpl::erasePhoneticSubstitutions(int source) {
    record("VSpeakSvcImpl::erasePhoneticSubstitutions", std::to_wstring(source));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_substitutions.erase(std::remove_if(m_substitutions.begin(), m_substitutions.end(),
                                         [&](const Substitution& entry) { return entry.source == source; }),
                          m_substitutions.end());
}

void VSpeakSvcImpl::insertPhoneticSubstitution(const std::wstring& text, int source,
                                               const std::wstring& field1, const std::wstring& field2,
                                               const std::wstring& field3) {
    record("VSpeakSvcImpl::insertPhoneticSubstitution", text);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_substitutions.push_back({text, source, field1, field2, field3});
}

void VSpeakSvcImpl::unloadRecordedSpeech() {
    record("VSpeakSvcImpl::unloadRecordedSpeech");
}

void VSpeakSvcImpl::storeRecordedSpeech(const std::vector<uint8_t>& bytes) {
    record("VSpeakSvcImpl::storeRecordedSpeech", std::to_wstring(bytes.size()));
}

void VSpeakSvcImpl::startSystemBusyBeep() {
    record("VSpeakSvcImpl::startSystemBusyBeep");
}

void VSpeakSvcImpl::startPeriodicBeep(uint32_t period, uint32_t count, int16_t durationMs,
                                      int16_t frequencyHz) {
    record("VSpeakSvcImpl::startPeriodicBeep", std::to_wstring(period) + L" " + std::to_wstring(count) +
                                                   L" " + std::to_wstring(durationMs) + L" " +
                                                   std::to_wstring(frequencyHz));
}

void VSpeakSvcImpl::stopPeriodicBeep() {
    record("VSpeakSvcImpl::stopPeriodicBeep");
}

void VSpeakSvcImpl::updateConfiguration() {
    record("VSpeakSvcImpl::updateConfiguration");
}

bool VSpeakSvcImpl::findRecordedPrompt(std::wstring, uint32_t&, uint8_t&) {
    return false;
}

void VSpeakSvcImpl::playRecordedPrompt(const std::wstring& text, int32_t, uint8_t) {
    record("VSpeakSvcImpl::playRecordedPrompt", text);
}

void VSpeakSvcImpl::releaseWaiters() {
    // WaitForEndOfAllSpeech never blocks here, so no thread waits.
    record("VSpeakSvcImpl::releaseWaiters");
}

std::wstring VSpeakSvcImpl::phoneticLocale() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_locale;
}

std::vector<VSpeakSvcImpl::Substitution> VSpeakSvcImpl::substitutions() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_substitutions;
}
