// The utterance collector: the submission and resubmission of decoded utterances with their data,
// the ring of commit requests, the commit of time segments, the stop, and the listeners that
// receive each fully decided utterance.
#include "lib_vextrel/recognit/collector/COLLECT.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/collector/CollectorUtteranceDataAccessor.h"
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/frontend/utterances/UtteranceBuilder.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <string.h>

#include <mutex>
#include <new>

namespace {

using Lock = std::lock_guard<DidaruzuDovodoro::OSIL::Mutex>;
using Committed = std::vector<std::shared_ptr<COLLECT_UTTERANCE>>;

constexpr uint32_t MS_PER_MINUTE = 60000;

COLLECT_SYSTEM* collectorOf(RECOG_INSTANCE* pRecog) {
    return pRecog != nullptr ? pRecog->collector : nullptr;
}

const char* actionText(uint32_t action) {
    return action == COLLECT_ACTION_CONFIRM ? "confirm" : "ignore";
}

// The word's text; "(null)" for a word that is no longer in the active vocabulary, whose record
// may be gone.
const char* wordText(RECOG_INSTANCE* pRecog, const RECOG_WORD_RESULT& w) {
    const RECOG_VOCAB vocab = pRecog->activeVocabulary;
    if (w.hVocabWord == nullptr || vocab == nullptr || !RECOGDAT_listContains(vocab->words, w.hVocabWord) ||
        w.hVocabWord->text == nullptr)
        return "(null)";
    return w.hVocabWord->text;
}

void printUtterance(RECOG_INSTANCE* pRecog, const char* label, const COLLECT_UTTERANCE& u) {
    FLDBUG_printfA("AUTOTRAIN/COLLECTOR: {} utterance {}:\n", label, u.id);
    for (uint32_t i = 0; i < u.wordCount; ++i)
        FLDBUG_printfA("AUTOTRAIN/COLLECTOR: {} -> {}\n", u.endTimes[i],
                       DidaruzuDovodoro::loggablePeerTextUtf8(wordText(pRecog, u.wordResults[i])));
    uint32_t size = 0;
    if (u.data != nullptr)
        for (uint32_t i = 0; i < u.data->getPieceCount(); ++i)
            size += u.data->getPieceSize(i);
    FLDBUG_printfA("AUTOTRAIN/COLLECTOR: Utterance data size: {}\n", size);
}

bool decided(const COLLECT_UTTERANCE& u) {
    for (uint32_t i = 0; i < u.wordCount; ++i)
        if (u.commitStates[i] == COLLECT_COMMIT_PENDING)
            return false;
    return true;
}

// The listeners of the moment, each called with an accessor of every committed utterance in
// turn. No collector lock is held, so a listener may register, request or reset.
void deliver(RECOG_INSTANCE* pRecog, COLLECT_SYSTEM* c, const Committed& committed) {
    if (committed.empty())
        return;
    std::vector<std::shared_ptr<COLLECT_UTTERANCE_LISTENER>> listeners;
    try {
        Lock lock(c->lock);
        listeners.assign(c->listeners.begin(), c->listeners.end());
    } catch (const std::bad_alloc&) {
        return;
    }
    for (const std::shared_ptr<COLLECT_UTTERANCE>& utterance : committed) {
        std::shared_ptr<RECOG::UtteranceDataAccessor> accessor;
        try {
            accessor = std::make_shared<RECOG::CollectorUtteranceDataAccessor>(pRecog, utterance);
        } catch (const std::bad_alloc&) {
            continue;
        }
        for (const auto& listener : listeners)
            listener->function(accessor, listener->context);
    }
}

// Under the state lock; the utterances that became fully decided go to committed.
RECOG_STATUS commitSegment(RECOG_INSTANCE* pRecog, COLLECT_SYSTEM* c, uint32_t first, uint32_t last,
                           uint32_t action, Committed& committed) {
    if (c->printDebugLevel >= 2)
        FLDBUG_printfA("AUTOTRAIN/COLLECTOR: commitSegment({}, {}, {})\n", first, last, actionText(action));
    const uint32_t state = action == COLLECT_ACTION_CONFIRM ? COLLECT_COMMIT_CONFIRM : COLLECT_COMMIT_IGNORE;
    auto it = c->utterances.begin();
    while (it != c->utterances.end() && ((*it)->wordCount == 0 || (*it)->endTimes.back() < first))
        ++it;
    while (it != c->utterances.end()) {
        COLLECT_UTTERANCE& u = **it;
        if (u.wordCount == 0) {
            ++it;
            continue;
        }
        if (u.endTimes.front() > last)
            break;
        for (uint32_t i = 0; i < u.wordCount; ++i) {
            if (u.endTimes[i] < first || u.endTimes[i] > last || u.commitStates[i] != COLLECT_COMMIT_PENDING)
                continue;
            u.commitStates[i] = state;
            if (c->printDebugLevel >= 1)
                FLDBUG_printfA("AUTOTRAIN/COLLECTOR: committing ({}) recognition {}:{} ({}).\n",
                               actionText(action), u.id, u.endTimes[i], wordText(pRecog, u.wordResults[i]));
        }
        if (decided(u) && u.data != nullptr && u.data->isComplete()) {
            if (c->printDebugLevel >= 2)
                FLDBUG_printfA("AUTOTRAIN/COLLECTOR: commiting utterance {}.\n", u.id);
            committed.push_back(*it);
            it = c->utterances.erase(it);
        } else {
            ++it;
        }
    }
    return RECOG_SUCCESS;
}

void ageReport(RECOG_INSTANCE* pRecog, COLLECT_SYSTEM* c) {
    if (c->ignoreTimeoutMs == 0)
        return;
    const uint32_t now = DidaruzuDovodoro::OSIL::getTickCount();
    for (const std::shared_ptr<COLLECT_UTTERANCE>& u : c->utterances) {
        const uint32_t age = now - u->lastActivityTick;
        if (age < c->ignoreTimeoutMs)
            break;
        FLDBUG_printfA("AUTOTRAIN/COLLECTOR: utterance {} has not been committed in {} minutes.\n", u->id,
                       age / MS_PER_MINUTE);
        printUtterance(pRecog, "", *u);
    }
}

// The vectors at base + n words (new entries zero); 5 when memory fails, 1 for another failure.
RECOG_STATUS grow(COLLECT_UTTERANCE& u, uint32_t base, uint32_t n) {
    try {
        u.endTimes.resize(base + n);
        u.wordResults.resize(base + n);
        u.commitStates.resize(base + n);
    } catch (const std::bad_alloc&) {
        return RECOG_OUT_OF_MEMORY;
    } catch (...) {
        return RECOG_FAILURE;
    }
    u.wordCount = base + n;
    return RECOG_SUCCESS;
}

// The decoder's word results from index base on: the event part of each, and its first commit
// state. Silence, garbage, the wildcard and words the decoder did not accept are ignored from the
// start; an accepted word ending after the stop time too.
void appendResults(COLLECT_SYSTEM* c, COLLECT_UTTERANCE& u, uint32_t base, const RECOG_DECODER_STRUCT* pds) {
    const uint32_t n = static_cast<uint32_t>(pds->i32ResultCount);
    for (uint32_t i = 0; i < n; ++i) {
        const RECOG_WORD_RESULT& w = pds->aWordResults[i];
        u.endTimes[base + i] = w.u32EndTime;
        RECOG_WORD_RESULT copy{};
        memcpy(&copy, &w, RECOG_WORD_RESULT_EVENT_SIZE);
        copy.i32ExtendedSize = 0;
        copy.pExtendedData = nullptr;
        u.wordResults[base + i] = copy;
        const bool accepted = w.bRealWord != 0 && (w.i32Status == RECOG_WORD_STATUS_ACCEPT ||
                                                   w.i32Status == RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT);
        uint32_t state = COLLECT_COMMIT_IGNORE;
        if (accepted) {
            ++u.acceptedCount;
            state = c->stopTime != 0 && w.u32EndTime > c->stopTime ? COLLECT_COMMIT_IGNORE
                                                                   : COLLECT_COMMIT_PENDING;
        }
        u.commitStates[base + i] = state;
    }
}

// The frames [start, end] in a builder of the default type under the front end's frame lock; when
// that fails, a VQ builder over the decoder's frames [first, last], whose outcome is not checked
// (an incomplete builder keeps the utterance from being committed).
std::shared_ptr<RECOG::UtteranceBuilder> buildData(RECOG_INSTANCE* pRecog, uint32_t start, uint32_t end,
                                                   uint32_t first, uint32_t last) {
    struct FrameLock {
        RECOG_INSTANCE* recog;
        explicit FrameLock(RECOG_INSTANCE* r) : recog(r) { FRONTEND_lockFrames(recog); }
        ~FrameLock() { FRONTEND_unlockFrames(recog); }
    };
    std::shared_ptr<RECOG::UtteranceBuilder> data;
    try {
        data = RECOG::UtteranceBuilder::createDefaultUtteranceBuilder();
        if (pRecog->frontend == nullptr)
            return data;
        const FrameLock frames(pRecog);
        if (data == nullptr || !data->build(pRecog, start, end)) {
            data = RECOG::UtteranceBuilder::createUtteranceBuilder(UTTERANCE_FILE_TYPE_VQ);
            if (data != nullptr)
                data->build(pRecog, first, last);
        }
    } catch (const std::bad_alloc&) {
    }
    return data;
}

// Submission of the decoder's results: the continuation of the newest utterance when the decoder
// restarted within it, else a new utterance.
RECOG_STATUS submit(RECOG_INSTANCE* pRecog, COLLECT_SYSTEM* c, const RECOG_DECODER_STRUCT* pds) {
    const uint32_t offset = static_cast<uint32_t>(pds->iUttFrameOffset);
    const uint32_t frames = static_cast<uint32_t>(pds->iUttFrm);
    const uint32_t id = offset + frames;
    const uint32_t lastFrame = frames > 0 ? offset + frames - 1 : offset;
    const uint32_t n = static_cast<uint32_t>(pds->i32ResultCount);
    const std::shared_ptr<COLLECT_UTTERANCE> last = c->utterances.empty() ? nullptr : c->utterances.back();
    const bool continues = offset <= c->lastUtteranceId && last != nullptr && last->id == c->lastUtteranceId;
    c->lastUtteranceId = id;

    if (continues) {
        if (c->printDebugLevel >= 2) {
            FLDBUG_printfA("AUTOTRAIN/COLLECTOR: resubmitting utterance {}.\n", id);
            printUtterance(pRecog, "Original", *last);
        }
        // The words before the restart frame stay with their decisions.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < last->wordCount; ++i) {
            if (last->wordResults[i].u32AbsoluteStartFrame >= offset)
                continue;
            last->endTimes[kept] = last->endTimes[i];
            last->wordResults[kept] = last->wordResults[i];
            last->commitStates[kept] = last->commitStates[i];
            ++kept;
        }
        const RECOG_STATUS grown = grow(*last, kept, n);
        if (grown != RECOG_SUCCESS) {
            c->utterances.pop_back();
            return grown;
        }
        appendResults(c, *last, kept, pds);
        const uint32_t start = last->data != nullptr ? last->data->getStartFrame() : offset;
        last->data = buildData(pRecog, start, lastFrame, offset, lastFrame);
        last->lastActivityTick = DidaruzuDovodoro::OSIL::getTickCount();
        return RECOG_SUCCESS;
    }

    if (c->printDebugLevel >= 2)
        FLDBUG_printfA("AUTOTRAIN/COLLECTOR: submitting an utterance {}.\n", id);
    std::shared_ptr<COLLECT_UTTERANCE> u;
    try {
        u = std::make_shared<COLLECT_UTTERANCE>();
    } catch (const std::bad_alloc&) {
        return RECOG_OUT_OF_MEMORY;
    }
    u->id = id;
    const RECOG_STATUS grown = grow(*u, 0, n);
    if (grown != RECOG_SUCCESS)
        return grown;
    appendResults(c, *u, 0, pds);
    if (u->acceptedCount == 0) {
        if (c->printDebugLevel >= 2)
            FLDBUG_printfA("AUTOTRAIN/COLLECTOR: utterance {} has no accepted content words.\n", id);
        return RECOG_SUCCESS;
    }
    u->data = buildData(pRecog, offset, lastFrame, offset, lastFrame);
    u->lastActivityTick = DidaruzuDovodoro::OSIL::getTickCount();
    try {
        c->utterances.push_back(u);
    } catch (const std::bad_alloc&) {
        return RECOG_OUT_OF_MEMORY;
    }
    return RECOG_SUCCESS;
}

// The waiting requests in order, up to the first failure; then the ring is empty.
RECOG_STATUS runQueue(RECOG_INSTANCE* pRecog, COLLECT_SYSTEM* c, Committed& committed) {
    RECOG_STATUS status = RECOG_SUCCESS;
    for (uint32_t k = 0; k < c->queueLength && status == RECOG_SUCCESS; ++k) {
        const COLLECT_COMMIT_REQUEST& r = c->commitQueue[(c->queueBegin + k) % COLLECT_COMMIT_QUEUE_SIZE];
        status = commitSegment(pRecog, c, r.first, r.last, r.action, committed);
    }
    c->queueBegin = 0;
    c->queueLength = 0;
    return status;
}

bool sameListener(const COLLECT_UTTERANCE_LISTENER& l, COLLECT_LISTENER_FUNCTION function, void* context) {
    return l.function == function && l.context == context;
}

} // namespace

RECOG_STATUS COLLECT_create(RECOG_INSTANCE* pRecog) {
    if (pRecog == nullptr || pRecog->collector != nullptr)
        return RECOG_FAILURE;
    auto* c = new (std::nothrow) COLLECT_SYSTEM;
    if (c == nullptr)
        return RECOG_FAILURE;
    int value = 0;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_AutoTrain_PrintDebugLevel, &value, false);
    c->printDebugLevel = value;
    value = 0;
    SYSPARAM_getInt(SysParamInt::GreyFalcon_AutoTrain_IgnoreUtteranceTimeoutInMins, &value, false);
    c->ignoreTimeoutMs = static_cast<uint32_t>(value) * MS_PER_MINUTE;
    pRecog->collector = c;
    return RECOG_SUCCESS;
}

RECOG_STATUS COLLECT_destroy(RECOG_INSTANCE* pRecog) {
    COLLECT_SYSTEM* c = collectorOf(pRecog);
    if (c == nullptr)
        return RECOG_FAILURE;
    pRecog->collector = nullptr;
    delete c;
    return RECOG_SUCCESS;
}

RECOG_STATUS COLLECT_setCollecting(RECOG_INSTANCE* pRecog, bool collecting) {
    COLLECT_SYSTEM* c = collectorOf(pRecog);
    if (c == nullptr)
        return RECOG_FAILURE;
    Lock lock(c->stateLock);
    if (c->printDebugLevel >= 2)
        FLDBUG_printfA("AUTOTRAIN/COLLECTOR: {} collecting input.\n", collecting ? "Starting" : "Stopping");
    c->collecting = collecting ? 1 : 0;
    c->stopTime = 0;
    return RECOG_SUCCESS;
}

RECOG_STATUS COLLECT_setStopTime(RECOG_INSTANCE* pRecog, uint32_t time) {
    COLLECT_SYSTEM* c = collectorOf(pRecog);
    if (c == nullptr)
        return RECOG_FAILURE;
    Lock lock(c->stateLock);
    if (c->stopTime == 0)
        c->stopTime = time;
    return RECOG_SUCCESS;
}

RECOG_STATUS COLLECT_enqueueCommit(RECOG_INSTANCE* pRecog, uint32_t first, uint32_t last, uint32_t action) {
    COLLECT_SYSTEM* c = collectorOf(pRecog);
    if (c == nullptr)
        return RECOG_FAILURE;
    Lock lock(c->stateLock);
    c->commitQueue[(c->queueBegin + c->queueLength) % COLLECT_COMMIT_QUEUE_SIZE] = {first, last, action};
    if (c->queueLength == COLLECT_COMMIT_QUEUE_SIZE)
        c->queueBegin = (c->queueBegin + 1) % COLLECT_COMMIT_QUEUE_SIZE;
    else
        ++c->queueLength;
    if (c->printDebugLevel >= 2)
        FLDBUG_printfA("AUTOTRAIN/COLLECTOR: enqueue commit ({}, {}): queue begin = {}, queue length = {}.\n",
                       first, last, c->queueBegin, c->queueLength);
    return RECOG_SUCCESS;
}

RECOG_STATUS COLLECT_commitSegment(RECOG_INSTANCE* pRecog, uint32_t first, uint32_t last, uint32_t action) {
    COLLECT_SYSTEM* c = collectorOf(pRecog);
    if (c == nullptr)
        return RECOG_FAILURE;
    Committed committed;
    RECOG_STATUS status = RECOG_SUCCESS;
    {
        Lock lock(c->stateLock);
        status = commitSegment(pRecog, c, first, last, action, committed);
    }
    deliver(pRecog, c, committed);
    return status;
}

RECOG_STATUS COLLECT_stopCollection(RECOG_INSTANCE* pRecog, uint32_t time) {
    COLLECT_SYSTEM* c = collectorOf(pRecog);
    if (c == nullptr)
        return RECOG_FAILURE;
    Committed committed;
    RECOG_STATUS status = RECOG_SUCCESS;
    {
        Lock lock(c->stateLock);
        // From the newest word back over the words that end after time: the earliest of them.
        bool found = false, newest = false;
        uint32_t earliest = 0, newestEnd = 0;
        for (auto it = c->utterances.rbegin(); it != c->utterances.rend(); ++it) {
            const COLLECT_UTTERANCE& u = **it;
            bool before = false;
            for (uint32_t i = u.wordCount; i-- > 0;) {
                if (!newest) {
                    newestEnd = u.endTimes[i];
                    newest = true;
                }
                if (u.endTimes[i] <= time) {
                    before = true;
                    break;
                }
                earliest = u.endTimes[i];
                found = true;
            }
            if (before)
                break;
        }
        if (found)
            status = commitSegment(pRecog, c, earliest, newestEnd, COLLECT_ACTION_IGNORE, committed);
    }
    deliver(pRecog, c, committed);
    return status;
}

RECOG_STATUS COLLECT_onUtteranceDone(RECOG_INSTANCE* pRecog, RECOG_DECODER_STRUCT* pds) {
    COLLECT_SYSTEM* c = collectorOf(pRecog);
    if (c == nullptr || pds == nullptr)
        return RECOG_FAILURE;
    Committed committed;
    RECOG_STATUS status = RECOG_SUCCESS;
    {
        Lock lock(c->stateLock);
        if (!c->collecting || pds->i32ResultCount <= 0)
            return RECOG_SUCCESS;
        ageReport(pRecog, c);
        status = submit(pRecog, c, pds);
        if (status == RECOG_SUCCESS)
            status = runQueue(pRecog, c, committed);
    }
    deliver(pRecog, c, committed);
    return status;
}

RECOG_STATUS COLLECT_resetUtteranceId(RECOG_INSTANCE* pRecog) {
    COLLECT_SYSTEM* c = collectorOf(pRecog);
    if (c == nullptr)
        return RECOG_FAILURE;
    Lock lock(c->stateLock);
    c->lastUtteranceId = 0;
    return RECOG_SUCCESS;
}

RECOG_STATUS COLLECT_reset(RECOG_INSTANCE* pRecog) {
    COLLECT_SYSTEM* c = collectorOf(pRecog);
    if (c == nullptr)
        return RECOG_FAILURE;
    Lock lock(c->stateLock);
    c->collecting = 0;
    c->stopTime = 0;
    c->lastUtteranceId = 0;
    c->utterances.clear();
    c->queueBegin = 0;
    c->queueLength = 0;
    return RECOG_SUCCESS;
}

RECOG_STATUS COLLECT_addListener(RECOG_INSTANCE* pRecog, COLLECT_LISTENER_FUNCTION function, void* context) {
    COLLECT_SYSTEM* c = collectorOf(pRecog);
    if (c == nullptr || function == nullptr)
        return RECOG_INVALID_PARAMETER;
    Lock lock(c->lock);
    for (const auto& listener : c->listeners)
        if (sameListener(*listener, function, context)) {
            FLDBUG_printfA("COLLECT_addListener does not add the listener because it already exists\n");
            return RECOG_FAILURE;
        }
    try {
        c->listeners.push_back(
            std::make_shared<COLLECT_UTTERANCE_LISTENER>(COLLECT_UTTERANCE_LISTENER{function, context}));
    } catch (const std::bad_alloc&) {
        return RECOG_OUT_OF_MEMORY;
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS COLLECT_removeListener(RECOG_INSTANCE* pRecog, COLLECT_LISTENER_FUNCTION function,
                                    void* context) {
    COLLECT_SYSTEM* c = collectorOf(pRecog);
    if (c == nullptr || function == nullptr)
        return RECOG_INVALID_PARAMETER;
    Lock lock(c->lock);
    const size_t before = c->listeners.size();
    c->listeners.remove_if([&](const std::shared_ptr<COLLECT_UTTERANCE_LISTENER>& listener) {
        return sameListener(*listener, function, context);
    });
    if (c->listeners.size() == before) {
        FLDBUG_printfA(
            "COLLECT_removeListener does not remove the listener because the function is not found\n");
        return RECOG_FAILURE;
    }
    return RECOG_SUCCESS;
}

RECOG_STATUS COLLECT_requestCommit(RECOG_INSTANCE* pRecog, uint32_t first, uint32_t last, uint32_t action) {
    return DECODER_sendCollectCommit(pRecog, first, last, action);
}

RECOG_STATUS COLLECT_requestStop(RECOG_INSTANCE* pRecog, uint32_t time, uint8_t keepCollecting) {
    return DECODER_sendCollectStop(pRecog, time, keepCollecting);
}
