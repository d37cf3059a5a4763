// The TRAIN thread: waits for template send's acknowledgement, starts the recognizer's training,
// relays its prompts and progress, and answers the requester with 14001.
#include "lib_vextrel/TRAIN/TRAIN.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/TextPrep/TextPrep.h"
#include "lib_vextrel/SYSAUDIO/NodeWait.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"
#include "lib_vextrel/TMPLSEND/TSND.h"
#include "lib_vextrel/TRAIN/TrainPause.h"
#include "lib_vextrel/platform/Pms.h"
#include "lib_vextrel/platform/Qxld.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"
#include "lib_vextrel/recognit/training/TRAIN.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace {

constexpr const char* TRAIN_NODE = "V_TRAIN";
constexpr uint32_t NO_TIMEOUT = PMS_WAIT_FOREVER;
// Holds while no exit path has decided the run. Each way out of mainLoop stores a real result
// first, so the requester is not sent this value.
constexpr uint32_t UNDECIDED = 255;

// Language strings.
constexpr unsigned short TEXT_DISPLAY_PROMPTS = 71;
constexpr unsigned short TEXT_SPOKEN_PROMPTS = 72;
constexpr unsigned short TEXT_COMPUTING = 166;
constexpr unsigned short TEXT_TRAINING_DONE = 167;

// Display-dialog kinds.
constexpr uint32_t DIALOG_INITIAL = 6;
constexpr uint32_t DIALOG_PROMPT = 7;
constexpr uint32_t DIALOG_PERCENT = 9;

// Recognizer training events.
enum : int32_t {
    EV_INITIAL_PROMPT = 13,
    EV_PROMPT = 14,
    EV_PROMPT_TIMEOUT = 15,
    EV_PROGRESS = 16,
    EV_ACTIVITY = 17,
    EV_USER_SPEAK_TIMEOUT = 18,
    EV_PLAYBACK_STATE = 19,
    EV_START_COMPUTATION = 20,
    EV_END_COMPUTATION = 21,
    EV_VERIFICATION = 22,
    EV_TIMEOUT = 23,
    EV_FAILURE = 24,
    EV_DONE = 26,
};

// The starter allocates one and hands it to the thread, where initialize copies and deletes it. A
// nonzero word takes precedence over all; with word 0 and all false, the select callback picks the
// words.
struct TrainArgs {
    uint32_t word;
    bool all;
    TRAIN_SELECT_CALLBACK select;
    bool oneShot;
    uint16_t replyNode;
};

// One training run at a time.
struct TrainState {
    // This state outlives a run, so mainLoop resets the flags, the result and the time-out at its
    // start. The starter writes only displayFlag, before the thread exists; the other fields are
    // written by the training thread.
    TrainArgs args{};
    RECOG_HANDLE recog = nullptr;
    RECOG_VOCAB vocab = nullptr;
    RECOG_USER user = nullptr;
    std::atomic<uint16_t> node{PMS_INVALID_ID_NUM};
    bool displayFlag = false;
    int audibleOnly = 0;
    bool displayVisible = false;
    // The number of remote display targets at the last check. Zero, with no local training display
    // visible, makes showPrompt speak the prompts; a change to or from zero makes it announce the
    // new mode.
    uint32_t lastTargets = 0;
    uint32_t timeout = NO_TIMEOUT;
    bool acknowledged = false, aborted = false, timedOut = false, failed = false;
    uint32_t result = UNDECIDED;
};

TrainState g_train;
// True only between the engine's start and end of computation events, not for the whole run.
// TRAIN_isTrainingActive reports just this, and mainLoop uses it to decide whether a receive
// time-out repeats the spoken computing message.
std::atomic<bool> g_computing{false};
// Passes the display choice from the start wrappers into TRAIN_trainStart without a parameter. It
// is consumed by one start: a direct call of TRAIN_trainStart finds it false.
std::atomic<bool> g_nextDisplayFlag{false};
// Held while the thread connects and registers, so that an abort finds the node ready for it.
std::mutex g_startLock;
std::atomic<std::chrono::milliseconds::rep> g_abortBoundMs{10000};
// How far the thread of the latest start got: it tells the starter itself, so that a run that
// ends at once is still seen as started.
enum class StartPhase { Starting, Up, Failed };
std::mutex g_phaseMutex;
std::condition_variable g_phaseChanged;
StartPhase g_phase = StartPhase::Starting;

// Stores the phase under the mutex, so that the starter cannot miss the change between testing its
// predicate and going to sleep. The notification comes after the unlock, which lets the woken
// starter take the mutex at once.
void setPhase(StartPhase phase) {
    {
        std::lock_guard<std::mutex> lock(g_phaseMutex);
        g_phase = phase;
    }
    g_phaseChanged.notify_all();
}

std::function<void(uint32_t)> g_pause;
std::mutex g_pauseMutex;

void pause(uint32_t ms) {
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::mutex> lock(g_pauseMutex);
        // The hook is copied under the lock and run outside it, so a long pause does not hold up
        // setPromptPause, and a replaced hook stays alive until its call returns.
        hook = g_pause;
    }
    if (hook)
        hook(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Both conditions are needed: displayFlag is set only for runs begun by TRAIN_trainStartAll, and
// the audible-only parameter can still turn the display off for those.
bool useDisplay() {
    return g_train.displayFlag && g_train.audibleOnly == 0;
}

void showText(unsigned short textId, uint32_t kind) {
    COMM_displayDialog(SPK_VLoadString(textId), kind);
}

// Reads through memcpy because the field need not be aligned. A field that does not fit entirely
// gives 0: at offset 4 in a 6 byte message, 4 + 4 exceeds 6. Since 0 is none of the event numbers,
// a message too short for its event number ends in the default branch of handleEvent.
int32_t readInt(const unsigned char* data, uint16_t length, std::size_t offset) {
    int32_t value = 0;
    if (offset + sizeof value <= length)
        std::memcpy(&value, data + offset, sizeof value);
    return value;
}

// The text from offset on, ending at its zero or at the message's end.
std::string readText(const unsigned char* data, uint16_t length, std::size_t offset) {
    if (offset >= length)
        return {};
    const char* text = reinterpret_cast<const char*>(data + offset);
    // strnlen bounds the scan by the bytes left in the message, so text without a terminating zero
    // is cut at the message's end instead of being read beyond it.
    return std::string(text, strnlen(text, length - offset));
}

// Replaces the prompt with dots between utterances. The 750 ms wait gives a viewer time to see the
// change, so it is skipped when neither the local display nor a remote target shows it.
void pausePrompt() {
    COMM_displayDialog(L"...", DIALOG_PROMPT);
    if (QXLD_IsTrainingDisplayVisible()) {
        QXLD_DisplayRecogOperationPrompt(L"...");
        pause(750);
    } else if (g_train.lastTargets) {
        pause(750);
    }
}

void initialPrompt() {
    FLDBUG_printfA("TRAIN INITIAL PROMPT\n");
    PMS_MSG_HEADER header{};
    // Peeking leaves the message in the queue. An abort found here merely skips the introduction
    // and its pauses; mainLoop then receives that same message and carries out the abort.
    const PMS_STATUS peeked = SYSMSG_peek(g_train.node, &header);
    if (peeked == PMS_SUCCESS && header.msgType == PMS_MSG_TRAINING_ABORT) {
        FLDBUG_printfA("TRAIN peeked at an ABORT msg!  Aborting...\n");
        return;
    }
    if (peeked != PMS_SUCCESS && peeked != PMS_NO_MESSAGE)
        FLDBUG_printfA("TRAIN unable to peek into message queue!\n");
    uint32_t targets = 0;
    if (COMM_displayDialog(L"...", DIALOG_INITIAL) != 0) {
        // Targets are counted only after a second's wait, since displays need time to answer the
        // dialog just sent. When the dialog could not be sent to anyone, the count stays 0 and the
        // wait is saved.
        pause(1000);
        targets = COMM_getDisplayDialogTargets();
    }
    const bool visible = QXLD_IsTrainingDisplayVisible();
    g_train.displayVisible = false;
    g_train.lastTargets = 0;
    showText(TEXT_SPOKEN_PROMPTS, DIALOG_INITIAL);
    if (useDisplay() && (visible || targets)) {
        SPK_VSpeakTxtID(TEXT_DISPLAY_PROMPTS, 1);
        g_train.displayVisible = visible;
        g_train.lastTargets = targets;
        // The pauses block the training thread, so an abort sent meanwhile is handled only
        // afterwards. The longest path here takes 1000 + 4500 ms, which must stay below the time
        // TRAIN_trainAbort waits, 10000 ms by default.
        pause(4500);
    } else {
        SPK_VSpeakTxtID(TEXT_SPOKEN_PROMPTS, 1);
        pause(2000);
    }
}

// True when the prompt was spoken (the end of speech then tells the trainer).
bool showPrompt(const std::wstring& text) {
    bool spoken = false;
    // Remote displays can come and go during a run, so the targets are counted again before each
    // prompt while no local display is visible. Going from 2 targets to 0 announces spoken
    // prompts, and this prompt is then spoken; going from 0 to 1 announces displayed prompts, and
    // it is only shown.
    if (useDisplay() && !QXLD_IsTrainingDisplayVisible()) {
        const uint32_t targets = COMM_getDisplayDialogTargets();
        if (g_train.lastTargets && !targets) {
            SPK_VSpeakTxtID(TEXT_SPOKEN_PROMPTS, 1);
            pause(2000);
        } else if (!g_train.lastTargets && targets) {
            SPK_VSpeakTxtID(TEXT_DISPLAY_PROMPTS, 1);
            pause(4500);
        }
        g_train.lastTargets = targets;
    }
    COMM_displayDialog(text.c_str(), DIALOG_PROMPT);
    if (QXLD_IsTrainingDisplayVisible()) {
        // The local display gets the phonetic dictionary's substitute where there is one. The
        // remote dialog above and the speech below use the text as it came.
        const auto substituted = PHONDICT_substitute(text, 0);
        QXLD_DisplayRecogOperationPrompt(substituted ? substituted->c_str() : text.c_str());
    } else if (!g_train.lastTargets) {
        SPK_VSpeakPszTxt(text.c_str(), 0x441, nullptr);
        // Asks for the end-of-speech message on which mainLoop calls promptDone. The true returned
        // here keeps handleEvent from also calling it, so the trainer is told once per prompt, and
        // not before the prompt was heard.
        SPK_VNotifyEndOfSpeech();
        spoken = true;
    }
    // The words of the task's vocabulary.
    FLDBUG_sendPrintf(L"{}\n", DidaruzuDovodoro::loggablePeerText(text));
    return spoken;
}

void showProgress(int32_t kind, int32_t percent) {
    const bool visible = QXLD_IsTrainingDisplayVisible();
    if (kind == 0) {
        FLDBUG_printfA("TRAIN - Utterances  {} % complete\n", percent);
        // Limits the text to three characters: 7 gives "7", 100 gives "100", and 130 is shown as
        // "100". The local display below receives the percentage unchanged.
        const std::wstring shown = percent > 100 ? L"100" : std::to_wstring(percent).substr(0, 3);
        COMM_displayDialog(shown.c_str(), DIALOG_PERCENT);
        FLDBUG_sendPrintf(L"TRAIN - Sending Percent Complete '{}'", shown);
        if (visible)
            QXLD_SetRecogOperationPercentage(L"Obtaining Samples", percent);
    } else if (kind == 1) {
        FLDBUG_printfA("TRAIN - Computation {} % complete\n", percent);
        if (visible)
            QXLD_SetRecogOperationPercentage(L"Creating Templates", percent);
    } else {
        FLDBUG_printfA("TRAIN - UNKNOWN TRAINING COMPLETE EVENT {}\n", kind);
    }
}

// The selection callback of the run, as the engine asks it of each word's text.
bool selectWord(RECOG_HANDLE, const char* text) {
    return g_train.args.select != nullptr && g_train.args.select(0, text);
}

// Starts the training the arguments ask for; true when the loop must end (result decided).
bool startTraining() {
    const TrainArgs& a = g_train.args;
    int32_t status = 0;
    const bool selected = !a.word && !a.all;
    // The engine's word and selected starts are its update training: each of them trains its
    // words once, so the one-shot flag asks for nothing more.
    if (a.word) {
        RECOG_WORD word = TRAIN_vocabWordAt(g_train.vocab, a.word);
        // A position beyond the vocabulary gives a null word; that becomes a failed start here
        // instead of a null handed to the engine.
        status = word != nullptr ? RECOG_startTrainingWord(g_train.recog, word, g_train.user) : RECOG_FAILURE;
    } else if (a.all) {
        status = RECOG_startTraining(g_train.recog, g_train.vocab, g_train.user);
    } else {
        status = RECOG_startTrainingSelected(g_train.recog, g_train.vocab, g_train.user, selectWord);
    }
    if (selected && status == RECOG_NOTHING_TO_TRAIN) {
        SPK_VSpeakTxtID(TEXT_TRAINING_DONE, 2);
        pause(1000);
    }
    if (status != 0) {
        // Having nothing to train counts as success, so the requester is told the words are
        // trained. In both cases no engine run exists, hence no done event would come, and the
        // loop has to end now.
        if (status == RECOG_NOTHING_TO_TRAIN) {
            g_train.result = TRAIN_RESULT_TRAINED;
        } else {
            FLDBUG_ASSERT(status == 0);
            g_train.result = TRAIN_RESULT_FAILED;
        }
        return true;
    }
    // Read once the engine has accepted the run and before mainLoop handles its first event, so
    // that initialPrompt and showPrompt already follow the setting through useDisplay.
    SYSPARAM_getBool(SysParamBool::TrainEnrollmentAudibleOnly, &g_train.audibleOnly, true);
    if (useDisplay()) {
        QXLD_Training_Intialize(L"");
        COMM_showMessageBrowser();
    }
    return false;
}

// Tells the trainer the prompt is done; false (training aborted, result 1) when it cannot be told.
bool promptDone() {
    if (RECOG_trainPromptDone(g_train.recog) == 0)
        return true;
    FLDBUG_ASSERT(!"RECOG_trainPromptDone failed");
    RECOG_abortTrain(g_train.recog);
    g_train.result = TRAIN_RESULT_FAILED;
    return false;
}

// True when the loop must end.
bool handleEvent(const unsigned char* data, uint16_t length) {
    switch (readInt(data, length, 0)) {
    case EV_INITIAL_PROMPT:
        initialPrompt();
        break;
    case EV_PROMPT: {
        const std::wstring text =
            DidaruzuDovodoro::OSIL::widen(readText(data, length, RECOG_EVENT_PROMPT_OFFSET));
        const bool spoken = showPrompt(text);
        QXLD_UserIdleReset();
        // A prompt that was only displayed produces no end-of-speech message, so the trainer has
        // to be told here or it would go on waiting for the prompt.
        if (!spoken && !promptDone())
            return true;
        break;
    }
    case EV_PROMPT_TIMEOUT:
        FLDBUG_printfA("TRAIN EVENT - RECOG_EVENT_TRAIN_PROMPT_TIMEOUT\n");
        FLDBUG_ASSERT(!"RECOG_EVENT_TRAIN_PROMPT_TIMEOUT");
        g_train.result = TRAIN_RESULT_FAILED;
        break;
    case EV_PROGRESS:
        showProgress(readInt(data, length, RECOG_EVENT_FIELD_OFFSET),
                     readInt(data, length, RECOG_EVENT_VALUE_OFFSET));
        break;
    case EV_ACTIVITY:
        if (readInt(data, length, RECOG_EVENT_FIELD_OFFSET) != 0)
            pausePrompt();
        break;
    case EV_USER_SPEAK_TIMEOUT:
        FLDBUG_printfA("TRAIN EVENT - RECOG_EVENT_TRAIN_USER_SPEAK_TIMEOUT\n");
        pausePrompt();
        break;
    case EV_PLAYBACK_STATE:
        FLDBUG_printfA("TRAIN EVENT - RECOG_EVENT_TRAIN_PLAYBACK_STATE\n");
        break;
    case EV_START_COMPUTATION: {
        FLDBUG_printfA("TRAIN EVENT - RECOG_EVENT_TRAIN_START_COMPUTATION\n");
        g_computing = true;
        SPK_VSpeakTxtID(TEXT_COMPUTING, 2);
        EVENT_setComputationBusy(1);
        SPK_VStartPeriodicBeep(1, 60, 1, 500);
        int interval = 20;
        SYSPARAM_getInt(SysParamInt::GreyFalcon_Train_ComputationMessageInterval, &interval, true);
        // Sets the receive time-out for the computing phase; the default of 20 gives 20 * 10 * 100
        // = 20000. Each time it runs out without a message, mainLoop repeats the computing
        // message.
        g_train.timeout = static_cast<uint32_t>(interval) * 10 * 100;
        break;
    }
    case EV_END_COMPUTATION:
        FLDBUG_printfA("TRAIN EVENT - RECOG_EVENT_TRAIN_END_COMPUTATION\n");
        EVENT_setComputationBusy(0);
        SPK_VStopPeriodicBeep();
        // An aborted run still passes through this event on its way to the done event, and it must
        // not announce that training is finished.
        if (!g_train.aborted)
            SPK_VSpeakTxtID(TEXT_TRAINING_DONE, 2);
        g_computing = false;
        // Back to waiting without limit, since the time-out serves only to repeat the computing
        // message.
        g_train.timeout = NO_TIMEOUT;
        break;
    case EV_VERIFICATION:
        FLDBUG_printfA("TRAIN EVENT - RECOG_EVENT_TRAIN_VERIFICATION\n");
        break;
    case EV_TIMEOUT:
        FLDBUG_printfA("TRAIN EVENT - RECOG_EVENT_TRAIN_TIMEOUT\n");
        // Time-out and failure events are only noted. The engine still owes a done event, and the
        // loop stays alive to receive it.
        g_train.timedOut = true;
        break;
    case EV_FAILURE:
        FLDBUG_printfA("TRAIN EVENT - RECOG_EVENT_TRAIN_FAILURE\n");
        g_train.failed = true;
        break;
    case EV_DONE:
        FLDBUG_printfA("TRAIN EVENT - RECOG_EVENT_TRAIN_DONE\n");
        // The order decides which cause is reported when several flags are set: an abort hides a
        // time-out, and a time-out hides a failure. A run aborted after a failure event is
        // therefore reported as aborted.
        if (g_train.aborted) {
            g_train.result = TRAIN_RESULT_ABORTED;
        } else if (g_train.timedOut) {
            g_train.result = TRAIN_RESULT_TIMED_OUT;
        } else if (g_train.failed) {
            g_train.result = TRAIN_RESULT_FAILED;
        } else {
            // Nothing to commit: the engine's helper thread saved each model as it was trained.
            g_train.result = TRAIN_RESULT_TRAINED;
        }
        return true;
    default:
        FLDBUG_printfA("UNKNOWN EVENT!!!\n");
        break;
    }
    return false;
}

// Runs from the report to template send up to the report that training stopped. No training begins
// before the acknowledgement arrives, and each exit from the loop passes the stop report,
// including a failed receive.
uint32_t mainLoop() {
    const uint16_t node = g_train.node;
    g_train.result = UNDECIDED;
    g_train.acknowledged = g_train.aborted = g_train.timedOut = g_train.failed = false;
    g_train.timeout = NO_TIMEOUT;
    if (const int32_t status = TSND_reportTrainStart(node))
        FLDBUG_printfA("TRAIN - TSND_reportTrainStart failed - {}\n", std::to_string(status));
    for (bool done = false; !done;) {
        PMS_MSG_HEADER header{};
        // The receive call is not told the size of this buffer. It must hold the largest message
        // the node accepts, which is the size initialize gives to SYSMSG_connect, so the two have
        // to change together.
        unsigned char data[RECOG_EVENT_MESSAGE_SIZE];
        const PMS_STATUS status = SYSMSG_receive(node, &header, data, g_train.timeout);
        if (status == PMS_NO_MESSAGE) {
            if (g_computing)
                SPK_VSpeakTxtID(TEXT_COMPUTING, 2);
            continue;
        }
        if (status != PMS_SUCCESS) {
            g_train.result = TRAIN_RESULT_FAILED;
            break;
        }
        switch (header.msgType) {
        case PMS_MSG_TRAINING_ABORT:
            FLDBUG_printfA("TRAIN - PMS_MSG_TRAINING_ABORT\n");
            SPK_VKillSpeech(SPK_KILL_KILLABLE);
            // Before the acknowledgement the engine has no run to stop, and no done event would
            // ever come, so the loop ends at once. Afterwards a successful abort only sets the
            // flag, and the loop goes on until the engine reports done.
            if (!g_train.acknowledged) {
                FLDBUG_printfA("TRAIN - Aborted before TSND ACK - Exiting!\n");
                g_train.result = TRAIN_RESULT_ABORTED;
                done = true;
            } else if (RECOG_abortTrain(g_train.recog) != 0) {
                FLDBUG_ASSERT(!"RECOG_abortTrain failed");
                FLDBUG_printfA("TRAIN - RECOG_abortTrain failed - Exiting!\n");
                g_train.result = TRAIN_RESULT_FAILED;
                done = true;
            } else {
                FLDBUG_printfA("TRAIN - RECOG_abortTrain succeeded - Waiting for done message!\n");
                g_train.aborted = true;
            }
            break;
        case PMS_SPEAK_END_OF_SPEECH:
            FLDBUG_printfA("TRAIN - PMS_SPEAK_END_OF_SPEECH\n");
            done = !promptDone();
            break;
        case PMS_MSG_TSND_TRAIN_START_ACK:
            // A second acknowledgement is ignored, as it would start another training on the same
            // recognizer while the first is running.
            if (!g_train.acknowledged) {
                FLDBUG_printfA("TRAIN - PMS_MSG_TSND_TRAIN_START_ACK\n");
                g_train.acknowledged = true;
                done = startTraining();
            }
            break;
        case RECOG_EVENT_SYSMSG:
            done = handleEvent(data, header.dataLen);
            break;
        default:
            break;
        }
    }
    if (const int32_t status = TSND_reportTrainStop(node))
        FLDBUG_printfA("TRAIN - TSND_reportTrainStop failed - {}\n", std::to_string(status));
    COMM_hideMessageBrowser();
    return g_train.result;
}

void unregisterAndDisconnect() {
    // A recognizer destroyed meanwhile took the subscriptions with it; its handle is not used.
    if (g_train.recog && g_train.recog == RECOG_getRecognizer()) {
        RECOG_unregisterSysmsgEvent(g_train.recog, RECOG_EVENT_CLASS_USER, g_train.node);
        RECOG_unregisterSysmsgEvent(g_train.recog, RECOG_EVENT_CLASS_TRAINING, g_train.node);
    }
    SYSMSG_disconnect(g_train.node);
    g_train.node = PMS_INVALID_ID_NUM;
}

// Takes ownership of args and frees it before anything can fail, so neither the error returns here
// nor the starter has to. When it returns false, no node is left connected.
bool initialize(TrainArgs* args) {
    g_train.args = *args;
    delete args;
    g_train.recog = RECOG_getRecognizer();
    // The engine trains through its instance's own training record: there is no trainer apart.
    g_train.vocab = g_train.recog ? RECOG_getActiveVocab(g_train.recog) : nullptr;
    g_train.user = g_train.recog ? RECOG_getUser(g_train.recog) : nullptr;
    if (!FLDBUG_ASSERT(g_train.recog && g_train.vocab && g_train.user))
        return false;
    // Held to the end of the function, cleanup included. The node can be found by name as soon as
    // it is connected, so an abort may already have looked it up; the lock delays its message
    // until registration is settled.
    std::lock_guard<std::mutex> lock(g_startLock);
    uint16_t node = PMS_INVALID_ID_NUM;
    const PMS_STATUS connected = SYSMSG_connect(TRAIN_NODE, RECOG_EVENT_MESSAGE_SIZE, &node);
    if (connected != PMS_SUCCESS) {
        FLDBUG_printfA("ERROR: PMS_connect error: {}\n", connected);
        return false;
    }
    g_train.node = node;
    const int32_t registered = RECOG_registerSysmsgEvent(g_train.recog, RECOG_EVENT_CLASS_TRAINING, node);
    if (registered != 0) {
        FLDBUG_printfA("ERROR: Couldn't RECOG_registerSysMsgEvent, trainevts: {}\n", registered);
        unregisterAndDisconnect();
        return false;
    }
    return true;
}

uint32_t mainThread(void* argument) {
    if (!initialize(static_cast<TrainArgs*>(argument))) {
        setPhase(StartPhase::Failed);
        return 1;
    }
    // Reported before the training itself, so the starter returns while the run goes on. The
    // outcome of the run reaches the requester only through the reply message below.
    setPhase(StartPhase::Up);
    QXLD_StartTraining();
    const uint32_t result = mainLoop();
    QXLD_EndTraining();
#pragma pack(push, 1)
    struct {
        uint32_t result;
        // Packed, so the reply is 5 bytes: four for the result and one for this flag. It is 0 for
        // a run begun by TRAIN_trainStartAll and 1 for the others.
        uint8_t notAllWords;
    } reply{result, static_cast<uint8_t>(g_train.displayFlag ? 0 : 1)};
#pragma pack(pop)
    const PMS_STATUS sent = SYSMSG_send(g_train.node, g_train.args.replyNode, PMS_RECOG_TRAINING_DONE, &reply,
                                        sizeof reply, PMS_PRIORITY_LOW);
    if (sent != PMS_SUCCESS)
        FLDBUG_printfA("Train unable to send reply msg!, PMS ERR = {}\n", sent);
    if (useDisplay())
        QXLD_Training_Reset(1);
    COMM_displayDialog(L"...", DIALOG_PROMPT);
    // Comes last because the reply needs the node as its sender, and because the node's
    // disappearance is what TRAIN_trainAbort and a new start take as the end of this run.
    unregisterAndDisconnect();
    return 0;
}

bool trainNodeExists() {
    uint16_t id = PMS_INVALID_ID_NUM;
    return SYSMSG_getIdFromName(TRAIN_NODE, &id) == PMS_SUCCESS;
}

} // namespace

extern "C" {

int32_t TRAIN_trainStart(uint16_t replyNode, uint32_t word, bool all, TRAIN_SELECT_CALLBACK select,
                         bool oneShot) {
    // Taken before anything can fail, so a start that is refused does not leave its display choice
    // to the next one.
    const bool displayFlag = g_nextDisplayFlag.exchange(false);
    if (trainNodeExists()) {
        FLDBUG_printfA("TRAIN_trainStart - Train running already. Shutting it down first\n");
        TRAIN_trainAbort();
        // The abort's return value is not used; what counts is whether the node is gone. After the
        // abort's own wait this adds up to 50 * 100 ms = 5 s, and a node still present then
        // refuses the new start.
        for (int i = 0; i < 50 && trainNodeExists(); ++i) {
            FLDBUG_printfA("TRAIN_trainStart - Train process not gone yet -- waiting...\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (trainNodeExists())
            return -100;
    }
    // Resolved here, on the requester's thread. Left for the training thread to use, the
    // placeholder would no longer stand for the requester.
    if (replyNode == PMS_MY_ID_NUM)
        PMS_getMyId(&replyNode);
    auto* args = new (std::nothrow) TrainArgs{word, all, select, oneShot, replyNode};
    if (!args) {
        FLDBUG_printfA("TRAIN_trainStart - Failed to allocate memory for argument structure\n");
        return -100;
    }
    g_train.displayFlag = displayFlag;
    // Must come before the thread is created: otherwise the phase left by an earlier run could be
    // taken for this one's, or the new thread's report could be overwritten.
    setPhase(StartPhase::Starting);
    SYSTEM_HANDLE thread = SYSTEM_createThread(mainThread, args, 0, nullptr, "TRAIN", 1);
    if (!thread) {
        FLDBUG_printfA("TRAIN_trainStart - Uable to create thread TRAIN_Main. Last Error = {}", errno);
        // Only here does the starter still own args; once the thread exists, initialize frees it.
        delete args;
        return -100;
    }
    bool found = false;
    {
        std::unique_lock<std::mutex> lock(g_phaseMutex);
        if (g_phase == StartPhase::Starting)
            FLDBUG_printfA("Train process not started yet -- waiting...\n");
        // The predicate also covers a thread that reported before this wait began, and wakeups
        // without a cause. After 5 s in the Starting phase the start counts as failed.
        g_phaseChanged.wait_for(lock, std::chrono::seconds(5),
                                [] { return g_phase != StartPhase::Starting; });
        found = g_phase == StartPhase::Up;
    }
    SYSTEM_closeHandle(thread);
    if (!found) {
        FLDBUG_printfA("Train process not started!\n");
        return -100;
    }
    FLDBUG_printfA("Train child process created\n");
    return 0;
}

int32_t TRAIN_trainStartAll(uint16_t replyNode) {
    g_nextDisplayFlag = true;
    return TRAIN_trainStart(replyNode, 0, true, nullptr, false);
}

int32_t TRAIN_trainStartWord(uint32_t word, uint16_t replyNode) {
    g_nextDisplayFlag = false;
    return TRAIN_trainStart(replyNode, word, false, nullptr, false);
}

int32_t TRAIN_trainStartWithCallback(uint16_t replyNode) {
    g_nextDisplayFlag = false;
    return TRAIN_trainStart(replyNode, 0, false, TRAIN_selectDigitWords, true);
}

// Blocks until the training node is gone. It returns 0 also when no node was found, -100 when the
// message could not be sent and -99 when the node outlasts the bound. As the thread replies before
// disconnecting, the requester's reply has been attempted by the time a running training is seen
// to end.
int32_t TRAIN_trainAbort(void) {
    uint16_t id = PMS_INVALID_ID_NUM;
    PMS_STATUS status = Vextrel::Sysaudio::findNode(TRAIN_NODE, &id, 5);
    if (status != PMS_SUCCESS) {
        FLDBUG_printfA("TRAIN_trainAbort: Error {} from PMS_getIdFromName for TRAIN\n", status);
        return 0;
    }
    const std::chrono::milliseconds bound(g_abortBoundMs.load());
    {
        // The thread holds it only while its node connects and registers.
        std::lock_guard<std::mutex> lock(g_startLock);
        status = SYSMSG_send(PMS_MY_ID_NUM, id, PMS_MSG_TRAINING_ABORT, nullptr, 0, PMS_PRIORITY_LOW);
    }
    if (status != PMS_SUCCESS) {
        FLDBUG_printfA("TRAIN_trainAbort: Error {} from PMS_send to TRAIN\n", status);
        return -100;
    }
    if (!Vextrel::Sysaudio::waitForNodeToGo(
            TRAIN_NODE, bound, [] { FLDBUG_printfA("TRAIN process not gone yet -- waiting...\n"); })) {
        FLDBUG_printfA("TRAIN_trainAbort: TRAIN process still running after {} ms, giving up\n",
                       bound.count());
        return -99;
    }
    return 0;
}

bool TRAIN_isTrainingActive(void) {
    return g_computing.load();
}

// Accepts the configured middle word, compared without case, and words made only of the digits 0
// to 9: "12" passes, "1a" does not. Empty text is refused unless it equals the middle word, since
// the digit loop alone would let it through.
bool TRAIN_selectDigitWords(int32_t index, const char* word) {
    (void)index;
    if (!word)
        return false;
    char middle[256] = ".";
    SYSPARAM_getString(SysParamString::GreyFalcon_Train_EmbeddedMiddleWord, middle, sizeof middle, true);
    if (DidaruzuDovodoro::OSIL::compareNoCase(word, middle) == 0)
        return true;
    const std::wstring wide = DidaruzuDovodoro::OSIL::widen(word);
    if (wide.empty())
        return false;
    for (const wchar_t c : wide)
        if (c < L'0' || c > L'9')
            return false;
    return true;
}

// The inverse of TRAIN_vocabWordAt. Positions start at 1 so that 0 can mean not found: in a list
// a, b, c the word b gives 2, and asking for position 2 gives b again. A null vocabulary or word
// also gives 0.
uint32_t TRAIN_vocabWordPosition(RECOG_VOCAB vocab, RECOG_WORD word) {
    uint32_t position = 1;
    for (RECOG_LIST_CELL* cell = vocab != nullptr ? vocab->words : nullptr; cell != nullptr;
         cell = cell->next, ++position)
        if (word != nullptr && cell->element == word)
            return position;
    return 0;
}

// Returns null for position 0, which the count from 1 never meets, as well as for one past the end
// or a null vocabulary.
RECOG_WORD TRAIN_vocabWordAt(RECOG_VOCAB vocab, uint32_t position) {
    uint32_t at = 1;
    for (RECOG_LIST_CELL* cell = vocab != nullptr ? vocab->words : nullptr; cell != nullptr;
         cell = cell->next, ++at)
        if (at == position)
            return static_cast<RECOG_WORD>(cell->element);
    return nullptr;
}

} // extern "C"

namespace Vextrel::Train {

void setAbortBound(std::chrono::milliseconds bound) {
    // Takes effect for aborts that have not yet read the bound; one already waiting keeps the
    // value it loaded.
    g_abortBoundMs = bound.count();
}

// An empty function brings back the real sleep. The hook replaces only the pauses around prompts,
// not the waits in TRAIN_trainStart or TRAIN_trainAbort.
void setPromptPause(std::function<void(uint32_t)> pauseHook) {
    std::lock_guard<std::mutex> lock(g_pauseMutex);
    g_pause = std::move(pauseHook);
}

} // namespace Vextrel::Train
