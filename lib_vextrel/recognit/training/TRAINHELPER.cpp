// The training helper thread: its message loop, the trainer runs it makes for the training
// thread, and the hand-over of the trained models (new-model reports, error statistics reset,
// utterance files deleted).
#include "lib_vextrel/recognit/training/TRAINHELPER.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/models/MODELSET.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/training/TRBW.h"
#include "lib_vextrel/recognit/training/TRTRAINER.h"
#include "lib_vextrel/recognit/training/TRTRAINERInternal.h"
#include "lib_vextrel/recognit/training/TrainInternal.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "lib_vextrel/recognit/wer/WER.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

namespace OSIL = DidaruzuDovodoro::OSIL;

static_assert(TRAIN_EVENT_DATA_SIZE == RECOG_EVENT_DATA_SIZE, "the event data buffer is posted whole");
// Keeps the copy of the name in queueNewModelReport within the event data if the offset or the
// size is ever changed.
static_assert(TRAIN_NEW_MODEL_NAME_OFFSET + TRAIN_NEW_MODEL_NAME_SIZE <= TRAIN_EVENT_DATA_SIZE);

namespace {

using train::SOURCE;

constexpr int32_t ERROR_NEW_MODEL_REPORT = 0x2001B;
constexpr const char* GARBAGE_TRAINING_WORD = "GGARBAGE";
constexpr const char* GARBAGE_WORD_PREFIX = "&GARBAGE";
// "&GARBAGE" and two digits.
constexpr size_t GARBAGE_NAME_LENGTH = 10;

// Relies on the list node being the first member of TRAIN_PROMPT; moving it would break the list
// walks below. A null node stays a null prompt.
TRAIN_PROMPT* asPrompt(LIST_NODE* node) {
    return reinterpret_cast<TRAIN_PROMPT*>(node);
}

// Takes the lock itself, so it must not be called by code that already holds it.
void setBusy(TRAIN_SYSTEM* training, int32_t busy) {
    OSIL::Guard guard(training->lock);
    training->helperBusy = busy;
}

// Peeking leaves the message in the queue. Only a clear "no message" counts as empty; an error of
// the peek reads as not empty.
bool queueEmpty(uint16_t queue) {
    PMS_MSG_HEADER header{};
    return SYSMSG_peek(queue, &header) == PMS_NO_MESSAGE;
}

// A null value sends a message without data. A failed send is asserted here and not returned, so
// callers have no status to act on.
void reply(uint16_t own, uint16_t trainingQueue, uint16_t type, const uint32_t* value) {
    const PMS_STATUS status = SYSMSG_send(own, trainingQueue, type, value,
                                          value != nullptr ? uint16_t(sizeof *value) : uint16_t(0), 0);
    if (status != PMS_SUCCESS)
        OSIL::OSIL_Assert("sysmsgStatus == SYSMSG_SUCCESS", SOURCE, __LINE__);
}

// Gives back the trainer's buffers together with the scratch buffer that startTraining allocated.
// It runs when the training is done or aborted, not after a single trainer run.
void freeTrainingBuffers(TRAIN_SYSTEM* training) {
    TRBW_freeBuffers(training);
    MODEL_freeScratchBuffer();
}

// The name a prompt's model is saved under: its text, or in garbage-model training the numbered
// garbage word the trainer renames "GGARBAGE" to. A text too long for a model name has no model.
RECOG_STATUS modelNameOf(const TRAIN_PROMPT* prompt, char (&name)[TRAIN_NEW_MODEL_NAME_SIZE]) {
    // Equal length is refused too, because the terminating zero needs a place. Cutting the name
    // instead could make two prompts share one model.
    if (strlen(prompt->text) >= sizeof name)
        return RECOG_NAME_TOO_LONG;
    snprintf(name, sizeof name, "%s", prompt->text);
    // The numbered name applies only to the exact text "GGARBAGE" with garbage models configured.
    // If the number cannot be read, the prompt's own text stays the name.
    if (strcmp(prompt->text, GARBAGE_TRAINING_WORD) != 0 || RECOG_getNumGarbageModelsConfigured() <= 0)
        return RECOG_SUCCESS;
    int number = 0;
    if (SYSPARAM_getInt(SysParamInt::GreyFalcon_Train_GarbageModelNum, &number, false) != SYSPARAM_SUCCESS)
        return RECOG_SUCCESS;
    char garbage[GARBAGE_NAME_LENGTH + 1];
    // Pads the number to two digits: 7 gives "&GARBAGE07", which fills the ten characters and the
    // terminating zero of the buffer.
    snprintf(garbage, sizeof garbage, "%s%02d", GARBAGE_WORD_PREFIX, number);
    snprintf(name, sizeof name, "%s", garbage);
    return RECOG_SUCCESS;
}

// Queues the report of the prompt's model (its file, the operator and its name) for the end of
// the training, when the file is in place.
RECOG_STATUS queueNewModelReport(TRAIN_SYSTEM* training, RECOG_USER user, const TRAIN_PROMPT* prompt) {
    // Works out name, extension and path in turn and queues nothing if one of them fails. The
    // report waits in newModelReports until TRAIN_helperCommitModels sends it.
    char name[TRAIN_NEW_MODEL_NAME_SIZE];
    if (const RECOG_STATUS named = modelNameOf(prompt, name); named != RECOG_SUCCESS)
        return named;
    char extension[RECOGEXT_BUFFER_SIZE] = {};
    if (RECOGEXT_queryLast(extension, nullptr) != RECOG_SUCCESS)
        return RECOG_FAILURE;
    char path[TRAIN_NEW_MODEL_PATH_SIZE] = {};
    uint32_t size = sizeof path;
    const RECOG_STATUS built = RECOG_buildModelFileName(path, user, name, extension, &size);
    if (built != RECOG_SUCCESS)
        return built;

    // The operator field is as wide as the terminal expects; it carries the low half of the
    // operator record's address, which identifies the operator within this process.
    const uint32_t operatorTag = uint32_t(reinterpret_cast<uintptr_t>(user));
    TRAIN_NEW_MODEL_REPORT report;
    report.path = path;
    // Only the value 1 asks for the new-model event. With another value the report is still
    // queued, but leads to the diagnostic event alone.
    report.reportNewModel = prompt->reportNewModel == 1;
    // Filled with zeros first, so bytes between the fields do not carry stray data into the event.
    report.eventData.assign(TRAIN_EVENT_DATA_SIZE, 0);
    memcpy(report.eventData.data(), &operatorTag, sizeof operatorTag);
    memcpy(report.eventData.data() + TRAIN_NEW_MODEL_PATH_OFFSET, path, sizeof path);
    memcpy(report.eventData.data() + TRAIN_NEW_MODEL_NAME_OFFSET, name, sizeof name);
    // The report is finished before the lock is taken, which leaves only the append inside it. The
    // commit empties the same list under the same lock.
    OSIL::Guard guard(training->lock);
    training->newModelReports.push_back(std::move(report));
    return RECOG_SUCCESS;
}

// Builds the name of one repetition's utterance file of a kind.
typedef RECOG_STATUS (*FILE_NAME_BUILDER)(char* out, const char* a, const char* b, uint8_t repetition,
                                          uint32_t* length, bool adapting);

// The three wrappers give the name builders one signature, so deleteTrainedFiles can go through
// them as a table. Only the VQ name depends on the adapting flag.
RECOG_STATUS vqFileName(char* out, const char* a, const char* b, uint8_t repetition, uint32_t* length,
                        bool adapting) {
    return TRAIN_buildVqFileName(out, a, b, repetition, length, adapting);
}
// The adapting flag is accepted for the common signature and not used.
RECOG_STATUS cepstraFileName(char* out, const char* a, const char* b, uint8_t repetition, uint32_t* length,
                             bool) {
    return TRAIN_buildCepstraFileName(out, a, b, repetition, length);
}
RECOG_STATUS acFileName(char* out, const char* a, const char* b, uint8_t repetition, uint32_t* length, bool) {
    return TRAIN_buildAcFileName(out, a, b, repetition, length);
}

// One row for each kind of file that is deleted after training.
struct TrainedFileKind {
    FILE_NAME_BUILDER build;
    // Used as a format string at run time, so the text of a new row must take exactly these two
    // arguments in this order.
    const char* failure; // the log line when a name cannot be built: status, prompt text
};

constexpr TrainedFileKind kTrainedFileKinds[] = {
    {vqFileName,
     "TRAIN: There was a failure building the vq filename({}).  VQ files will not be deleted({})."},
    {cepstraFileName,
     "TRAIN: There was a failure building the cepstra filename({}).  Cepstra files will not be deleted({})."},
    {acFileName, "TRAIN: There was a failure building the autocorrelation filename({}).  Autocorrelation "
                 "files will not be deleted({})."},
};

// Deletes the VQ, cepstra and autocorrelation files of every repetition of count prompts from
// first. Each file goes by its own name: a wildcard in place of the repetition number would also
// match the files of a prompt whose text continues with "_" (those of "pick_up" for "pick").
void deleteTrainedFiles(TRAIN_SYSTEM* training, RECOG_USER user, TRAIN_PROMPT* first, uint16_t count) {
    const auto fileIO = RECOG_getFileIO();
    // The names contain the operator's name, so without one, or without a file interface, nothing
    // is deleted.
    if (!fileIO || user == nullptr || user->name == nullptr)
        return;
    uint16_t done = 0;
    for (LIST_NODE* node = &first->node; node != nullptr && done < count; node = LIST_getNext(node), ++done) {
        const TRAIN_PROMPT* prompt = asPrompt(node);
        for (const TrainedFileKind& kind : kTrainedFileKinds) {
            for (uint32_t r = 0; r < prompt->repetitions; ++r) {
                char name[TRAIN_UTTERANCE_FILE_NAME_LENGTH] = {};
                // Set again for each repetition, because the builder receives it by pointer and
                // may change it.
                uint32_t length = sizeof name;
                const RECOG_STATUS status =
                    kind.build(name, user->name, prompt->text, uint8_t(r), &length, training->adapting != 0);
                if (status != RECOG_SUCCESS) {
                    FLDBUG_printfA(fmt::runtime(kind.failure), status,
                                   DidaruzuDovodoro::loggablePeerTextUtf8(prompt->text));
                    // Gives up the remaining repetitions of this kind only; the other kinds and
                    // the following prompts are still worked.
                    break;
                }
                fileIO->deleteMatching(name, false);
            }
        }
    }
}

// Removes the error statistics of the prompt's words.
void resetWordErrors(RECOG_HANDLE hRecog, const TRAIN_PROMPT* prompt) {
    RECOG_VOCAB vocab = hRecog->activeVocabulary;
    if (vocab == nullptr)
        return;
    // The reference is held over the lookups and resets and dropped at the end, so a return added
    // in between would have to drop it as well.
    RECOGDAT_takeReference(vocab);
    const std::vector<std::string> words = train::wordsOf(prompt->text);
    // Limits the work to TRAIN_MAX_PROMPT_MODELS + 1 words, however long the prompt is.
    const size_t slots = std::min<size_t>(words.size(), TRAIN_MAX_PROMPT_MODELS + 1);
    for (size_t k = 0; k < slots; ++k)
        if (RECOG_WORD word = RECOGDAT_findWordNode(vocab, words[k].c_str()))
            WER_resetWord(hRecog, word);
    RECOGDAT_dropReference(vocab);
}

// Queues a report for each trained prompt, clears the error statistics of its words and marks it
// trained. The reports go out later, with the commit.
RECOG_STATUS handOverTrainedModels(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training, RECOG_USER user,
                                   TRAIN_PROMPT* first, uint16_t count) {
    uint16_t visited = 0;
    for (LIST_NODE* node = &first->node; node != nullptr && visited < count; node = LIST_getNext(node)) {
        TRAIN_PROMPT* prompt = asPrompt(node);
        // Embedded prompts are passed over without being counted: with count 2 and the prompts
        // plain, embedded, plain, the walk reaches the third.
        if (prompt->embedded)
            continue;
        ++visited;
        // "&SIL" gets neither a report nor a statistics reset, but is marked trained like the
        // others.
        if (strcmp(prompt->text, "&SIL") != 0) {
            const RECOG_STATUS status = queueNewModelReport(training, user, prompt);
            // The first failure ends the hand-over. Prompts before it keep their queued reports
            // and trained state, and no utterance files are deleted.
            if (status != RECOG_SUCCESS) {
                RECOGEVENT_reportError(hRecog, ERROR_NEW_MODEL_REPORT,
                                       "Failed to report new model to the App.");
                return status;
            }
            resetWordErrors(hRecog, prompt);
        }
        // Taken only now because queueNewModelReport locks for itself; this guard covers just the
        // state change.
        OSIL::Guard guard(training->lock);
        prompt->state = TRAIN_PROMPT_TRAINED;
    }
    // Comes after the loop, so the utterances are still there if a report could not be queued.
    if (training->deleteVqAfter)
        deleteTrainedFiles(training, user, first, count);
    return RECOG_SUCCESS;
}

// Turns a start message into one trainer run and returns its status, which the loop sends back as
// the result. Data and control then pass through TRAIN_helperCallTrainModels to the hand-over.
RECOG_STATUS startTraining(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training, const uint8_t* data,
                           uint16_t length) {
    TRAIN_HELPER_START_DATA start{};
    // Copies no more than the struct holds. A message that is too short leaves the remaining
    // fields zero.
    memcpy(&start, data, std::min<size_t>(length, sizeof start));
    FLDBUG_printfA("TRAIN HELPER:  RECOG_TRAIN_HELPER_SYSMSG_START_TRAINING message received ({})",
                   start.count);
    setBusy(training, 1);
    RECOG_STATUS status = MODEL_allocScratchBuffer();
    if (status != RECOG_SUCCESS)
        return status;
    TRAIN_PROMPT* first = nullptr;
    RECOG_USER user = nullptr;
    {
        OSIL::Guard guard(training->lock);
        // Checked before narrowing: position 65536 would otherwise turn into 0 and pick the wrong
        // prompt. Beyond the range, first stays null.
        if (start.firstPosition <= UINT16_MAX)
            first = asPrompt(LIST_getAt(&training->prompts, uint16_t(start.firstPosition)));
        user = training->user;
    }
    // Runs outside the lock, which the hand-over takes again for its own short steps.
    status = TRAIN_helperCallTrainModels(hRecog, user, first, start.count);
    FLDBUG_printfA("TRAIN HELPER: done with TRAIN_helperCallTrainModels");
    return status;
}

// Works the helper queue until the exit message or a receive error; 0 when it ended on exit.
uint32_t helperLoop(RECOG_HANDLE hRecog, TRAIN_SYSTEM* training, uint16_t own, uint16_t trainingQueue) {
    // One buffer serves the messages of the whole loop, so data needed after the next receive must
    // be copied out, as startTraining does.
    auto* rxBuffer = static_cast<uint8_t*>(SYSMEM_malloc(TRAIN_HELPER_QUEUE_MESSAGE_SIZE));
    if (rxBuffer == nullptr) {
        SYSMEM_logMemoryStatus();
        OSIL::OSIL_Assert("pRxBuffer != NULL", SOURCE, __LINE__);
        return 1;
    }
    // The tables are filled once, before the first message can start a training.
    LOGMATH_fillAddTable();
    LOGMATH_fillLinearTable();

    uint32_t result = 0;
    for (bool running = true; running;) {
        PMS_MSG_HEADER header{};
        // Cleared for each round, so a short message does not show remains of the one before.
        memset(rxBuffer, 0, TRAIN_HELPER_QUEUE_MESSAGE_SIZE);
        const PMS_STATUS received = SYSMSG_receive(own, &header, rxBuffer, PMS_WAIT_FOREVER);
        // Woken without a message, the loop simply waits again.
        if (received == PMS_NO_MESSAGE)
            continue;
        // Other receive errors end the thread with result 1, and this path does not commit the
        // models trained so far.
        if (received != PMS_SUCCESS) {
            OSIL::OSIL_Assert("sysmsgStatus == SYSMSG_SUCCESS", SOURCE, __LINE__);
            FLDBUG_printfA("TRAIN HELPER: RECOG_FAILURE sysmsgStatus={}, trainHelperState={}, msgType={}, "
                           "pRxBuffer={}",
                           received, training->helperBusy, header.msgType,
                           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(rxBuffer)));
            result = 1;
            break;
        }
        switch (header.msgType) {
        case RECOG_TRAIN_HELPER_SYSMSG_START_TRAINING: {
            // The scratch buffer stays allocated after this, as more start messages may follow
            // before the done or abort message.
            const uint32_t status = startTraining(hRecog, training, rxBuffer, header.dataLen);
            reply(own, trainingQueue, RECOG_TRAIN_SYSMSG_HELPER_RESULT, &status);
            break;
        }
        case RECOG_TRAIN_HELPER_SYSMSG_TRAINING_DONE: {
            FLDBUG_printfA("TRAIN HELPER:  RECOG_TRAIN_HELPER_SYSMSG_TRAINING_DONE message received ({})", 0);
            // Commits before replying, so by the time the training thread hears "done" the commit
            // has run and the buffers are released.
            TRAIN_helperCommitModels(hRecog);
            setBusy(training, 0);
            freeTrainingBuffers(training);
            const uint32_t zero = 0;
            reply(own, trainingQueue, RECOG_TRAIN_SYSMSG_HELPER_DONE, &zero);
            break;
        }
        case RECOG_TRAIN_HELPER_SYSMSG_ABORT: {
            setBusy(training, 0);
            // An exit among the dropped messages still ends the thread, after the confirmation.
            while (!queueEmpty(own)) {
                PMS_MSG_HEADER dropped{};
                if (SYSMSG_receive(own, &dropped, rxBuffer, 0) != PMS_SUCCESS)
                    break;
                if (dropped.msgType == RECOG_TRAIN_HELPER_SYSMSG_EXIT)
                    running = false;
            }
            // What the training finished before the abort stays, as one set.
            TRAIN_helperCommitModels(hRecog);
            freeTrainingBuffers(training);
            // Sent last, so the confirmation tells the training thread that the queue was drained
            // and the buffers are free.
            reply(own, trainingQueue, RECOG_TRAIN_SYSMSG_HELPER_ABORTED, nullptr);
            break;
        }
        case RECOG_TRAIN_HELPER_SYSMSG_EXIT:
            // Saves what was trained and not yet committed. If a done message came first, the set
            // is already gone and this call finds nothing to save.
            TRAIN_helperCommitModels(hRecog);
            setBusy(training, 0);
            running = false;
            break;
        default:
            FLDBUG_printfA("TRAIN HELPER:  Received UNKNOWN message type {}", header.msgType);
            OSIL::OSIL_Assert("FALSE", SOURCE, __LINE__);
            break;
        }
        // A start message leaves the helper marked busy; the mark goes here once no further
        // message waits.
        if (queueEmpty(own))
            setBusy(training, 0);
    }
    // The exit message and a receive error both leave the loop through here, so the buffer is
    // released in either case.
    SYSMEM_free(rxBuffer);
    return result;
}

} // namespace

// Thread entry; the argument is the recognizer handle. Returns 0 after an orderly exit, and 1
// without a training record, after a loop failure or when the queue cannot be disconnected.
uint32_t TRAIN_helperMain(void* argument) {
    auto hRecog = static_cast<RECOG_HANDLE>(argument);
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr)
        return 1;
    // The queues are connected before the thread starts and stay until it ends; their ids are
    // read under the lock their writers take.
    uint16_t own = TRAIN_NO_QUEUE;
    uint16_t reply = TRAIN_NO_QUEUE;
    {
        OSIL::Guard guard(training->lock);
        own = training->helperQueueId;
        reply = training->queueId;
    }
    uint32_t result = helperLoop(hRecog, training, own, reply);
    // Done even when the loop failed; a failed disconnect turns a good result into 1.
    if (SYSMSG_disconnect(own) != PMS_SUCCESS)
        result = 1;
    return result;
}

// Trains the prompts and passes the trainer's status on to the hand-over, whose result is
// returned. Without an operator the trainer gets a null name.
RECOG_STATUS TRAIN_helperCallTrainModels(RECOG_HANDLE hRecog, RECOG_USER user, TRAIN_PROMPT* first,
                                         uint16_t count) {
    const RECOG_STATUS status =
        TRTRAINER_trainModels(hRecog, user != nullptr ? user->name : nullptr, first, count, nullptr);
    return TRAIN_helperHandOverModels(hRecog, user, first, count, status);
}

// Acts on the trainer's status: success hands the models over, file open and read errors are
// returned without an event here, and other failures report a training failure first.
RECOG_STATUS TRAIN_helperHandOverModels(RECOG_HANDLE hRecog, RECOG_USER user, TRAIN_PROMPT* first,
                                        uint16_t count, RECOG_STATUS trainerStatus) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr)
        return RECOG_FAILURE;
    const bool deleteVqFiles = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Train_DeleteVqFilesEnable);
    const bool sendVqFiles = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Train_SendVqFilesToHostEnable);
    switch (trainerStatus) {
    case RECOG_SUCCESS:
        // Success without a first prompt means there is nothing to hand over.
        if (first == nullptr)
            return RECOG_SUCCESS;
        return handOverTrainedModels(hRecog, training, user, first, count);
    case RECOG_FILE_OPEN_ERROR:
    case RECOG_FILE_READ_ERROR:
        return trainerStatus;
    case RECOG_OUT_OF_MEMORY:
        // Clears the stored utterances only if deleting is enabled and they are not meant to be
        // sent to the host.
        if (!sendVqFiles && deleteVqFiles)
            train::deleteAllUtteranceFiles();
        RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_TRAIN_FAILURE, nullptr);
        return trainerStatus;
    default:
        RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_TRAIN_FAILURE, nullptr);
        return trainerStatus;
    }
}

// Puts the trained files in place as one set and only then reports them, so no report names a
// model whose commit failed. With nothing pending it does no work and succeeds, which lets the
// loop call it on done, abort and exit alike.
RECOG_STATUS TRAIN_helperCommitModels(RECOG_HANDLE hRecog) {
    TRAIN_SYSTEM* training = train::record(hRecog);
    if (training == nullptr)
        return RECOG_FAILURE;
    MODEL_FILE_SET* files = training->newModels;
    // Detached before the commit, so a later call cannot commit or destroy the same set again.
    training->newModels = nullptr;
    std::vector<TRAIN_NEW_MODEL_REPORT> reports;
    {
        OSIL::Guard guard(training->lock);
        // Empties the shared list in one step. If the commit fails, the reports taken here are
        // dropped with the local list.
        reports.swap(training->newModelReports);
    }
    // No file set counts as success, and waiting reports are then still sent.
    const RECOG_STATUS committed = files != nullptr ? MODEL_commitFileSet(files) : RECOG_SUCCESS;
    // The set is destroyed after a failed commit as well, before the early return.
    MODEL_destroyFileSet(files);
    if (committed != RECOG_SUCCESS) {
        trtrainer::reportError(hRecog, trtrainer::ERROR_MODEL_FILE_SAVE);
        RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_TRAIN_FAILURE, nullptr);
        return committed;
    }
    for (const TRAIN_NEW_MODEL_REPORT& report : reports) {
        // Held for one report at a time. It covers eventData from the copy until the event has
        // been posted from it, since that buffer is shared.
        OSIL::Guard guard(training->lock);
        memcpy(training->eventData, report.eventData.data(),
               std::min(sizeof training->eventData, report.eventData.size()));
        if (hRecog->hostInterfaces)
            if (const auto events = hRecog->hostInterfaces->getEventInterface())
                events->reportEvent(TRAIN_NEW_MODEL_DIAGNOSTIC_EVENT, "%s", report.path.c_str());
        if (report.reportNewModel) {
            const RECOG_STATUS status =
                RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_USER_NEW_MODEL, training->eventData);
            // The first event that cannot be posted ends the reporting; the remaining reports are
            // not sent, though their model files are already in place.
            if (status != RECOG_SUCCESS) {
                RECOGEVENT_reportError(hRecog, ERROR_NEW_MODEL_REPORT,
                                       "Failed to report new model to the App.");
                return status;
            }
        }
    }
    return RECOG_SUCCESS;
}
