// The engine's data layer: the instance record, vocabularies and words with reader counts and weak
// copies, grammar records, the operator record, speaker-independent model loading and the binding
// of word models to words.
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/vocab/RecogDatInternal.h"

#include <new>

namespace {

// Passed as the file name to the asserts below and to the wait in RECOGDAT_freeVocab, so log lines
// from this layer carry one tag instead of a path.
constexpr const char* SOURCE = "recogdat";

// Reference counts and their events change together under this lock, so that a count of 0
// always means a signalled event, whichever threads take and drop.
DidaruzuDovodoro::OSIL::Mutex& referenceLock() {
    // A function-local static is built on first use and its initialisation is thread-safe, so the
    // lock exists before the first count changes. It is shared by the counts of all vocabularies.
    static DidaruzuDovodoro::OSIL::Mutex lock;
    return lock;
}

// Prepends, so every list built with it runs from newest to oldest. The cell only points at the
// element and does not own it. On allocation failure the list is unchanged and null comes back.
RECOG_LIST_CELL* pushCell(RECOG_LIST_CELL** head, void* element) {
    auto* cell = recogdat::allocRecord<RECOG_LIST_CELL>();
    if (cell == nullptr)
        return nullptr;
    cell->element = element;
    cell->next = *head;
    *head = cell;
    return cell;
}

// Unlinks and frees the first cell holding element; false when there is none.
bool removeCell(RECOG_LIST_CELL** head, const void* element) {
    // The walk keeps the address of the pointer that leads to the current cell, so removing the
    // head and removing a later cell are the same assignment.
    for (RECOG_LIST_CELL** link = head; *link != nullptr; link = &(*link)->next) {
        if ((*link)->element == element) {
            RECOG_LIST_CELL* cell = *link;
            *link = cell->next;
            SYSMEM_free(cell);
            return true;
        }
    }
    return false;
}

// Frees the cells without reading what they point at. RECOGDAT_clearGrammar depends on that,
// because the links behind its node cells are already freed when it calls this.
void freeCells(RECOG_LIST_CELL* cell) {
    while (cell != nullptr) {
        RECOG_LIST_CELL* next = cell->next;
        SYSMEM_free(cell);
        cell = next;
    }
}

// Also takes half-built words from RECOGDAT_addWord, where the lock or the text may still be null.
// The word must already be out of its vocabulary's list, since nothing is unlinked here.
void freeWord(RECOG_WORD word) {
    if (word->lock != nullptr) {
        // The guard's scope has to close before the lock is deleted further down, otherwise the
        // guard would unlock a mutex that no longer exists.
        DidaruzuDovodoro::OSIL::Guard guard(*word->lock);
        recogdat::releaseModels(&word->models);
    } else {
        recogdat::releaseModels(&word->models);
    }
    delete word->lock;
    SYSMEM_free(word->text);
    // Only the array is freed. The words it points at belong to their vocabulary.
    SYSMEM_free(word->pairs);
    SYSMEM_free(word);
}

// Only the step from 0 to 1 resets the event; further references find it reset already.
void takeReference(RECOG_VOCAB vocab) {
    DidaruzuDovodoro::OSIL::Guard guard(referenceLock());
    if (++vocab->referenceCount == 1)
        vocab->noReaders->reset();
}

// False when there was no reference to drop.
bool dropReference(RECOG_VOCAB vocab) {
    // Two references dropped in turn take the count 2, 1, 0, and only the second drop sets the
    // event. Waiters may wake from that moment, so a caller without another reference must not
    // touch the vocabulary afterwards.
    DidaruzuDovodoro::OSIL::Guard guard(referenceLock());
    if (vocab->referenceCount == 0) {
        DidaruzuDovodoro::OSIL::OSIL_Assert("pVocab->u16ReferenceCount > 0", SOURCE, __LINE__);
        return false;
    }
    if (--vocab->referenceCount == 0)
        vocab->noReaders->set();
    return true;
}

// The value is a snapshot: other threads may change the count as soon as the lock is released.
uint16_t referenceCount(RECOG_VOCAB vocab) {
    DidaruzuDovodoro::OSIL::Guard guard(referenceLock());
    return vocab->referenceCount;
}

// Serves both a full removal and the undo of a half-finished RECOGDAT_addLink, because removing a
// cell that was never pushed does nothing. It reads the link's ends, so it must run before the
// link is freed.
void unlinkLinkCells(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_LINK_HANDLE link) {
    removeCell(&grammar->links, link);
    if (link->from != nullptr)
        removeCell(&link->from->outgoing, link);
    if (link->to != nullptr)
        removeCell(&link->to->incoming, link);
}

// RECOGDAT_addNode adds this amount and RECOGDAT_removeNode subtracts it again, so a node's name
// must not change in between. A node named "start" gives 24 + 5 + 1 = 30, an unnamed one 24.
uint32_t nodeBytes(const RECOG_GRAMMAR_NODE* node) {
    return 24u + (node->name != nullptr ? uint32_t(strlen(node->name)) + 1u : 0u);
}

// Created on demand by phonemeModels and released with the instance record. It is reset to null
// there, so that a later instance starts with a fresh list.
MODEL_LIST* g_phonemeModels = nullptr;

// A link adds 36 to the grammar's byteSize. A grammar with one unnamed node, one node named
// "start" and one link between them comes to 48 + 24 + 30 + 36 = 138.
constexpr uint32_t LINK_BYTES = 12u + 3u * 8u;
constexpr uint32_t GRAMMAR_BYTES = 48u;

} // namespace

namespace recogdat {

// Returns true only when the whole text fitted. With size 4, "abc" is copied whole with its
// terminator, while "abcd" becomes "abc", raises the assert and returns false. With size 0 nothing
// is written, not even a terminator.
bool copyBounded(char* out, size_t size, const char* text, const char* source, int line) {
    if (size == 0)
        return false;
    const size_t length = strlen(text);
    if (length < size) {
        memcpy(out, text, length + 1);
        return true;
    }
    memcpy(out, text, size - 1);
    out[size - 1] = '\0';
    DidaruzuDovodoro::OSIL::OSIL_Assert("*destLastCharPtr == '\\0'", source, line);
    return false;
}

// Drops the references first, while the list still names its models, and only then lets go of the
// models. The list structure itself stays with the caller, as it is often a member of a word or
// user record.
void releaseModels(MODEL_LIST* list) {
    if (list == nullptr)
        return;
    MODEL_releaseListReferences(list);
    MODEL_releaseListModels(list);
}

// Prefers the codebook loaded into the instance's frontend and otherwise falls back to the
// built-in one. The pointer is borrowed: the first kind lives inside the frontend, the second
// until the process ends.
const FEVQ_CODEBOOK* codebookOf(RECOG_HANDLE recog) {
    if (recog != nullptr && recog->frontend != nullptr && FEVQ_isCodebookLoaded(&recog->frontend->codebook))
        return &recog->frontend->codebook;
    // Parsed once, on the first call that needs the fallback. The load options are read at that
    // moment, so later changes to them do not affect this copy.
    static FEVQ_CODEBOOK builtin = [] {
        FEVQ_CODEBOOK codebook{};
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        FEVQ_getBuiltinCodebook(&bytes, &size);
        FEVQ_LOAD_OPTIONS options{};
        FEVQ_readLoadOptions(&options);
        FEVQ_parseCodebook(&codebook, bytes, size, &options);
        return codebook;
    }();
    return &builtin;
}

// The model loaders receive this stamp, so it has to come from the same codebook choice that
// codebookOf makes for the silence model.
uint32_t codebookTimestamp(RECOG_HANDLE recog) {
    return FEVQ_getCodebookTimestamp(codebookOf(recog));
}

// Can return null when the list cannot be created; the next call then tries again.
MODEL_LIST* phonemeModels() {
    if (g_phonemeModels == nullptr)
        g_phonemeModels = MODEL_createList(0);
    return g_phonemeModels;
}

} // namespace recogdat

// ---- Instance record ----------------------------------------------------------------------------

RECOG_HANDLE
RECOGDAT_createInstanceRecord(std::shared_ptr<Recognizer::RecognizerConfigurationInterface> hostInterfaces) {
    // One instance may be registered at a time. A second request gets null until the first has
    // been destroyed.
    if (RECOG_getRecognizer() != nullptr)
        return nullptr;
    auto* recog = new (std::nothrow) RECOG_INSTANCE();
    if (recog == nullptr)
        return nullptr;
    recog->hostInterfaces = std::move(hostInterfaces);
    // The list is given the function that frees its entries. RECOGDAT_removeGrammar and the
    // teardown rely on it and do not free grammars themselves.
    const int32_t vStatus = LIST_init(&recog->grammarList, &RECOGDAT_freeGrammarListEntry);
    recogdat::check(vStatus == 0, "vStatus == V_SUCCESS", SOURCE, __LINE__);
    RECOG_setRecognizer(recog);
    return recog;
}

void RECOGDAT_destroyInstanceRecord(RECOG_HANDLE recog) {
    if (recog == nullptr)
        return;
    if (recog->nonContentModelPool != nullptr) {
        MODEL_releaseListReferences(recog->nonContentModelPool);
        MODEL_destroyList(recog->nonContentModelPool);
        recog->nonContentModelPool = nullptr;
    }
    if (recog->contentModelPool != nullptr) {
        MODEL_releaseListReferences(recog->contentModelPool);
        MODEL_destroyList(recog->contentModelPool);
        recog->contentModelPool = nullptr;
    }
    // Grammars must go before the vocabulary. Freeing a grammar drops its vocabulary reference,
    // and RECOGDAT_freeVocab waits for the count to reach 0. In the other order this thread would
    // wait for a reference that only it could drop.
    const int32_t vStatus = LIST_deleteAll(&recog->grammarList);
    recogdat::check(vStatus == 0, "vStatus == V_SUCCESS", SOURCE, __LINE__);
    if (recog->user != nullptr)
        RECOGDAT_freeUser(recog->user);
    // Freeing the vocabulary still calls RECOG_removeSIHandle with this instance for each word, so
    // the record has to be alive here.
    if (recog->activeVocabulary != nullptr)
        RECOGDAT_freeVocab(recog->activeVocabulary);
    if (g_phonemeModels != nullptr) {
        MODEL_releaseListReferences(g_phonemeModels);
        MODEL_destroyList(g_phonemeModels);
        g_phonemeModels = nullptr;
    }
    MODEL_clearFileIO();
    // No longer found before its host interfaces go.
    if (RECOG_getRecognizer() == recog)
        RECOG_setRecognizer(nullptr);
    recog->hostInterfaces.reset();
    delete recog;
}

// ---- Vocabulary records ------------------------------------------------------------------------

RECOG_VOCAB RECOGDAT_createVocab(RECOG_HANDLE recog) {
    // An instance holds one active vocabulary. The old one must be freed before another can be
    // created.
    if (recog == nullptr || recog->activeVocabulary != nullptr)
        return nullptr;
    auto* vocab = recogdat::allocRecord<RECOG_VOCAB_STRUCT>();
    if (vocab == nullptr)
        return nullptr;
    vocab->noReaders = new (std::nothrow) DidaruzuDovodoro::OSIL::Event(true, true);
    if (vocab->noReaders == nullptr) {
        SYSMEM_free(vocab);
        return nullptr;
    }
    vocab->recognizer = recog;
    // This first reference belongs to the vocabulary's owner and is the one RECOGDAT_freeVocab
    // drops. While it is held the count cannot reach 0, even when all readers have left.
    takeReference(vocab);
    recog->activeVocabulary = vocab;
    return vocab;
}

// Adds a word without looking for an existing one of the same text, so callers that want unique
// words must search first. The text is copied. Models are bound later by
// RECOGDAT_updateWordModelPools.
RECOG_WORD RECOGDAT_addWord(RECOG_VOCAB vocab, const char* text, uint32_t type, bool transcribable,
                            float sensitivity, uint32_t wordId) {
    if (vocab == nullptr || text == nullptr)
        return nullptr;
    auto* word = recogdat::allocRecord<RECOG_WORD_STRUCT>();
    if (word == nullptr)
        return nullptr;
    word->vocabulary = vocab;
    word->text = recogdat::copyText(text);
    word->type = type;
    word->isContent = type == RECOG_WORD_TYPE_CONTENT;
    word->transcribable = transcribable ? 1 : 0;
    word->wordId = wordId;
    word->sensitivity = sensitivity;
    word->lock = new (std::nothrow) DidaruzuDovodoro::OSIL::Mutex();
    // pushCell comes last in the condition, so when any part fails the word is not yet in the list
    // and can be freed directly.
    if (word->text == nullptr || word->lock == nullptr || pushCell(&vocab->words, word) == nullptr) {
        freeWord(word);
        return nullptr;
    }
    ++vocab->wordCount;
    if (word->isContent)
        ++vocab->contentWordCount;
    return word;
}

// Returns the first match in list order. As words are prepended, two words with the same text
// yield the one added last.
RECOG_WORD RECOGDAT_findWordNode(RECOG_VOCAB vocab, const char* text) {
    if (vocab == nullptr || text == nullptr)
        return nullptr;
    for (RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next) {
        auto* word = static_cast<RECOG_WORD>(cell->element);
        if (!recogdat::check(word != nullptr, "pCurrentNode->pWord != NULL", SOURCE, __LINE__))
            continue;
        if (recogdat::sameText(word->text, text))
            return word;
    }
    return nullptr;
}

void RECOGDAT_removeWord(RECOG_WORD word) {
    if (word == nullptr)
        return;
    // The SI handle is removed while the word still exists, then the list cell, then the word. The
    // counters change only when a cell was really found, so they keep matching the list.
    RECOG_VOCAB vocab = word->vocabulary;
    if (vocab != nullptr)
        RECOG_removeSIHandle(vocab->recognizer, word);
    if (vocab != nullptr && removeCell(&vocab->words, word)) {
        if (word->isContent && vocab->contentWordCount > 0)
            --vocab->contentWordCount;
        if (vocab->wordCount > 0)
            --vocab->wordCount;
    }
    freeWord(word);
}

void RECOGDAT_freeVocab(RECOG_VOCAB vocab) {
    if (vocab == nullptr)
        return;
    RECOG_HANDLE recog = vocab->recognizer;
    // Detaching first means that code which looks the vocabulary up through the instance no longer
    // finds it while this call waits for the remaining readers.
    if (recog != nullptr && recog->activeVocabulary == vocab)
        recog->activeVocabulary = nullptr;
    // The owner's reference has to be dropped before the wait, or the count would stay at 1 or
    // more and the wait would not end.
    dropReference(vocab);
    RECOGDAT_waitForVocabReaders(vocab, SOURCE, __LINE__);
    RECOG_LIST_CELL* cell = vocab->words;
    while (cell != nullptr) {
        RECOG_LIST_CELL* next = cell->next;
        if (cell->element != nullptr) {
            RECOG_removeSIHandle(recog, static_cast<RECOG_WORD>(cell->element));
            freeWord(static_cast<RECOG_WORD>(cell->element));
        }
        SYSMEM_free(cell);
        cell = next;
    }
    delete vocab->noReaders;
    SYSMEM_free(vocab);
}

// Empties the pair arrays of all words but keeps the words themselves.
RECOG_STATUS RECOGDAT_clearPairs(RECOG_VOCAB vocab) {
    if (vocab == nullptr)
        return RECOG_FAILURE;
    for (RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next) {
        auto* word = static_cast<RECOG_WORD>(cell->element);
        if (word == nullptr)
            continue;
        SYSMEM_free(word->pairs);
        word->pairs = nullptr;
        word->pairCount = 0;
    }
    return RECOG_SUCCESS;
}

// The pair is stored in one direction only: otherWord is not changed. Duplicates are not filtered
// out, and the count stops at 65535, the largest value its 16-bit range holds.
RECOG_STATUS RECOGDAT_addPair(RECOG_WORD word, RECOG_WORD otherWord) {
    if (word == nullptr || otherWord == nullptr || word->pairCount == UINT16_MAX)
        return RECOG_FAILURE;
    // With two pairs stored, this asks for room for three pointers and the new one goes to index
    // 2. The word's own fields change only after the allocation succeeded.
    auto* pairs =
        static_cast<RECOG_WORD*>(SYSMEM_realloc(word->pairs, sizeof(RECOG_WORD) * (word->pairCount + 1u)));
    if (pairs == nullptr)
        return RECOG_FAILURE;
    pairs[word->pairCount] = otherWord;
    word->pairs = pairs;
    ++word->pairCount;
    return RECOG_SUCCESS;
}

uint32_t RECOGDAT_countModelStates(RECOG_VOCAB vocab) {
    if (vocab == nullptr)
        return 0;
    uint32_t states = 0;
    for (RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next) {
        auto* word = static_cast<RECOG_WORD>(cell->element);
        if (word == nullptr)
            continue;
        // Each word is locked only while its own models are added up, so the total is not one
        // snapshot if models change meanwhile. A word with models of 5 and 7 states adds 12.
        DidaruzuDovodoro::OSIL::Guard guard(*word->lock);
        for (uint32_t i = 0; i < word->models.u32Count; ++i)
            if (word->models.items[i] != nullptr)
                states += word->models.items[i]->dwNumStates;
    }
    return states;
}

// Traced form of RECOGDAT_takeReference: file and line name the caller in the log, which helps to
// find a reference that was not given back.
void RECOGDAT_takeVocabReference(RECOG_VOCAB vocab, const char* file, int line) {
    FLDBUG_printfA("RECOGDAT: takeVocabReference: file={}, line={}\n", file != nullptr ? file : "", line);
    if (vocab == nullptr)
        return;
    takeReference(vocab);
    FLDBUG_printfA("RECOGDAT: takeVocabReference: the reference count is now {}.\n", referenceCount(vocab));
}

void RECOGDAT_dropVocabReference(RECOG_VOCAB vocab, const char* file, int line) {
    FLDBUG_printfA("RECOGDAT: dropVocabReference: file={}, line={}\n", file != nullptr ? file : "", line);
    if (vocab == nullptr)
        return;
    {
        // The block ends before the closing log line because referenceCount takes the same lock.
        // The count and the event change together inside it, by the same rule as in dropReference.
        DidaruzuDovodoro::OSIL::Guard guard(referenceLock());
        if (vocab->referenceCount == 0) {
            FLDBUG_printfA("RECOGDAT: dropVocabReference: ERROR: no reference - cannot drop.\n");
            DidaruzuDovodoro::OSIL::OSIL_Assert("pVocab->u16ReferenceCount > 0", SOURCE, __LINE__);
        } else {
            --vocab->referenceCount;
            FLDBUG_printfA("RECOGDAT: dropVocabReference: decrement.\n");
            if (vocab->referenceCount == 0) {
                FLDBUG_printfA("RECOGDAT: dropVocabReference: count of 0 and signalling.\n");
                vocab->noReaders->set();
            }
        }
    }
    FLDBUG_printfA("RECOGDAT: dropVocabReference: the reference count is now {}.\n", referenceCount(vocab));
}

void RECOGDAT_waitForVocabReaders(RECOG_VOCAB vocab, const char* file, int line) {
    FLDBUG_printfA("RECOGDAT: waitForVocabReaders: file={}, line={}\n", file != nullptr ? file : "", line);
    if (vocab == nullptr)
        return;
    // The caller must have given back its own reference before waiting; otherwise it waits for
    // itself.
    const uint16_t count = referenceCount(vocab);
    if (count == 0)
        return;
    FLDBUG_printfA("RECOGDAT: waitForVocabReaders: the reference count is {}.\n", count);
    // The poll with a timeout of 0 only decides whether the waiting messages are logged. If the
    // last reader left after the count was read, the event is already set and the call goes
    // straight on.
    if (!vocab->noReaders->waitForSingle(0)) {
        FLDBUG_printfA("RECOGDAT: waitForVocabReaders: waiting for signal...\n");
        vocab->noReaders->waitForSingle(0xFFFFFFFF);
        FLDBUG_printfA("RECOGDAT: waitForVocabReaders: got signal.\n");
    }
    FLDBUG_printfA("RECOGDAT: waitForVocabReaders: the reference count is {}.\n", referenceCount(vocab));
}

// Unlike RECOGDAT_takeVocabReference this writes no log lines.
void RECOGDAT_takeReference(RECOG_VOCAB vocab) {
    if (vocab != nullptr)
        takeReference(vocab);
}

void RECOGDAT_dropReference(RECOG_VOCAB vocab) {
    if (vocab != nullptr)
        dropReference(vocab);
}

// Copies the list cells but shares the word records, and takes no reference on the source. The
// words must therefore outlive the copy. It must be freed with RECOGDAT_freeWeakCopy, because
// RECOGDAT_freeVocab would free the shared words too.
RECOG_VOCAB RECOGDAT_pWeakCopyVocab(RECOG_VOCAB vocab) {
    if (!recogdat::check(vocab != nullptr && vocab->recognizer != nullptr,
                         "pInputVocab != NULL && pInputVocab->pRecog != NULL", SOURCE, __LINE__))
        return nullptr;
    auto* copy = recogdat::allocRecord<RECOG_VOCAB_STRUCT>();
    if (copy != nullptr)
        copy->noReaders = new (std::nothrow) DidaruzuDovodoro::OSIL::Event(true, true);
    if (copy == nullptr || copy->noReaders == nullptr) {
        FLDBUG_printfA("Recog_pWeakCopyVocab out of memory\n");
        SYSMEM_free(copy);
        return nullptr;
    }
    copy->recognizer = vocab->recognizer;
    copy->wordCount = vocab->wordCount;
    copy->contentWordCount = vocab->contentWordCount;
    for (RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next) {
        // Walking the source while prepending reverses the order. Words added as A, B stand as B,
        // A in the source and as A, B in the copy.
        if (pushCell(&copy->words, cell->element) == nullptr) {
            FLDBUG_printfA("RECOGDAT_pWeakCopyVocab out of memory at create wordlistnode\n");
            RECOGDAT_freeWeakCopy(copy);
            return nullptr;
        }
    }
    return copy;
}

void RECOGDAT_freeWeakCopy(RECOG_VOCAB copy) {
    if (copy == nullptr)
        return;
    // The words stay untouched, as they belong to the source vocabulary.
    freeCells(copy->words);
    delete copy->noReaders;
    SYSMEM_free(copy);
}

// Returns -1 when the instance, vocabulary or user is absent or the models could not be bound, so
// 0 means that no word matched. A null predicate counts every word.
int32_t RECOGDAT_countWords(RECOGDAT_WORD_PREDICATE predicate) {
    RECOG_HANDLE recog = RECOG_getRecognizer();
    if (!recogdat::check(recog != nullptr, "pRecog != NULL", SOURCE, __LINE__))
        return -1;
    RECOG_VOCAB vocab = recog->activeVocabulary;
    if (vocab == nullptr)
        return -1;
    RECOG_USER user = recog->user;
    if (!recogdat::check(user != nullptr, "pRecog->pUser != NULL", SOURCE, __LINE__))
        return -1;
    // Counting first rebinds all words from the user's pool, so the predicate sees current models,
    // and the call changes the words as a side effect. The user's lock is held throughout, with
    // each word's lock taken inside it; other code must keep that order to avoid a deadlock.
    DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
    if (RECOGDAT_updateWordModelPools(vocab, &user->models, recog->nonContentModelPool) != RECOG_SUCCESS)
        return -1;
    int32_t count = 0;
    for (RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next) {
        auto* word = static_cast<RECOG_WORD>(cell->element);
        if (word != nullptr && (predicate == nullptr || predicate(word)))
            ++count;
    }
    return count;
}

// Compares addresses only and does not read the elements, so a pointer can be checked for
// membership before it is dereferenced.
bool RECOGDAT_listContains(const RECOG_LIST_CELL* list, const void* value) {
    for (; list != nullptr; list = list->next)
        if (list->element == value)
            return true;
    return false;
}

bool RECOGDAT_isUntrained(RECOG_WORD word) {
    if (word == nullptr)
        return false;
    bool noModel;
    {
        DidaruzuDovodoro::OSIL::Guard guard(*word->lock);
        // Only the model count needs the lock. Words with a non-content name are not reported even
        // without a model.
        noModel = word->models.u32Count == 0;
    }
    return noModel && !RECOG_isNonContentWordName(word->text);
}

bool RECOGDAT_needsRetrain(RECOG_WORD word) {
    if (word == nullptr || !word->needsEmbeddedRetrain)
        return false;
    DidaruzuDovodoro::OSIL::Guard guard(*word->lock);
    // One model with embedded training is enough to answer false. A flagged word without any
    // models gives true.
    for (uint32_t i = 0; i < word->models.u32Count; ++i)
        if (MODEL_isEmbeddedTrained(word->models.items[i]))
            return false;
    FLDBUG_printfA("TRAIN: Retraining required due to embedded training phrase\n");
    return true;
}

bool RECOGDAT_hasDerivedModel(RECOG_WORD word) {
    if (word == nullptr || !word->transcribable)
        return false;
    DidaruzuDovodoro::OSIL::Guard guard(*word->lock);
    uint32_t derived = 0;
    // A failed count is reported as no derived model.
    return MODEL_countDerived(&word->models, &derived) == RECOG_SUCCESS && derived > 0;
}

// ---- Grammar records ---------------------------------------------------------------------------

RECOG_GRAMMAR RECOGDAT_createGrammar(RECOG_HANDLE recog) {
    if (recog == nullptr)
        return nullptr;
    auto* grammar = recogdat::allocRecord<RECOG_GRAMMAR_STRUCT>();
    auto* entry = recogdat::allocRecord<RECOG_GRAMMAR_LIST_ENTRY>();
    // The insertion is tried last, so on failure neither record is in the list and both can be
    // freed here. Afterwards the list entry owns the grammar.
    if (grammar == nullptr || entry == nullptr ||
        LIST_insertBefore(&recog->grammarList, &entry->node, nullptr) != 0) {
        SYSMEM_free(grammar);
        SYSMEM_free(entry);
        return nullptr;
    }
    grammar->recognizer = recog;
    grammar->byteSize = GRAMMAR_BYTES;
    entry->grammar = grammar;
    return grammar;
}

// Names and ids are not checked for duplicates. The find functions return the node added last
// among equals.
RECOG_GRAMMAR_NODE_HANDLE RECOGDAT_addNode(RECOG_GRAMMAR grammar, const char* name, int32_t id) {
    if (grammar == nullptr)
        return nullptr;
    auto* node = recogdat::allocRecord<RECOG_GRAMMAR_NODE>();
    if (node == nullptr)
        return nullptr;
    if (name != nullptr && (node->name = recogdat::copyText(name)) == nullptr) {
        SYSMEM_free(node);
        return nullptr;
    }
    node->id = id;
    node->next = grammar->nodes;
    grammar->nodes = node;
    // New nodes go to the head of the list, so firstNode keeps the one added first. After adding A
    // and then B the list reads B, A, while firstNode is A.
    if (grammar->firstNode == nullptr)
        grammar->firstNode = node;
    grammar->byteSize += nodeBytes(node);
    return node;
}

// The link is owned by the grammar, while its word is only borrowed. Several links between the
// same two nodes are accepted, and from and to may be the same node.
RECOG_GRAMMAR_LINK_HANDLE RECOGDAT_addLink(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_NODE_HANDLE from,
                                           RECOG_GRAMMAR_NODE_HANDLE to, RECOG_WORD word) {
    if (grammar == nullptr || from == nullptr || to == nullptr || word == nullptr)
        return nullptr;
    auto* link = recogdat::allocRecord<RECOG_GRAMMAR_LINK>();
    if (link == nullptr)
        return nullptr;
    link->from = from;
    link->to = to;
    link->word = word;
    // A link is listed in three places: the grammar, its start node and its end node. If any push
    // fails, the cells already made are taken out again, so no list keeps a pointer to the freed
    // link.
    if (pushCell(&grammar->links, link) == nullptr || pushCell(&from->outgoing, link) == nullptr ||
        pushCell(&to->incoming, link) == nullptr) {
        unlinkLinkCells(grammar, link);
        SYSMEM_free(link);
        return nullptr;
    }
    grammar->byteSize += LINK_BYTES;
    return link;
}

RECOG_STATUS RECOGDAT_removeLink(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_LINK_HANDLE link) {
    // The membership test makes a link of another grammar fail here instead of changing lists and
    // sizes that do not belong to it.
    if (grammar == nullptr || link == nullptr || !RECOGDAT_listContains(grammar->links, link))
        return RECOG_FAILURE;
    unlinkLinkCells(grammar, link);
    SYSMEM_free(link);
    grammar->byteSize -= LINK_BYTES;
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOGDAT_removeNode(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_NODE_HANDLE node) {
    if (grammar == nullptr || node == nullptr)
        return RECOG_FAILURE;
    // Remembers the pointer that leads to the node. Removing links below does not touch the node
    // list, so it stays valid until the node is unlinked.
    RECOG_GRAMMAR_NODE_HANDLE* link = &grammar->nodes;
    while (*link != nullptr && *link != node)
        link = &(*link)->next;
    if (*link == nullptr)
        return RECOG_FAILURE;
    // Each pass removes the cell at the head, which is what ends the loop. This needs every link
    // of a node to be in the grammar's list as well. A self-loop leaves both node lists at once,
    // so the second loop does not meet it again.
    while (node->outgoing != nullptr)
        RECOGDAT_removeLink(grammar, static_cast<RECOG_GRAMMAR_LINK_HANDLE>(node->outgoing->element));
    while (node->incoming != nullptr)
        RECOGDAT_removeLink(grammar, static_cast<RECOG_GRAMMAR_LINK_HANDLE>(node->incoming->element));
    *link = node->next;
    // With firstNode cleared, the next node added takes that role; the remaining nodes are not
    // promoted.
    if (grammar->firstNode == node)
        grammar->firstNode = nullptr;
    if (grammar->terminalNode == node)
        grammar->terminalNode = nullptr;
    grammar->byteSize -= nodeBytes(node);
    SYSMEM_free(node->name);
    SYSMEM_free(node);
    return RECOG_SUCCESS;
}

// Removes all links but keeps the nodes, the compiled table and the vocabulary.
RECOG_STATUS RECOGDAT_clearGrammar(RECOG_GRAMMAR grammar) {
    if (grammar == nullptr)
        return RECOG_FAILURE;
    RECOG_LIST_CELL* cell = grammar->links;
    while (cell != nullptr) {
        RECOG_LIST_CELL* next = cell->next;
        // Each link stands exactly once in the grammar's list, so it is freed here. The node lists
        // below only lose their cells, which avoids freeing a link twice.
        SYSMEM_free(cell->element);
        SYSMEM_free(cell);
        cell = next;
    }
    grammar->links = nullptr;
    // The size is rebuilt from the base amount plus the nodes that remain, instead of subtracting
    // link by link.
    grammar->byteSize = GRAMMAR_BYTES;
    for (RECOG_GRAMMAR_NODE_HANDLE node = grammar->nodes; node != nullptr; node = node->next) {
        freeCells(node->incoming);
        freeCells(node->outgoing);
        node->incoming = node->outgoing = nullptr;
        grammar->byteSize += nodeBytes(node);
    }
    return RECOG_SUCCESS;
}

// Does not take the grammar out of the instance's list. For a listed grammar use
// RECOGDAT_removeGrammar, which reaches this function through the list's free function.
void RECOGDAT_freeGrammar(RECOG_GRAMMAR grammar) {
    if (grammar == nullptr)
        return;
    RECOGDAT_clearGrammar(grammar);
    RECOGDAT_freeCompiledTable(&grammar->compiled);
    RECOG_GRAMMAR_NODE_HANDLE node = grammar->nodes;
    while (node != nullptr) {
        RECOG_GRAMMAR_NODE_HANDLE next = node->next;
        SYSMEM_free(node->name);
        SYSMEM_free(node);
        node = next;
    }
    // Read before the grammar is freed and dropped last: the drop may wake a thread that is
    // waiting to free the vocabulary, so the grammar must be finished with by then.
    RECOG_VOCAB vocab = grammar->vocabulary;
    SYSMEM_free(grammar);
    RECOGDAT_dropReference(vocab);
}

void RECOGDAT_freeGrammarListEntry(LIST_NODE* node) {
    // The cast holds only while the list node is the first member of the entry.
    auto* entry = reinterpret_cast<RECOG_GRAMMAR_LIST_ENTRY*>(node);
    if (entry == nullptr)
        return;
    RECOGDAT_freeGrammar(entry->grammar);
    SYSMEM_free(entry);
}

RECOG_STATUS RECOGDAT_removeGrammar(RECOG_GRAMMAR grammar) {
    if (grammar == nullptr || grammar->recognizer == nullptr)
        return RECOG_FAILURE;
    LIST* list = &grammar->recognizer->grammarList;
    for (LIST_NODE* node = LIST_getFirst(list); node != nullptr; node = LIST_getNext(node)) {
        if (reinterpret_cast<RECOG_GRAMMAR_LIST_ENTRY*>(node)->grammar == grammar) {
            // Deleting the list node also frees the entry and the grammar, so the caller's pointer
            // is no longer valid after success.
            const int32_t vStatus = LIST_delete(list, node);
            return recogdat::check(vStatus == 0, "vStatus == V_SUCCESS", SOURCE, __LINE__) ? RECOG_SUCCESS
                                                                                           : RECOG_FAILURE;
        }
    }
    return RECOG_FAILURE;
}

RECOG_GRAMMAR_NODE_HANDLE RECOGDAT_findNodeByName(RECOG_GRAMMAR grammar, const char* name) {
    if (grammar == nullptr || name == nullptr)
        return nullptr;
    for (RECOG_GRAMMAR_NODE_HANDLE node = grammar->nodes; node != nullptr; node = node->next)
        if (recogdat::sameText(node->name, name))
            return node;
    return nullptr;
}

RECOG_GRAMMAR_NODE_HANDLE RECOGDAT_findNodeById(RECOG_GRAMMAR grammar, int32_t id) {
    if (grammar == nullptr)
        return nullptr;
    for (RECOG_GRAMMAR_NODE_HANDLE node = grammar->nodes; node != nullptr; node = node->next)
        if (node->id == id)
            return node;
    return nullptr;
}

uint32_t RECOGDAT_countLinks(RECOG_GRAMMAR grammar) {
    uint32_t count = 0;
    for (const RECOG_LIST_CELL* cell = grammar != nullptr ? grammar->links : nullptr; cell != nullptr;
         cell = cell->next)
        ++count;
    return count;
}

uint32_t RECOGDAT_countNodes(RECOG_GRAMMAR grammar) {
    uint32_t count = 0;
    for (RECOG_GRAMMAR_NODE_HANDLE node = grammar != nullptr ? grammar->nodes : nullptr; node != nullptr;
         node = node->next)
        ++count;
    return count;
}

// Gives every node one loop per word: 3 nodes and 2 words make 6 links. Links added before a
// failure stay in the grammar.
RECOG_STATUS RECOGDAT_addSelfLoops(RECOG_GRAMMAR grammar, const RECOG_WORD* words, uint32_t count) {
    if (grammar == nullptr || (words == nullptr && count > 0))
        return RECOG_INVALID_PARAMETER;
    for (RECOG_GRAMMAR_NODE_HANDLE node = grammar->nodes; node != nullptr; node = node->next)
        for (uint32_t i = 0; i < count; ++i)
            if (RECOGDAT_addLink(grammar, node, node, words[i]) == nullptr)
                return RECOG_OUT_OF_MEMORY;
    return RECOG_SUCCESS;
}

void RECOGDAT_freeCompiledTable(RECOG_GRAMMAR_TABLE* table) {
    if (table == nullptr)
        return;
    if (table->entries != nullptr) {
        // The test compares before it decrements, so the unsigned index runs 2, 1, 0 for three
        // nodes and an empty table is skipped.
        for (uint32_t i = table->nodeCount; i-- > 0;) {
            RECOG_GRAMMAR_NODE_ENTRY& entry = table->entries[i];
            for (uint32_t e = 0; e < entry.exitCount; ++e)
                SYSMEM_free(entry.exits[e].successors);
            SYSMEM_free(entry.exits);
        }
        SYSMEM_free(table->entries);
    }
    // The table structure belongs to the caller. Clearing it makes a second call find nothing to
    // free.
    table->entries = nullptr;
    table->nodeCount = 0;
}

// ---- Operator record ---------------------------------------------------------------------------

RECOG_USER RECOGDAT_createUser(RECOG_HANDLE recog, const char* name, int32_t languageIndex) {
    if (recog == nullptr || name == nullptr)
        return nullptr;
    auto* user = recogdat::allocRecord<RECOG_USER_STRUCT>();
    if (user == nullptr)
        return nullptr;
    user->name = recogdat::copyText(name);
    user->lock = new (std::nothrow) DidaruzuDovodoro::OSIL::Mutex();
    if (user->name == nullptr || user->lock == nullptr) {
        delete user->lock;
        SYSMEM_free(user->name);
        SYSMEM_free(user);
        return nullptr;
    }
    user->recognizer = recog;
    user->languageIndex = languageIndex;
    // Set last, so a failed creation leaves the instance's user as it was.
    recog->user = user;
    return user;
}

void RECOGDAT_freeUser(RECOG_USER user) {
    if (user == nullptr)
        return;
    // Only a user that is still the instance's current one is detached; the pointer to another
    // user is left alone.
    if (user->recognizer != nullptr && user->recognizer->user == user)
        user->recognizer->user = nullptr;
    {
        DidaruzuDovodoro::OSIL::Guard guard(*user->lock);
        recogdat::releaseModels(&user->models);
    }
    delete user->lock;
    SYSMEM_free(user->name);
    SYSMEM_free(user);
}

// ---- Models ------------------------------------------------------------------------------------

bool RECOGDAT_bIsSIModel(const char* name) {
    if (name == nullptr)
        return false;
    // The first four marks may stand anywhere in the name, so "$NSIL" followed by an extension
    // matches. The silence and wildcard words must match exactly.
    return strstr(name, "$NSIL") != nullptr || strstr(name, "&GARBAGE") != nullptr ||
           strstr(name, "GGARBAGE") != nullptr || strstr(name, "$NGARBAGE") != nullptr ||
           strcmp(name, RECOG_SILENCE_WORD) == 0 || strcmp(name, RECOG_WILDCARD_WORD) == 0;
}

namespace {

// Puts a freshly read list into the non-content pool, or releases it on failure.
RECOG_STATUS adoptSIModels(RECOG_HANDLE recog, MODEL_LIST* list, RECOG_STATUS status) {
    bool referenced = false;
    if (status == RECOG_SUCCESS && recog->nonContentModelPool == nullptr)
        status = RECOG_FAILURE;
    if (status == RECOG_SUCCESS) {
        // The references are taken before the models move to the pool, and the flag tells the
        // failure path that they have to be given back.
        status = MODEL_addListReferences(list);
        referenced = true;
    }
    if (status == RECOG_SUCCESS)
        status = MODEL_replaceModels(list, recog->nonContentModelPool);
    if (status == RECOG_SUCCESS) {
        // After the replacement the pool has the models, so only the list structure is freed. The
        // failure path uses MODEL_destroyList because nothing else took them.
        MODEL_freeList(list);
        return RECOG_SUCCESS;
    }
    if (list != nullptr) {
        if (referenced)
            MODEL_releaseListReferences(list);
        MODEL_destroyList(list);
    }
    return status;
}

// Each model in the list must bear a speaker-independent name. The expected name is compared only
// when the list holds exactly one model, and a null expectation skips that comparison.
RECOG_STATUS checkSINames(const MODEL_LIST* list, const char* expectedName) {
    for (uint32_t i = 0; i < list->u32Count; ++i)
        if (!RECOGDAT_bIsSIModel(list->items[i]->utf8PhoneticUnit))
            return RECOG_MODEL_FILE_ERROR;
    if (list->u32Count == 1 && expectedName != nullptr &&
        !recogdat::sameText(list->items[0]->utf8PhoneticUnit, expectedName)) {
        FLDBUG_printfSplitA("LOAD_SI_MODEL_ERROR: Found {}, expecting {}\n", list->items[0]->utf8PhoneticUnit,
                            expectedName);
        return RECOG_MODEL_FILE_ERROR;
    }
    return RECOG_SUCCESS;
}

// The order matters: the null test guards the name test, and strlen runs only once both have
// passed. The longest accepted name is one character below the limit.
RECOG_STATUS checkSIName(const char* name, RECOG_HANDLE recog) {
    if (!recogdat::check(name != nullptr, "utf8ModelFileName != NULL", SOURCE, __LINE__) ||
        !recogdat::check(RECOGDAT_bIsSIModel(name), "RECOGDAT_bIsSIModel(utf8ModelFileName)", SOURCE,
                         __LINE__) ||
        recog == nullptr)
        return RECOG_INVALID_PARAMETER;
    return strlen(name) >= RECOG_MAX_MODEL_NAME_LENGTH ? RECOG_NAME_TOO_LONG : RECOG_SUCCESS;
}

} // namespace

RECOG_STATUS RECOGDAT_loadSIModelFile(const char* fileName, const char* expectedName, RECOG_HANDLE recog) {
    const RECOG_STATUS check = checkSIName(fileName, recog);
    if (check != RECOG_SUCCESS)
        return check;
    char extension[RECOGEXT_BUFFER_SIZE] = {};
    if (RECOGEXT_queryLast(extension, nullptr) != RECOG_SUCCESS)
        return RECOG_MODEL_FILE_ERROR;
    // "$NSIL" takes 5 characters, and the extension with its terminator at most
    // RECOGEXT_BUFFER_SIZE, so 8 extra bytes are enough.
    char silenceName[RECOGEXT_BUFFER_SIZE + 8];
    snprintf(silenceName, sizeof silenceName, "$NSIL%s", extension);
    MODEL_LIST* list = nullptr;
    RECOG_STATUS status;
    // A silence name does not lead to a file: the model is built from the codebook in use, and the
    // expected name is not compared.
    if (strstr(fileName, silenceName) != nullptr) {
        status = MODEL_createSilenceList(recogdat::codebookOf(recog), &list);
    } else {
        const uint32_t timestamp = recogdat::codebookTimestamp(recog);
        status = MODEL_loadModelFile(fileName, &timestamp, &list, true);
        if (status == RECOG_SUCCESS)
            status = checkSINames(list, expectedName);
    }
    // Called after failures too, because it also disposes of whatever list was produced.
    return adoptSIModels(recog, list, status);
}

// The name only has to pass the name checks. It is not compared with the names found in the
// buffer, hence the null expectation below.
RECOG_STATUS RECOGDAT_loadSIModelBuffer(const char* name, const uint8_t* buffer, uint32_t size,
                                        RECOG_HANDLE recog) {
    if (buffer == nullptr)
        return RECOG_INVALID_PARAMETER;
    const RECOG_STATUS check = checkSIName(name, recog);
    if (check != RECOG_SUCCESS)
        return check;
    const uint32_t timestamp = recogdat::codebookTimestamp(recog);
    MODEL_LIST* list = nullptr;
    RECOG_STATUS status = MODEL_loadModelFileBuffer(buffer, size, &timestamp, &list, true);
    if (status == RECOG_SUCCESS)
        status = checkSINames(list, nullptr);
    return adoptSIModels(recog, list, status);
}

// Rebuilds each word's model list from the pools: content words from the first pool, others from
// the second. A missing pool matters only when a word needs it. On an early return the current
// word is left without models, and the words after it keep their old ones.
RECOG_STATUS RECOGDAT_updateWordModelPools(RECOG_VOCAB vocab, MODEL_LIST* contentPool,
                                           MODEL_LIST* nonContentPool) {
    if (!recogdat::check(vocab != nullptr, "pVocab != NULL", SOURCE, __LINE__))
        return RECOG_INVALID_PARAMETER;
    RECOG_STATUS result = RECOG_SUCCESS;
    for (RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next) {
        auto* word = static_cast<RECOG_WORD>(cell->element);
        if (word == nullptr)
            continue;
        DidaruzuDovodoro::OSIL::Guard guard(*word->lock);
        MODEL_LIST* models = &word->models;
        // The old references go before the list is emptied, since afterwards it no longer names
        // the models they belong to.
        MODEL_releaseListReferences(models);
        MODEL_releaseListModels(models);
        if (models->u32Capacity == 0 && MODEL_reserveList(models, 1) != RECOG_SUCCESS)
            return RECOG_OUT_OF_MEMORY;
        // The wildcard word has lost its old models by now and stays without any.
        if (strcmp(word->text, RECOG_WILDCARD_WORD) == 0)
            continue;
        if (word->isContent) {
            if (!recogdat::check(contentPool != nullptr, "pContentRecogModelPool != NULL", SOURCE, __LINE__))
                return RECOG_INVALID_PARAMETER;
            // skip selects the nth match. With three models for a word, skips 0, 1 and 2 are
            // appended and skip 3 finds nothing and ends the loop. A failed append is remembered
            // but does not stop the others.
            for (uint32_t skip = 0;; ++skip) {
                MODEL_WORD_MODEL* model = MODEL_pFindModel(contentPool, word->text, skip);
                if (model == nullptr)
                    break;
                const RECOG_STATUS status = MODEL_appendToArray(models, model);
                if (status != RECOG_SUCCESS)
                    result = status;
            }
        } else {
            if (!recogdat::check(nonContentPool != nullptr, "pNonContentRecogModelPool != NULL", SOURCE,
                                 __LINE__))
                return RECOG_INVALID_PARAMETER;
            MODEL_WORD_MODEL* model = MODEL_pFindModel(nonContentPool, word->text, 0);
            if (model != nullptr) {
                const RECOG_STATUS status = MODEL_appendToArray(models, model);
                if (status != RECOG_SUCCESS)
                    result = status;
            }
            // A non-content word is meant to have one model. A second match only raises the
            // assert; the first one stays bound.
            recogdat::check(
                MODEL_pFindModel(nonContentPool, word->text, 1) == nullptr,
                "MODEL_pFindModel(pNonContentRecogModelPool, pWordNode->pWord->putf8Word, 1) == NULL", SOURCE,
                __LINE__);
        }
        // Counterpart of the release at the top of the loop: the references cover exactly the
        // models just bound.
        MODEL_addListReferences(models);
    }
    return result;
}

RECOG_STATUS RECOGDAT_addTranscribedModels(RECOG_VOCAB vocab, MODEL_LIST* pool) {
    const bool haveVocab = recogdat::check(vocab != nullptr, "pVocab != NULL", SOURCE, __LINE__);
    const bool havePool =
        recogdat::check(pool != nullptr, "pContentRecogModelPool != NULL", SOURCE, __LINE__);
    if (!haveVocab || !havePool)
        return RECOG_INVALID_PARAMETER;
    RECOG_STATUS result = RECOG_SUCCESS;
    for (RECOG_LIST_CELL* cell = vocab->words; cell != nullptr; cell = cell->next) {
        auto* word = static_cast<RECOG_WORD>(cell->element);
        // Words that already have a model in the pool are skipped, so repeated calls only fill
        // gaps, and a second word with the same text uses the model merged for the first.
        if (word == nullptr || !word->transcribable || MODEL_findModel(pool, word->text) != nullptr)
            continue;
        MODEL_LIST* transcribed = nullptr;
        RECOG_STATUS status = MODEL_transcribeWord(recogdat::phonemeModels(), word->text, &transcribed);
        if (status == RECOG_SUCCESS && transcribed != nullptr) {
            status = MODEL_addListReferences(transcribed);
            // An empty transcription is not an error: nothing is merged and the empty list is
            // freed.
            if (status == RECOG_SUCCESS && transcribed->u32Count > 0)
                status = MODEL_mergeLists(pool, transcribed);
            if (status != RECOG_SUCCESS) {
                MODEL_releaseListReferences(transcribed);
                MODEL_destroyList(transcribed);
            } else {
                // The merged models now belong to the pool, so only the list structure goes. On
                // failure they have no other owner and are destroyed with the list.
                MODEL_freeList(transcribed);
            }
        } else if (transcribed != nullptr) {
            MODEL_destroyList(transcribed);
        }
        // One word that fails does not stop the rest. The status returned is that of the last
        // failure.
        if (status != RECOG_SUCCESS)
            result = status;
    }
    return result;
}

RECOG_STATUS RECOGDAT_pruneModelPool(RECOG_VOCAB vocab, MODEL_LIST* list) {
    const bool haveVocab = recogdat::check(vocab != nullptr, "pVocab != NULL", SOURCE, __LINE__);
    const bool haveList =
        recogdat::check(list != nullptr, "pContentRecogModelPool != NULL", SOURCE, __LINE__);
    if (!haveVocab || !haveList)
        return RECOG_INVALID_PARAMETER;
    // Models without a matching word are gathered here first, because removing them from the pool
    // during the walk would shift the positions still to be visited.
    MODEL_LIST* unused = MODEL_createList(0);
    if (unused == nullptr)
        return RECOG_OUT_OF_MEMORY;
    RECOG_STATUS status = RECOG_SUCCESS;
    for (uint32_t i = 0; i < list->u32Count && status == RECOG_SUCCESS; ++i)
        if (RECOGDAT_findWordNode(vocab, list->items[i]->utf8PhoneticUnit) == nullptr)
            status = MODEL_appendToArray(unused, list->items[i]);
    if (status == RECOG_SUCCESS) {
        // The pool lets go of the models before they are released, so it does not keep pointers to
        // them. If gathering failed, this step is skipped and the pool stays complete.
        MODEL_removeListModels(list, unused);
        recogdat::releaseModels(unused);
    }
    // Frees the helper list only. After a failure its models still belong to the pool and must not
    // be released through it.
    MODEL_freeList(unused);
    return status;
}
