// The dialogue driven by random events: PMS messages with bodies of any length up to the node's
// maximum, clock steps, management completions, runner callbacks, parse and device-message results
// and changed answers of the fakes, into the real machine and states of the dialogue fixture.
// After every event a state is current, nothing escaped, and the state's wait does not stay at
// 0 ms over message 3007 without anything changing (the engine would spin).
//
// Input: one byte of set-up flags, then events, each a kind byte and its operands (kind modulo 10;
// of the kinds 8, one below 128 is a task-load command, one above a pending load); bytes past the
// end read as zero. DIALOGUE_FUZZ_TRACE set: each event, the states it entered and the current one
// on standard error.
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/LoadItemTestSupport.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceClientTaskPackage.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/VoiceModule.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/platform/Pms.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/dialogue/FakeHeadsetConnectMonitor.h"
#include "testing/dialogue/FakeTemplateUtilities.h"
#include "testing/dialogue/FakeUtilities.h"
#include "testing/support/Files.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint16_t MAX_BODY = 1496; // the dialogue node's maximum message length
constexpr uint16_t TIMER_EXPIRED = 3007;

// The types the dialogue and its states know, with the device-data and authentication results.
const uint16_t MESSAGE_TYPES[] = {1001, 1002, 1003, 1004, 1012, 1013, 1014,  1015, 1019, 1041,
                                  1071, 1072, 1073, 3007, 3008, 3013, 3014,  5008, 6000, 6001,
                                  6002, 6003, 6006, 6007, 6010, 6030, 6031,  6032, 6033, 6034,
                                  6035, 6051, 6052, 6053, 6054, 8001, 13006, 18000};
// Body lengths: none, a token, the authentication result, a device-message record, the maximum.
const uint16_t BODY_LENGTHS[] = {0, 4, 24, 572, MAX_BODY};
const uint32_t CLOCK_STEPS[] = {1, 500, 2000, 10000, 20000, 30000, 60000, 300000};
const int32_t STATUSES[] = {0, 0, 0, 6, 3, 1, -1, 10};
const char* const CONFIG_KEYS[] = {
    "OperName",           "OperatorId", "TTSVoice", "TTSPitch",      "TTSSpeechRate",        "OutputVolume",
    "AutoTaskLoadEnable", "TaskToLoad", "a=b",      "line\r\nbreak", "CommandTimeoutPeriod", ""};
// Answers of the fakes a sequence may change: runner, utilities, template utilities, speech, voice
// modules, management. The utilities' storeDeviceMessage is left alone: it answers true for
// device data only, and a fake that took every message as device data would starve the states.
const char* const RUNNER_RESULTS[] = {"hasTaskPackage",  "canUnloadTaskPackage",
                                      "loadTaskPackage", "loadPersistedTaskPackage",
                                      "wakeup",          "sleep",
                                      "goInactive",      "enqueueMessage",
                                      "shutdown",        "unloadTaskPackage"};
const char* const UTILITY_RESULTS[] = {"areTemplatesCurrent",
                                       "canStartOperatorLoad",
                                       "canStartTaskLoad",
                                       "canStartVoiceModuleLoad",
                                       "isAutoOperatorLoadEnabled",
                                       "isAutoTaskLoadEnabled",
                                       "isAutoVoiceLoadEnabled",
                                       "isChangeTaskEnabled",
                                       "isHeadsetIdKnown",
                                       "isPairingAllowed",
                                       "needsHeadsetConfirmation",
                                       "readPendingTaskLoad",
                                       "getLoadingModelsNoticeInterval",
                                       "isProfileLoadPending",
                                       "loadNewVoiceModule",
                                       "appHasFocus",

                                       "isDeviceMessageCurrent",
                                       "isHeadsetVoiceCheckNeeded",
                                       "isAutoPairingPossible",
                                       "prepareForPowerOff"};
const char* const RECOGNIZER_RESULTS[] = {"getNumberOfUntrainedWords", "isRecognitionSuppressed",
                                          "hasUntrainedWords", "isOperatorReady", "isTrainingActive"};
// Integer parameters a sequence may set (0 to 2) in the terminal's configuration source 2, and
// which every input starts without.
constexpr int32_t TEST_SOURCE = 2;
const char* const INTEGER_PARAMETERS[] = {"BluetoothPrinterConnectionMenuEnable",
                                          "CommandTimeoutPeriod",
                                          "CommandRetryCount",
                                          "AutoTaskLoadEnable",
                                          "AutoOperatorLoadEnable",
                                          "ChangeTaskEnabled"};
const char* const MGMT_REQUESTS[] = {
    "getTaskList",         "getTaskPackage",           "getOperTeamsList", "getOperList",
    "getOperConfig",       "getOperConfigByHeadsetId", "storeOperConfig",  "getOperTemplatePackage",
    "getAllOperTemplates", "storeOperTemplate",        "getVoiceModule"};

template <typename T, size_t N> constexpr size_t countOf(const T (&)[N]) {
    return N;
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_pos >= m_size; }
    size_t position() const { return m_pos; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    template <typename T, size_t N> T pick(const T (&table)[N]) { return table[byte() % N]; }
    // length bytes: those left, then the last one repeated.
    std::vector<uint8_t> bytes(size_t length) {
        std::vector<uint8_t> out;
        out.reserve(length);
        uint8_t fill = 0;
        while (out.size() < length && m_pos < m_size)
            out.push_back(fill = m_data[m_pos++]);
        out.resize(length, fill);
        return out;
    }
    // A short text: ASCII digits and letters, an accented letter, a CJK one, one beyond 16 bits.
    std::wstring text(bool digitsOnly) {
        static const wchar_t OTHERS[] = {L'a', L'Z', L' ', 0xE9, 0x4E2D, 0x1F600};
        std::wstring out;
        for (uint8_t n = byte() % 8; n > 0; --n) {
            const uint8_t b = byte();
            out += digitsOnly || b < 160 ? static_cast<wchar_t>(L'0' + b % 10) : OTHERS[b % countOf(OTHERS)];
        }
        return out;
    }
    std::string narrowText() {
        std::string out;
        for (uint8_t n = byte() % 6; n > 0; --n) {
            const uint8_t b = byte();
            out += b < 200 ? static_cast<char>('0' + b % 10) : "=\r\nx"[b % 4];
        }
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "dialogue fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The current state, after the states entered on the way.
std::string narrowName(dialoguetest::DialogueFixture& f) {
    std::string text;
    for (const std::wstring& name : f.enteredStates())
        text += DidaruzuDovodoro::OSIL::narrow(name) + " > ";
    return text + "[" + DidaruzuDovodoro::OSIL::narrow(f.currentStateName()) + "]";
}

// The configuration classes of the task's and the operator's settings.
constexpr int32_t TASK_CONFIGURATION_CLASS = 1;
constexpr int32_t OPERATOR_CONFIGURATION_CLASS = 2;

struct Process {
    Process() {
        // Park tokens of task-load commands need the message system; none of the nodes is used.
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
    }
};

void postWithBody(dialoguetest::DialogueFixture& f, Input& in, uint16_t type) {
    const uint8_t shape = in.byte();
    const size_t length =
        shape % 8 < countOf(BODY_LENGTHS) ? BODY_LENGTHS[shape % 8] : in.word() % (MAX_BODY + 1);
    const std::vector<uint8_t> body = in.bytes(length);
    f.post(type, body.empty() ? nullptr : body.data(), static_cast<uint16_t>(body.size()));
}

// A task-load command as the management service posts it: the token of a parked action item.
void postTaskLoadCommand(dialoguetest::DialogueFixture& f, Input& in) {
    const int32_t size = static_cast<int32_t>(in.word());
    const std::string md5 = in.byte() % 2 ? "" : "00112233445566778899aabbccddeeff";
    const int32_t taskPk = in.byte() % 4;
    const std::string name = DidaruzuDovodoro::OSIL::narrow(in.text(false));
    auto item = actionstest::makeTaskItem("http://127.0.0.1/task.zip", size, md5, taskPk, name, "spoken",
                                          in.byte() % 3 - 1);
    const int32_t token = PMS_Park(std::any(item));
    f.post(1002, &token, sizeof(token));
    // A token the dialogue did not take stays parked: release it.
    try {
        PMS_Unpark(token, false);
    } catch (const std::invalid_argument&) {
    }
}

// A load the utilities hold as pending (operator, voice module or task), and its message; or a
// headset that connects (wired or wireless, known to the monitor or not).
void postPendingLoad(dialoguetest::DialogueFixture& f, Input& in) {
    const uint8_t which = in.byte();
    switch (which % 4) {
    case 0: {
        Operator pending;
        pending.setOperatorPk(in.text(true));
        f.utilities->setPendingOperatorLoad(pending);
        f.post(1001);
        break;
    }
    case 1: {
        VoiceModule module;
        module.setFilename(in.text(false) + L".zip");
        module.setUrl(L"http://127.0.0.1/voice.zip");
        module.setMd5(which & 8 ? L"00112233445566778899aabbccddeeff" : L"");
        f.utilities->setPendingVoiceModuleLoad(module);
        f.post(1073);
        break;
    }
    case 3: {
        auto monitor = std::make_shared<dialoguetest::FakeHeadsetConnectMonitor>();
        monitor->setResult("hasStoredHeadsetInfo", (which & 16) ? 1 : 0);
        monitor->setResult("hasHeadsetChanged", (which & 32) ? 1 : 0);
        const std::string address = DidaruzuDovodoro::OSIL::narrow(in.text(true));
        monitor->setHeadsetAddress(address);
        f.utilities->setHeadsetConnectMonitor(monitor);
        f.utilities->setCurrentHeadsetId(address);
        f.utilities->setResult("getAudioInterfaceValue", (which & 8) ? 101 : 0);
        f.post(1012);
        break;
    }
    default: {
        VoiceClientTaskPackage package;
        package.setPk(in.text(true));
        package.setSpokenName(in.text(false));
        f.utilities->setPendingTaskLoad(package);
        f.post(1002);
        break;
    }
    }
}

void completeRequest(dialoguetest::DialogueFixture& f, Input& in) {
    const std::vector<std::string> pending = f.mgmt->pendingRequests();
    const uint8_t which = in.byte();
    dialoguetest::FakeMgmt::Reply reply;
    reply.status = in.pick(STATUSES);
    const uint8_t shape = in.byte();
    if (shape & 1) {
        reply.list = std::make_shared<std::vector<dialoguetest::FakeMgmt::ResponseData>>();
        for (uint8_t n = in.byte() % 6; n > 0; --n) {
            // Now and then the team of the operators chosen by number.
            std::wstring key = in.byte() % 4 == 0 ? std::wstring(L"-3") : L"k" + in.text(true);
            std::wstring name = in.text(false);
            std::wstring pin = in.text((shape & 2) != 0);
            reply.list->push_back({std::move(key), std::move(name), std::move(pin)});
        }
    }
    if (shape & 4) {
        reply.config = std::make_shared<std::map<std::string, std::string>>();
        for (uint8_t n = in.byte() % 5; n > 0; --n) {
            const std::string key = in.pick(CONFIG_KEYS);
            (*reply.config)[key] = in.narrowText();
        }
        reply.recent = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
        for (uint8_t n = in.byte() % 3; n > 0; --n) {
            std::string key = "k" + in.narrowText();
            reply.recent->emplace_back(std::move(key), "recent");
        }
    }
    if (!pending.empty())
        f.mgmt->complete(pending[which % pending.size()], reply);
}

void changeAnswer(dialoguetest::DialogueFixture& f, Input& in) {
    const uint8_t target = in.byte();
    const int64_t value = in.byte() % 3;
    switch (target % 9) {
    case 0:
        f.runner->setResult(in.pick(RUNNER_RESULTS), value);
        break;
    case 1:
        f.utilities->setResult(in.pick(UTILITY_RESULTS), value);
        break;
    case 2:
        f.templateUtilities->setResult(target & 8 ? "isTemplateSendPending" : "loadOperatorModels", value);
        break;
    case 3:
        f.speak->setResult("isRecordedSpeechLoaded", value);
        break;
    case 4:
        f.voiceModules->setResult(target & 8 ? "hasVoiceModule" : "isActiveVoiceModule", value);
        break;
    case 5:
        if (target & 8)
            f.mgmt->setThrowInvalidArgument(in.pick(MGMT_REQUESTS), "empty argument");
        else
            f.mgmt->setThrow(in.pick(MGMT_REQUESTS), "refused");
        break;
    case 6:
        // What the main menu offers: the operator, words to train, recognition, TTS settings.
        if (target & 8)
            f.utilities->setOperatorName(value ? L"Jane" : L"");
        else
            f.recognizer->setResult(in.pick(RECOGNIZER_RESULTS), value);
        break;
    case 7:
        if (target & 8)
            CONFIG_setIntParam(TEST_SOURCE, in.pick(INTEGER_PARAMETERS), static_cast<int>(value));
        else
            f.tts->setResult(target & 16 ? "isPitchChangeable" : "isSpeakerChangeable", value);
        break;
    default:
        f.mgmt->mode =
            target & 8 ? dialoguetest::FakeMgmt::Mode::Synchronous : dialoguetest::FakeMgmt::Mode::Deferred;
        f.runner->throwOnEnqueue = (target & 16) != 0;
        break;
    }
}

void runEvent(dialoguetest::DialogueFixture& f, Input& in, uint8_t kind) {
    switch (kind % 10) {
    case 0:
    case 1:
    case 2:
        postWithBody(f, in, in.pick(MESSAGE_TYPES));
        break;
    case 3:
        postWithBody(f, in, in.word());
        break;
    case 4:
        f.advance(in.pick(CLOCK_STEPS));
        break;
    case 5:
        completeRequest(f, in);
        break;
    case 6: {
        const uint8_t b = in.byte();
        if (b & 0x80)
            f.runner->finishLoad(b & 1, in.pick(STATUSES));
        else if (b & 0x40)
            f.runner->finishMessage(in.word(), b & 1);
        else
            f.runner->fireCallback(b % 8);
        break;
    }
    case 7:
        changeAnswer(f, in);
        break;
    case 8:
        if (kind < 128)
            postTaskLoadCommand(f, in);
        else
            postPendingLoad(f, in);
        break;
    default: {
        const uint8_t b = in.byte();
        f.post(6000 + b % 4);
        break;
    }
    }
}

// A current state, and a wait of 0 ms that message 3007 moves on: a state whose time has run out
// must restart, stop or leave on 3007, or the engine would receive with no wait for ever.
void checkMachine(dialoguetest::DialogueFixture& f, uint8_t kind) {
    for (int round = 0;; ++round) {
        VoiceClientState* const state = f.machine->getCurrentState();
        if (!state)
            fail("no current state after an event of kind " + std::to_string(kind % 10));
        const int32_t wait = f.machine->getMsToWait();
        if (wait < -1)
            fail("wait of " + std::to_string(wait) + " ms in " + narrowName(f));
        if (wait != 0)
            return;
        if (round == 3) {
            int period = -1;
            int retries = -1;
            CONFIG_getIntParam("CommandTimeoutPeriod", &period, -1);
            CONFIG_getIntParam("CommandRetryCount", &retries, -1);
            fail("0 ms wait loop in " + narrowName(f) + " (CommandTimeoutPeriod " + std::to_string(period) +
                 ", CommandRetryCount " + std::to_string(retries) + ")");
        }
        const size_t entered = f.enteredStates().size();
        f.post(TIMER_EXPIRED);
        if (f.machine->getCurrentState() != state || f.enteredStates().size() != entered)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Process process;
    Input in(data, size);
    const uint8_t setUp = in.byte();
    dialoguetest::DialogueFixtureOptions options;
    options.bluetooth = !(setUp & 4);
    options.recognizer = !(setUp & 8);
    options.voiceModuleManager = !(setUp & 16);
    options.onAirPermission = !(setUp & 32);
    options.environment = !(setUp & 64);
    // Each input starts from the same configuration and empty folders: what an earlier one stored
    // (task and operator settings, the operator's files) is gone.
    CONFIG_deleteClass(TASK_CONFIGURATION_CLASS);
    CONFIG_deleteClass(OPERATOR_CONFIGURATION_CLASS);
    for (const char* name : INTEGER_PARAMETERS)
        CONFIG_deleteParamFromSource(TEST_SOURCE, name);
    testsupport::TempDir folder("dialogue-fuzz");
    dialoguetest::DialogueFixture f(options);
    const std::wstring root = DidaruzuDovodoro::OSIL::widen(folder.path().string()) + L"/";
    f.utilities->setFlashRoot(root);
    f.utilities->setRamRoot(root);
    f.mgmt->mode =
        setUp & 1 ? dialoguetest::FakeMgmt::Mode::Synchronous : dialoguetest::FakeMgmt::Mode::Deferred;
    f.runner->setResult("hasTaskPackage", (setUp & 2) ? 1 : 0);
    uint8_t kind = 0xFF;
    try {
        f.start();
        checkMachine(f, kind);
        const bool trace = std::getenv("DIALOGUE_FUZZ_TRACE") != nullptr;
        while (!in.done()) {
            kind = in.byte();
            const size_t at = in.position();
            const size_t entered = f.enteredStates().size();
            runEvent(f, in, kind);
            if (trace) {
                std::wstring states;
                const std::vector<std::wstring> names = f.enteredStates();
                for (size_t n = entered; n < names.size(); ++n)
                    states += names[n] + L" > ";
                std::fprintf(stderr, "event %u (bytes %zu-%zu): %ls[%ls], wait %d, %zu texts spoken\n",
                             kind % 10, at - 1, in.position() - 1, states.c_str(),
                             f.currentStateName().c_str(), f.machine->getMsToWait(), f.spoken().size());
            }
            checkMachine(f, kind);
        }
    } catch (const std::exception& error) {
        fail("an event of kind " + std::to_string(kind % 10) + " let out: " + error.what());
    } catch (...) {
        fail("an event of kind " + std::to_string(kind % 10) + " let out an exception of no standard type");
    }
    return 0;
}
