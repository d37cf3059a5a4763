// The utterance collector: recognized utterances kept with their feature data until the
// application has confirmed or ignored each word, then handed to the registered listeners through
// a data accessor and dropped. Everything but the listener registration runs on the decoder thread;
// commit requests reach it as decoder messages and wait in a ring until the next submission.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/recognit/base/RecogStatus.h"
#include "lib_vextrel/recognit/decoder/DECODERRESULTS.h"

#include <stdint.h>

#include <list>
#include <memory>
#include <vector>

struct RECOG_INSTANCE;
struct RECOG_DECODER_STRUCT;
namespace RECOG {
class UtteranceBuilder;
class UtteranceDataAccessor;
} // namespace RECOG

#define COLLECT_COMMIT_QUEUE_SIZE 100

// Commit state of one word.
enum : uint32_t {
    COLLECT_COMMIT_PENDING = 0,
    COLLECT_COMMIT_CONFIRM = 1,
    COLLECT_COMMIT_IGNORE = 2,
};

// Actions of a commit request: 1 confirms; every other value ignores.
enum : uint32_t {
    COLLECT_ACTION_CONFIRM = 1,
    COLLECT_ACTION_IGNORE = 2,
};

// One submitted utterance.
struct COLLECT_UTTERANCE {
    uint32_t lastActivityTick = 0; // ms tick of its submission or last resubmission
    uint32_t acceptedCount = 0;    // words accepted for collection
    // The decoder's utterance frame offset plus its frame count at the first submission: the
    // absolute frame after the utterance.
    uint32_t id = 0;
    std::vector<uint32_t> endTimes; // per word: the result's end time (ms tick)
    // Per word: the event part of its word result; extended size and data cleared, the fields
    // after the event part zero.
    std::vector<RECOG_WORD_RESULT> wordResults;
    std::vector<uint32_t> commitStates; // per word: COLLECT_COMMIT_*
    uint32_t wordCount = 0;
    std::shared_ptr<RECOG::UtteranceBuilder> data;
};

// Called on the decoder thread with each committed utterance; it may keep the accessor. It must
// not wait for the decoder thread. The listeners of the moment an utterance is committed receive
// it: one removed meanwhile may still be called with it.
typedef void (*COLLECT_LISTENER_FUNCTION)(const std::shared_ptr<RECOG::UtteranceDataAccessor>& accessor,
                                          void* context);

struct COLLECT_UTTERANCE_LISTENER {
    COLLECT_LISTENER_FUNCTION function;
    void* context;
};

// A commit request: every pending word whose end time lies in [first, last] (ms ticks, as the word
// results give them) takes the action.
struct COLLECT_COMMIT_REQUEST {
    uint32_t first;
    uint32_t last;
    uint32_t action;
};

// The collector record of the instance.
struct COLLECT_SYSTEM {
    uint8_t collecting = 0;
    uint32_t stopTime = 0;        // words ending after it are ignored; 0: no limit
    uint32_t lastUtteranceId = 0; // 0 after a decoding run and a reset
    uint32_t ignoreTimeoutMs = 0; // GreyFalcon_AutoTrain_IgnoreUtteranceTimeoutInMins x 60000
    std::list<std::shared_ptr<COLLECT_UTTERANCE>> utterances;         // in submission order
    std::list<std::shared_ptr<COLLECT_UTTERANCE_LISTENER>> listeners; // in registration order
    DidaruzuDovodoro::OSIL::Mutex lock;                               // guards listeners
    // Guards everything else: the operator's destruction resets the collector from another thread.
    // Listeners are called with neither lock held.
    DidaruzuDovodoro::OSIL::Mutex stateLock;
    int32_t printDebugLevel = 0; // GreyFalcon_AutoTrain_PrintDebugLevel
    COLLECT_COMMIT_REQUEST commitQueue[COLLECT_COMMIT_QUEUE_SIZE]{};
    uint32_t queueBegin = 0;
    uint32_t queueLength = 0;
};

// Instance creation and destruction. Create: 1 when the collector exists already or memory fails.
RECOG_STATUS COLLECT_create(RECOG_INSTANCE* pRecog);
RECOG_STATUS COLLECT_destroy(RECOG_INSTANCE* pRecog);

// Decoder thread: the collect flag of a start request (also clears the stop time); the stop time of
// a collect-stop message (kept when one is set already); a commit request into the ring (the
// oldest is lost when 100 wait); a commit of one segment; every pending word ending after time
// ignored; the results of an ended utterance submitted, then the waiting requests run; the end of
// a decoding run.
RECOG_STATUS COLLECT_setCollecting(RECOG_INSTANCE* pRecog, bool collecting);
RECOG_STATUS COLLECT_setStopTime(RECOG_INSTANCE* pRecog, uint32_t time);
RECOG_STATUS COLLECT_enqueueCommit(RECOG_INSTANCE* pRecog, uint32_t first, uint32_t last, uint32_t action);
RECOG_STATUS COLLECT_commitSegment(RECOG_INSTANCE* pRecog, uint32_t first, uint32_t last, uint32_t action);
RECOG_STATUS COLLECT_stopCollection(RECOG_INSTANCE* pRecog, uint32_t time);
RECOG_STATUS COLLECT_onUtteranceDone(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds);
RECOG_STATUS COLLECT_resetUtteranceId(RECOG_INSTANCE* pRecog);

// Operator change: not collecting, no stop time, every utterance and request dropped.
RECOG_STATUS COLLECT_reset(RECOG_INSTANCE* pRecog);

// Any thread. Add: 1 when the pair is registered already, 5 out of memory, 2 for a null
// recognizer, collector or function. Remove: every matching pair; 1 when there was none, 2 for
// null arguments.
RECOG_STATUS COLLECT_addListener(RECOG_INSTANCE* pRecog, COLLECT_LISTENER_FUNCTION function, void* context);
RECOG_STATUS COLLECT_removeListener(RECOG_INSTANCE* pRecog, COLLECT_LISTENER_FUNCTION function,
                                    void* context);

// Any thread: a commit request or a stop (byte 0: words ending after time are ignored, in the
// kept utterances and in those still to come) posted to the decoder thread; 1 when the post fails.
RECOG_STATUS COLLECT_requestCommit(RECOG_INSTANCE* pRecog, uint32_t first, uint32_t last, uint32_t action);
RECOG_STATUS COLLECT_requestStop(RECOG_INSTANCE* pRecog, uint32_t time, uint8_t keepCollecting);
