// The noise-sample prompting thread: one procedure per thread, which registers for the noise-
// sampling events, starts the sampler, speaks what each event asks for, answers each prompt once
// the speech output has said it, and always aborts the sampler and unregisters before it ends.
#include "lib_vextrel/recognit/service/NOISESAMPPROMPT.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/noisesample/NOISESAMP.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"

#include <string.h>

#include <string>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr uint32_t PROMPTS_BUFFER_CHARS = 514;
constexpr uint32_t DISPLAY_DIALOG = 4;
constexpr uint32_t DISPLAY_PROMPT = 5;
constexpr unsigned SPEAK_INTRODUCTION = 10;

// One procedure's state.
struct Procedure {
    RECOG_HANDLE recog = RECOG_INVALID_HANDLE;
    uint16_t node = PMS_INVALID_ID_NUM;
    int debugLevel = 0;
    bool firstPrompt = true;
    bool abortReceived = false;
    std::vector<std::wstring> prompts;
    PMS_STATUS lastSpeak = PMS_SUCCESS;

    template <class... A> void debug(fmt::format_string<A...> format, A&&... args) {
        if (debugLevel >= 1)
            FLDBUG_printfA(format, std::forward<A>(args)...);
    }

    void show(const wchar_t* text, uint32_t type) { COMM_displayDialog(text, type); }
    void speak(const wchar_t* text, unsigned flags) { lastSpeak = SPK_VSpeakPszTxt(text, flags, nullptr); }
    void showAndSpeak(uint16_t id, unsigned flags) {
        const std::wstring text = SPK_VLoadString(id);
        show(text.c_str(), DISPLAY_DIALOG);
        speak(text.c_str(), flags);
    }

    void loadPrompts(uint32_t count) {
        prompts.clear();
        wchar_t buffer[PROMPTS_BUFFER_CHARS] = {};
        if (CONFIG_getStringParamW(L"NoiseSamplePrompts", buffer, L"", PROMPTS_BUFFER_CHARS) ==
            CONFIG_FAILURE)
            return;
        bool wellFormed = false;
        prompts = NOISESAMP_splitPrompts(buffer, count, &wellFormed);
        if (wellFormed)
            FLDBUG_printfA("NoiseSamplePrompts = {}\n", OSIL::narrow(buffer));
        else
            FLDBUG_printfA("NoiseSamplePrompts format incorrect, using default prompts\n");
    }

    // Entry p of the list when it holds the n prompts, else p's digits.
    void sayPrompt(uint32_t p, uint32_t n) {
        const std::wstring text = prompts.size() == n && p < prompts.size() ? prompts[p] : std::to_wstring(p);
        show(text.c_str(), DISPLAY_PROMPT);
        speak(text.c_str(), Vextrel::Speak::FLAG_NON_KILLABLE);
    }

    // Asks the speech output for 5008 once it has said what is queued; false when that failed.
    bool notify() {
        if (lastSpeak != PMS_SUCCESS) {
            FLDBUG_printfA("SPK_VSpeakPszTxt failed - {}\n", lastSpeak);
            return false;
        }
        FLDBUG_printfA("GETNOISE - Requesting end of speech notification\n");
        if (SPK_VNotifyEndOfSpeech() != PMS_SUCCESS) {
            FLDBUG_printfA("GETNOISE - SPK_VNotifyEndOfSpeech failed\n");
            return false;
        }
        return true;
    }

    // One event of the sampler; true when it ends the procedure (result set).
    bool onEvent(uint32_t event, const uint8_t* data, int32_t* result) {
        uint32_t words[2] = {};
        memcpy(words, data, sizeof words);
        const auto fail = [&] {
            *result = NOISESAMP_PROMPT_FAILED;
            return true;
        };
        switch (event) {
        case RECOG_EVENT_NOISESAMP_BACKGROUND_PROMPT:
            debug("RECOG_EVENT_NOISESAMP_BACKGROUND_PROMPT\n");
            showAndSpeak(NOISESAMP_STRING_BACKGROUND, Vextrel::Speak::FLAG_KILLABLE);
            return !notify() && fail();
        case RECOG_EVENT_NOISESAMP_CLIPPING:
            debug("RECOG_EVENT_NOISESAMP_CLIPPING\n");
            speak(SPK_VLoadString(NOISESAMP_STRING_CLIPPING), Vextrel::Speak::FLAG_KILLABLE);
            return !notify() && fail();
        case RECOG_EVENT_NOISESAMP_BACKGROUND_PROMPT_TIMEOUT:
            debug("RECOG_EVENT_NOISESAMP_BACKGROUND_PROMPT_TIMEOUT\n");
            return fail();
        case RECOG_EVENT_NOISESAMP_SPEAK_PROMPT:
            debug("RECOG_EVENT_NOISESAMP_SPEAK_PROMPT\n");
            if (firstPrompt) {
                loadPrompts(words[1]);
                showAndSpeak(NOISESAMP_STRING_INTRODUCTION, SPEAK_INTRODUCTION);
                if (lastSpeak != PMS_SUCCESS) {
                    FLDBUG_printfA("SPK_VSpeakPszTxt failed - {}\n", lastSpeak);
                    return fail();
                }
                firstPrompt = false;
            }
            sayPrompt(words[0], words[1]);
            return !notify() && fail();
        case RECOG_EVENT_NOISESAMP_SPEAK_PROMPT_TIMEOUT:
            debug("RECOG_EVENT_NOISESAMP_SPEAK_PROMPT_TIMEOUT\n");
            return fail();
        case RECOG_EVENT_NOISESAMP_SPEECH_TOO_LONG:
        case RECOG_EVENT_NOISESAMP_SPEECH_NOT_DETECTED: {
            const bool tooLong = event == RECOG_EVENT_NOISESAMP_SPEECH_TOO_LONG;
            FLDBUG_printfA("{}", tooLong ? "RECOG_EVENT_NOISESAMP_SPEECH_TOO_LONG\n"
                                         : "RECOG_EVENT_NOISESAMP_SPEECH_NOT_DETECTED\n");
            showAndSpeak(tooLong ? NOISESAMP_STRING_TOO_LONG : NOISESAMP_STRING_NO_SPEECH,
                         Vextrel::Speak::FLAG_NON_KILLABLE);
            sayPrompt(words[0], words[1]);
            return !notify() && fail();
        }
        case RECOG_EVENT_NOISESAMP_PLAVO_BADENVMIC_DETECTED:
            debug("RECOG_EVENT_NOISESAMP_PLAVO_BADENVMIC_DETECTED\n");
            *result = NOISESAMP_PROMPT_BAD_ENV_MIC;
            return true;
        case RECOG_EVENT_NOISESAMP_TOO_MANY_REPROMPTS_FAILURE:
            debug("RECOG_EVENT_NOISESAMP_TOO_MANY_REPROMPTS_FAILURE\n");
            FLDBUG_printfA("NOISE SAMPLE - Exceeded retry count\n");
            *result = NOISESAMP_PROMPT_TIMED_OUT;
            return true;
        case RECOG_EVENT_NOISESAMP_TIMEOUT:
            *result = NOISESAMP_PROMPT_TIMED_OUT;
            return true;
        case RECOG_EVENT_NOISESAMP_FAILURE:
            return fail();
        case RECOG_EVENT_NOISESAMP_DONE:
            debug("RECOG_EVENT_NOISESAMP_DONE\n");
            debug("NOISE SAMPLE COMPLETE!\n");
            SOCKSEND_printf(SOCKSEND_CUSTOMER_WRENLET, L"Wrenlet", L"{}: NOISE SAMPLE COMPLETE!\n",
                            OSIL::getTickCount());
            if (abortReceived)
                *result = NOISESAMP_PROMPT_INTERRUPTED;
            return true;
        default:
            FLDBUG_printfA("UNKNOWN NOISESAMPLE RECOG_EVENT MSG {}\n", RECOG_EVENT_SYSMSG);
            return false;
        }
    }

    int32_t run() {
        int32_t result = NOISESAMP_PROMPT_COMPLETED;
        RECOG_STATUS status = RECOG_registerSysmsgEvent(recog, RECOG_EVENT_CLASS_NOISE_SAMPLING, node);
        if (status != RECOG_SUCCESS) {
            FLDBUG_printfA("RECOG_registerSysmsgEvent failed - {}\n", int(status));
            result = NOISESAMP_PROMPT_FAILED;
        } else if ((status = RECOG_startNoiseSampling(recog)) != RECOG_SUCCESS) {
            FLDBUG_printfA("RECOG_startNoiseSampling failed - {}\n", int(status));
            result = NOISESAMP_PROMPT_FAILED;
        }
        alignas(4) uint8_t message[NOISESAMP_PROMPT_NODE_MESSAGE_SIZE];
        bool done = result != NOISESAMP_PROMPT_COMPLETED;
        while (!done) {
            PMS_MSG_HEADER header{};
            memset(message, 0, sizeof message);
            const PMS_STATUS received = SYSMSG_receive(node, &header, message, PMS_WAIT_FOREVER);
            if (received != PMS_SUCCESS) {
                FLDBUG_printfA("PMS_received failed - {}\n", received);
                result = NOISESAMP_PROMPT_FAILED;
                break;
            }
            switch (header.msgType) {
            case RECOG_EVENT_SYSMSG: {
                uint32_t event = 0;
                memcpy(&event, message, sizeof event);
                done = onEvent(event, message + sizeof event, &result);
                break;
            }
            case PMS_SPEAK_END_OF_SPEECH:
                debug("received end of speech synth notification\n");
                if ((status = RECOG_noiseSamplingPromptDone(recog)) != RECOG_SUCCESS) {
                    FLDBUG_printfA("RECOG_noiseSamplingPromptDone failed - {}\n", int(status));
                    result = NOISESAMP_PROMPT_FAILED;
                    done = true;
                }
                break;
            case PMS_RECOG_NOISE_SAMPLE_ABORT:
                FLDBUG_printfA("GETNOISE: received PMS abort message\n");
                SPK_VKillSpeech(SPK_KILL_KILLABLE);
                RECOG_abortNoiseSampling(recog);
                abortReceived = true;
                break;
            default:
                FLDBUG_printfA("UNKNOWN NOISE SAMPLING MSG {}\n", header.msgType);
                break;
            }
        }
        // Whatever the outcome the sampler is released and a following sample may register again.
        RECOG_abortNoiseSampling(recog);
        RECOG_unregisterSysmsgEvent(recog, RECOG_EVENT_CLASS_NOISE_SAMPLING, node);
        prompts.clear();
        return result;
    }
};

void removeFromProfiler() {
    SYSPROFILER_removeThread(OSIL::getCurrentThreadId());
}

void reportOutcome(int32_t outcome) {
    switch (outcome) {
    case NOISESAMP_PROMPT_FAILED:
        FLDBUG_printfA("Get Noise failed\n");
        FLDBUG_printfA("RRREPLAY MARKER:  Noise sample failed\r\n");
        SOCKSEND_printf(SOCKSEND_CUSTOMER_PROMPTS, L"Prompt", L"RRREPLAY MARKER:  Noise sample failed\n");
        ERROR_errorMsg(1538, 111, L"Noise sampling procedure failed.");
        return;
    case NOISESAMP_PROMPT_TIMED_OUT:
        FLDBUG_printfA("Get Noise timed out\n");
        FLDBUG_printfA("RRREPLAY MARKER:  Noise sample timed out\r\n");
        SOCKSEND_printf(SOCKSEND_CUSTOMER_PROMPTS, L"Prompt", L"RRREPLAY MARKER:  Noise sample timed out\n");
        ERROR_errorMsg(1539, 112, L"Noise sampling procedure timed out.");
        return;
    case NOISESAMP_PROMPT_BAD_ENV_MIC:
        FLDBUG_printfA("Bad environment microphone detected. \n");
        FLDBUG_printfA("RRREPLAY MARKER:  {}\r\n", "Bad environment microphone detected.");
        SOCKSEND_printf(SOCKSEND_CUSTOMER_PROMPTS, L"Prompt", L"RRREPLAY MARKER:  {}\n",
                        L"Bad environment microphone detected.");
        ERROR_errorMsg(1538, 227, L"Bad environment microphone detected.");
        return;
    case NOISESAMP_PROMPT_COMPLETED:
        FLDBUG_printfA("RRREPLAY MARKER:  Noise sample completed\r\n");
        SOCKSEND_printf(SOCKSEND_CUSTOMER_PROMPTS, L"Prompt", L"RRREPLAY MARKER:  Noise sample completed\n");
        SOCKSEND_printf(SOCKSEND_CUSTOMER_WRENLET, L"Wrenlet",
                        L"{}: RRREPLAY MARKER:  Noise sample completed\n", OSIL::getTickCount());
        return;
    case NOISESAMP_PROMPT_INTERRUPTED:
        FLDBUG_printfA("RRREPLAY MARKER:  Noise sample interrupted\r\n");
        return;
    default:
        return;
    }
}

} // namespace

int32_t NOISESAMP_completionStatus(int32_t outcome) {
    switch (outcome) {
    case NOISESAMP_PROMPT_COMPLETED:
        return NOISE_SAMPLE_DONE;
    case NOISESAMP_PROMPT_TIMED_OUT:
        return NOISE_SAMPLE_TIMED_OUT;
    case NOISESAMP_PROMPT_INTERRUPTED:
        return NOISE_SAMPLE_INTERRUPTED;
    default:
        return NOISE_SAMPLE_FAILED;
    }
}

std::vector<std::wstring> NOISESAMP_splitPrompts(const std::wstring& value, uint32_t count,
                                                 bool* wellFormed) {
    std::vector<std::wstring> entries;
    size_t separators = 0;
    size_t start = 0;
    while (start < value.size()) {
        const size_t end = value.find(L';', start);
        if (end == std::wstring::npos) {
            entries.push_back(value.substr(start));
            break;
        }
        ++separators;
        entries.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    if (wellFormed)
        *wellFormed = count > 0 && entries.size() == count && separators == count - 1;
    return entries;
}

uint32_t NOISESAMP_promptThreadMain(void* requester) {
    const auto requesterId = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(requester));
    Procedure procedure;
    const PMS_STATUS connected =
        PMS_connect(NOISESAMP_PROMPT_NODE_NAME, NOISESAMP_PROMPT_NODE_MESSAGE_SIZE, &procedure.node);
    if (connected != PMS_SUCCESS) {
        FLDBUG_printfA("ERROR: PMS_connect error: {}\n", connected);
        removeFromProfiler();
        return 1;
    }
    int level = 0;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_Noisesample_PrintDebugLevel, &level, false);
    procedure.debugLevel = level;
    procedure.recog = RECOG_getRecognizer();
    const int32_t outcome = procedure.run();
    reportOutcome(outcome);
    const int32_t status = NOISESAMP_completionStatus(outcome);
    if (requesterId != PMS_INVALID_ID_NUM) {
        const PMS_STATUS sent = PMS_send(procedure.node, requesterId, PMS_RECOG_NOISE_SAMPLE_DONE, &status,
                                         sizeof status, PMS_PRIORITY_LOW);
        if (sent != PMS_SUCCESS) {
            FLDBUG_printfA("Error {} from PMS_send of COMPLETE message\n", sent);
            // The node goes even so: while it exists no further sample can start.
            PMS_disconnect(procedure.node);
            removeFromProfiler();
            return 1;
        }
    }
    PMS_disconnect(procedure.node);
    FLDBUG_printfA("process exiting\n");
    removeFromProfiler();
    return 0;
}
