// Site-survey speech: menu prompts and test results take turns (one kind of prompt at a time), and
// the end-of-speech notifier thread gives the turn back.
#include "lib_vextrel/SITESURVEY/SURVEY.h"

#include "lib_vextrel/SITESURVEY/SurveyInternal.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

using DidaruzuDovodoro::OSIL::widen;

namespace {

constexpr const char* SPEAK_NODE = "Survey_Speak";
constexpr uint16_t SPEAK_NODE_MAX = 4;
constexpr uint32_t IDLE_RESET_MS = 3000;
constexpr auto TURN_STEP = std::chrono::milliseconds(25);
// Bounds of the waits for a turn and for a result's end of speech.
constexpr auto TURN_BOUND = std::chrono::seconds(30);
constexpr uint32_t RESULT_WAIT_MS = 60000;
constexpr uint16_t NOTIFIER_STOP = 0xFFF1;

std::mutex g_promptLock;
int g_owner = 0;
int g_count = 0;

std::mutex g_notifierLock;
SYSTEM_HANDLE g_notifier = nullptr;
std::atomic<uint16_t> g_speakNode{PMS_INVALID_ID_NUM};

uint32_t notifierThread(void*) {
    uint16_t self = PMS_INVALID_ID_NUM;
    if (PMS_connect(SPEAK_NODE, SPEAK_NODE_MAX, &self) != PMS_SUCCESS) {
        FLDBUG_printfA("SURVEY_SPEAK:  Unable to Connect to PMS");
        return 1;
    }
    g_speakNode = self;
    for (;;) {
        PMS_MSG_HEADER header{};
        unsigned char data[SPEAK_NODE_MAX];
        // Every wait is bounded: a test result gives its turn back on its own thread, so the count
        // can reach 0 while this thread waits, and the turn must still be freed 3 s later.
        const PMS_STATUS status = PMS_receiveRaw(self, &header, data, IDLE_RESET_MS);
        if (status == PMS_NO_MESSAGE) {
            if (Survey::promptCount() == 0)
                Survey::resetPrompts();
            continue;
        }
        if (status != PMS_SUCCESS || header.msgType != PMS_SPEAK_END_OF_SPEECH) {
            if (header.msgType != NOTIFIER_STOP)
                FLDBUG_printfA("SURVEY_SPEAK:  PMS Error Status = {}, MsgID = {}\n", status, header.msgType);
            Survey::resetPrompts();
            break;
        }
        Survey::releasePrompt();
    }
    g_speakNode = PMS_INVALID_ID_NUM;
    PMS_disconnect(self);
    return 0;
}

} // namespace

namespace Survey {

void acquirePrompt(int kind) {
    const auto deadline = std::chrono::steady_clock::now() + TURN_BOUND;
    std::unique_lock<std::mutex> lock(g_promptLock);
    while (g_owner != 0 && g_owner != kind && std::chrono::steady_clock::now() < deadline) {
        lock.unlock();
        std::this_thread::sleep_for(TURN_STEP);
        lock.lock();
    }
    g_owner = kind;
    ++g_count;
}

int releasePrompt() {
    std::lock_guard<std::mutex> lock(g_promptLock);
    if (g_count > 0)
        --g_count;
    return g_count;
}

void resetPrompts() {
    std::lock_guard<std::mutex> lock(g_promptLock);
    Vextrel::Fldbug::check(g_count == 0, "g_iPromptCount == 0", __FILE__, __LINE__);
    g_count = 0;
    g_owner = 0;
}

int promptCount() {
    std::lock_guard<std::mutex> lock(g_promptLock);
    return g_count;
}

int promptOwner() {
    std::lock_guard<std::mutex> lock(g_promptLock);
    return g_owner;
}

bool startSpeakNotifier() {
    std::lock_guard<std::mutex> lock(g_notifierLock);
    if (g_notifier) {
        uint32_t code = 0;
        if (SYSTEM_getExitCodeThread(g_notifier, &code) && code == SYSTEM_STILL_ACTIVE)
            return true;
        SYSTEM_closeHandle(g_notifier);
        g_notifier = nullptr;
    }
    uint32_t id = 0;
    g_notifier =
        SYSTEM_createThread(notifierThread, nullptr, 0, &id, "Site Survey End of Speech Notification", 1);
    if (!g_notifier) {
        FLDBUG_printfA("SURVEY_SPEAK:  Initialization Failure");
        return false;
    }
    // The node must exist before a prompt asks for its end-of-speech message.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_speakNode.load() == PMS_INVALID_ID_NUM && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return g_speakNode.load() != PMS_INVALID_ID_NUM;
}

void stopSpeakNotifier() {
    std::lock_guard<std::mutex> lock(g_notifierLock);
    if (!g_notifier)
        return;
    const uint16_t node = g_speakNode.load();
    if (node != PMS_INVALID_ID_NUM)
        PMS_send(PMS_MY_ID_NUM, node, NOTIFIER_STOP, nullptr, 0, PMS_PRIORITY_HIGH);
    SYSTEM_waitForSingleObject(g_notifier, 5000);
    SYSTEM_closeHandle(g_notifier);
    g_notifier = nullptr;
}

} // namespace Survey

extern "C" {

void SURVEY_speakMenuPrompt(const char* text) {
    if (!text)
        return;
    const std::wstring wide = widen(text, DidaruzuDovodoro::OSIL::CODE_PAGE_WINDOWS_1252);
    Survey::acquirePrompt(1);
    const uint16_t node = g_speakNode.load();
    // Without a running speech thread there is no speech in progress to kill.
    const bool killed = SPK_VKillSpeech(SPK_KILL_KILLABLE) != 0 || !SPK_running();
    bool spoken =
        killed && SPK_VSpeakPszTxt(wide.c_str(), Vextrel::Speak::FLAG_KILLABLE, nullptr) == PMS_SUCCESS;
    if (spoken)
        spoken = node != PMS_INVALID_ID_NUM && SPK_VNotifyOtherOfEndOfSpeech(node) == PMS_SUCCESS;
    if (!spoken) {
        FLDBUG_printfA("SURVEY_SPEAK:  Unable to speak menu prompt <{}>\n", text);
        Survey::releasePrompt();
    }
}

void SURVEY_speakResult(const char* text, uint16_t callerNode) {
    if (!text)
        return;
    const std::wstring wide = widen(text, DidaruzuDovodoro::OSIL::CODE_PAGE_WINDOWS_1252);
    Survey::acquirePrompt(2);
    bool ok = SPK_VSpeakPszTxt(wide.c_str(), Vextrel::Speak::FLAG_NON_KILLABLE, nullptr) == PMS_SUCCESS &&
              SPK_VNotifyOtherOfEndOfSpeech(callerNode) == PMS_SUCCESS;
    if (ok) {
        PMS_MSG_HEADER header{};
        unsigned char data[8];
        ok = PMS_receiveRaw(callerNode, &header, data, RESULT_WAIT_MS) == PMS_SUCCESS &&
             header.msgType == PMS_SPEAK_END_OF_SPEECH;
    }
    if (!ok)
        FLDBUG_printfA("SURVEY_SPEAK:  Unable to speak test results <{}>\n", text);
    if (Survey::releasePrompt() > 0) {
        const auto deadline = std::chrono::steady_clock::now() + TURN_BOUND;
        while (Survey::promptOwner() == 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(TURN_STEP);
    }
}

} // extern "C"
