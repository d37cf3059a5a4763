// The recognizer service's grammar cache (least recently used first out) and recognition control.
// A grammar handed to the decoder stays alive until the engine reports recognition stopped: it is
// never chosen for eviction, and clearing it only retires it until then.
#include "lib_vextrel/recognit/service/RecognizerServiceImplGreyfalcon.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"

#include <cstdint>
#include <stdexcept>

namespace Recognizer {

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// The engine's node of a grammar-node number; null for 0 (none), for a number the grammar does
// not hold, and without a grammar.
RECOG_GRAMMAR_NODE_HANDLE grammarNode(RECOG_GRAMMAR grammar, RecogGrammarNode node) {
    RECOG_GRAMMAR_NODE_HANDLE found = nullptr;
    if (grammar != nullptr && node != 0 && node <= static_cast<RecogGrammarNode>(INT32_MAX))
        RECOG_findNodeById(grammar, static_cast<int32_t>(node), &found);
    return found;
}

std::wstring quoted(RecogGrammarId id) {
    return L"\"" + std::to_wstring(id) + L"\"";
}

} // namespace

// ---- cache --------------------------------------------------------------------------------------

void RecognizerServiceImplGreyfalcon::setGrammarCacheLimit(uint32_t limit) {
    OSIL::Guard guard(grammarLock);
    grammarCacheLimit = limit == 0 ? DEFAULT_GRAMMAR_CACHE_LIMIT : limit;
}

uint32_t RecognizerServiceImplGreyfalcon::getGrammarCacheLimit() {
    OSIL::Guard guard(grammarLock);
    return grammarCacheLimit;
}

RECOG_GRAMMAR RecognizerServiceImplGreyfalcon::lookupGrammar(RecogGrammarId grammar) {
    OSIL::Guard guard(grammarLock);
    const auto found = grammarCache.find(grammar);
    return found == grammarCache.end() ? nullptr : found->second.handle;
}

bool RecognizerServiceImplGreyfalcon::getLruCount(RecogGrammarId grammar, uint32_t& count) {
    OSIL::Guard guard(grammarLock);
    const auto found = grammarCache.find(grammar);
    if (found == grammarCache.end())
        return false;
    count = found->second.lruCount;
    return true;
}

bool RecognizerServiceImplGreyfalcon::setLruCount(RecogGrammarId grammar, uint32_t count) {
    OSIL::Guard guard(grammarLock);
    const auto found = grammarCache.find(grammar);
    if (found == grammarCache.end())
        return false;
    found->second.lruCount = count;
    return true;
}

uint32_t RecognizerServiceImplGreyfalcon::getLruCounter() {
    OSIL::Guard guard(grammarLock);
    return lruCounter;
}

void RecognizerServiceImplGreyfalcon::addGrammarToCache(RECOG_GRAMMAR handle, RecogGrammarId& id) {
    OSIL::Guard guard(grammarLock);
    if (grammarCache.size() >= grammarCacheLimit) {
        // The smallest count goes, the lower id on a tie; a grammar the decoder holds stays.
        auto victim = grammarCache.end();
        for (auto entry = grammarCache.begin(); entry != grammarCache.end(); ++entry)
            if (grammarsInUse.count(entry->second.handle) == 0 &&
                (victim == grammarCache.end() || entry->second.lruCount < victim->second.lruCount))
                victim = entry;
        if (victim != grammarCache.end()) {
            clearGrammar(victim->first);
            renormalise();
        } else {
            logWarn(L"Grammar cache full of grammars in recognition; growing past its limit");
        }
    }
    ++lruCounter;
    id = nextGrammarId++;
    grammarCache[id] = GrammarEntry{lruCounter, handle, 0};
    lastReferencedGrammar = id;
    logInfo(L"Grammar ID-->(" + quoted(id) + L") added with LRU Count=" + std::to_wstring(lruCounter));
}

void RecognizerServiceImplGreyfalcon::renormalise() {
    OSIL::Guard guard(grammarLock);
    if (grammarCache.empty())
        return;
    uint32_t low = UINT32_MAX;
    uint32_t high = 0;
    for (const auto& entry : grammarCache) {
        low = std::min(low, entry.second.lruCount);
        high = std::max(high, entry.second.lruCount);
    }
    for (auto& entry : grammarCache)
        entry.second.lruCount -= low;
    lruCounter = high - low;
}

RecogGrammarId RecognizerServiceImplGreyfalcon::createGrammar() {
    if (!ensureVocabulary())
        return 0;
    RECOG_VOCAB vocab;
    {
        OSIL::Guard guard(mainLock);
        vocab = vocabularyHandle;
    }
    RECOG_GRAMMAR handle = nullptr;
    const RECOG_STATUS status = RECOG_createGrammar(recognizer.load(), vocab, &handle);
    if (status != RECOG_SUCCESS) {
        logError(L"Failed to createGrammar:status = " + std::to_wstring(status));
        return 0;
    }
    RecogGrammarId id = 0;
    addGrammarToCache(handle, id);
    return id;
}

bool RecognizerServiceImplGreyfalcon::referenceGrammar(RecogGrammarId grammar) {
    OSIL::Guard guard(grammarLock);
    const auto found = grammarCache.find(grammar);
    if (found == grammarCache.end())
        return false;
    if (grammar != lastReferencedGrammar) {
        found->second.lruCount = ++lruCounter;
        lastReferencedGrammar = grammar;
        logInfo(L"Grammar ID-->(" + quoted(grammar) + L") being referenced. LRU Count=" +
                std::to_wstring(lruCounter));
    }
    return true;
}

void RecognizerServiceImplGreyfalcon::createGrammarNode(RecogGrammarId grammar, RecogGrammarNode& node) {
    node = 0;
    OSIL::Guard guard(grammarLock);
    const auto found = grammarCache.find(grammar);
    if (found == grammarCache.end()) {
        logError(L"Failed to createGrammarNode:bad GRAMMAR_ID = " + std::to_wstring(grammar));
        return;
    }
    RECOG_GRAMMAR_NODE_HANDLE created = nullptr;
    const RECOG_STATUS status =
        RECOG_addGrammarNode(found->second.handle, found->second.nodeCount + 1, "x", &created);
    if (status != RECOG_SUCCESS) {
        logError(L"Failed to createGrammarNode:status = " + std::to_wstring(status));
        return;
    }
    ++found->second.nodeCount;
    node = static_cast<RecogGrammarNode>(found->second.nodeCount);
}

void RecognizerServiceImplGreyfalcon::createGrammarLink(RecogGrammarId grammar, RecogGrammarNode from,
                                                        RecogGrammarNode to, const std::wstring& word,
                                                        int32_t, RecogGrammarLink& link) {
    link = 0;
    const RECOG_GRAMMAR handle = lookupGrammar(grammar);
    if (handle == nullptr) {
        logError(L"Failed to createGrammarLink:bad GRAMMAR_ID = " + std::to_wstring(grammar));
        return;
    }
    RECOG_WORD wordHandle = nullptr;
    RECOG_STATUS status = RECOG_findVocabWord(handle->vocabulary, OSIL::narrow(word).c_str(), &wordHandle);
    if (status != RECOG_SUCCESS) {
        logError(L"Failed to findVocabWord (" + word + L") :status = " + std::to_wstring(status));
        return;
    }
    RECOG_GRAMMAR_LINK_HANDLE created = nullptr;
    status = RECOG_addGrammarLink(handle, wordHandle, grammarNode(handle, from), grammarNode(handle, to),
                                  &created);
    if (status != RECOG_SUCCESS) {
        logError(L"Failed to createLink:status = " + std::to_wstring(status));
        return;
    }
    link = reinterpret_cast<RecogGrammarLink>(created);
}

void RecognizerServiceImplGreyfalcon::clearGrammar(RecogGrammarId grammar) {
    OSIL::Guard guard(grammarLock);
    logInfo(L"clearing Grammar ID-->(" + quoted(grammar) + L")");
    if (grammarDebug) {
        logInfo(L"GRAMMAR CACHE:");
        for (const auto& entry : grammarCache)
            logInfo(L"Grammar ID: " + std::to_wstring(entry.first) + L" LRU Count: " +
                    std::to_wstring(entry.second.lruCount));
    }
    const auto found = grammarCache.find(grammar);
    if (found == grammarCache.end())
        return;
    const RECOG_GRAMMAR handle = found->second.handle;
    grammarCache.erase(found);
    releaseGrammar(grammar, handle);
}

void RecognizerServiceImplGreyfalcon::releaseGrammar(RecogGrammarId id, RECOG_GRAMMAR handle) {
    OSIL::Guard guard(grammarLock);
    if (grammarsInUse.count(handle) != 0) {
        logWarn(L"RecognizerServiceImplGreyfalcon::clearGrammar grammar " + quoted(id) +
                L" is in recognition; deleting it once recognition has stopped");
        retiredGrammars.push_back(handle);
        return;
    }
    RECOG_freeGrammar(handle);
}

void RecognizerServiceImplGreyfalcon::clearAllGrammars() {
    clearVocabulary();
}

uint32_t RecognizerServiceImplGreyfalcon::getGrammarMemorySize(RecogGrammarId grammar) {
    OSIL::Guard guard(grammarLock);
    const RECOG_GRAMMAR handle = lookupGrammar(grammar);
    if (handle == nullptr)
        return 0;
    uint32_t size = 0;
    if (RECOG_getGrammarMemorySize(handle, &size) != RECOG_SUCCESS) {
        logError(L"Failed to fetch the memory allocation for Grammar ID: " + std::to_wstring(grammar));
        return 0;
    }
    return size;
}

// ---- recognition control ------------------------------------------------------------------------

void RecognizerServiceImplGreyfalcon::awaitDecoderInactive(const char* text) {
    if (!decoderInactive.waitForSingle(engineWaitMs.load())) {
        logError(OSIL::widen(text));
        throw std::runtime_error(text);
    }
}

void RecognizerServiceImplGreyfalcon::inactivateDecoder() {
    OSIL::Guard guard(recognitionLock);
    if (isRecognitionInactive())
        return;
    if (RECOG_inactivateRecognition(recognizer.load(), 0) != RECOG_SUCCESS) {
        static constexpr const char* FAILED = "Recognizer service failed to inactivate recognition";
        logError(OSIL::widen(FAILED));
        throw std::runtime_error(FAILED);
    }
    awaitDecoderInactive("Recognizer service timed out inactivating recognition");
}

void RecognizerServiceImplGreyfalcon::inactivateRecognition() {
    OSIL::Guard guard(recognitionLock);
    if (recognitionSuppressed)
        return;
    inactivateDecoder();
    setCurrentHandler(nullptr);
}

bool RecognizerServiceImplGreyfalcon::startEngine(RecogGrammarId grammar, RecogGrammarNode startNode,
                                                  RecogGrammarNode stopNode, uint32_t mode,
                                                  int32_t restartFrame,
                                                  const std::vector<std::wstring>& hints,
                                                  const char* caller) {
    setCurrentHandler(recognitionHandler);
    const RECOG_GRAMMAR handle = lookupGrammar(grammar);
    if (handle == nullptr) {
        logError(L"Failed to " + OSIL::widen(caller) + L":bad GRAMMAR_ID = " + std::to_wstring(grammar));
        return false;
    }
    std::vector<std::string> hintList;
    for (const std::wstring& hint : hints)
        hintList.push_back(OSIL::narrow(hint));
    {
        EventQueueTurn queueGuard(*this);
        recognitionStarted.reset();
        const RECOG_STATUS status = RECOG_startRecognition(
            recognizer.load(), handle, grammarNode(handle, startNode), grammarNode(handle, stopNode), 0, mode,
            static_cast<uint32_t>(restartFrame), 0, &hintList);
        if (status != RECOG_SUCCESS) {
            logError(L"Failed to " + OSIL::widen(caller) + L":status = " + std::to_wstring(status));
            return false;
        }
        decoderInactive.reset();
        OSIL::Guard grammarGuard(grammarLock);
        grammarsInUse.insert(handle);
        runningGrammar = handle;
    }
    if (!recognitionStarted.waitForSingle(engineWaitMs.load())) {
        logError(L"Recognizer service timed out waiting for recognition to start");
        return false;
    }
    return true;
}

bool RecognizerServiceImplGreyfalcon::startRecognition(RecogGrammarId grammar, RecogGrammarNode startNode,
                                                       int32_t startMode, int32_t restartFrame,
                                                       const std::vector<std::wstring>& hints) {
    OSIL::Guard guard(recognitionLock);
    if (recognitionSuppressed)
        return false;
    const uint32_t mode = startMode == 1 ? 1u : 0u;
    return startEngine(grammar, startNode, 0, mode, restartFrame, hints, "startRecognition");
}

bool RecognizerServiceImplGreyfalcon::startRecognitionPhrase(RecogGrammarId grammar,
                                                             RecogGrammarNode startNode,
                                                             RecogGrammarNode stopNode) {
    return startEngine(grammar, startNode, stopNode, 0, 0, {}, "startRecognitionPhrase");
}

bool RecognizerServiceImplGreyfalcon::updateHint(RecogGrammarNode startNode, int32_t restartFrame,
                                                 const std::vector<std::wstring>& hints) {
    std::vector<std::string> hintList;
    for (const std::wstring& hint : hints)
        hintList.push_back(OSIL::narrow(hint));
    EventQueueTurn queueGuard(*this);
    RECOG_GRAMMAR_NODE_HANDLE node = nullptr;
    {
        OSIL::Guard grammarGuard(grammarLock);
        node = grammarNode(runningGrammar, startNode);
    }
    return RECOG_restartRecognition(recognizer.load(), node, static_cast<uint32_t>(restartFrame),
                                    &hintList) == RECOG_SUCCESS;
}

void RecognizerServiceImplGreyfalcon::stopRecognition() {
    OSIL::Guard guard(recognitionLock);
    if (recognitionSuppressed || isRecognitionInactive())
        return;
    if (RECOG_stopRecognitionNow(recognizer.load()) != RECOG_SUCCESS) {
        static constexpr const char* FAILED = "Recognizer service failed to stop recognition";
        logError(OSIL::widen(FAILED));
        throw std::runtime_error(FAILED);
    }
    awaitDecoderInactive("Recognizer service timed out stopping recognition");
}

bool RecognizerServiceImplGreyfalcon::isRecognitionInactive() {
    return decoderInactive.waitForSingle(0);
}

void RecognizerServiceImplGreyfalcon::setRecognitionSuppressed(bool suppressed) {
    OSIL::Guard guard(recognitionLock);
    if (suppressed == recognitionSuppressed)
        return;
    if (suppressed) {
        inactivateRecognition();
    } else {
        // Words added while suppressed get their models now; templates an operator change left
        // pending are loaded.
        updateVocabularyModels();
        bool needLoading;
        {
            OSIL::Guard mainGuard(mainLock);
            needLoading = templatesNeedLoading;
        }
        if (needLoading)
            loadUserTemplates();
    }
    recognitionSuppressed = suppressed;
}

bool RecognizerServiceImplGreyfalcon::updateVocabularyModels() {
    if (recognizer.load() == RECOG_INVALID_HANDLE)
        return false;
    // Rebuilds every word's models from the operator's pools and tells whether one is left
    // untrained or needing retraining.
    return hasUntrainedWords();
}

bool RecognizerServiceImplGreyfalcon::setModelsChangedFlag(bool flag) {
    OSIL::Guard guard(mainLock);
    modelsChangedFlag = flag;
    return flag;
}

int32_t RecognizerServiceImplGreyfalcon::endOfTask() {
    // The engine has no entry point for a task's end: the task's name is read and logged for it.
    char taskName[512] = {};
    const uint32_t status = SYSPARAM_getString(SysParamString::TaskName, taskName, sizeof taskName, false);
    logInfo(L"End of task " + OSIL::widen(taskName));
    return static_cast<int32_t>(status);
}

bool RecognizerServiceImplGreyfalcon::isRecognitionSuppressed() {
    OSIL::Guard guard(recognitionLock);
    return recognitionSuppressed;
}

} // namespace Recognizer
