// The adaptation thread: its record, settings and queue, the IDLE / COLLECTING / TRAINING state
// machine, the begin and end of an adaptation run with its embedded-strings file, the training's two
// callbacks, the hardware check, clean-up, start-up and shutdown.
#include "lib_vextrel/recognit/adaptation/ADAPT.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/adaptation/AdaptInternal.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/training/TRAIN.h"
#include "lib_vextrel/recognit/wer/WER.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

namespace OSIL = DidaruzuDovodoro::OSIL;

using adapt::SOURCE;

namespace {

// Runs the adaptation of word models on its own thread, driven by a message queue. Calls such as
// ADAPT_resume and ADAPT_initiate post a message and return; threadRoutine takes the messages one
// by one and hands each to the handler of the current state. RESUME leads from IDLE to COLLECTING,
// INITIATE starts a training run, and its TRAIN_DONE event leads back to COLLECTING, into another
// run, or to IDLE when a suspension is pending. The record at hRecog->adaptation is shared under
// its lock, which one thread may take again while holding it. ADAPT_startup comes first and
// ADAPT_shutdown last.
void freeCounterNode(LIST_NODE* node) {
    if (node == nullptr) {
        OSIL::OSIL_Assert("pCounter != NULL", SOURCE, __LINE__);
        return;
    }
    delete reinterpret_cast<ADAPT_WORD_COUNTER*>(node);
}

// Common path of the public requests. Success means that the message is queued, not that it was
// acted on: the state changes later, on the adaptation thread. With no record, or with no queue
// because adaptation is off or its thread has ended, the request fails at once.
RECOG_STATUS post(RECOG_HANDLE hRecog, uint16_t type, const void* data, uint16_t length, uint16_t priority) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr)
        return RECOG_FAILURE;
    // Without the adaptation lock: the error-rate tracker posts INITIATE under its own lock, which
    // the adaptation takes after its own.
    const uint16_t queueId = std::atomic_ref<uint16_t>(pAdapt->queueId).load();
    if (queueId == ADAPT_NO_QUEUE)
        return RECOG_FAILURE;
    return SYSMSG_send(ADAPT_NO_QUEUE, queueId, type, data, length, priority) == PMS_SUCCESS ? RECOG_SUCCESS
                                                                                             : RECOG_FAILURE;
}

void report(RECOG_HANDLE hRecog, uint32_t eventNumber) {
    RECOGEVENT_reportEvent(hRecog, eventNumber, nullptr);
}

// The input gain must be able to go down to the required minimum: the gain closest to -50 dB, or
// the gain control's lower limit when that is higher.
bool hardwarePermits(RECOG_HANDLE hRecog, const ADAPT_SYSTEM* pAdapt) {
    auto audio = hRecog->hostInterfaces ? hRecog->hostInterfaces->getAudioInput() : nullptr;
    if (!audio)
        return false;
    float agcMinimum = -40.0f;
    SYSPARAM_getFloat(SysParamFloat::GreyFalcon_Agc_Minimum, &agcMinimum, false);
    // Worked example: if the closest gain is -46 and the control's limit is -40, the lowest
    // reachable gain is -40. A required minimum of -30 is then met, one of -45 is not.
    const float lowest = std::max(audio->getClosestHardwareGain(-50.0f), agcMinimum);
    return lowest <= static_cast<float>(pAdapt->requiredMinimumHardwareGain);
}

void clearSelections(ADAPT_SYSTEM* pAdapt) {
    for (LIST_NODE* node = LIST_getFirst(&pAdapt->utterances); node != nullptr; node = LIST_getNext(node)) {
        auto* pUtt = reinterpret_cast<ADAPT_UTTERANCE*>(node);
        // The flags form one row of ADAPT_MAX_EXAMPLES bytes for each word position of the
        // utterance, so this size covers the whole table.
        if (pUtt->selected != nullptr)
            memset(pUtt->selected, 0, size_t(pUtt->numWords) * ADAPT_MAX_EXAMPLES);
    }
}

// The examples selected for the words of the run, one line per example not yet listed.
RECOG_STATUS writeEmbeddedFile(ADAPT_SYSTEM* pAdapt) {
    auto fileIO = RECOG_getFileIO();
    if (!fileIO)
        return RECOG_FAILURE;
    FILE* file = fileIO->open(pAdapt->embeddedFileName, "wb", true);
    if (file == nullptr) {
        FLDBUG_printfA("ADAPT: cannot open the embedded-strings file '{}'\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(pAdapt->embeddedFileName));
        return RECOG_FILE_OPEN_ERROR;
    }
    RECOG_STATUS status = RECOG_SUCCESS;
    for (int32_t i = 0; i < pAdapt->numWordsToAdapt && status == RECOG_SUCCESS; ++i) {
        ADAPT_WORD* pWord = pAdapt->wordsToAdapt[i];
        for (LIST_NODE* node = LIST_getFirst(&pWord->keys); node != nullptr && status == RECOG_SUCCESS;
             node = LIST_getNext(node)) {
            auto* pKey = reinterpret_cast<ADAPT_WORD_KEY*>(node);
            ADAPT_UTTERANCE* pUtt = pKey->utterance;
            for (int32_t e = 0; e < pUtt->numExamples; ++e) {
                // An example can be selected for several words of its utterance. Selection is kept
                // per word position, the written mark per example, so the example gets one line in
                // the file however many of its words are adapted.
                if (!pUtt->selected[pKey->position * ADAPT_MAX_EXAMPLES + e] || pUtt->writtenToEmb[e])
                    continue;
                char name[ADAPT_MAX_PHRASE_NAME + 2];
                status = ADAPT_buildPhraseName(pUtt, e, name, sizeof name - 1);
                if (status != RECOG_SUCCESS)
                    break;
                const size_t length = strlen(name);
                // The newline takes the place of the terminator, so a name of 12 characters is
                // written as 13 bytes. The terminator is put back afterwards because the log call
                // needs a proper string again.
                name[length] = '\n';
                uint32_t written = 0;
                if (!fileIO->write(file, name, uint32_t(length + 1), written) || written != length + 1) {
                    status = RECOG_FAILURE;
                    break;
                }
                name[length] = '\0';
                FLDBUG_printfA("ADAPT: emb: {}\n", DidaruzuDovodoro::loggablePeerTextUtf8(name));
                // Set after the complete line went out, so a failed write leaves the example
                // unmarked.
                pUtt->writtenToEmb[e] = 1;
            }
        }
    }
    // The file is closed on the error paths too. A failing close turns success into failure, since
    // buffered data may not have reached the disk, but it does not replace an earlier error code.
    if (!fileIO->close(file) && status == RECOG_SUCCESS)
        status = RECOG_FAILURE;
    return status;
}

void deleteEmbeddedFile(const ADAPT_SYSTEM* pAdapt) {
    if (auto fileIO = RECOG_getFileIO(); fileIO && fileIO->exists(pAdapt->embeddedFileName, true))
        fileIO->remove(pAdapt->embeddedFileName, true);
}

// Call with the lock held and use the result while holding it: the node belongs to the list and
// goes when cleanup empties that list. The cast relies on the list node being at the start of the
// counter record.
ADAPT_WORD_COUNTER* findCounter(ADAPT_SYSTEM* pAdapt, RECOG_WORD word) {
    for (LIST_NODE* node = LIST_getFirst(&pAdapt->wordCounters); node != nullptr; node = LIST_getNext(node)) {
        auto* counter = reinterpret_cast<ADAPT_WORD_COUNTER*>(node);
        if (counter->word == word)
            return counter;
    }
    return nullptr;
}

// The end of a run: the file goes, the words' error statistics restart, the counters move on and
// the selected examples are booked.
void doneAdapting(RECOG_HANDLE hRecog, ADAPT_SYSTEM* pAdapt) {
    {
        OSIL::Guard guard(pAdapt->lock);
        if (pAdapt->printDebugLevel >= 2)
            FLDBUG_printfA("ADAPT: begin _doneAdapting\n");
        if (pAdapt->deleteEmbFile)
            deleteEmbeddedFile(pAdapt);
        for (int32_t i = 0; i < pAdapt->numWordsToAdapt; ++i) {
            ADAPT_WORD* pWord = pAdapt->wordsToAdapt[i];
            // The tracker is called with the adaptation lock held. That is the agreed order,
            // adaptation lock first and the tracker's second; the reverse order could deadlock.
            WER_resetWord(hRecog, pWord->word);
            if (!pAdapt->pendingSuspend)
                FLDBUG_printfA("ADAPT: model adapted: {}\n",
                               DidaruzuDovodoro::loggablePeerTextUtf8(pWord->text));
        }
        for (int32_t i = 0; i < pAdapt->numWordsToAdapt; ++i) {
            RECOG_WORD word = pAdapt->wordsToAdapt[i]->word;
            ADAPT_WORD_COUNTER* counter = findCounter(pAdapt, word);
            if (counter == nullptr) {
                counter = new (std::nothrow) ADAPT_WORD_COUNTER{};
                // Without memory for a new counter the loop ends here, and the words after this
                // one keep their counts.
                if (counter == nullptr)
                    break;
                counter->word = word;
                if (LIST_insertBefore(&pAdapt->wordCounters, &counter->node, nullptr) != 0) {
                    delete counter;
                    break;
                }
            }
            counter->adaptations += 1;
            // The count runs from 0 up to the setting and then starts over. With a setting of 2 it
            // goes 0, 1, 2, 0, and ADAPT_isPersistentSaveDue says yes while it stands at 2, so for
            // one run in three. With 0 it stays at 0 and a save is due each time.
            if (counter->sinceSave >= pAdapt->numAdaptBetweenPersistentSaves)
                counter->sinceSave = 0;
            else
                counter->sinceSave += 1;
        }
        // From here on ADAPT_isWordBeingAdapted answers no for each word. The loops above still
        // needed the count.
        pAdapt->numWordsToAdapt = 0;
        ADAPT_bookUsedExamples(pAdapt);
        report(hRecog, RECOG_EVENT_ADAPT_DONE);
    }
    FLDBUG_printfA("ADAPT: Adaptation complete.\n");
}

void logAtLevel1(const ADAPT_SYSTEM* pAdapt, const char* text) {
    // The text is passed as an argument and not as the format, so braces in it would be printed as
    // they are.
    if (pAdapt->printDebugLevel >= 1)
        FLDBUG_printfA("{}", text);
}

// A message without payload reads as 0, which for a SUSPEND means that the collected data is kept.
uint8_t dataByte(const PMS_MSG_HEADER& header, const uint8_t* data) {
    return header.dataLen >= 1 ? data[0] : 0;
}

// A payload too short for a number gives UINT32_MAX, which the handlers treat as an event of no
// interest. The copy avoids reading a 32-bit value through a byte pointer that may not be aligned
// for it.
uint32_t eventNumberOf(const PMS_MSG_HEADER& header, const uint8_t* data) {
    if (header.dataLen < sizeof(uint32_t))
        return UINT32_MAX;
    uint32_t number;
    memcpy(&number, data, sizeof number);
    return number;
}

// ---- state IDLE ----

void handleIdle(RECOG_HANDLE hRecog, ADAPT_SYSTEM* pAdapt, const PMS_MSG_HEADER& header,
                const uint8_t* data) {
    switch (header.msgType) {
    case RECOG_ADAPT_SYSMSG_RESUME: {
        auto controller =
            hRecog->hostInterfaces ? hRecog->hostInterfaces->getAdaptationController() : nullptr;
        // Here a host without a controller counts as not supporting adaptation.
        // ADAPT_beginAdaptation differs: without a controller nobody objects and the run goes
        // ahead.
        const bool resourcesAllow = controller && controller->isAdaptationSupported();
        bool active, inConfig, byApi, hardware;
        {
            OSIL::Guard guard(pAdapt->lock);
            // Settings are read again at this point, so a changed configuration takes effect on a
            // RESUME in IDLE without restarting the thread. The checks below must follow it, as
            // they use the fresh values.
            ADAPT_readSettings(pAdapt);
            inConfig = pAdapt->enabledInConfig;
            byApi = pAdapt->enabledByApi != 0;
            hardware = hardwarePermits(hRecog, pAdapt);
            // All four conditions must hold. If one does not, the state stays IDLE and the log
            // names a reason; the configuration is named before the API switch, and the hardware
            // and resource reasons can both appear.
            active = inConfig && hardware && resourcesAllow && byApi;
            if (active)
                pAdapt->state = ADAPT_STATE_COLLECTING;
            pAdapt->bReadyToAdapt = 0;
            pAdapt->numWordsToAdapt = 0;
        }
        if (active) {
            report(hRecog, RECOG_EVENT_ADAPT_ENABLED);
            logAtLevel1(pAdapt, "ADAPT: got a resume request. Adaptation is enabled.\n");
        } else if (!inConfig) {
            logAtLevel1(pAdapt, "ADAPT: Ignore resume request because adaptation is disabled in config.\n");
        } else if (!byApi) {
            FLDBUG_printfA("ADAPT: Ignore resume request because it is disabled by API.\n");
        } else {
            if (!hardware)
                FLDBUG_printfA("ADAPT: Ignore resume request because of hardware limitation(s).\n");
            if (!resourcesAllow)
                FLDBUG_printfA("ADAPT: Ignore resume request because of resource limits.\n");
        }
        break;
    }
    case RECOG_ADAPT_SYSMSG_SUSPEND:
        if (dataByte(header, data) != 0)
            adapt::cleanup(hRecog);
        // The event is reported even though nothing was running, so a SUSPEND sent in IDLE gets
        // the same answer as one that stops collecting.
        report(hRecog, RECOG_EVENT_ADAPT_SUSPENDED);
        logAtLevel1(pAdapt, "ADAPT:Received a SUSPEND message while in the IDLE state.\n");
        break;
    case RECOG_ADAPT_SYSMSG_INITIATE:
        logAtLevel1(pAdapt, "ADAPT:Received a INITIATE message while in the IDLE state.\n");
        break;
    case RECOG_ADAPT_SYSMSG_EXIT: {
        adapt::cleanup(hRecog);
        report(hRecog, RECOG_EVENT_ADAPT_SUSPENDED);
        OSIL::Guard guard(pAdapt->lock);
        // The receive loop looks at this flag after the handler returns and then ends the thread.
        // It is set last, once the data is gone and the event is reported.
        pAdapt->exitRequested = 1;
        break;
    }
    default:
        break;
    }
}

// ---- state COLLECTING ----

void handleCollecting(RECOG_HANDLE hRecog, ADAPT_SYSTEM* pAdapt, const PMS_MSG_HEADER& header,
                      const uint8_t* data) {
    switch (header.msgType) {
    case RECOG_ADAPT_SYSMSG_RESUME:
        logAtLevel1(pAdapt, "ADAPT:Received a RESUME message while in the COLLECTING state.\n");
        break;
    case RECOG_ADAPT_SYSMSG_SUSPEND: {
        {
            OSIL::Guard guard(pAdapt->lock);
            // Leaves COLLECTING before the data is deleted, so that code checking the state under
            // the lock does not find COLLECTING while the lists are being emptied.
            pAdapt->state = ADAPT_STATE_IDLE;
            pAdapt->bReadyToAdapt = 0;
        }
        if (dataByte(header, data) == 1)
            adapt::cleanup(hRecog);
        report(hRecog, RECOG_EVENT_ADAPT_SUSPENDED);
        break;
    }
    case RECOG_ADAPT_SYSMSG_INITIATE: {
        bool started = false;
        uint32_t lastEnd;
        {
            OSIL::Guard guard(pAdapt->lock);
            // Must be cleared first, as ADAPT_beginAdaptation asserts that it is not set. The
            // request that set it is being served now.
            pAdapt->bReadyToAdapt = 0;
            // Takes the same lock again inside, so the lock has to be one that its owner can enter
            // twice.
            ADAPT_beginAdaptation(hRecog, &started);
            lastEnd = pAdapt->lastAdaptationEndTick;
        }
        // Zero means that no run has ended yet. The unsigned difference stays right when the tick
        // counter wraps: from 4294966296 to 2000 it gives 3000 ms, logged as 3 seconds.
        if (started && lastEnd != 0)
            FLDBUG_printfA("ADAPT: {} seconds since last adaptation\n",
                           static_cast<unsigned long>((OSIL::getTickCount() - lastEnd) / 1000));
        if (!started) {
            OSIL::Guard guard(pAdapt->lock);
            // ADAPT_beginAdaptation may already have switched to TRAINING before a later step
            // failed. Without this reset the thread would wait in TRAINING for a TRAIN_DONE that
            // does not come.
            pAdapt->state = ADAPT_STATE_COLLECTING;
            pAdapt->bReadyToAdapt = 0;
        }
        break;
    }
    case RECOG_ADAPT_SYSMSG_EXIT: {
        {
            OSIL::Guard guard(pAdapt->lock);
            pAdapt->state = ADAPT_STATE_IDLE;
            pAdapt->bReadyToAdapt = 0;
        }
        adapt::cleanup(hRecog);
        report(hRecog, RECOG_EVENT_ADAPT_SUSPENDED);
        OSIL::Guard guard(pAdapt->lock);
        pAdapt->exitRequested = 1;
        break;
    }
    case RECOG_EVENT_SYSMSG: {
        const uint32_t number = eventNumberOf(header, data);
        if (number == RECOG_EVENT_TRAIN_INITIAL_PROMPT) {
            logAtLevel1(pAdapt, "ADAPT:received a INITIAL_PROMPT event while in the COLLECTING state\n");
            // Training events belong to a run, and a run puts the state at TRAINING, so one
            // arriving here breaks the state machine's assumption.
            OSIL::OSIL_Assert("eventNumber != RECOG_EVENT_TRAIN_INITIAL_PROMPT", SOURCE, __LINE__);
        } else if (number == RECOG_EVENT_TRAIN_DONE) {
            logAtLevel1(pAdapt, "ADAPT:received a TRAIN_DONE event while in the COLLECTING state\n");
            OSIL::OSIL_Assert("eventNumber != RECOG_EVENT_TRAIN_DONE", SOURCE, __LINE__);
        }
        break;
    }
    default:
        break;
    }
}

// ---- state TRAINING ----

void trainingDone(RECOG_HANDLE hRecog, ADAPT_SYSTEM* pAdapt) {
    logAtLevel1(pAdapt, "ADAPT: begin handling RECOG_EVENT_TRAIN_DONE message\n");
    // The finished run is booked first, while its word list is still in place. A back-to-back run
    // below fills that list anew.
    doneAdapting(hRecog, pAdapt);

    bool finished = false, backToBack = false, suspensionPending = false;
    uint8_t cleanupPending = 0, exitPending = 0;
    {
        OSIL::Guard guard(pAdapt->lock);
        // Three ways on: a pending suspension goes to IDLE and wins over a waiting INITIATE; a
        // waiting INITIATE starts the next run at once; otherwise collecting goes on.
        if (!pAdapt->pendingSuspend) {
            if (!pAdapt->bReadyToAdapt) {
                pAdapt->state = ADAPT_STATE_COLLECTING;
                finished = true;
            } else {
                pAdapt->bReadyToAdapt = 0;
                backToBack = true;
            }
        } else {
            suspensionPending = true;
            // Copied before the flags are cleared, because the clean-up and the exit are carried
            // out further down, after the lock is released.
            cleanupPending = pAdapt->pendingCleanup;
            exitPending = pAdapt->pendingExit;
            pAdapt->state = ADAPT_STATE_IDLE;
            pAdapt->pendingSuspend = 0;
            pAdapt->pendingCleanup = 0;
            pAdapt->pendingExit = 0;
            report(hRecog, RECOG_EVENT_ADAPT_SUSPENDED);
            pAdapt->bReadyToAdapt = 0;
            finished = true;
        }
    }
    if (backToBack) {
        bool started = false;
        {
            OSIL::Guard guard(pAdapt->lock);
            ADAPT_beginAdaptation(hRecog, &started);
            if (!started) {
                pAdapt->state = ADAPT_STATE_COLLECTING;
                pAdapt->bReadyToAdapt = 0;
                finished = true;
            }
        }
        if (started && pAdapt->printDebugLevel >= 2)
            FLDBUG_printfA("ADAPT: back-to-back\n");
    }
    // Reached when no further run follows. A back-to-back run that did start skips this, since it
    // still needs the training events to learn of its own end.
    if (finished) {
        {
            OSIL::Guard guard(pAdapt->lock);
            pAdapt->lastAdaptationEndTick = OSIL::getTickCount();
        }
        RECOG_unregisterSysmsgEvent(hRecog, RECOG_EVENT_CLASS_TRAINING, pAdapt->queueId);
    }
    if (suspensionPending) {
        if (cleanupPending == 1)
            adapt::cleanup(hRecog);
        if (exitPending == 1) {
            OSIL::Guard guard(pAdapt->lock);
            pAdapt->exitRequested = 1;
        }
    }
    logAtLevel1(pAdapt, "ADAPT: end handling RECOG_EVENT_TRAIN_DONE message\n");
}

void handleTraining(RECOG_HANDLE hRecog, ADAPT_SYSTEM* pAdapt, const PMS_MSG_HEADER& header,
                    const uint8_t* data) {
    switch (header.msgType) {
    case RECOG_ADAPT_SYSMSG_RESUME:
        logAtLevel1(pAdapt, "ADAPT:Received a RESUME message while in the TRAINING state.\n");
        break;
    case RECOG_ADAPT_SYSMSG_SUSPEND: {
        {
            OSIL::Guard guard(pAdapt->lock);
            // A run is not dropped on the spot. The wish is noted, training is told to abort, and
            // trainingDone carries out the suspension when TRAIN_DONE arrives. The flag is set
            // before the abort so that it is in place by then.
            pAdapt->pendingSuspend = 1;
            pAdapt->pendingCleanup = dataByte(header, data);
        }
        if (RECOG_abortTrain(hRecog) != RECOG_SUCCESS)
            OSIL::OSIL_Assert("RECOG_abortTrain(hRecog) == RECOG_SUCCESS", SOURCE, __LINE__);
        break;
    }
    case RECOG_ADAPT_SYSMSG_INITIATE: {
        OSIL::Guard guard(pAdapt->lock);
        // A request during a run is remembered as a flag, so several of them lead to one following
        // run.
        pAdapt->bReadyToAdapt = 1;
        break;
    }
    case RECOG_ADAPT_SYSMSG_EXIT: {
        {
            OSIL::Guard guard(pAdapt->lock);
            // Drops a remembered INITIATE, and marks suspension, clean-up and exit together.
            // trainingDone handles the exit as part of the suspension branch, so pendingExit needs
            // pendingSuspend beside it.
            pAdapt->bReadyToAdapt = 0;
            pAdapt->pendingSuspend = 1;
            pAdapt->pendingCleanup = 1;
            pAdapt->pendingExit = 1;
        }
        if (RECOG_abortTrain(hRecog) != RECOG_SUCCESS)
            OSIL::OSIL_Assert("RECOG_abortTrain(hRecog) == RECOG_SUCCESS", SOURCE, __LINE__);
        break;
    }
    case RECOG_EVENT_SYSMSG: {
        const uint32_t number = eventNumberOf(header, data);
        if (number == RECOG_EVENT_TRAIN_DONE)
            trainingDone(hRecog, pAdapt);
        else if (number == RECOG_EVENT_TRAIN_INITIAL_PROMPT)
            OSIL::OSIL_Assert("eventNumber != RECOG_EVENT_TRAIN_INITIAL_PROMPT", SOURCE, __LINE__);
        break;
    }
    default:
        break;
    }
}

// Returns 1 when it ended on an EXIT message and 0 when it ended for another reason, such as no
// buffer, a failed first event or a receive error.
uint32_t threadRoutine(void* argument) {
    auto hRecog = static_cast<RECOG_HANDLE>(argument);
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr)
        return 0;
    bool exitedOnRequest = false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[ADAPT_MESSAGE_SIZE]);
    int32_t state;
    {
        OSIL::Guard guard(pAdapt->lock);
        state = pAdapt->state;
    }
    if (buffer && RECOGEVENT_reportEvent(hRecog,
                                         state == ADAPT_STATE_IDLE ? RECOG_EVENT_ADAPT_SUSPENDED
                                                                   : RECOG_EVENT_ADAPT_ENABLED,
                                         nullptr) == RECOG_SUCCESS) {
        {
            OSIL::Guard guard(pAdapt->lock);
            pAdapt->exitRequested = 0;
        }
        for (;;) {
            PMS_MSG_HEADER header{};
            // Cleared for each message, so bytes of a longer earlier one cannot be taken for
            // payload of this one.
            memset(buffer.get(), 0, ADAPT_MESSAGE_SIZE);
            const PMS_STATUS status =
                SYSMSG_receive(pAdapt->queueId, &header, buffer.get(), PMS_WAIT_FOREVER);
            // An empty receive is not an error: the loop goes round again after checking the exit
            // flag. Other failures mean that the queue cannot be used, and the thread ends.
            if (status != PMS_SUCCESS && status != PMS_NO_MESSAGE)
                break;
            if (status == PMS_SUCCESS) {
                {
                    OSIL::Guard guard(pAdapt->lock);
                    // Read under the lock once per message; the handler may then change it, which
                    // matters for the next message.
                    state = pAdapt->state;
                }
                if (state == ADAPT_STATE_IDLE)
                    handleIdle(hRecog, pAdapt, header, buffer.get());
                else if (state == ADAPT_STATE_COLLECTING)
                    handleCollecting(hRecog, pAdapt, header, buffer.get());
                else if (state == ADAPT_STATE_TRAINING)
                    handleTraining(hRecog, pAdapt, header, buffer.get());
                else
                    break;
            }
            OSIL::Guard guard(pAdapt->lock);
            if (pAdapt->exitRequested) {
                exitedOnRequest = true;
                break;
            }
        }
    }
    // On an EXIT the handlers have already cleaned up and reported the suspension. A thread ending
    // by itself does both here, so listeners still learn that adaptation has stopped.
    if (!exitedOnRequest) {
        adapt::cleanup(hRecog);
        report(hRecog, RECOG_EVENT_ADAPT_SUSPENDED);
    }
    // The number is swapped for ADAPT_NO_QUEUE before the queue is closed, so a post that reads it
    // from then on fails instead of using a closed queue. It comes after clean-up, which still
    // needs the number to unregister the training events.
    SYSMSG_disconnect(std::atomic_ref<uint16_t>(pAdapt->queueId).exchange(ADAPT_NO_QUEUE));
    return exitedOnRequest ? 1 : 0;
}

void freeSystem(RECOG_HANDLE hRecog, ADAPT_SYSTEM* pAdapt) {
    {
        // The inner block releases the lock before the record is deleted, because the lock is part
        // of the record. Call this when the adaptation thread does not run.
        OSIL::Guard guard(pAdapt->lock);
        ADAPT_resetEvaluation(&pAdapt->evaluation);
        LIST_deleteAll(&pAdapt->utterances);
        LIST_deleteAll(&pAdapt->words);
        LIST_deleteAll(&pAdapt->wordCounters);
        pAdapt->numWordsToAdapt = 0;
    }
    hRecog->adaptation = nullptr;
    delete pAdapt;
}

} // namespace

ADAPT_SYSTEM* ADAPT_getSystem(RECOG_HANDLE hRecog) {
    return hRecog == RECOG_INVALID_HANDLE ? nullptr : hRecog->adaptation;
}

// Takes no lock itself. The RESUME handler and ADAPT_reloadSettings hold it around the call, and
// ADAPT_startup calls it before the record is reachable through the handle.
void ADAPT_readSettings(ADAPT_SYSTEM* pAdapt) {
    if (pAdapt == nullptr)
        return;
    pAdapt->enabledInConfig = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Adaptation_Enable);
    pAdapt->deleteEmbFile = SYSPARAM_boolValue(SysParamBool::GreyFalcon_Adapt_DeleteEmbFileEnable);
    pAdapt->adaptOnlyEmbeddedTrained =
        SYSPARAM_boolValue(SysParamBool::GreyFalcon_Adapt_AdaptOnlyEmbeddedTrained);
    char name[ADAPT_EMBEDDED_FILE_NAME_SIZE] = {};
    SYSPARAM_getString(SysParamString::GreyFalcon_Train_AdaptingEmbeddedFileName, name, sizeof name, false);
    // Ends the name whatever the parameter store wrote. The whole array is then copied, so the
    // field in the record must be at least this large.
    name[sizeof name - 1] = '\0';
    memcpy(pAdapt->embeddedFileName, name, sizeof name);
    pAdapt->numExamplesToTrigger =
        SYSPARAM_intValue(SysParamInt::GreyFalcon_Adapt_NumExamplesToTriggerAdaptation);
    pAdapt->minNumExamplesToAdapt = SYSPARAM_intValue(SysParamInt::GreyFalcon_Adapt_MinNumExamplesToAdapt);
    pAdapt->numAdaptBetweenPersistentSaves =
        SYSPARAM_intValue(SysParamInt::GreyFalcon_Adapt_NumAdaptBetweenPersistentSaves);
    pAdapt->printDebugLevel = SYSPARAM_intValue(SysParamInt::GreyFalcon_Adapt_PrintDebugLevel);
    pAdapt->maxNumExamplesPerWord = SYSPARAM_intValue(SysParamInt::GreyFalcon_Adapt_MaxNumExamplesPerWord);
    pAdapt->requiredMinimumHardwareGain =
        SYSPARAM_intValue(SysParamInt::Greyfalcon_Adapt_RequiredMinimumHardwareGain);
    pAdapt->minNumWordCombinations = SYSPARAM_intValue(SysParamInt::GreyFalcon_Decode_MinNumWordCombinations);
    pAdapt->minNumWordsInHint = SYSPARAM_intValue(SysParamInt::GreyFalcon_Decode_MinNumWordsInHint);
    if (!pAdapt->enabledInConfig)
        return;
    // Both checks warn and assert but leave the values as they are. A trigger of 3 with a minimum
    // of 5, for example, would start runs for words that do not yet have enough examples.
    if (pAdapt->numExamplesToTrigger < pAdapt->minNumExamplesToAdapt) {
        FLDBUG_printfA(
            "WARNING: trigger threshold (GreyFalcon_Adapt_NumExamplesToTriggerAdaptation={}) smaller "
            "than minimum threshold (GreyFalcon_Adapt_MinNumExamplesToAdapt={})\n",
            pAdapt->numExamplesToTrigger, pAdapt->minNumExamplesToAdapt);
        OSIL::OSIL_Assert("numExamplesToTrigger >= minNumExamplesToAdapt", SOURCE, __LINE__);
    }
    if (pAdapt->maxNumExamplesPerWord < pAdapt->minNumExamplesToAdapt) {
        FLDBUG_printfA(
            "WARNING: maximum word example (GreyFalcon_Adapt_MaxNumExamplesPerWord={}) smaller than "
            "minimum threshold (GreyFalcon_Adapt_MinNumExamplesToAdapt={})\n",
            pAdapt->maxNumExamplesPerWord, pAdapt->minNumExamplesToAdapt);
        OSIL::OSIL_Assert("maxNumExamplesPerWord >= minNumExamplesToAdapt", SOURCE, __LINE__);
    }
}

// Success means that the record exists, not that adaptation can run. With adaptation off in the
// configuration, no queue or no thread, the result is still success, requests fail in post, and
// ADAPT_getBusyState returns -1.
RECOG_STATUS ADAPT_startup(RECOG_HANDLE hRecog) {
    if (hRecog == RECOG_INVALID_HANDLE)
        return RECOG_FAILURE;
    auto* pAdapt = new (std::nothrow) ADAPT_SYSTEM();
    if (pAdapt == nullptr)
        return RECOG_OUT_OF_MEMORY;
    pAdapt->printDebugLevel = 0;
    ADAPT_readSettings(pAdapt);
    pAdapt->state = ADAPT_STATE_IDLE;
    if (LIST_init(&pAdapt->utterances, adapt::freeUtteranceNode) != 0 ||
        LIST_init(&pAdapt->words, adapt::freeWordNode) != 0 ||
        LIST_init(&pAdapt->wordCounters, freeCounterNode) != 0)
        OSIL::OSIL_Assert("vStatus == V_SUCCESS", SOURCE, __LINE__);
    ADAPT_resetEvaluation(&pAdapt->evaluation);
    hRecog->adaptation = pAdapt;
    if (!pAdapt->enabledInConfig)
        return RECOG_SUCCESS;
    uint16_t queueId = ADAPT_NO_QUEUE;
    if (SYSMSG_connect(RECOG_ADAPT_QUEUE_NAME, ADAPT_MESSAGE_SIZE, &queueId) != PMS_SUCCESS) {
        SYSMSG_disconnect(queueId);
        return RECOG_SUCCESS;
    }
    // Stored before the thread is created, since the thread receives from this queue as soon as it
    // runs.
    pAdapt->queueId = queueId;
    pAdapt->thread = Recognizer::RecognizerThread_create(&threadRoutine, hRecog, RECOG_ADAPT_THREAD_NAME,
                                                         Recognizer::RECOG_THREAD_PRIORITY_NORMAL);
    if (pAdapt->thread == nullptr) {
        SYSMSG_disconnect(queueId);
        pAdapt->queueId = ADAPT_NO_QUEUE;
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS ADAPT_shutdown(RECOG_HANDLE hRecog) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr)
        return hRecog == RECOG_INVALID_HANDLE ? RECOG_FAILURE : RECOG_SUCCESS;
    // By the thread, not the setting: a RESUME rereads the setting while the thread runs.
    if (pAdapt->thread == nullptr) {
        freeSystem(hRecog, pAdapt);
        return RECOG_SUCCESS;
    }
    const uint8_t deleteData = 1;
    // SUSPEND asks for the data to be deleted and EXIT ends the loop. EXIT carries the higher
    // priority and cleans up by itself in each state, so the data goes whichever of the two is
    // handled first.
    bool posted = post(hRecog, RECOG_ADAPT_SYSMSG_SUSPEND, &deleteData, sizeof deleteData,
                       PMS_PRIORITY_LOW) == RECOG_SUCCESS;
    posted = posted && post(hRecog, RECOG_ADAPT_SYSMSG_EXIT, nullptr, 0, PMS_PRIORITY_HIGH) == RECOG_SUCCESS;
    // Joined with the bound even when it could not be told: a thread ending on its own (its queue
    // lost) is still on its way out. One that does not end in time is left running with its record.
    const bool ended =
        Recognizer::RecognizerThread_stopAndDelete(pAdapt->thread, Recognizer::RECOG_THREAD_JOIN_TIMEOUT_MS);
    pAdapt->thread = nullptr;
    if (!ended) {
        FLDBUG_printfA("ADAPT: the adaptation thread did not end; its record is kept\n");
        return RECOG_FAILURE;
    }
    // A thread that had ended on its own (its queue gone) is not told, but its record goes.
    freeSystem(hRecog, pAdapt);
    // Failure here means that the thread could not be told to stop. It has ended and the record is
    // freed all the same.
    return posted ? RECOG_SUCCESS : RECOG_FAILURE;
}

RECOG_STATUS ADAPT_resume(RECOG_HANDLE hRecog) {
    return post(hRecog, RECOG_ADAPT_SYSMSG_RESUME, nullptr, 0, PMS_PRIORITY_LOW);
}

// A deleteData of 1 also throws away the collected utterances, words and counters; 0 keeps them
// for the next RESUME. During a run the suspension takes effect when the training has ended.
RECOG_STATUS ADAPT_suspend(RECOG_HANDLE hRecog, uint8_t deleteData) {
    return post(hRecog, RECOG_ADAPT_SYSMSG_SUSPEND, &deleteData, sizeof deleteData, PMS_PRIORITY_LOW);
}

RECOG_STATUS ADAPT_initiate(RECOG_HANDLE hRecog) {
    return post(hRecog, RECOG_ADAPT_SYSMSG_INITIATE, nullptr, 0, PMS_PRIORITY_LOW);
}

void ADAPT_setEnabledByApi(RECOG_HANDLE hRecog, uint8_t enabled) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr) {
        OSIL::OSIL_Assert("pAdapt != NULL", SOURCE, __LINE__);
        return;
    }
    OSIL::Guard guard(pAdapt->lock);
    // Stores the switch without changing the state. The RESUME handler looks at it in IDLE, so
    // switching off does not stop collecting or a run; that takes a SUSPEND.
    pAdapt->enabledByApi = enabled;
}

void ADAPT_reloadSettings(RECOG_HANDLE hRecog) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr)
        return;
    OSIL::Guard guard(pAdapt->lock);
    ADAPT_readSettings(pAdapt);
}

void ADAPT_resetUtteranceTracking(RECOG_HANDLE hRecog) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr)
        return;
    OSIL::Guard guard(pAdapt->lock);
    // Forgets where the last utterance ended and the evaluation in progress. The utterances and
    // words collected so far stay.
    pAdapt->lastUtteranceEndFrame = 0;
    ADAPT_resetEvaluation(&pAdapt->evaluation);
}

// Handed to the training as a callback, which asks it by text which words belong to the run. Case
// is ignored, and between runs the list is empty, so the answer is no.
bool ADAPT_isWordBeingAdapted(RECOG_HANDLE hRecog, const char* text) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr || text == nullptr)
        return false;
    OSIL::Guard guard(pAdapt->lock);
    for (int32_t i = 0; i < pAdapt->numWordsToAdapt; ++i)
        if (strcasecmp(pAdapt->wordsToAdapt[i]->text, text) == 0)
            return true;
    return false;
}

bool ADAPT_isPersistentSaveDue(RECOG_HANDLE hRecog, RECOG_WORD word) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr)
        return false;
    OSIL::Guard guard(pAdapt->lock);
    const ADAPT_WORD_COUNTER* counter = findCounter(pAdapt, word);
    // A word without a counter has not been through a run yet and counts as 0.
    return (counter != nullptr ? counter->sinceSave : 0) >= pAdapt->numAdaptBetweenPersistentSaves;
}

// Returns -1 when there is no thread to be busy, otherwise the current state. The value may be out
// of date as soon as the lock is released.
int32_t ADAPT_getBusyState(RECOG_HANDLE hRecog) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr || pAdapt->thread == nullptr)
        return -1;
    OSIL::Guard guard(pAdapt->lock);
    return pAdapt->state;
}

Recognizer::RecognizerThread* ADAPT_getThread(RECOG_HANDLE hRecog) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    return pAdapt == nullptr ? nullptr : pAdapt->thread;
}

// Selects the words, asks the host, writes the file and starts the training. Success alone does
// not mean that a run began: with no word ready, or with a refusal by the host, it returns success
// and leaves *started false. Callers therefore go by *started.
RECOG_STATUS ADAPT_beginAdaptation(RECOG_HANDLE hRecog, bool* started) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (started != nullptr)
        *started = false;
    if (pAdapt == nullptr || started == nullptr)
        return RECOG_FAILURE;
    OSIL::Guard guard(pAdapt->lock);
    if (pAdapt->bReadyToAdapt)
        OSIL::OSIL_Assert("pAdaptationSystem->bReadyToAdapt == FALSE", SOURCE, __LINE__);
    if (ADAPT_selectWordsToAdapt(hRecog) != RECOG_SUCCESS) {
        // A selection that stopped halfway may have left words and marked examples behind; both
        // are withdrawn so that the next attempt starts from nothing.
        pAdapt->numWordsToAdapt = 0;
        clearSelections(pAdapt);
        return RECOG_FAILURE;
    }
    if (pAdapt->numWordsToAdapt == 0)
        return RECOG_SUCCESS;
    auto controller = hRecog->hostInterfaces ? hRecog->hostInterfaces->getAdaptationController() : nullptr;
    if (controller && !controller->mayAdaptNow()) {
        controller->adaptationRefused();
        pAdapt->numWordsToAdapt = 0;
        clearSelections(pAdapt);
        return RECOG_SUCCESS;
    }
    FLDBUG_printfA("ADAPT: Adaptation begins for {} words.\n", pAdapt->numWordsToAdapt);
    for (int32_t i = 0; i < pAdapt->numWordsToAdapt; ++i)
        FLDBUG_printfA("ADAPT: adapting model: {}\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(pAdapt->wordsToAdapt[i]->text));
    // Set before the training starts, so its events find the state machine in TRAINING. On failure
    // it is not set back here: the caller does that when *started is false.
    pAdapt->state = ADAPT_STATE_TRAINING;
    WER_printStatistics(hRecog, 1);

    RECOG_STATUS status = writeEmbeddedFile(pAdapt);
    // Each step runs if the one before succeeded. Registering for training events comes before the
    // training starts, otherwise a quick TRAIN_DONE could be missed and the state would stay at
    // TRAINING.
    if (status == RECOG_SUCCESS)
        status = RECOGEVENT_reportEvent(hRecog, RECOG_EVENT_ADAPT_BEGIN, nullptr);
    if (status == RECOG_SUCCESS)
        status = RECOG_registerSysmsgEvent(hRecog, RECOG_EVENT_CLASS_TRAINING, pAdapt->queueId);
    if (status == RECOG_SUCCESS)
        status = RECOG_startAdaptationTraining(hRecog, hRecog->activeVocabulary, hRecog->user,
                                               &ADAPT_isWordBeingAdapted, &ADAPT_isPersistentSaveDue);
    if (status != RECOG_SUCCESS) {
        FLDBUG_printfA("ADAPT: the adaptation run could not start ({})\n", status);
        pAdapt->numWordsToAdapt = 0;
        // Examples of a run that never began are not booked as used by a later one.
        clearSelections(pAdapt);
        for (LIST_NODE* node = LIST_getFirst(&pAdapt->utterances); node != nullptr;
             node = LIST_getNext(node)) {
            auto* pUtt = reinterpret_cast<ADAPT_UTTERANCE*>(node);
            // Without this, an example written for the failed attempt would be skipped by
            // writeEmbeddedFile in the next run.
            if (pUtt->writtenToEmb != nullptr)
                memset(pUtt->writtenToEmb, 0, ADAPT_MAX_EXAMPLES);
        }
        return RECOG_FAILURE;
    }
    *started = true;
    return RECOG_SUCCESS;
}

// Leaves the state and pendingExit alone; both are up to the caller. It takes the lock itself and
// may run when there is nothing to delete.
void adapt::cleanup(RECOG_HANDLE hRecog) {
    ADAPT_SYSTEM* pAdapt = ADAPT_getSystem(hRecog);
    if (pAdapt == nullptr)
        return;
    {
        OSIL::Guard guard(pAdapt->lock);
        LIST_deleteAll(&pAdapt->utterances);
        LIST_deleteAll(&pAdapt->words);
        LIST_deleteAll(&pAdapt->wordCounters);
        // The array holds bare pointers to words, so its count has to go to zero together with the
        // word list, under the same lock.
        pAdapt->numWordsToAdapt = 0;
        pAdapt->bReadyToAdapt = 0;
        pAdapt->pendingSuspend = 0;
        pAdapt->pendingCleanup = 0;
        ADAPT_resetEvaluation(&pAdapt->evaluation);
    }
    if (pAdapt->deleteEmbFile)
        deleteEmbeddedFile(pAdapt);
    RECOG_unregisterSysmsgEvent(hRecog, RECOG_EVENT_CLASS_TRAINING, pAdapt->queueId);
    logAtLevel1(pAdapt, "ADAPT: cleanup complete.\n");
}

// Both texts are emptied through their first character. There is no lock in here: for the
// evaluation in the shared record, the caller holds it.
void ADAPT_resetEvaluation(ADAPT_EVALUATION* evaluation) {
    if (evaluation == nullptr)
        return;
    evaluation->recognitions.clear();
    evaluation->hints.clear();
    evaluation->hintText[0] = '\0';
    evaluation->uttText[0] = '\0';
    evaluation->firstUnevaluated = 0;
    evaluation->ignoreUtterance = 0;
}
