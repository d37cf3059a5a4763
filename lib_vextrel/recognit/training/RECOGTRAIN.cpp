// The training API: the four training starts and their common sequence, abort, prompt done, the
// per-start configuration and the raw-utterance callback.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/training/TrainInternal.h"

#include <string.h>
#include <time.h>

#include <string>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

using train::SOURCE;

// The one word of a word start; process-wide, two word starts are kept apart by the busy check.
char g_selectedWord[RECOG_MAX_WORD_LENGTH] = {};

// Posts a message without data to the training thread's queue. It fails when the record does not
// exist or has no queue yet. The start and prompt-done messages go out with priority 0, and an
// abort normally with 1 so that it overtakes them.
RECOG_STATUS sendToTraining(RECOG_HANDLE hRecog, uint16_t type, uint16_t priority) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr || training->queueId == TRAIN_NO_QUEUE)
        return RECOG_FAILURE;
    return SYSMSG_send(TRAIN_NO_QUEUE, training->queueId, type, nullptr, 0, priority) == PMS_SUCCESS
               ? RECOG_SUCCESS
               : RECOG_FAILURE;
}

// The refusal of a start while the recognizer is busy (with the busy check on).
RECOG_STATUS busyStatus(RECOG_HANDLE hRecog, bool busyCheck) {
    // Adaptation starts pass false here and so are let through in whatever mode the recognizer is.
    if (!busyCheck)
        return RECOG_SUCCESS;
    switch (hRecog->mode.load()) {
    case RECOG_MODE_IDLE:
        return RECOG_SUCCESS;
    case RECOG_MODE_TRAINING:
        return RECOG_BUSY_TRAINING;
    case RECOG_MODE_RECOGNIZING:
        return RECOG_BUSY_RECOGNIZING;
    case RECOG_MODE_NOISE_SAMPLING:
        return RECOG_BUSY_NOISE_SAMPLING;
    // A mode without a case of its own refuses the start instead of counting as idle.
    default:
        return RECOG_FAILURE;
    }
}

// Step 7: counts the stored repetitions of every prompt; true when any must still be recorded.
RECOG_STATUS countStoredRepetitions(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training, bool* recordingNeeded) {
    *recordingNeeded = false;
    // Without a file interface each prompt counts as unrecorded, so recording is requested as soon
    // as there is one prompt with a repetition.
    auto fileIO = RECOG_getFileIO();
    for (LIST_NODE* node = LIST_getFirst(&training->prompts); node != nullptr; node = LIST_getNext(node)) {
        // The cast relies on the list node sitting at the very start of TRAIN_PROMPT.
        auto* prompt = reinterpret_cast<TRAIN_PROMPT*>(node);
        for (uint32_t r = 0; r < prompt->repetitions; ++r) {
            std::string path;
            // The path depends on training->adapting, so the start's configuration must have set
            // that flag before the count runs.
            const RECOG_STATUS status =
                train::vqFilePath(hRecog, training->user, prompt->text, r, training->adapting != 0, &path);
            if (status != RECOG_SUCCESS)
                return status;
            if (!fileIO || !fileIO->exists(path.c_str(), false)) {
                *recordingNeeded = true;
                // Counting stops at the prompt's first gap: with four repetitions wanted and files
                // for 0, 1 and 3, two are counted and file 3 is not looked at. The next prompt is
                // still examined.
                break;
            }
            ++training->collectedRepetitions;
        }
    }
    return RECOG_SUCCESS;
}

} // namespace

// The word predicate of RECOG_startTrainingWord. The comparison is exact, including case, and a
// null text does not match.
bool TRAIN_isSelectedWord(RECOG_HANDLE, const char* text) {
    return text != nullptr && strcmp(text, g_selectedWord) == 0;
}

// Either switch is enough, since both saving the raw audio and sending the VQ files to the host
// need utterance files.
bool TRAIN_isUtteranceFileOutputEnabled(void) {
    return SYSPARAM_boolValue(SysParamBool::GreyFalcon_Train_SaveRawAudioFilesEnable) ||
           SYSPARAM_boolValue(SysParamBool::GreyFalcon_Train_SendVqFilesToHostEnable);
}

// Copies the system parameters into the training record and hands the send and delete switches
// back to the caller. With a null argument or no record it fails before changing anything. Callers
// that want other values must overwrite them afterwards, as configureUpdate does with
// useHelperThread.
RECOG_STATUS TRAIN_readConfiguration(RECOG_HANDLE hRecog, bool* sendVqFiles, bool* deleteVqFiles) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr || sendVqFiles == nullptr || deleteVqFiles == nullptr)
        return RECOG_FAILURE;
    *sendVqFiles = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Train_SendVqFilesToHostEnable);
    *deleteVqFiles = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Train_DeleteVqFilesEnable);
    // Sending to the host wins over deleting: with both switches on the flag is 0, and it becomes
    // 1 just when deletion is on and sending is off.
    training->deleteVqAfter = (*deleteVqFiles && !*sendVqFiles) ? 1 : 0;
    training->useHelperThread =
        SYSPARAM_boolValue(SysParamBool::GreyFalcon_Train_UseHelperThreadEnable) ? 1 : 0;
    const std::string fileName =
        train::stringParameter(SysParamString::GreyFalcon_Train_ReplacementEmbeddedFileName);
    // strncpy writes no terminator when the name has TRAIN_MAX_EMBEDDED_FILE_NAME characters or
    // more, so the next line sets it. The buffer must therefore hold one character more than that
    // constant.
    strncpy(training->embeddedFileName, fileName.c_str(), TRAIN_MAX_EMBEDDED_FILE_NAME);
    training->embeddedFileName[TRAIN_MAX_EMBEDDED_FILE_NAME] = 0;
    training->wordsPerEmbeddedLine = TRAIN_EMBEDDED_WORDS_PER_LINE;
    training->smooth = train::intParameter(SysParamInt::GreyFalcon_Train_Smooth, 3);
    training->adaptSilence = train::intParameter(SysParamInt::GreyFalcon_Train_AdaptSilence, 0);
    training->iterations = train::intParameter(SysParamInt::GreyFalcon_Train_Iterations, 4);
    training->embeddedIterations =
        train::intParameter(SysParamInt::GreyFalcon_Train_NumEmbeddedIterations, 1);
    training->fileTypesWanted = train::intParameter(SysParamInt::GreyFalcon_Train_FileTypesWanted, 0);
    train::createUtteranceBuilders(training);
    return RECOG_SUCCESS;
}

// The common sequence of the four starts: refresh the user's model pools, build the prompt list,
// count what is already stored, then queue the start message. The settings in the record must be
// complete beforehand, because the file deletion, the count and the mode change all depend on
// them.
RECOG_STATUS TRAIN_begin(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, RECOG_USER user,
                         TRAIN_WORD_PREDICATE predicate, TRAIN_WORD_FILTER filter, bool searchEmbedded,
                         bool busyCheck) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr || vocab == nullptr || user == nullptr)
        return RECOG_FAILURE;
    // The order is recognizer lock, then training lock, then the operator's lock further down.
    // configureAndBegin already holds the first two on the same thread, so both must allow being
    // taken again by their owner.
    OSIL::Guard recognizerGuard(hRecog->instanceLock);
    OSIL::Guard trainingGuard(training->lock);
    if (const RECOG_STATUS busy = busyStatus(hRecog, busyCheck); busy != RECOG_SUCCESS)
        return busy;
    // Undoes a failed start by dropping the prompts and the user. It does so just when the
    // training thread is idle, because a running training still works with that list.
    const auto fail = [&](RECOG_STATUS status) {
        if (training->state == TRAIN_IDLE) {
            TRAIN_freePrompts(hRecog);
            training->user = nullptr;
        }
        return status;
    };

    training->user = user;
    // Deletion precedes countStoredRepetitions, so the count sees what is left on disk and not
    // files about to vanish.
    if (training->update && training->deleteAllAtStart)
        train::deleteAllUtteranceFiles();
    if (auto fileIO = RECOG_getFileIO())
        fileIO->deleteMatching("*.raw", false);

    RECOG_STATUS status;
    {
        // The operator's lock covers the model pool update alone and is released before the
        // prompts are built.
        OSIL::Guard operatorGuard(*user->lock);
        status = RECOGDAT_updateWordModelPools(vocab, &user->models, hRecog->nonContentModelPool);
    }
    if (status != RECOG_SUCCESS)
        return fail(status);

    training->printLevel = train::intParameter(SysParamInt::GreyFalcon_Train_PrintDebugLevel, 0);
    // A prompt list left from an earlier start the training thread never took up.
    if (training->state == TRAIN_IDLE)
        TRAIN_freePrompts(hRecog);
    // A null predicate or filter is passed on as it is; the enrolment start passes null for both.
    status = TRAIN_buildPrompts(hRecog, vocab, predicate, filter, searchEmbedded);
    if (status != RECOG_SUCCESS)
        return fail(status);

    bool recordingNeeded = false;
    status = countStoredRepetitions(hRecog, training, &recordingNeeded);
    if (status != RECOG_SUCCESS)
        return fail(status);

    // Everything that can refuse the start lies before or at this send. The mode is changed after
    // it, so a failed start leaves the recognizer's mode as it was.
    if (sendToTraining(hRecog, RECOG_TRAIN_SYSMSG_START, 0) != RECOG_SUCCESS)
        return fail(RECOG_FAILURE);
    // Set while the training lock is still held, so RECOG_abortTrain, which takes the same lock,
    // cannot see the start half done. It uses the flag to place its message behind the start.
    training->startQueued = 1;
    // Adaptation leaves the mode alone here, so queuing such a run does not by itself make
    // busyStatus refuse other starts.
    if (!training->adapting)
        hRecog->mode.store(RECOG_MODE_TRAINING);
    // Sent after the start message is queued, and with both locks still held. When every
    // repetition is already stored, no prompt is announced.
    if (recordingNeeded)
        RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_TRAIN_INITIAL_PROMPT, nullptr);
    training->startTime = int32_t(time(nullptr));
    return RECOG_SUCCESS;
}

namespace {

// Sets the record for one start and begins it. The busy check comes first, so a start refused
// while another training runs leaves that training's settings as they are.
template <class Configure>
RECOG_STATUS configureAndBegin(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, RECOG_USER user,
                               TRAIN_WORD_PREDICATE predicate, TRAIN_WORD_FILTER filter, bool searchEmbedded,
                               bool busyCheck, Configure configure) {
    // The record is used without a null check, so each caller has to test it first, as the four
    // public starts do.
    TRAIN_SYSTEM* training = train::record(hRecog);
    OSIL::Guard recognizerGuard(hRecog->instanceLock);
    OSIL::Guard trainingGuard(training->lock);
    // TRAIN_begin repeats this check; since both locks stay held in between, another start cannot
    // slip in between the configuration and the beginning.
    if (const RECOG_STATUS busy = busyStatus(hRecog, busyCheck); busy != RECOG_SUCCESS)
        return busy;
    // A configuration that fails ends the start here, before files are deleted or prompts built.
    const RECOG_STATUS status = configure(training);
    if (status != RECOG_SUCCESS)
        return status;
    return TRAIN_begin(hRecog, vocab, user, predicate, filter, searchEmbedded, busyCheck);
}

// The configuration of the two update starts.
void configureUpdate(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training) {
    // The reading comes first because it also writes useHelperThread and deleteVqAfter, which are
    // set anew below.
    bool sendVq = false, deleteVq = false;
    TRAIN_readConfiguration(hRecog, &sendVq, &deleteVq);
    training->update = 1;
    training->adapting = 0;
    training->useHelperThread = 0;
    training->trainerMode = TRAIN_TRAINER_MODE_UPDATE;
    // One flag drives deletion both at the start and after training. With delete on and send off
    // both are 1; with both switches on, both are 0.
    const int32_t deleteFlag = (deleteVq && !sendVq) ? 1 : 0;
    training->deleteAllAtStart = deleteFlag;
    training->deleteVqAfter = deleteFlag;
}

} // namespace

// Enrolment of a whole vocabulary: no predicate or filter, and refused while the recognizer is
// busy. It keeps the helper-thread choice from the configuration, which the other starts switch
// off.
RECOG_STATUS RECOG_startTraining(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, RECOG_USER user) {
    if (train::record(hRecog) == nullptr || vocab == nullptr || user == nullptr)
        return RECOG_FAILURE;
    return configureAndBegin(hRecog, vocab, user, nullptr, nullptr, false, true, [&](TRAIN_SYSTEM* training) {
        bool sendVq = false, deleteVq = false;
        // The two local results are not needed further, as the function has already stored
        // deleteVqAfter in the record.
        TRAIN_readConfiguration(hRecog, &sendVq, &deleteVq);
        training->update = 0;
        training->adapting = 0;
        training->trainerMode = TRAIN_TRAINER_MODE_ENROL;
        training->deleteAllAtStart = 0;
        return RECOG_SUCCESS;
    });
}

RECOG_STATUS RECOG_startTrainingWord(RECOG_HANDLE hRecog, RECOG_WORD word, RECOG_USER user) {
    if (train::record(hRecog) == nullptr || word == nullptr || user == nullptr)
        return RECOG_FAILURE;
    // The word start takes no vocabulary argument; it works on the active one and fails when none
    // is set.
    RECOG_VOCAB vocab = hRecog->activeVocabulary;
    if (vocab == nullptr)
        return RECOG_FAILURE;
    return configureAndBegin(
        hRecog, vocab, user, TRAIN_isSelectedWord, nullptr, false, true, [&](TRAIN_SYSTEM* training) {
            // The word is copied inside the configuration step, after the busy check and under the
            // locks, so a refused start does not replace the word a running training selects by.
            // The length passed in is the buffer's full size.
            uint32_t length = sizeof g_selectedWord;
            const RECOG_STATUS status = RECOG_getWordString(word, g_selectedWord, &length);
            if (status == RECOG_SUCCESS)
                configureUpdate(hRecog, training);
            return status;
        });
}

// Retrains the words the predicate picks. The predicate is mandatory here, and this is the one
// start that asks for the embedded search.
RECOG_STATUS RECOG_startTrainingSelected(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, RECOG_USER user,
                                         TRAIN_WORD_PREDICATE predicate) {
    if (train::record(hRecog) == nullptr || vocab == nullptr || user == nullptr || predicate == nullptr)
        return RECOG_FAILURE;
    return configureAndBegin(hRecog, vocab, user, predicate, nullptr, true, true,
                             [&](TRAIN_SYSTEM* training) {
                                 configureUpdate(hRecog, training);
                                 return RECOG_SUCCESS;
                             });
}

// Adaptation skips the busy check and accepts a null predicate or filter. It does not call
// TRAIN_readConfiguration but sets its own values in the record.
RECOG_STATUS RECOG_startAdaptationTraining(RECOG_HANDLE hRecog, RECOG_VOCAB vocab, RECOG_USER user,
                                           TRAIN_WORD_PREDICATE predicate, TRAIN_WORD_FILTER filter) {
    if (train::record(hRecog) == nullptr || vocab == nullptr || user == nullptr)
        return RECOG_FAILURE;
    return configureAndBegin(
        hRecog, vocab, user, predicate, filter, false, false, [&](TRAIN_SYSTEM* training) {
            training->update = 0;
            training->adapting = 1;
            training->useHelperThread = 0;
            training->trainerMode = TRAIN_TRAINER_MODE_ADAPT;
            training->deleteAllAtStart = 0;
            training->deleteVqAfter = 0;
            training->smooth = 2;
            training->adaptSilence = 3;
            // One parameter supplies both iteration counts, whereas TRAIN_readConfiguration reads
            // a separate one for each.
            const int32_t iterations =
                train::intParameter(SysParamInt::GreyFalcon_Train_AdaptingIterations, 6);
            training->iterations = iterations;
            training->embeddedIterations = iterations;
            const std::string fileName =
                train::stringParameter(SysParamString::GreyFalcon_Train_AdaptingEmbeddedFileName);
            strncpy(training->embeddedFileName, fileName.c_str(), TRAIN_MAX_EMBEDDED_FILE_NAME);
            training->embeddedFileName[TRAIN_MAX_EMBEDDED_FILE_NAME] = 0;
            training->wordsPerEmbeddedLine = TRAIN_ADAPT_EMBEDDED_WORDS_PER_LINE;
            return RECOG_SUCCESS;
        });
}

RECOG_STATUS RECOG_abortTrain(RECOG_HANDLE hRecog) {
    // A start the training thread has not taken yet (an enrolment's or an adaptation run's) is
    // still in its queue: an abort sent ahead of it would reach the idle thread, which drops it,
    // and the training would run on. Such an abort follows the start instead.
    uint16_t priority = 1;
    // Without a record the priority does not matter, because sendToTraining then reports the
    // failure.
    if (TRAIN_SYSTEM* training = train::record(hRecog)) {
        OSIL::Guard guard(training->lock);
        // Both conditions are needed: once the thread has left the idle state, the abort should
        // overtake waiting messages and keeps priority 1.
        if (training->state == TRAIN_IDLE && training->startQueued)
            priority = 0;
    }
    return sendToTraining(hRecog, RECOG_TRAIN_SYSMSG_ABORT, priority);
}

RECOG_STATUS RECOG_trainPromptDone(RECOG_HANDLE hRecog) {
    // With priority 0 this message does not overtake a start that is still queued.
    return sendToTraining(hRecog, RECOG_TRAIN_SYSMSG_PROMPT_DONE, 0);
}

// Accepts the response and does nothing with it; both arguments are ignored.
RECOG_STATUS RECOG_trainVerificationResponse(uint32_t, uint32_t) {
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_setRawUtteranceCallback(RECOG_HANDLE hRecog, TRAIN_RAW_UTTERANCE_CALLBACK callback,
                                           void* userData) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr)
        return RECOG_FAILURE;
    // Callback and user data change together under the lock, so RECOG_reportRawUtterance cannot
    // pair a new callback with old data. A null callback switches the reports off.
    OSIL::Guard guard(training->lock);
    training->rawUtteranceCallback = callback;
    training->rawUtteranceUserData = userData;
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_reportRawUtterance(const char* prompt, const char* fileName, RECOG_USER user,
                                      RECOG_HANDLE hRecog) {
    bool missing = false;
    // Notes a missing argument without returning, so the checks that follow still run and one call
    // can report several.
    const auto check = [&](bool present, const char* text) {
        if (!present) {
            OSIL::OSIL_Assert(text, SOURCE, __LINE__);
            missing = true;
        }
    };
    check(prompt != nullptr, "strPrompt != NULL");
    check(fileName != nullptr, "strFilename != NULL");
    check(user != nullptr, "hUser != RECOG_INVALID_HANDLE");
    check(hRecog != RECOG_INVALID_HANDLE, "hRecog != RECOG_INVALID_HANDLE");
    if (missing)
        return RECOG_FAILURE;
    TRAIN_SYSTEM* training = train::record(hRecog);
    TRAIN_RAW_UTTERANCE_CALLBACK callback = nullptr;
    void* userData = nullptr;
    // The pair is copied under the lock and called after its release, so the callback does not run
    // with this lock held by the report. A callback replaced in between may therefore still be
    // called once with its old data.
    if (training != nullptr) {
        OSIL::Guard guard(training->lock);
        callback = training->rawUtteranceCallback;
        userData = training->rawUtteranceUserData;
    }
    if (callback != nullptr)
        callback(prompt, fileName, user, hRecog, userData);
    // Having no record or no callback registered also counts as success; just a missing argument
    // fails.
    return RECOG_SUCCESS;
}
