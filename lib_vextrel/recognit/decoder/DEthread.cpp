// The decoder thread "RECOG decoder": its queue "RECOG_DECODER", the four states and their
// handlers, the start-of-speech queue, end-of-file handling, gain feedback and the requests the
// recognizer API sends.
#include "lib_vextrel/recognit/decoder/DECODER.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/SockSend/SOCKSEND.h"
#include "lib_vextrel/recognit/base/RECOGEVENT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/collector/COLLECT.h"
#include "lib_vextrel/recognit/decoder/DEinternal.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "lib_vextrel/recognit/vq/FEAGC.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

using DidaruzuDovodoro::OSIL::OSIL_Assert;

namespace {

// Runs a message loop on the decoder's own thread and keeps one of four states. Functions called
// from other threads pack a record and send it to the queue; the loop hands it to the handler of
// the current state, which answers with the next wait. WAIT_FOREVER blocks until a message comes,
// while 0 leads to DECODER_handleTimeout, which fetches a frame and decodes it. Hint lists travel
// beside the queue, in a map under pds->mutex, with just their key in the message. DECODER_create
// has to come first and DECODER_shutdown last; what a request led to comes back as posted events.
const char* const SOURCE = "DEthread";
constexpr uint32_t WAIT_FOREVER = PMS_WAIT_FOREVER;
// Stands for "not connected": send() refuses to post while u16QueueId holds it, and it also serves
// as the sender id of messages that come from no queue.
constexpr uint16_t NO_QUEUE = 0xFFFF;

using Lock = std::lock_guard<DidaruzuDovodoro::OSIL::Mutex>;

// Gives null when the instance or its decoder system is missing, so the public functions below can
// test one pointer. The slot RECOGDAT_ONLINE_DECODER is the one DECODER_create sets up.
RECOG_DECODER_STRUCT* online(RECOG_INSTANCE* pRecog) {
    if (pRecog == nullptr || pRecog->decoder == nullptr)
        return nullptr;
    return &pRecog->decoder->recogDecoderStruct[RECOGDAT_ONLINE_DECODER];
}

bool debug(const RECOG_DECODER_STRUCT* pds) {
    return pds->params.i32PrintDebugLevel > 0;
}

// Writers take the mutex, but the handlers and DECODER_getState load the state without it, so a
// reader on another thread may see it change right after reading.
void setState(RECOG_DECODER_STRUCT* pds, int32_t state) {
    Lock lock(pds->mutex);
    pds->decoderState.store(state);
}

void postEvent(RECOG_INSTANCE* pRecog, uint32_t eventNumber) {
    RECOGEVENT_reportEvent(pRecog, eventNumber, nullptr);
}

// The event data is a zeroed block with the first frame in bytes 0 to 3 and the last frame in
// bytes 4 to 7, both in native byte order.
void postStopped(RECOG_INSTANCE* pRecog, uint32_t first, uint32_t last) {
    uint8_t data[RECOG_EVENT_DATA_SIZE] = {};
    memcpy(data, &first, sizeof first);
    memcpy(data + sizeof first, &last, sizeof last);
    RECOGEVENT_reportEvent(pRecog, RECOG_EVENT_RECOGNITION_STOPPED, data);
}

// The last frame is derived as offset + iUttFrm - 2, the same as in utteranceEnded, so both ways
// of ending report the range alike.
void postUtteranceStopped(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    postStopped(pRecog, static_cast<uint32_t>(pds->iUttFrameOffset),
                static_cast<uint32_t>(pds->iUttFrameOffset + pds->iUttFrm - 2));
}

const char* modeName(uint32_t mode) {
    switch (mode) {
    case RECOG_START_MODE_START:
        return "MODE_START";
    case RECOG_START_MODE_RESTART_AT_FRAME:
        return "MODE_RESTART";
    default:
        return "MODE_IDLE";
    }
}

// Runs on the caller's thread and returns true once the message is queued, which says nothing yet
// about its being handled. A decoder without a queue and a refused message are both logged and
// give false.
bool send(RECOG_INSTANCE* pRecog, uint16_t type, const void* data, uint16_t length, uint16_t priority = 0) {
    RECOG_DECODER_STRUCT* pds = online(pRecog);
    if (pds == nullptr || pds->u16QueueId == NO_QUEUE ||
        SYSMSG_send(NO_QUEUE, pds->u16QueueId, type, data, length, priority) != PMS_SUCCESS) {
        FLDBUG_printfA("DECODER: Error sending message to decoder");
        return false;
    }
    return true;
}

// The grammar must not be null. A grammar that already has entries and nodes is left alone, and
// bRefreshGrammar is then not touched; it is raised just when a compile took place here.
void compileIfNeeded(RECOG_DECODER_STRUCT* pds, RECOG_GRAMMAR_STRUCT* grammar) {
    if (grammar->compiled.entries == nullptr || grammar->compiled.nodeCount == 0) {
        RECOG_compileGrammar(grammar, false);
        pds->bRefreshGrammar = 1;
    }
}

// The end-of-file check: with file input, no queued start of speech and a known last frame.
void checkEndOfFile(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, const char* failureText = nullptr) {
    // 0xFFFFFFFF means that no last frame is known. While a start of speech is still queued the
    // stored frame number is kept, so a later call can report the end once that speech has been
    // taken.
    if (!pds->bUseFileInput || pds->dwStartOfSpeechQueueCount != 0 ||
        pds->dwLastVQCompleteFrameOfFile == 0xFFFFFFFFu)
        return;
    // With a failureText, a failed report leaves the last frame stored and the next check tries
    // again. Without one, the marker is cleared whatever the report returned.
    if (RECOGEVENT_reportEvent(pRecog, RECOG_EVENT_END_OF_INPUT_FILE, nullptr) != RECOG_SUCCESS &&
        failureText) {
        FLDBUG_printfA("{}", failureText);
        return;
    }
    pds->dwLastVQCompleteFrameOfFile = 0xFFFFFFFFu;
    FLDBUG_printfA("Successfully reported END_OF_INPUT_FILE to app in DECODER_processEOIFstatus");
}

// Unlike checkEndOfFile, this does not look at the start-of-speech queue. The marker is cleared
// even when the report fails, so one stored last frame leads to one attempt.
void reportEndOfFile(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    if (RECOGEVENT_reportEvent(pRecog, RECOG_EVENT_END_OF_INPUT_FILE, nullptr) != RECOG_SUCCESS)
        FLDBUG_printfA("Failed to report END_OF_INPUT_FILE in DECODER_processingSpeechHandler");
    pds->dwLastVQCompleteFrameOfFile = 0xFFFFFFFFu;
}

void storeEndOfFile(RECOG_DECODER_STRUCT* pds, const void* data) {
    uint32_t last = 0xFFFFFFFFu;
    memcpy(&last, data, sizeof last);
    // 0xFFFFFFFF is reserved for "no last frame known", so a message must not carry it as a frame
    // number.
    if (last == 0xFFFFFFFFu)
        OSIL_Assert("dwLastVQCompleteFrameOfFile != 0xFFFFFFFF", SOURCE, __LINE__);
    pds->dwLastVQCompleteFrameOfFile = last;
}

// Runs for a start received in the inactive state, so a changed setting takes effect after an end
// and a new start, not between utterances. v is set before each read, to 0 for file input and to 1
// for both gain switches, so one setting's value cannot carry over to the next.
void readStartParameters(RECOG_DECODER_STRUCT* pds) {
    int v = 0;
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Audio_FileInputEnable, &v, false);
    pds->bUseFileInput = v;
    v = 1;
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Agc_DialogEnable, &v, false);
    pds->bAgcDialogEnable = v;
    v = 1;
    SYSPARAM_getBool(SysParamBool::GreyFalcon_Agc_HighConfidenceAdjustmentEnable, &v, false);
    pds->bAgcHighConfidenceAdjustmentEnable = v;
}

// The hints of a request: the pending list of that key is taken and freed. The hint matching of
// the request starts here.
RECOG_STATUS onHints(RECOG_DECODER_STRUCT* pds, RECOG_GRAMMAR_NODE* startNode, uint32_t frame, uintptr_t key,
                     bool restart) {
    DECODER_HINT_LIST* list = nullptr;
    {
        // The lock covers just the removal from the map, because DECODER_storeHints adds to it
        // from the callers' threads. Once erased, the list belongs to this function alone, and the
        // hint setup and the listener run without the lock.
        Lock lock(pds->mutex);
        auto it = pds->pendingHintLists.find(key);
        // A key works once. One that was already taken, or the 0 that DECODER_storeHints returns
        // when it has no memory, ends here with a failure.
        if (it == pds->pendingHintLists.end()) {
            OSIL_Assert("pPendingHintList != NULL", SOURCE, __LINE__);
            return RECOG_FAILURE;
        }
        list = it->second;
        pds->pendingHintLists.erase(it);
        pds->dwNumPendingHintLists = static_cast<uint32_t>(pds->pendingHintLists.size());
    }
    const RECOG_STATUS status = DECODER_onInitHint(pds, startNode, frame, list, restart);
    // The listener is told just after a successful setup and before the list is deleted, so the
    // list pointer it receives is dead once the call is over.
    if (const DECODER_LISTENER* listener = DECODER_getListener();
        status == RECOG_SUCCESS && listener && listener->onInitHint)
        listener->onInitHint(pds->pRecog, list, startNode, frame, restart);
    delete list;
    return status;
}

// Frees the lists of requests whose hints nobody has taken. The map owns its raw pointers, so
// clearing it without the deletes would leak them.
void clearPendingHints(RECOG_DECODER_STRUCT* pds) {
    Lock lock(pds->mutex);
    for (auto& [key, list] : pds->pendingHintLists) {
        (void)key;
        delete list;
    }
    pds->pendingHintLists.clear();
    pds->dwNumPendingHintLists = 0;
}

void clearPending(RECOG_DECODER_STRUCT* pds, const void* data, const char* text) {
    int32_t value = 0;
    memcpy(&value, data, sizeof value);
    if (debug(pds))
        FLDBUG_printfA("{}", text);
    // The sole accepted value is -1; another one asserts and leaves the queue as it was.
    if (value != -1) {
        OSIL_Assert("value == -1", SOURCE, __LINE__);
        return;
    }
    DECODER_clearStartOfSpeechQueue(pds);
}

void storeStartOfSpeech(RECOG_DECODER_STRUCT* pds, const DECODER_SPEECH_EVENT& speech) {
    pds->dwStartOfSpeechFrame = speech.dwFrame;
    pds->dwStartOfSpeechTick = speech.dwTick;
}

// Results of a stopped utterance: the words up to the last decoded frame (not final), or, without
// reporting, nothing but the traceback for diagnostics.
void resultsOfStoppedUtterance(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, bool report) {
    // The last decoded frame is iUttFrm - 1, so with iUttFrm at 0 the index would be -1; nothing
    // is processed then. With 51 it is 50.
    if (report && pds->iUttFrm > 0 && pds->pfnProcessResults != nullptr)
        pds->pfnProcessResults(pRecog, pds, pds->iUttFrm - 1, 0, false);
    else if (!report)
        DECODER_nbestWithoutResults(pRecog, pds);
}

// The end request in idle, awaiting or processing: everything freed, the front end stopped.
uint32_t endSequence(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    DECODER_cleanup(pRecog, pds);
    clearPendingHints(pds);
    DECODER_resetHints(pds);
    SOCKSEND_printfA(1, "RecognitionEnd", "RecognitionEnd: {}\n",
                     pRecog->frontend != nullptr ? FRONTEND_getNewestFrameNumber(pRecog->frontend) : 0u);
    // A wait of 0 stands unless the front end stops. A zero return from FRONTEND_stopAndUnregister
    // makes the decoder inactive and lets it block; another return leaves the state unchanged, so
    // an end from processing goes on stepping.
    uint32_t wait = 0;
    if (!FRONTEND_stopAndUnregister(pRecog, pds->u16QueueId)) {
        setState(pds, DECODER_INACTIVE);
        wait = WAIT_FOREVER;
        // setState has released pds->mutex by now, so the two locks are not held together here.
        // bDecoderStopped is cleared again under the same instanceLock by the start in
        // inactiveHandler.
        Lock lock(pRecog->instanceLock);
        pRecog->decoder->bDecoderStopped = true;
    }
    if (const DECODER_LISTENER* listener = DECODER_getListener(); listener && listener->resetUtterance)
        listener->resetUtterance(pRecog);
    COLLECT_resetUtteranceId(pRecog);
    postUtteranceStopped(pRecog, pds);
    if (pds->bUseFileInput && !(pds->dwStartOfSpeechQueueCount == 0))
        OSIL_Assert("pds->dwStartOfSpeechQueueCount == 0", SOURCE, __LINE__);
    // idleHandler begins the next utterance from this queue if it holds anything, so frame numbers
    // left over from the ended run must not survive it.
    DECODER_clearStartOfSpeechQueue(pds);
    return wait;
}

// The collector's messages, alike in every state: a commit request waits for the next
// submission; a stop ignores the words ending after its time, kept ones and those to come.
void collectorMessage(RECOG_INSTANCE* pRecog, uint16_t type, const void* data) {
    // Whatever is not a commit is read as a stop record, so the caller must pass just these two
    // types, as DECODER_handleMessage does.
    if (type == DECODER_SYSMSG_COLLECT_COMMIT) {
        DECODER_COLLECT_COMMIT_RECORD commit;
        memcpy(&commit, data, sizeof commit);
        COLLECT_enqueueCommit(pRecog, commit.first, commit.last, commit.action);
        return;
    }
    DECODER_COLLECT_STOP_RECORD stop;
    memcpy(&stop, data, sizeof stop);
    // A nonzero flag makes the whole message a no-op: neither the stop time nor the collection
    // changes.
    if (stop.bKeepCollecting != 0)
        return;
    COLLECT_setStopTime(pRecog, stop.dwTime);
    COLLECT_stopCollection(pRecog, stop.dwTime);
}

// Each branch returns WAIT_FOREVER, even after a start that leaves the state, because decoding
// cannot begin before the front end reports speech.
uint32_t inactiveHandler(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, uint16_t type, const void* data) {
    switch (type) {
    case SYSMSG_START: {
        DECODER_START_RECORD start;
        memcpy(&start, data, sizeof start);
        readStartParameters(pds);
        // The returns before onHints leave the request's hint list in pendingHintLists, where
        // clearPendingHints frees it at a later end or at shutdown. The state stays inactive and
        // no RECOGNITION_STARTED goes out.
        if (start.hGrammar == nullptr) {
            OSIL_Assert("hGrammar != RECOG_INVALID_HANDLE", SOURCE, __LINE__);
            return WAIT_FOREVER;
        }
        compileIfNeeded(pds, start.hGrammar);
        if (start.startMode == RECOG_START_MODE_RESTART_AT_FRAME) {
            FLDBUG_printfA(
                "Received a startMode of RECOG_START_MODE_RESTART_AT_FRAME in decode inactive, mapping to "
                "RECOG_START_MODE_START");
            start.startMode = RECOG_START_MODE_START;
        }
        if (start.startMode == RECOG_START_MODE_START) {
            if (debug(pds))
                FLDBUG_printfA("Received SYSMSG_START(MODE_START) in inactive");
        } else if (start.startMode == RECOG_START_MODE_IDLE) {
            if (debug(pds))
                FLDBUG_printfA("Received SYSMSG_START(MODE_IDLE) in inactive");
        } else {
            OSIL_Assert("startMode == RECOG_START_MODE_START || startMode == RECOG_START_MODE_IDLE", SOURCE,
                        __LINE__);
            return WAIT_FOREVER;
        }
        // Registering comes before the input starts, so the queue is known to the front end when
        // the first speech event can arise. A nonzero return from either call gives up the start
        // with the state still inactive.
        if (FRONTEND_register(pRecog, pds->u16QueueId, FRONTEND_CUSTOMER_SPEECH_EVENT, 3)) {
            FLDBUG_printfA("Received illegal SYSMSG_START(MODE_RESTART) in inactive");
            return WAIT_FOREVER;
        }
        if (FRONTEND_startInput(pRecog, pds->u16QueueId))
            return WAIT_FOREVER;
        {
            Lock lock(pRecog->instanceLock);
            pRecog->decoder->bDecoderStopped = false;
        }
        COLLECT_setCollecting(pRecog, start.bCollectUtterances != 0);
        // DECODER_InitForRecog runs once per start from inactive and before the utterance setup.
        // Later utterances begin in idleHandler, which calls just DECODER_InitForUtterance.
        DECODER_InitForRecog(pRecog, pds, start.hGrammar);
        DECODER_InitForUtterance(pRecog, pds, start.hGrammar, start.hStartNode, start.hStopNode);
        onHints(pds, start.hStartNode, 0, start.hintListKey, false);
        if (start.startMode == RECOG_START_MODE_START) {
            setState(pds, DECODER_AWAITING_SPEECH);
        } else {
            // In idle mode the utterance was set up but nothing will be decoded yet, so its
            // instances are released. The next start in idle sets up the utterance again.
            DECODER_releaseInstances(pRecog, pds);
            setState(pds, DECODER_IDLE);
        }
        // Posted after the state is set, so an application that reacts to the event by asking
        // DECODER_getState does not find the old state.
        postEvent(pRecog, RECOG_EVENT_RECOGNITION_STARTED);
        FLDBUG_printfA("RRREPLAY MARKER:  Decode starting!");
        SOCKSEND_printfA(9, "Prompt", "RRREPLAY MARKER:  Decode starting!\r\n");
        // The 17 bytes are the 16 letters and the line feed; the terminating zero is not sent.
        SOCKSEND_sendBuffer(1, "RecognitionBegin", "RecognitionBegin\n", 17);
        return WAIT_FOREVER;
    }
    case RECOG_FRONTEND_SYSMSG_RESET_DONE:
        // bReportEnd comes from DECODER_sendEnd and decides whether the application hears that the
        // front end has finished its reset.
        if (pds->bReportEnd.load())
            postEvent(pRecog, RECOG_EVENT_FRONTEND_RESET_DONE);
        return WAIT_FOREVER;
    case RECOG_FRONTEND_SYSMSG_RESET_NO_CUSTOMER:
        OSIL_Assert("FALSE", SOURCE, __LINE__);
        return WAIT_FOREVER;
    case END_OF_INPUT_FILE:
        OSIL_Assert("pds->decoderState != DECODER_INACTIVE", SOURCE, __LINE__);
        if (debug(pds))
            FLDBUG_printfA("Received END_OF_INPUT_FILE in decoder inactive");
        // With no utterance to finish, the end is passed on at once and the frame number in the
        // message is not read.
        postEvent(pRecog, RECOG_EVENT_END_OF_INPUT_FILE);
        pds->dwLastVQCompleteFrameOfFile = 0xFFFFFFFFu;
        return WAIT_FOREVER;
    case SYSMSG_STOP:
        if (debug(pds))
            FLDBUG_printfA("Received ignored SYSMSG_STOP in inactive");
        return WAIT_FOREVER;
    case SYSMSG_END:
        if (debug(pds))
            FLDBUG_printfA("Received ignored SYSMSG_END in inactive");
        return WAIT_FOREVER;
    case RECOG_DECODER_SYSMSG_NEW_MODELS_AVAILABLE:
        FLDBUG_printfA("Received ignored NEW_MODELS_AVAILABLE in inactive");
        return WAIT_FOREVER;
    case CLR_PEND_UTT:
        clearPending(pds, data, "Received CLR_PEND_UTT in inactive");
        return WAIT_FOREVER;
    default:
        return WAIT_FOREVER;
    }
}

// Between utterances the front end keeps running, so speech can begin here before the next start
// asks for it. A returned wait of 0 means that this message has moved the decoder to processing.
uint32_t idleHandler(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, uint16_t type, const void* data) {
    switch (type) {
    case SYSMSG_START: {
        DECODER_START_RECORD start;
        memcpy(&start, data, sizeof start);
        // Unlike in the inactive state, a null grammar is not turned down here: it skips the
        // compile and is passed on to DECODER_InitForUtterance.
        if (start.hGrammar != nullptr)
            compileIfNeeded(pds, start.hGrammar);
        uint32_t wait = WAIT_FOREVER;
        if (start.startMode == RECOG_START_MODE_START) {
            COLLECT_setCollecting(pRecog, start.bCollectUtterances != 0);
            DECODER_InitForUtterance(pRecog, pds, start.hGrammar, start.hStartNode, start.hStopNode);
            onHints(pds, start.hStartNode, 0, start.hintListKey, false);
            uint32_t frame = 0;
            // Speech that began while idle is decoded from its own first frame, not from now. If
            // the queue holds 120, iUttFrameOffset and dwNextFrame both become 120, and the wait
            // of 0 makes the loop fetch frame 120 next.
            if (DECODER_takeStartOfSpeech(pds, &frame)) {
                pds->iUttFrameOffset = static_cast<int32_t>(frame);
                pds->dwNextFrame.store(frame);
                FLDBUG_printfA("Starting from queued start of speech frame {} in idle", frame);
                pds->dwStartOfSpeechTick = DidaruzuDovodoro::OSIL::getTickCount();
                setState(pds, DECODER_PROCESSING_SPEECH);
                wait = 0;
            } else {
                setState(pds, DECODER_AWAITING_SPEECH);
                // The file may have ended while the decoder was idle, and no further message would
                // then say so. The queue has just been found empty, so the check can report it.
                checkEndOfFile(pRecog, pds);
            }
        } else if (start.startMode == RECOG_START_MODE_RESTART_AT_FRAME) {
            uint32_t frame = start.restartFrame;
            FLDBUG_printfA("Received SYSMSG_START(MODE_RESTART) in idle: frame {}", frame);
            // Both sides are widened to signed 64 bits so that a dwNextFrame of 0 gives -1 and no
            // frame passes; unsigned, it would wrap and let nearly every frame through. With
            // dwNextFrame at 200, frame 198 is accepted and 199 is not.
            if (static_cast<int64_t>(frame) < static_cast<int64_t>(pds->dwNextFrame.load()) - 1) {
                pds->iUttFrameOffset = static_cast<int32_t>(frame);
                pds->dwNextFrame.store(frame);
                setState(pds, DECODER_PROCESSING_SPEECH);
                wait = 0;
            } else {
                FLDBUG_printfA(
                    "DECODER: Tried to restart outside spchdet bounds!  Going to AWAITING_SPEECH state");
                setState(pds, DECODER_AWAITING_SPEECH);
                // Nothing is decoded from the refused frame, so the hints are set up with frame 0,
                // as for a plain start.
                frame = 0;
            }
            // The state may already say processing, but frames are fetched on this same thread
            // after the handler returns, so the setup is finished before the first frame is
            // decoded.
            DECODER_InitForUtterance(pRecog, pds, start.hGrammar, start.hStartNode, start.hStopNode);
            onHints(pds, start.hStartNode, frame, start.hintListKey, true);
        } else {
            FLDBUG_printfA("Received SYSMSG_START(MODE_IDLE) in idle: frame {}", start.restartFrame);
            OSIL_Assert("startMode != RECOG_START_MODE_IDLE", SOURCE, __LINE__);
        }
        postEvent(pRecog, RECOG_EVENT_RECOGNITION_STARTED);
        return wait;
    }
    case RECOG_FRONTEND_SYSMSG_SPEECH_EVENT: {
        DECODER_SPEECH_EVENT speech;
        memcpy(&speech, data, sizeof speech);
        storeStartOfSpeech(pds, speech);
        FLDBUG_printfA("DECODER: Enqueueing Start of speech at frame {} (from idle)", speech.dwFrame);
        // The state does not change: the frame waits in the queue until the next start in idle
        // takes it.
        DECODER_queueStartOfSpeech(pds, speech.dwFrame);
        return WAIT_FOREVER;
    }
    case END_OF_INPUT_FILE:
        FLDBUG_printfA("Received END_OF_INPUT_FILE in DECODER_idleHandler");
        storeEndOfFile(pds, data);
        checkEndOfFile(pRecog, pds);
        return WAIT_FOREVER;
    case SYSMSG_STOP:
        if (debug(pds))
            FLDBUG_printfA("Received ignored SYSMSG_STOP in idle (stay in idle)");
        // Despite the log text something is done: the instances are released. No
        // RECOGNITION_STOPPED is posted, since no utterance was running.
        DECODER_releaseInstances(pRecog, pds);
        return WAIT_FOREVER;
    case SYSMSG_END:
        if (debug(pds))
            FLDBUG_printfA("Received SYSMSG_END in idle (going Inactive)");
        return endSequence(pRecog, pds);
    case RECOG_DECODER_SYSMSG_NEW_MODELS_AVAILABLE:
        FLDBUG_printfA("Received RECOG_DECODER_SYSMSG_NEW_MODELS_AVAILABLE in DECODER_idleHandler");
        // Idle has no utterance that still uses the old models, so they are switched at once. The
        // awaiting and processing states just raise bNewModelsAvailable, and the inactive state
        // ignores the message.
        DECODER_switchModels(pRecog, pds);
        return WAIT_FOREVER;
    case CLR_PEND_UTT:
        clearPending(pds, data, "Received CLR_PEND_UTT in DECODER_idleHandler");
        return WAIT_FOREVER;
    default:
        return WAIT_FOREVER;
    }
}

// The utterance is already set up in this state; what is missing is the frame at which it begins.
uint32_t awaitingHandler(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, uint16_t type, const void* data) {
    switch (type) {
    case RECOG_FRONTEND_SYSMSG_SPEECH_EVENT: {
        if (!(pds->dwStartOfSpeechQueueCount == 0))
            OSIL_Assert("pds->dwStartOfSpeechQueueCount == 0", SOURCE, __LINE__);
        DECODER_SPEECH_EVENT speech;
        memcpy(&speech, data, sizeof speech);
        storeStartOfSpeech(pds, speech);
        // The event's frame becomes both the start of the utterance and the next frame to fetch.
        // With frame 300 in the message, the returned 0 leads straight to fetching frame 300, with
        // no detour through the start-of-speech queue.
        pds->iUttFrameOffset = static_cast<int32_t>(speech.dwFrame);
        pds->dwNextFrame.store(speech.dwFrame);
        pds->dwStartOfSpeechTick = DidaruzuDovodoro::OSIL::getTickCount();
        setState(pds, DECODER_PROCESSING_SPEECH);
        return 0;
    }
    case SYSMSG_START: {
        DECODER_START_RECORD start;
        memcpy(&start, data, sizeof start);
        OSIL_Assert("FALSE", SOURCE, __LINE__);
        FLDBUG_printfA("Received unhandled SYSMSG_START({}) in awaiting speech", modeName(start.startMode));
        setState(pds, DECODER_PROCESSING_SPEECH);
        return 0;
    }
    case SYSMSG_STOP:
        if (debug(pds))
            FLDBUG_printfA("Received SYSMSG_STOP in awaiting speech (going idle)");
        // The utterance is dropped before a frame of it was decoded, so neither results nor gain
        // feedback are produced, unlike for a stop while processing.
        DECODER_releaseInstances(pRecog, pds);
        setState(pds, DECODER_IDLE);
        postStopped(pRecog, static_cast<uint32_t>(pds->iUttFrameOffset),
                    static_cast<uint32_t>(pds->iUttFrameOffset + pds->iUttFrm - 1));
        return WAIT_FOREVER;
    case SYSMSG_END:
        if (debug(pds))
            FLDBUG_printfA("Received SYSMSG_END in awaiting speech (going inactive)");
        return endSequence(pRecog, pds);
    case DECODER_SYSMSG_CONTINUE: {
        DECODER_START_RECORD start;
        memcpy(&start, data, sizeof start);
        // The record of a continue carries just the start node, the frame and the hint key. Its
        // frame is not used here and 0 is passed instead, whereas processingHandler passes it on.
        onHints(pds, start.hStartNode, 0, start.hintListKey, false);
        postEvent(pRecog, RECOG_EVENT_RECOGNITION_END);
        return WAIT_FOREVER;
    }
    case END_OF_INPUT_FILE:
        FLDBUG_printfA("Received END_OF_INPUT_FILE in decoder awaiting speech");
        storeEndOfFile(pds, data);
        checkEndOfFile(pRecog, pds);
        return WAIT_FOREVER;
    case RECOG_DECODER_SYSMSG_NEW_MODELS_AVAILABLE:
        FLDBUG_printfA("DECODER: (awaiting) set new models available.");
        pds->bNewModelsAvailable = 1;
        return WAIT_FOREVER;
    case CLR_PEND_UTT:
        clearPending(pds, data, "Received CLR_PEND_UTT in DECODER_awaitingSpeechHandler");
        return WAIT_FOREVER;
    default:
        return WAIT_FOREVER;
    }
}

// Apart from a stop and an end, each message returns 0, because WAIT_FOREVER would halt the
// decoding of frames that are already there.
uint32_t processingHandler(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds, uint16_t type,
                           const void* data) {
    switch (type) {
    case RECOG_FRONTEND_SYSMSG_SPEECH_EVENT: {
        DECODER_SPEECH_EVENT speech;
        memcpy(&speech, data, sizeof speech);
        storeStartOfSpeech(pds, speech);
        FLDBUG_printfA("DECODER: Enqueueing Start of speech at frame {} (from processing speech)",
                       speech.dwFrame);
        // This is the start of a later utterance. The current one goes on, and the queued frame is
        // taken when the next begins.
        DECODER_queueStartOfSpeech(pds, speech.dwFrame);
        return 0;
    }
    case SYSMSG_START: {
        DECODER_START_RECORD start;
        memcpy(&start, data, sizeof start);
        OSIL_Assert("FALSE", SOURCE, __LINE__);
        if (start.startMode == RECOG_START_MODE_IDLE)
            FLDBUG_printfA("Received unhandled SYSMSG_START(MODE_IDLE) in awaiting speech");
        else
            FLDBUG_printfA("Received unhandled SYSMSG_START({}) in processing_speech",
                           modeName(start.startMode));
        return 0;
    }
    case END_OF_INPUT_FILE:
        FLDBUG_printfA("Received END_OF_INPUT_FILE in decoder processing speech");
        // Stored but not reported yet, because frames up to the last one may still have to be
        // decoded. DECODER_handleTimeout and utteranceEnded report it later.
        storeEndOfFile(pds, data);
        return 0;
    case SYSMSG_STOP: {
        uint8_t report = 0;
        memcpy(&report, data, sizeof report);
        if (debug(pds))
            FLDBUG_printfA("Received SYSMSG_STOP in processing speech (going idle)");
        // Gain feedback and results read the word counts and traceback of the utterance, so both
        // must run before DECODER_releaseInstances.
        DECODER_gainFeedback(pRecog, pds);
        resultsOfStoppedUtterance(pRecog, pds, report != 0);
        // The range is copied before the release, so the posted event does not depend on what
        // DECODER_releaseInstances leaves in pds.
        const uint32_t first = static_cast<uint32_t>(pds->iUttFrameOffset);
        const uint32_t last = static_cast<uint32_t>(pds->iUttFrameOffset + pds->iUttFrm - 1);
        DECODER_releaseInstances(pRecog, pds);
        setState(pds, DECODER_IDLE);
        postStopped(pRecog, first, last);
        return WAIT_FOREVER;
    }
    case SYSMSG_END:
        if (debug(pds))
            FLDBUG_printfA("Received SYSMSG_END in processing speech (going inactive)");
        return endSequence(pRecog, pds);
    case DECODER_SYSMSG_CONTINUE: {
        DECODER_START_RECORD start;
        memcpy(&start, data, sizeof start);
        onHints(pds, start.hStartNode, start.restartFrame, start.hintListKey, false);
        postEvent(pRecog, RECOG_EVENT_RECOGNITION_END);
        return 0;
    }
    case RECOG_DECODER_SYSMSG_NEW_MODELS_AVAILABLE:
        FLDBUG_printfA("DECODER: (processing) set new models available.");
        pds->bNewModelsAvailable = 1;
        return 0;
    case CLR_PEND_UTT:
        clearPending(pds, data, "Received CLR_PEND_UTT in decoder processing speech");
        return 0;
    // Nothing is read from the message: its arrival ends the blocking receive, and the returned 0
    // makes the loop fetch the frames.
    case RECOG_FRONTEND_SYSMSG_FRAMES_READY:
        return 0;
    default:
        return 0;
    }
}

// The end of an utterance that the frame step found.
uint32_t utteranceEnded(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    // Both values are copied first and used for the event and the log. With an offset of 100 and
    // iUttFrm at 51, the last frame is 149 and the length 50.
    const int32_t offset = pds->iUttFrameOffset;
    const int32_t frames = pds->iUttFrm;
    postStopped(pRecog, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset + frames - 2));
    DECODER_gainFeedback(pRecog, pds);
    FLDBUG_printfA("DECODER: Utt Start Frame: {};   End: {};   Length: {}", offset, offset + frames - 2,
                   frames - 1);
    // The average is taken over frames - 1, so an utterance with iUttFrm at 1 needs the guard
    // against a division by zero.
    DECODER_reportHostEvent(pRecog, DECODER_EVENT_ACTIVE_INSTANCES, "%d %d %d",
                            frames > 1 ? pds->i32ActiveInstanceSum / (frames - 1) : 0,
                            pds->i32ActiveInstanceMin, pds->i32ActiveInstanceMax);
    if (pds->bProfileEnable) {
        FLDBUG_printfA("DECODER: End of utterance detected");
        PROFILER_printTimes();
        PROFILER_resetAllTimers();
    }
    setState(pds, DECODER_IDLE);
    checkEndOfFile(pRecog, pds);
    // The frame that ended the utterance has been consumed too. dwNextFrame therefore ends one
    // past it, which is the value idleHandler measures a restart frame against.
    pds->dwNextFrame.fetch_add(1);
    return WAIT_FOREVER;
}

// With file input, the end of the file reported once the frame just fetched lies beyond its last.
void checkLastFrameOfFile(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    // With 499 as the last frame, the end is reported when frame 500 arrives, not with 499 itself.
    // reportEndOfFile clears the marker, so the frames after it do not report again.
    if (pds->bUseFileInput && pds->dwLastVQCompleteFrameOfFile != 0xFFFFFFFFu &&
        pds->currentFrame.dwFrameNumber > pds->dwLastVQCompleteFrameOfFile) {
        FLDBUG_printfA("Last frame index reached while processing speech, sending END_OF_INPUT_FILE msg");
        reportEndOfFile(pRecog, pds);
    }
}

// The frame step over the frame just fetched into currentFrame; the next wait.
uint32_t frameFetched(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    // The recognizer's silence model scores this frame with the silence PDF it was made with.
    if (pds->currentFrame.pSilencePdf != nullptr && pRecog->silenceModel != nullptr)
        FRONTEND_setSilenceModelPdf(pRecog, pds->currentFrame.pSilencePdf);
    DECODER_processFrame(pRecog, pds);
    // DECODER_processFrame raises this flag. While it is down, just the frame number advances, and
    // the returned 0 asks for the next frame at once.
    if (pds->bEndOfUtterance)
        return utteranceEnded(pRecog, pds);
    pds->dwNextFrame.fetch_add(1);
    return 0;
}

} // namespace

// ---- start-of-speech queue and hints ----------------------------------------------------------------------

void DECODER_queueStartOfSpeech(RECOG_DECODER_STRUCT* pds, uint32_t frame) {
    // The queue is a ring whose read and write positions stay below the size, with the count
    // telling full from empty, since the positions are equal in both cases.
    Lock lock(pds->mutex);
    if (pds->dwStartOfSpeechQueueCount >= DECODER_START_OF_SPEECH_QUEUE_SIZE) {
        OSIL_Assert("pds->dwStartOfSpeechQueueCount < START_OF_SPEECH_QUEUE_SIZE", SOURCE, __LINE__);
        FLDBUG_printfA("DECODER: WARNING -- discarding item in Start of Speech queue");
        // When full, the oldest entry gives way to the newest. Were the size 4 with both positions
        // at 1, reading would move on to 2 and the new frame would overwrite slot 1.
        pds->dwStartOfSpeechQueueRead =
            (pds->dwStartOfSpeechQueueRead + 1) % DECODER_START_OF_SPEECH_QUEUE_SIZE;
        --pds->dwStartOfSpeechQueueCount;
    }
    pds->adwStartOfSpeechQueue[pds->dwStartOfSpeechQueueWrite % DECODER_START_OF_SPEECH_QUEUE_SIZE] = frame;
    pds->dwStartOfSpeechQueueWrite =
        (pds->dwStartOfSpeechQueueWrite + 1) % DECODER_START_OF_SPEECH_QUEUE_SIZE;
    ++pds->dwStartOfSpeechQueueCount;
}

// Entries come out oldest first. On an empty queue it returns false and leaves *frame untouched,
// so callers must test the result.
bool DECODER_takeStartOfSpeech(RECOG_DECODER_STRUCT* pds, uint32_t* frame) {
    Lock lock(pds->mutex);
    if (pds->dwStartOfSpeechQueueCount == 0)
        return false;
    *frame = pds->adwStartOfSpeechQueue[pds->dwStartOfSpeechQueueRead % DECODER_START_OF_SPEECH_QUEUE_SIZE];
    pds->dwStartOfSpeechQueueRead = (pds->dwStartOfSpeechQueueRead + 1) % DECODER_START_OF_SPEECH_QUEUE_SIZE;
    --pds->dwStartOfSpeechQueueCount;
    return true;
}

// The slots are not wiped, because with a count of 0 nothing reads them.
void DECODER_clearStartOfSpeechQueue(RECOG_DECODER_STRUCT* pds) {
    Lock lock(pds->mutex);
    pds->dwStartOfSpeechQueueWrite = 0;
    pds->dwStartOfSpeechQueueRead = 0;
    pds->dwStartOfSpeechQueueCount = 0;
}

// Runs on the requesting thread and copies the hints, so the caller may change or free its own
// list afterwards. Empty hints are dropped: "yes", "", "no" is stored as two entries, and joined
// becomes "yes/no" for the host event.
uintptr_t DECODER_storeHints(RECOG_DECODER_STRUCT* pds, const DECODER_HINT_LIST* hints, std::string* joined) {
    auto* copy = new (std::nothrow) DECODER_HINT_LIST;
    if (copy == nullptr)
        return 0;
    if (joined != nullptr)
        joined->clear();
    if (hints != nullptr)
        for (const std::string& hint : *hints) {
            if (hint.empty())
                continue;
            if (joined != nullptr) {
                if (!joined->empty())
                    *joined += "/";
                *joined += hint;
            }
            copy->push_back(hint);
        }
    // The address of the copy is its key, which is unique as long as the list lives. A null hints
    // pointer still stores an empty list with a nonzero key, so onHints finds an entry for a
    // request without hints.
    const uintptr_t key = reinterpret_cast<uintptr_t>(copy);
    Lock lock(pds->mutex);
    pds->pendingHintLists[key] = copy;
    pds->dwNumPendingHintLists = static_cast<uint32_t>(pds->pendingHintLists.size());
    return key;
}

// ---- gain feedback -------------------------------------------------------------------------------------

void DECODER_gainFeedback(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    const FRONTEND_FRAME& f = pds->currentFrame;
    // The gain learns just from utterances with at least one vocabulary word, no rejected and no
    // garbage word, an allowed length and the dialog switch on. The length test amounts to iUttFrm
    // > MAX_FRAMES_PER_UTTERANCE.
    const bool noUpdate = pds->i32VocabWordCount == 0 || pds->i32RejectedCount > 0 ||
                          pds->i32GarbageWordCount > 0 || pds->iUttFrm - 1 > MAX_FRAMES_PER_UTTERANCE - 1 ||
                          !pds->bAgcDialogEnable;
    if (noUpdate) {
        FLDBUG_printfA("DECODER: This utterance:  NoiseSubUttMax = {:5.2f}",
                       f.fNoiseSubtractedMaxUtteranceEnergy);
        DECODER_reportHostEvent(pRecog, DECODER_EVENT_NO_GAIN_UPDATE, "%f",
                                static_cast<double>(f.fNoiseSubtractedMaxUtteranceEnergy));
        return;
    }
    // Written as a negated "greater than" so that a NaN energy is turned away as well as zero and
    // negative ones.
    if (!(f.fMaxUtteranceEnergy > 0.0f) || !(f.fNoiseSubtractedMaxUtteranceEnergy > 0.0f)) {
        OSIL_Assert("fMaxUtteranceEnergy > 0 && fNoiseSubtractedMaxUtteranceEnergy > 0", SOURCE, __LINE__);
        return;
    }
    int32_t confidence = 0;
    // A matched hint counts as 99 if its switch is on. Otherwise the word count decides: one word
    // gives 33, two or more give 66.
    if (pds->bAgcHighConfidenceAdjustmentEnable && pds->bHintMatched)
        confidence = 99;
    else
        confidence = pds->i32VocabWordCount == 1 ? 33 : 66;
    if (confidence < 1) {
        FLDBUG_printfA(
            "DECODER: Confidence too low to update gain:  NoiseSubUttMax = {:5.2f}, UttMax = {:5.2f}",
            f.fNoiseSubtractedMaxUtteranceEnergy, f.fMaxUtteranceEnergy);
        DECODER_reportHostEvent(pRecog, DECODER_EVENT_NO_GAIN_UPDATE, "%f",
                                static_cast<double>(f.fNoiseSubtractedMaxUtteranceEnergy));
        return;
    }
    // The update covers the frames from the start of the utterance to the current one, with the
    // two energy maxima carried by the current frame. Without a front end it is skipped.
    if (pRecog != nullptr && pRecog->frontend != nullptr)
        FEAGC_updateFromUtterance(&pRecog->frontend->agc, static_cast<uint32_t>(pds->iUttFrameOffset),
                                  f.dwFrameNumber, f.fMaxUtteranceEnergy,
                                  f.fNoiseSubtractedMaxUtteranceEnergy, confidence);
}

// ---- thread
// ------------------------------------------------------------------------------------------------

uint32_t DECODER_handleMessage(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                               const PMS_MSG_HEADER* header, const void* data) {
    // These two types are taken out before the state is looked at, so the state handlers need no
    // case for them.
    if (header->msgType == DECODER_SYSMSG_COLLECT_COMMIT || header->msgType == DECODER_SYSMSG_COLLECT_STOP) {
        collectorMessage(pRecog, header->msgType, data);
        // Decoding goes on at once; the other states wait for their next message.
        return pds->decoderState.load() == DECODER_PROCESSING_SPEECH ? 0 : WAIT_FOREVER;
    }
    // The state is read when a message is taken, not when it was sent. A stop sent right behind a
    // start is therefore judged by the state which that start left.
    switch (pds->decoderState.load()) {
    case DECODER_INACTIVE:
        return inactiveHandler(pRecog, pds, header->msgType, data);
    case DECODER_IDLE:
        return idleHandler(pRecog, pds, header->msgType, data);
    case DECODER_AWAITING_SPEECH:
        return awaitingHandler(pRecog, pds, header->msgType, data);
    case DECODER_PROCESSING_SPEECH:
        return processingHandler(pRecog, pds, header->msgType, data);
    default:
        return WAIT_FOREVER;
    }
}

// Works without read-ahead: each call takes the frame lock and copies a single frame.
uint32_t DECODER_handleTimeout(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    return DECODER_handleTimeout(pRecog, pds, nullptr);
}

// One step of decoding. The next frame comes from the frames fetched ahead or, under the frame
// lock, from the front end's ring. A frame not there yet yields a wait, and one that has gone
// either moves decoding forward or drops the utterance. Outside processing it does nothing.
uint32_t DECODER_handleTimeout(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds,
                               DECODER_FETCHED_FRAMES* fetched) {
    if (pds->decoderState.load() != DECODER_PROCESSING_SPEECH)
        return WAIT_FOREVER;
    const uint32_t next = pds->dwNextFrame.load();
    // Here the frames up to the last one have been handled: with 499 as the last frame, next is
    // 500 or more. The end is still held back while a start of speech is queued.
    if (pds->dwLastVQCompleteFrameOfFile != 0xFFFFFFFFu && pds->dwLastVQCompleteFrameOfFile < next)
        checkEndOfFile(pRecog, pds);

    bool copied = false, firstExpired = false;
    // These are copies made under an earlier lock, so taking one needs no lock. If next is not
    // among them, they belong to another position and are cleared below before the ring is asked.
    if (fetched != nullptr && fetched->holds(next)) {
        pds->currentFrame = fetched->frames[fetched->dwTaken++];
        checkLastFrameOfFile(pRecog, pds);
        return frameFetched(pRecog, pds);
    }
    if (fetched != nullptr)
        fetched->clear();
    // pFrame points into the front end's ring, so it may be used just until FRONTEND_unlockFrames;
    // whatever is needed later is copied before that.
    FRONTEND_lockFrames(pRecog);
    FRONTEND_FRAME* pFrame = nullptr;
    FRONTEND_FRAME_STATUS status = FRONTEND_getFrame(pRecog, next, &pFrame);
    // "Not available" covers both a frame still to come and one already overwritten. With 310 as
    // the newest frame, 311 becomes pending, while an old 250 that is gone stays not available.
    if (status == FRONTEND_FRAME_NOT_AVAILABLE && next > FRONTEND_getNewestFrameNumber(pRecog->frontend))
        status = FRONTEND_FRAME_PENDING;
    // Asked for under the lock the front end completes frames under: none is missed in between.
    if (status == FRONTEND_FRAME_PENDING && !pds->bUseFileInput)
        FRONTEND_wakeAtFrameLocked(pRecog, pds->u16QueueId, next + std::max(pds->dwWakeFrames, 1u) - 1);
    if (status == FRONTEND_FRAME_SUCCESS && pFrame != nullptr) {
        pds->currentFrame = *pFrame;
        copied = true;
        checkLastFrameOfFile(pRecog, pds);
        // The frames the ring already holds after this one, while the lock is held.
        if (fetched != nullptr) {
            // The copying stops at the first frame the ring does not have or at CAPACITY, so the
            // numbers have no gaps and frame dwFirst + i sits at index i. dwCount starts at 0
            // because the block was cleared above.
            fetched->dwFirst = next + 1;
            while (fetched->dwCount < DECODER_FETCHED_FRAMES::CAPACITY) {
                FRONTEND_FRAME* after = nullptr;
                if (FRONTEND_getFrame(pRecog, fetched->dwFirst + fetched->dwCount, &after) !=
                        FRONTEND_FRAME_SUCCESS ||
                    after == nullptr)
                    break;
                fetched->frames[fetched->dwCount++] = *after;
            }
        }
    } else if (status == FRONTEND_FRAME_NOT_AVAILABLE) {
        // If the very first frame is gone, nothing of the utterance has been decoded and it can be
        // dropped as a whole. Once decoding is under way, it jumps to the oldest frame instead.
        if (static_cast<int32_t>(next) == pds->iUttFrameOffset) {
            FLDBUG_printfA("DECODER: Frame {} has expired, discarding entire utterance", next);
            firstExpired = true;
        } else {
            OSIL_Assert("frameStatus != FRONTEND_FRAME_NOT_AVAILABLE", SOURCE, __LINE__);
            uint32_t oldest = 0xFFFFFFFFu;
            if (FRONTEND_getOldestFramePointer(pRecog, &oldest, &pFrame) != FRONTEND_FRAME_SUCCESS ||
                pFrame == nullptr) {
                FLDBUG_printfA("FRONTEND_getOldestFramePointer failed - {}", static_cast<int>(status));
                OSIL_Assert("FALSE", SOURCE, __LINE__);
            } else {
                FLDBUG_printfA("DECODER: Trying to get frame {}, oldest frame available: {}", next, oldest);
                pds->currentFrame = *pFrame;
                // The lost stretch is skipped: with 250 wanted and 270 the oldest, frames 250 to
                // 269 are left out, 270 is decoded now and frameFetched then moves on to 271.
                pds->dwNextFrame.store(oldest);
                copied = true;
            }
        }
    }
    // Released before the frame is decoded, so the front end is not held up for the length of
    // DECODER_processFrame.
    FRONTEND_unlockFrames(pRecog);

    if (copied)
        return frameFetched(pRecog, pds);
    // Live input has asked for a wake-up and sleeps until then, or for dwWakeDeadlineMs at most.
    // With next at 311 and dwWakeFrames at 4, the wake-up is for frame 314, so four frames are
    // decoded in one go; 0 and 1 both mean 311. File input asked for none and polls.
    if (!firstExpired)
        return pds->bUseFileInput ? 0 : pds->dwWakeDeadlineMs;
    if (pds->bProfileEnable)
        PROFILER_resetAllTimers();
    uint32_t frame = 0;
    // The utterance was set up but not begun, so it can start from a queued speech start without a
    // new setup, and the state stays processing. With an empty queue the decoder goes back to
    // awaiting.
    if (DECODER_takeStartOfSpeech(pds, &frame)) {
        pds->iUttFrameOffset = static_cast<int32_t>(frame);
        pds->dwNextFrame.store(frame);
        FLDBUG_printfA("Starting from queued start of speech frame {} in processing speech", frame);
        pds->dwStartOfSpeechTick = DidaruzuDovodoro::OSIL::getTickCount();
        return 0;
    }
    setState(pds, DECODER_AWAITING_SPEECH);
    checkEndOfFile(pRecog, pds,
                   "Failed to report END_OF_INPUT_FILE in DECODER_processingSpeechHandler w/ empty queue");
    return WAIT_FOREVER;
}

uint32_t DECODER_threadRoutine(void* argument) {
    auto* pRecog = static_cast<RECOG_INSTANCE*>(argument);
    RECOG_DECODER_STRUCT* pds = online(pRecog);
    if (pds == nullptr)
        return 0;
    // Done before the first receive, so the ring starts at position 0 with no entries.
    DECODER_clearStartOfSpeechQueue(pds);
    // Has the size of the largest message announced to SYSMSG_connect. It is zeroed before each
    // receive, so a message shorter than its record leaves the remaining fields at zero.
    alignas(8) uint8_t buffer[sizeof(DECODER_START_RECORD)] = {};
    uint32_t wait = WAIT_FOREVER;
    // Frames fetched ahead are good only while the decoder goes on processing from them: a message
    // (a start, a stop, a front-end reset asked for) or the end of processing drops them.
    auto fetched = std::make_unique<DECODER_FETCHED_FRAMES>();
    for (;;) {
        // While it holds the next frame fetched ahead, the decoder goes on without asking its queue:
        // that poll takes the message system's process-wide lock, which every message of the front
        // end and the audio input takes too. A message waits at most for the stretch to be decoded.
        if (wait == 0 && fetched->holds(pds->dwNextFrame.load())) {
            wait = DECODER_handleTimeout(pRecog, pds, fetched.get());
            // This path skips the checks at the foot of the loop, so it must drop the leftover
            // frames itself when an utterance has ended.
            if (pds->decoderState.load() != DECODER_PROCESSING_SPEECH)
                fetched->clear();
            continue;
        }
        PMS_MSG_HEADER header{};
        memset(buffer, 0, sizeof buffer);
        const PMS_STATUS status = SYSMSG_receive(pds->u16QueueId, &header, buffer, wait);
        if (status == PMS_SUCCESS) {
            // Taken here rather than in a handler, so the thread can be ended in whichever state
            // it is.
            if (header.msgType == DECODER_SYSMSG_EXIT)
                break;
            fetched->clear();
            wait = DECODER_handleMessage(pRecog, pds, &header, buffer);
        } else if (status == PMS_NO_MESSAGE) {
            // No message within the wait means it is time for the next frame. A status other than
            // these two ends the thread.
            wait = DECODER_handleTimeout(pRecog, pds, fetched.get());
        } else {
            break;
        }
        const int32_t state = pds->decoderState.load();
        if (state != DECODER_PROCESSING_SPEECH)
            fetched->clear();
        // Relies on DECODER_INACTIVE being the lowest and DECODER_PROCESSING_SPEECH the highest of
        // the state numbers.
        if (state < DECODER_INACTIVE || state > DECODER_PROCESSING_SPEECH)
            break;
    }
    DECODER_cleanup(pRecog, pds);
    SYSMSG_disconnect(pds->u16QueueId);
    // From here on send() refuses requests, since the thread that would answer them is ending.
    pds->u16QueueId = NO_QUEUE;
    return 1;
}

// The order is system, queue, thread: the thread reads u16QueueId at once, and a request sent
// before it runs waits in the queue. After a failure the system stays in place, where
// DECODER_shutdown can destroy it.
RECOG_STATUS DECODER_create(RECOG_INSTANCE* pRecog) {
    const RECOG_STATUS created = DECODER_createSystem(pRecog);
    if (created != RECOG_SUCCESS)
        return created;
    RECOG_DECODER_SYSTEM* system = pRecog->decoder;
    RECOG_DECODER_STRUCT* pds = &system->recogDecoderStruct[RECOGDAT_ONLINE_DECODER];
    if (SYSMSG_connect(RECOG_DECODER_QUEUE_NAME, sizeof(DECODER_START_RECORD), &pds->u16QueueId) !=
        PMS_SUCCESS) {
        SYSMSG_disconnect(pds->u16QueueId);
        pds->u16QueueId = NO_QUEUE;
        return RECOG_FAILURE;
    }
    pds->pThread = Recognizer::RecognizerThread_create(
        &DECODER_threadRoutine, pRecog, RECOG_DECODER_THREAD_NAME, Recognizer::RECOG_THREAD_PRIORITY_NORMAL);
    if (pds->pThread == nullptr) {
        SYSMSG_disconnect(pds->u16QueueId);
        pds->u16QueueId = NO_QUEUE;
        return RECOG_FAILURE;
    }
    return RECOG_SUCCESS;
}

// With no thread there is nothing to stop, which counts as success, so a second call does no harm.
// The exit message has high priority so that it need not wait behind queued requests.
RECOG_STATUS DECODER_stopThread(RECOG_INSTANCE* pRecog) {
    RECOG_DECODER_STRUCT* pds = online(pRecog);
    if (pds == nullptr || pds->pThread == nullptr)
        return RECOG_SUCCESS;
    RECOG_STATUS status = RECOG_SUCCESS;
    if (!send(pRecog, DECODER_SYSMSG_EXIT, nullptr, 0, PMS_PRIORITY_HIGH))
        status = RECOG_FAILURE;
    // Joined even when the exit message could not be sent, but for no longer than the timeout. If
    // the thread has not ended by then, bThreadLeftRunning records that it may still use the
    // decoder's data.
    const bool ended =
        Recognizer::RecognizerThread_stopAndDelete(pds->pThread, Recognizer::RECOG_THREAD_JOIN_TIMEOUT_MS);
    pds->pThread = nullptr;
    if (!ended) {
        pRecog->decoder->bThreadLeftRunning = true;
        status = RECOG_FAILURE;
    }
    return status;
}

RECOG_STATUS DECODER_shutdown(RECOG_INSTANCE* pRecog) {
    RECOG_DECODER_STRUCT* pds = online(pRecog);
    if (pds == nullptr)
        return RECOG_SUCCESS;
    RECOG_STATUS status = RECOG_SUCCESS;
    // A running thread disconnects its queue itself as it ends. The other branch is for a queue
    // that no thread owns.
    if (pds->pThread != nullptr) {
        status = DECODER_stopThread(pRecog);
    } else if (pds->u16QueueId != NO_QUEUE) {
        SYSMSG_disconnect(pds->u16QueueId);
        pds->u16QueueId = NO_QUEUE;
    }
    // A thread that is still running reads pds, so nothing is freed. The flag is not cleared here,
    // and a repeated shutdown fails in the same way.
    if (pRecog->decoder->bThreadLeftRunning)
        return RECOG_FAILURE;
    // The map of pending hints lives in pds, which is part of the system, so the lists must be
    // freed before the system is destroyed.
    clearPendingHints(pds);
    DECODER_destroySystem(pRecog);
    return status;
}

int32_t DECODER_getState(RECOG_INSTANCE* pRecog) {
    RECOG_DECODER_STRUCT* pds = online(pRecog);
    return pds == nullptr ? DECODER_INACTIVE : pds->decoderState.load();
}

// ---- requests
// ------------------------------------------------------------------------------------------------

RECOG_STATUS DECODER_sendStart(RECOG_INSTANCE* pRecog, RECOG_GRAMMAR_STRUCT* hGrammar,
                               RECOG_GRAMMAR_NODE* hStartNode, RECOG_GRAMMAR_NODE* hStopNode,
                               uintptr_t callerValue, uint32_t startMode, uint32_t restartFrame,
                               uint8_t bCollect, const DECODER_HINT_LIST* hints) {
    RECOG_DECODER_STRUCT* pds = online(pRecog);
    if (pds == nullptr)
        return RECOG_FAILURE;
    std::string joined;
    DECODER_START_RECORD start{};
    start.hGrammar = hGrammar;
    start.hStartNode = hStartNode;
    start.hStopNode = hStopNode;
    start.callerValue = callerValue;
    start.startMode = startMode;
    start.restartFrame = restartFrame;
    start.bCollectUtterances = bCollect;
    // Stored before the message is sent, so that the decoder thread finds the key in the map
    // however soon it takes the message.
    start.hintListKey = DECODER_storeHints(pds, hints, &joined);
    DECODER_reportHostEvent(pRecog, DECODER_EVENT_START, "%lu %lu %d %d %s",
                            static_cast<unsigned long>(startMode), static_cast<unsigned long>(restartFrame),
                            hStartNode != nullptr ? hStartNode->id : 0,
                            hStopNode != nullptr ? hStopNode->id : 0, joined.c_str());
    if (!send(pRecog, SYSMSG_START, &start, sizeof start)) {
        // No message will come to claim the list, so it is taken back and freed here. A key of 0
        // finds no entry and nothing is deleted.
        Lock lock(pds->mutex);
        auto it = pds->pendingHintLists.find(start.hintListKey);
        if (it != pds->pendingHintLists.end()) {
            delete it->second;
            pds->pendingHintLists.erase(it);
        }
        return RECOG_FAILURE;
    }
    if (pds->bProfileEnable)
        PROFILER_resetAllTimers();
    return RECOG_SUCCESS;
}

RECOG_STATUS DECODER_sendContinue(RECOG_INSTANCE* pRecog, RECOG_GRAMMAR_NODE* hStartNode, uint32_t frame,
                                  const DECODER_HINT_LIST* hints) {
    RECOG_DECODER_STRUCT* pds = online(pRecog);
    if (pds == nullptr)
        return RECOG_FAILURE;
    std::string joined;
    // Zeroed, then given the node, the frame and the hint key; grammar, stop node and mode stay at
    // zero, as the continue cases do not read them.
    DECODER_START_RECORD start{};
    start.hStartNode = hStartNode;
    start.restartFrame = frame;
    start.hintListKey = DECODER_storeHints(pds, hints, &joined);
    DECODER_reportHostEvent(pRecog, DECODER_EVENT_CONTINUE, "%lu %d %s", static_cast<unsigned long>(frame),
                            hStartNode != nullptr ? hStartNode->id : 0, joined.c_str());
    return send(pRecog, DECODER_SYSMSG_CONTINUE, &start, sizeof start) ? RECOG_SUCCESS : RECOG_FAILURE;
}

// The result is the other way round from send(): true means that the stop could not be sent or
// that there is no decoder. With bReport false, a stop while processing produces no results, just
// diagnostics.
bool DECODER_sendStop(RECOG_INSTANCE* pRecog, bool bReport) {
    RECOG_DECODER_STRUCT* pds = online(pRecog);
    if (pds == nullptr)
        return true;
    DECODER_reportHostEvent(pRecog, DECODER_EVENT_STOP, "%ld %lu", static_cast<long>(pds->iUttFrameOffset),
                            static_cast<unsigned long>(pRecog->frontend != nullptr
                                                           ? FRONTEND_getNewestFrameNumber(pRecog->frontend)
                                                           : 0u));
    const uint8_t report = bReport ? 1 : 0;
    return !send(pRecog, SYSMSG_STOP, &report, sizeof report);
}

bool DECODER_sendEnd(RECOG_INSTANCE* pRecog, uint32_t bReportEnd) {
    RECOG_DECODER_STRUCT* pds = online(pRecog);
    if (pds == nullptr)
        return true;
    DECODER_reportHostEvent(pRecog, DECODER_EVENT_END, "%s", "");
    // Set before the message goes out, so the choice is already in place when the front end's
    // reset message reaches the inactive state. As in DECODER_sendStop, true means failure.
    pds->bReportEnd.store(bReportEnd != 0);
    return !send(pRecog, SYSMSG_END, nullptr, 0);
}

// The decoder accepts just -1; another value is queued as well but has no effect on the
// start-of-speech queue.
RECOG_STATUS DECODER_sendClearPending(RECOG_INSTANCE* pRecog, int32_t value) {
    return send(pRecog, CLR_PEND_UTT, &value, sizeof value) ? RECOG_SUCCESS : RECOG_FAILURE;
}

RECOG_STATUS DECODER_sendNewModelsAvailable(RECOG_INSTANCE* pRecog) {
    return send(pRecog, RECOG_DECODER_SYSMSG_NEW_MODELS_AVAILABLE, nullptr, 0) ? RECOG_SUCCESS
                                                                               : RECOG_FAILURE;
}

// Goes through the same queue as starts and stops, so the collector's data is touched on the
// decoder thread alone by these requests.
RECOG_STATUS DECODER_sendCollectCommit(RECOG_INSTANCE* pRecog, uint32_t first, uint32_t last,
                                       uint32_t action) {
    const DECODER_COLLECT_COMMIT_RECORD commit{first, last, action};
    return send(pRecog, DECODER_SYSMSG_COLLECT_COMMIT, &commit, sizeof commit) ? RECOG_SUCCESS
                                                                               : RECOG_FAILURE;
}

RECOG_STATUS DECODER_sendCollectStop(RECOG_INSTANCE* pRecog, uint32_t time, uint8_t bKeepCollecting) {
    DECODER_COLLECT_STOP_RECORD stop{};
    stop.dwTime = time;
    stop.bKeepCollecting = bKeepCollecting;
    return send(pRecog, DECODER_SYSMSG_COLLECT_STOP, &stop, sizeof stop) ? RECOG_SUCCESS : RECOG_FAILURE;
}

// Spins with yield and has no time limit. It must not run on the decoder thread, which is the one
// that changes the state and the frame number waited for.
void DECODER_waitUntilFrame(RECOG_INSTANCE* pRecog, bool bWaitWhileNotProcessing, uint32_t frame) {
    RECOG_DECODER_STRUCT* pds = online(pRecog);
    if (pds == nullptr)
        return;
    if (bWaitWhileNotProcessing)
        while (pds->decoderState.load() == DECODER_IDLE ||
               pds->decoderState.load() == DECODER_AWAITING_SPEECH)
            std::this_thread::yield();
    // dwNextFrame advances after a frame is decoded, so a wait for frame 120 ends when it reaches
    // 121. Leaving the processing state ends the wait too, even if that frame was never decoded.
    while (pds->decoderState.load() == DECODER_PROCESSING_SPEECH && pds->dwNextFrame.load() <= frame)
        std::this_thread::yield();
}
