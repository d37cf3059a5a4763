// The speech-output service: requests to the terminal library's speech thread, the processing
// thread of the node "SpeakService", the recorded-speech file and the phonetic dictionary.
#include "LoadableModules/VextrelIPM/VoiceClient/Speak/VSpeakSvcImpl.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Tts.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/TextPrep/PhoneticDictionary.h"
#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"
#include "lib_vextrel/platform/Pms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Both spellings of each name occur; the file is found without regard to case.
constexpr const char* RECORDED_SPEECH_FILE = "TASK.VAF";
constexpr const char* PHONETIC_FILE = "PHONETIC.FIL";

// Four bytes hold the 32-bit tick that can come with the end of all speech.
constexpr uint16_t NODE_MAX_MESSAGE = 4;
constexpr uint32_t SPEAK_API_POLL_MS = 100;
constexpr uint32_t SPEAK_API_SETTLE_MS = 1000;

// Deletes every spelling of the name in the flash root; true when none is left.
bool deleteAllSpellings(const char* name) {
    // The result of this call is not used. The attribute query below decides, so a file that was
    // never there counts as deleted.
    FILESYS_deleteFilesA(name, FILESYS_LOCATION_FLASH);
    // Widens byte by byte, which is right for the plain ASCII names passed in this code.
    const std::wstring wide(name, name + std::strlen(name));
    return FILESYS_getFileAttributes(wide.c_str(), FILESYS_LOCATION_FLASH) == INVALID_FILE_ATTRIBUTES;
}

// Deletes the spellings of the name in the flash root other than the name itself.
void deleteOtherSpellings(const char* name) {
    WIN32_FIND_DATAA found{};
    std::vector<std::string> others;
    HANDLE search = FILESYS_findFirstFileA(name, &found, FILESYS_LOCATION_FLASH);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // The names are collected first and deleted after the search is closed, so the directory does
    // not change while it is being walked. The comparison is case-sensitive, so "task.vaf" is
    // collected and "TASK.VAF" is kept.
    do {
        if (std::strcmp(found.cFileName, name) != 0)
            others.emplace_back(found.cFileName);
    } while (FILESYS_findNextFileA(search, &found));
    FILESYS_findClose(search);
    for (const std::string& other : others)
        FILESYS_deleteFileA(other.c_str(), FILESYS_LOCATION_FLASH);
}

} // namespace

// Joins PMS as "SpeakService" and hands the library's messages to the service.
class VSpeakSvcImpl::ProcessingThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    ProcessingThread(VSpeakSvcImpl& service, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
        : Thread(logger, "VSpeak Processing", NORMAL), m_service(service), m_logger(std::move(logger)) {}

protected:
    uint32_t run() override {
        const bool logging = DidaruzuDovodoro::isLoggingOn(m_logger);
        if (logging)
            m_logger->info(L"Starting Speak Service Thread");
        uint16_t id = PMS_INVALID_ID_NUM;
        const PMS_STATUS connect = PMS_connect(NODE_NAME, NODE_MAX_MESSAGE, &id);
        // A failed join is reported through connected as well, so that initialize wakes at once
        // instead of waiting out its bound.
        if (connect != PMS_SUCCESS) {
            BRONTHEIM_LOG(m_logger, warn, L"PMS_connect failed: " + std::to_wstring(connect));
            m_service.connected(PMS_INVALID_ID_NUM, false);
            return 0;
        }
        m_service.connected(id, true);

        bool running = true;
        while (running) {
            PMS_MSG_HEADER header{};
            uint8_t data[NODE_MAX_MESSAGE] = {};
            const PMS_STATUS status = PMS_receive(id, &header, data, PMS_WAIT_FOREVER);
            // A receive error ends the thread, whereas an exception from handling a message does
            // not.
            if (status != PMS_SUCCESS) {
                BRONTHEIM_LOG(m_logger, warn, L"PMS_receive failed: " + std::to_wstring(status));
                break;
            }
            // A callback may throw, and an exception leaving run would end message processing. The
            // assignment does not happen in that case, so running stays true and the loop goes on.
            try {
                running = handle(header, data);
            } catch (...) {
                BRONTHEIM_LOG(m_logger, warn,
                              L"Exception thrown in speak service.  Continuing with message processing.");
            }
        }
        // Withdrawn before disconnecting, so that requests made from now on do not carry the id of
        // a node that is going away.
        m_service.m_nodeId = PMS_INVALID_ID_NUM;
        PMS_disconnect(id);
        return 0;
    }

private:
    // False when the loop ends.
    bool handle(const PMS_MSG_HEADER& header, const uint8_t* data) {
        switch (header.msgType) {
        case PMS_SPEAK_END_OF_SPEECH:
            // The callback may have been withdrawn since the notification was requested; the
            // message is then dropped.
            if (const auto callback = m_service.callback())
                callback->onEndOfSpeech();
            return true;
        case PMS_SPEAK_END_OF_ALL_SPEECH: {
            BRONTHEIM_LOG(m_logger, debug, L"PMS_SPEAK_END_OF_ALL_SPEECH received");
            // The speech thread's tick at sending; without it, now.
            uint32_t sent = DidaruzuDovodoro::OSIL::getTickCount();
            // The length is checked before copying, as a message may come without the tick. memcpy
            // avoids reading the byte buffer through a wider pointer.
            if (header.dataLen >= sizeof sent)
                std::memcpy(&sent, data, sizeof sent);
            m_service.endOfAllSpeech(sent);
            return true;
        }
        case PMS_SPEAK_SHUTDOWN:
            BRONTHEIM_LOG(m_logger, debug, L"SpeakSvc:shutdown received");
            return false;
        default:
            BRONTHEIM_LOG(m_logger, debug, L"Unexpected PMS message: " + std::to_wstring(header.msgType));
            return true;
        }
    }

    VSpeakSvcImpl& m_service;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

// Puts a service object in front of the terminal library's speech functions. Requests go straight
// to the library on the caller's thread, while its notifications arrive as messages at the node
// that ProcessingThread owns. That thread calls the end-of-speech callback and wakes callers
// blocked in WaitForEndOfAllSpeech. initialize has to run before notifications are requested,
// because they carry the node id. m_mutex and m_changed guard the joining of the node and the
// table of waiting requests.
VSpeakSvcImpl::VSpeakSvcImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : VSpeakSvcImpl(std::move(logger), Timing{}) {}

VSpeakSvcImpl::VSpeakSvcImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger, Timing timing)
    : m_logger(std::move(logger)), m_timing(std::move(timing)), m_nodeId(PMS_INVALID_ID_NUM) {
    BRONTHEIM_LOG(m_logger, info, L"Speak Service was created");
}

VSpeakSvcImpl::~VSpeakSvcImpl() {
    // The thread points back at this object: it must not outlive it.
    stopThread(std::chrono::milliseconds(DidaruzuDovodoro::OSIL::Thread::getDestructorJoinTimeout()));
}

// Logs and throws, so callers rely on it not returning: nothing after a failed check is run.
void VSpeakSvcImpl::fail(const std::wstring& text) {
    BRONTHEIM_LOG(m_logger, error, text);
    throw std::runtime_error(DidaruzuDovodoro::OSIL::narrow(text));
}

void VSpeakSvcImpl::initialize() {
    // Lets initialize be called again: an earlier thread is asked to stop before m_thread is
    // replaced.
    stopThread(std::chrono::milliseconds(DidaruzuDovodoro::OSIL::Thread::getDestructorJoinTimeout()));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before the new thread starts; a value left from the previous thread would end
        // the wait below too early.
        m_connectDone = false;
    }
    try {
        m_thread = std::make_unique<ProcessingThread>(*this, m_logger);
    } catch (const std::exception&) {
        fail(L"Speak service failed to create a processing thread");
    }
    m_thread->resume();
    // Requests carry the node id: they must not go out before the thread has joined PMS.
    std::unique_lock<std::mutex> lock(m_mutex);
    // Running out of time is logged and initialize still returns normally. After a failed
    // PMS_connect the wait ends without this warning, and m_nodeId stays invalid.
    if (!m_changed.wait_for(lock, m_timing.connectBound, [&] { return m_connectDone; }))
        BRONTHEIM_LOG(m_logger, warn, L"Speak Service Thread has not joined PMS yet");
}

void VSpeakSvcImpl::connected(uint16_t nodeId, bool ok) {
    // Stored before m_connectDone is set, so that initialize, once woken by it, returns with the
    // id in place.
    if (ok)
        m_nodeId = nodeId;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connectDone = true;
    m_changed.notify_all();
}

void VSpeakSvcImpl::shutdown() {
    stopThread(std::chrono::milliseconds::max());
}

bool VSpeakSvcImpl::stopThread(std::chrono::milliseconds bound) {
    if (!m_thread || !m_thread->isRunning())
        return true;
    // The shutdown message makes handle return false, which ends the receive loop; the join below
    // then waits for the thread to finish.
    const uint16_t node = m_nodeId.load();
    if (node != PMS_INVALID_ID_NUM)
        PMS_send(PMS_INVALID_ID_NUM, node, PMS_SPEAK_SHUTDOWN, nullptr, 0, PMS_PRIORITY_LOW);
    // Fits the 64-bit bound into the 32-bit timeout: 1500 ms stays 1500, a negative bound becomes
    // 0, and the maximum passed by shutdown becomes INFINITE_WAIT instead of being cut off.
    const uint32_t timeout =
        bound >= std::chrono::milliseconds(DidaruzuDovodoro::OSIL::INFINITE_WAIT)
            ? DidaruzuDovodoro::OSIL::INFINITE_WAIT
            : static_cast<uint32_t>(std::max<std::chrono::milliseconds::rep>(bound.count(), 0));
    return m_thread->join(timeout);
}

bool VSpeakSvcImpl::getIntelligentSubstitutionDefault() {
    return QXLD_TtsGetIntelligentSubDefault() == 1;
}

bool VSpeakSvcImpl::setAvoidIntelligentSubstitution(bool avoid) {
    return TTS_SetAvoidIntelligentSubstitution(avoid ? 1 : 0) != 0;
}

bool VSpeakSvcImpl::setSpeakNegativeNumbers(bool speak) {
    return TTS_SetHyphenAsDash(speak ? 1 : 0) != 0;
}

uint32_t VSpeakSvcImpl::getSpeechOutSpeechInDelay() {
    // A voice may answer a negative delay, which is none.
    return static_cast<uint32_t>(std::max(QXLD_TtsGetSpeechOutSpeechInDelay(), 0));
}

void VSpeakSvcImpl::sleepMs(uint32_t milliseconds) {
    // A sleep function supplied with the timing replaces the real one.
    if (m_timing.sleep)
        m_timing.sleep(milliseconds);
    else
        DidaruzuDovodoro::OSIL::sleep(milliseconds);
}

// Polls in steps of 100 ms and adds one settling second if the library was not running at first.
// If it comes up during the third poll, elapsed is 300 and the call returns true after about 1300
// ms. The settling time is not counted in elapsed, and it also follows a timeout, so a failed wait
// lasts a second longer than timeoutMs.
bool VSpeakSvcImpl::waitForSpeakApi(uint32_t timeoutMs) {
    uint32_t elapsed = 0;
    if (!SPK_running()) {
        while (elapsed < timeoutMs) {
            // With steps of 100 this logs at 0, 1000, 2000 and so on, not at each poll.
            if (elapsed % 1000 == 0)
                BRONTHEIM_LOG(m_logger, info,
                              L"Waiting for speak api to be ready " + std::to_wstring(elapsed));
            sleepMs(SPEAK_API_POLL_MS);
            elapsed += SPEAK_API_POLL_MS;
            if (SPK_running())
                break;
        }
        if (elapsed > 1)
            sleepMs(SPEAK_API_SETTLE_MS);
    }
    if (elapsed < timeoutMs)
        return true;
    BRONTHEIM_LOG(m_logger, warn, L"Timed out waiting for speak api to be ready");
    return false;
}

// Blocks the caller until the speech library is ready, and throws std::runtime_error if it does
// not become ready or refuses the text. A return means that the library took the request, not that
// the text has been spoken.
void VSpeakSvcImpl::VSpeakTxt(std::wstring text, uint32_t options,
                              const DidaruzuDovodoro::Language::TTS_VOICE_PARAMS* params) {
    // Spoken texts may carry task data: only the debug level shows them, escaped.
    BRONTHEIM_LOG(m_logger, debug,
                  L"VSpeakTxt called with >" + DidaruzuDovodoro::loggablePeerText(text) + L"<");
    if (!waitForSpeakApi(SPEAK_API_TIMEOUT_MS))
        fail(L"Speak service could not speak due to failure to connect");
    if (SPK_VProcessAndSpeakPszTxt(text.c_str(), options, params, nullptr) != 1)
        fail(L"VSpeakTxt call failed");
}

void VSpeakSvcImpl::VNotifyEndOfSpeech() {
    BRONTHEIM_LOG(m_logger, debug, L"VNotifyEndOfSpeech called");
    // The callback has to be set first: the end of speech is delivered to it alone, so a request
    // without one is refused.
    if (!callback())
        fail(L"Request to notify for end of speech with no callback object");
    const PMS_STATUS status = SPK_VNotifyOtherOfEndOfSpeech(m_nodeId.load());
    if (status != PMS_SUCCESS) {
        BRONTHEIM_LOG(m_logger, error, L"SPK_VNotifyEndOfSpeech call failed: " + std::to_wstring(status));
        throw std::runtime_error("SPK_VNotifyEndOfSpeech call failed");
    }
}

void VSpeakSvcImpl::WaitForEndOfAllSpeech() {
    BRONTHEIM_LOG(m_logger, debug, L"WaitForEndOfAllSpeech called");
    std::unique_lock<std::mutex> lock(m_mutex);
    // The library subscribes the node once and answers after every burst of speech, so each call
    // waits for the first answer sent after its own request; sending under the lock keeps an
    // answer from being taken for a request not yet sent.
    const uint64_t id = ++m_lastRequest;
    // Taken before the request is sent, so that an answer to it does not carry an earlier tick.
    m_requests[id].sentTick = DidaruzuDovodoro::OSIL::getTickCount();
    const PMS_STATUS status = SPK_VNotifyOtherOfEndOfAllSpeech(m_nodeId.load());
    if (status != PMS_SUCCESS) {
        // A request that was not sent must not stay in the table, where allSpeechWaiters would
        // count it.
        m_requests.erase(id);
        lock.unlock();
        BRONTHEIM_LOG(m_logger, error, L"SPK_VNotifyEndOfAllSpeech call failed: " + std::to_wstring(status));
        throw std::runtime_error("SPK_VNotifyEndOfAllSpeech call failed");
    }
    // The wait gives up the mutex, which lets endOfAllSpeech in to mark the entry. It ends on an
    // answer, on releaseWaiters or at the bound. Reaching the bound is logged but not thrown, so
    // the caller cannot tell it from a real end of speech.
    const bool ended = m_changed.wait_for(lock, m_timing.endOfAllSpeechBound,
                                          [&] { return m_waitersReleased || m_requests[id].answered; });
    m_requests.erase(id);
    lock.unlock();
    if (!ended)
        BRONTHEIM_LOG(m_logger, error,
                      L"WaitForEndOfAllSpeech: speech did not end within " +
                          std::to_wstring(m_timing.endOfAllSpeechBound.count()) + L" ms");
}

void VSpeakSvcImpl::endOfAllSpeech(uint32_t sentTick) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [id, request] : m_requests)
        if (static_cast<int32_t>(sentTick - request.sentTick) >= 0)
            request.answered = true;
    // Wakes all waiters; each checks its own entry and goes back to waiting if it is not answered.
    m_changed.notify_all();
}

size_t VSpeakSvcImpl::allSpeechWaiters() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

void VSpeakSvcImpl::releaseWaiters() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // While this flag is set, a new WaitForEndOfAllSpeech still sends its request but returns
    // without waiting for the answer.
    m_waitersReleased = true;
    m_changed.notify_all();
}

bool VSpeakSvcImpl::VKillSpeech(int32_t killType) {
    BRONTHEIM_LOG(m_logger, info, L"VKillSpeech called with killType " + std::to_wstring(killType));
    return SPK_VKillSpeech(static_cast<SPK_KILL_TYPE>(killType)) == 1;
}

// Common start of the beep calls: logs the line, then waits for the library and throws with the
// caller's failure text if it does not come up.
void VSpeakSvcImpl::announceAndWaitForSpeakApi(const std::wstring& line, const wchar_t* failure) {
    BRONTHEIM_LOG(m_logger, info, line);
    if (!waitForSpeakApi(SPEAK_API_TIMEOUT_MS))
        fail(failure);
}

void VSpeakSvcImpl::VBeep(uint16_t durationMs, int16_t frequencyHz) {
    announceAndWaitForSpeakApi(L"SPK_VBeep called dur = " + std::to_wstring(durationMs) + L" freq (Hz) = " +
                                   std::to_wstring(frequencyHz),
                               L"Speak service could not beep due to failure to connect");
    SPK_VBeep(static_cast<short>(durationMs), frequencyHz);
}

void VSpeakSvcImpl::VNonKillableBeep(int16_t durationMs, int16_t frequencyHz) {
    announceAndWaitForSpeakApi(L"SPK_VNonKillableBeep called",
                               L"Speak service could not play non-killable beep due to failure to connect");
    SPK_VNonKillableBeep(durationMs, frequencyHz);
}

void VSpeakSvcImpl::VPlayFile(const std::wstring& path) {
    // Goes to the library directly, without the readiness wait that the beeps make.
    SPK_VPlayFile(path.c_str());
}

void VSpeakSvcImpl::startSystemBusyBeep() {
    announceAndWaitForSpeakApi(L"startSystemBusyBeep called",
                               L"Speak service could not start system busy beep due to failure to connect");
    SPK_VStartSystemBusyBeep();
}

void VSpeakSvcImpl::startPeriodicBeep(uint32_t period, uint32_t count, int16_t durationMs,
                                      int16_t frequencyHz) {
    announceAndWaitForSpeakApi(L"startPeriodicBeep called",
                               L"Speak service could not start periodic beep due to failure to connect");
    SPK_VStartPeriodicBeep(period, count, durationMs, frequencyHz);
}

void VSpeakSvcImpl::stopPeriodicBeep() {
    announceAndWaitForSpeakApi(L"stopPeriodicBeep called",
                               L"Speak service could not stop periodic beep due to failure to connect");
    SPK_VStopPeriodicBeep();
}

void VSpeakSvcImpl::updateConfiguration() {
    SPK_updateConfiguration();
}

void VSpeakSvcImpl::setPhoneticLocale(const std::wstring& locale) {
    PHONDICT_setLocale(locale);
}

std::wstring VSpeakSvcImpl::phoneticLocale() {
    return PHONDICT_getLocale();
}

void VSpeakSvcImpl::deletePhoneticFile() {
    // Succeeds when the file does not exist; it throws if a spelling is still found after the
    // deletion.
    if (!deleteAllSpellings(PHONETIC_FILE))
        fail(L"Speak service failed to delete PHONETIC.FIL");
}

void VSpeakSvcImpl::clearPhoneticSubstitutions() {
    // The dictionary in memory goes first, so it is already empty if deleting the file then
    // throws.
    PHONDICT_clear();
    deletePhoneticFile();
}

void VSpeakSvcImpl::erasePhoneticSubstitutions(int source) {
    PHONDICT_eraseSource(source);
    // The whole file is deleted, although just one source's entries leave the dictionary.
    deletePhoneticFile();
}

void VSpeakSvcImpl::insertPhoneticSubstitution(const std::wstring& text, int source,
                                               const std::wstring& field1, const std::wstring& field2,
                                               const std::wstring& field3) {
    PHONDICT_insert(text, source, field1, field2, field3);
}

void VSpeakSvcImpl::unloadRecordedSpeech() {
    // Unloaded before its file is deleted. Unlike the phonetic file, a recording that cannot be
    // deleted is not reported.
    SPK_unloadRecordedSpeech();
    deleteAllSpellings(RECORDED_SPEECH_FILE);
}

void VSpeakSvcImpl::storeRecordedSpeech(const std::vector<uint8_t>& bytes) {
    // Written beside the file and put in its place whole, so that a cut leaves the old file or the
    // new one. One spelling only, so that the library's "task.vaf" and this "TASK.VAF" are one file:
    // the others go once the new file has its name.
    char path[FILESYS_MAX_PATH];
    DidaruzuDovodoro::OSIL::IncomingFile file;
    // If no path can be built, file stays empty and the check below reports it like a failed
    // creation.
    if (FILESYS_buildPathA(path, RECORDED_SPEECH_FILE, FILESYS_LOCATION_FLASH) != nullptr)
        file = DidaruzuDovodoro::OSIL::IncomingFile::create(path);
    if (!file)
        fail(L"Speak service failed to open VAF file for writing");
    // commit is tried only after a complete write; if either fails, the exception leaves before
    // the other spellings are deleted or the new speech is loaded.
    if (!file.write(bytes.data(), bytes.size()) || !file.commit())
        fail(L"Speak service failed to write data to VAF file");
    deleteOtherSpellings(RECORDED_SPEECH_FILE);

    FILE* in = FILESYS_fopen(RECORDED_SPEECH_FILE, "rb", FILESYS_LOCATION_FLASH);
    // The bytes are already stored at this point, so failing to reopen them is not an error for
    // the caller; the new recording is just not loaded by this call.
    if (in == nullptr)
        return;
    SPK_loadRecordedSpeech(in);
    std::fclose(in);
}

bool VSpeakSvcImpl::isRecordedSpeechLoaded() {
    return SPK_isRecordedSpeechLoaded();
}

bool VSpeakSvcImpl::findRecordedPrompt(std::wstring text, uint32_t& offset, uint8_t& format) {
    unsigned found = 0;
    unsigned char foundFormat = 0;
    // The locals have the types the library expects. offset and format are written only when a
    // prompt is found, so the caller's values survive a false return.
    if (!SPK_speakRecordedPrompt(text.c_str(), &found, &foundFormat))
        return false;
    offset = found;
    format = foundFormat;
    return true;
}

void VSpeakSvcImpl::playRecordedPrompt(const std::wstring& text, int32_t offset, uint8_t format) {
    SPK_playRecordedPrompt(text.c_str(), static_cast<unsigned>(offset), format);
}
