// Vocabulary, word, grammar and operator records of the engine, their construction and reader
// counts, speaker-independent model loading and the binding of word models to words; the
// vocabulary API and the garbage-model, model-file-name and task-vocabulary helpers.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/VUTILS/LIST.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecogStatus.h"
#include "lib_vextrel/recognit/base/RecogTypes.h"
#include "lib_vextrel/recognit/models/MODEL.h"

#include <stdint.h>

#include <memory>

namespace Recognizer {
class RecognizerFileIOInterface;
}

// Word types (bit values).
enum : uint32_t {
    RECOG_WORD_TYPE_SILENCE = 1,  // "&SIL"
    RECOG_WORD_TYPE_GARBAGE = 2,  // "&GARBAGE00" ...
    RECOG_WORD_TYPE_WILDCARD = 4, // "&WC"
    RECOG_WORD_TYPE_CONTENT = 8,  // a word of the application
};

// Word ids of the speaker-independent words; garbage word i has RECOG_WORD_ID_GARBAGE + i.
enum : uint32_t {
    RECOG_WORD_ID_SILENCE = 32752,
    RECOG_WORD_ID_WILDCARD = 32753,
    RECOG_WORD_ID_GARBAGE = 32754,
};

// Word texts are shorter than this many bytes.
#define RECOG_MAX_WORD_LENGTH 80
// Model and file names are shorter than this many bytes.
#define RECOG_MAX_MODEL_NAME_LENGTH 149
// Speaker-independent word handles kept by the instance.
#define RECOG_MAX_NUM_SI_MODELS 5
#define RECOG_MAX_NUM_GARBAGE_MODELS 3
// Control words of a task.
#define RECOG_MAX_CONTROL_WORDS 32

#define RECOG_SILENCE_WORD "&SIL"
#define RECOG_WILDCARD_WORD "&WC"
#define RECOG_GARBAGE_WORD_PREFIX "&GARBAGE"

struct RECOG_VOCAB_STRUCT;
struct RECOG_WORD_STRUCT;
struct RECOG_GRAMMAR_STRUCT;
struct RECOG_GRAMMAR_NODE;
struct RECOG_GRAMMAR_LINK;
struct RECOG_USER_STRUCT;

typedef RECOG_VOCAB_STRUCT* RECOG_VOCAB;
typedef RECOG_WORD_STRUCT* RECOG_WORD;
typedef RECOG_GRAMMAR_STRUCT* RECOG_GRAMMAR;
typedef RECOG_GRAMMAR_NODE* RECOG_GRAMMAR_NODE_HANDLE;
typedef RECOG_GRAMMAR_LINK* RECOG_GRAMMAR_LINK_HANDLE;
typedef RECOG_USER_STRUCT* RECOG_USER;

// One cell of the engine's singly linked lists (vocabulary words, grammar links).
struct RECOG_LIST_CELL {
    RECOG_LIST_CELL* next;
    void* element;
};

struct RECOG_VOCAB_STRUCT {
    RECOG_HANDLE recognizer;
    RECOG_LIST_CELL* words; // elements are RECOG_WORD; newest first
    uint16_t wordCount;
    uint16_t contentWordCount;
    uint16_t referenceCount;
    // Signalled while referenceCount is 0.
    DidaruzuDovodoro::OSIL::Event* noReaders;
};

struct RECOG_WORD_STRUCT {
    RECOG_VOCAB vocabulary;
    char* text;
    uint32_t type;
    bool isContent;
    RECOG_WORD* pairs;
    uint16_t pairCount;
    uint8_t needsEmbeddedRetrain;
    uint8_t transcribable;
    // The word's models; changed and read under lock.
    MODEL_LIST models;
    DidaruzuDovodoro::OSIL::Mutex* lock;
    uint32_t wordId;
    float sensitivity;
};

struct RECOG_GRAMMAR_NODE_ENTRY;

// An exit of a compiled node: a word and the nodes it leads to.
struct RECOG_GRAMMAR_EXIT {
    RECOG_WORD word;
    // The decoder's working fields (its first target and their count); zero at compilation.
    void* firstTarget;
    uint16_t targetCount;
    uint32_t successorCount;
    RECOG_GRAMMAR_NODE_ENTRY** successors;
};

struct RECOG_GRAMMAR_NODE_ENTRY {
    RECOG_GRAMMAR_NODE_HANDLE node;
    uint32_t exitCount; // 0 for a node the reachable compilation did not reach
    RECOG_GRAMMAR_EXIT* exits;
};

// The compiled node table: one entry per node, in the order of the grammar's node list.
struct RECOG_GRAMMAR_TABLE {
    uint32_t nodeCount;
    RECOG_GRAMMAR_NODE_ENTRY* entries;
};

struct RECOG_GRAMMAR_NODE {
    RECOG_GRAMMAR_NODE* next;
    RECOG_LIST_CELL* incoming; // elements are RECOG_GRAMMAR_LINK_HANDLE
    RECOG_LIST_CELL* outgoing; // newest first
    char* name;                // may be null
    int32_t id;
    RECOG_GRAMMAR_NODE_ENTRY* entry;
};

struct RECOG_GRAMMAR_LINK {
    RECOG_GRAMMAR_NODE_HANDLE from;
    RECOG_GRAMMAR_NODE_HANDLE to;
    RECOG_WORD word;
};

struct RECOG_GRAMMAR_STRUCT {
    RECOG_HANDLE recognizer;
    RECOG_VOCAB vocabulary; // a reference is held while the grammar exists
    RECOG_GRAMMAR_NODE_HANDLE firstNode;
    RECOG_GRAMMAR_NODE_HANDLE terminalNode; // "GTN", id -1, made on first use
    RECOG_GRAMMAR_NODE_HANDLE nodes;        // chained by next, newest first
    RECOG_LIST_CELL* links;                 // newest first
    RECOG_GRAMMAR_TABLE compiled;
    // 48 for the grammar, 24 and the name length + 1 per node, 12 per link, 8 per list cell.
    uint32_t byteSize;
};

// An entry of the instance's grammar list.
struct RECOG_GRAMMAR_LIST_ENTRY {
    LIST_NODE node;
    RECOG_GRAMMAR grammar;
};

struct RECOG_USER_STRUCT {
    RECOG_HANDLE recognizer;
    DidaruzuDovodoro::OSIL::Mutex* lock; // the operator lock, taken before any word lock
    MODEL_LIST models;                   // the operator's model pool
    char* name;
    int32_t languageIndex; // -1: unknown
};

// ---- Instance record ----------------------------------------------------------------------------

// Null when an instance exists or memory fails; records the new instance as the instance, with
// its host interfaces set before any other thread can find it.
RECOG_HANDLE RECOGDAT_createInstanceRecord(
    std::shared_ptr<Recognizer::RecognizerConfigurationInterface> hostInterfaces = nullptr);
void RECOGDAT_destroyInstanceRecord(RECOG_HANDLE recog);

// ---- Vocabulary records ------------------------------------------------------------------------

// Only while the instance has no active vocabulary; holds one reference and becomes the active one.
RECOG_VOCAB RECOGDAT_createVocab(RECOG_HANDLE recog);
RECOG_WORD RECOGDAT_addWord(RECOG_VOCAB vocab, const char* text, uint32_t type, bool transcribable,
                            float sensitivity, uint32_t wordId);
// The first word of that text, ignoring case.
RECOG_WORD RECOGDAT_findWordNode(RECOG_VOCAB vocab, const char* text);
void RECOGDAT_removeWord(RECOG_WORD word);
// Drops the creation reference, waits for readers, frees words, models and record.
void RECOGDAT_freeVocab(RECOG_VOCAB vocab);
RECOG_STATUS RECOGDAT_clearPairs(RECOG_VOCAB vocab);
RECOG_STATUS RECOGDAT_addPair(RECOG_WORD word, RECOG_WORD otherWord);
uint32_t RECOGDAT_countModelStates(RECOG_VOCAB vocab);
void RECOGDAT_takeVocabReference(RECOG_VOCAB vocab, const char* file, int line);
void RECOGDAT_dropVocabReference(RECOG_VOCAB vocab, const char* file, int line);
void RECOGDAT_waitForVocabReaders(RECOG_VOCAB vocab, const char* file, int line);
// The unlogged forms the engine uses internally.
void RECOGDAT_takeReference(RECOG_VOCAB vocab);
void RECOGDAT_dropReference(RECOG_VOCAB vocab);
// A copy sharing the word records (its list in reverse order); RECOGDAT_freeWeakCopy frees it.
RECOG_VOCAB RECOGDAT_pWeakCopyVocab(RECOG_VOCAB vocab);
void RECOGDAT_freeWeakCopy(RECOG_VOCAB copy);

typedef bool (*RECOGDAT_WORD_PREDICATE)(RECOG_WORD word);
// Words of the active vocabulary for which the predicate holds (all for null), after binding
// their models under the operator lock; -1 without instance, vocabulary, operator or binding.
int32_t RECOGDAT_countWords(RECOGDAT_WORD_PREDICATE predicate);
bool RECOGDAT_listContains(const RECOG_LIST_CELL* list, const void* value);
bool RECOGDAT_isUntrained(RECOG_WORD word);
bool RECOGDAT_needsRetrain(RECOG_WORD word);
bool RECOGDAT_hasDerivedModel(RECOG_WORD word);

// ---- Grammar records ---------------------------------------------------------------------------

RECOG_GRAMMAR RECOGDAT_createGrammar(RECOG_HANDLE recog);
RECOG_GRAMMAR_NODE_HANDLE RECOGDAT_addNode(RECOG_GRAMMAR grammar, const char* name, int32_t id);
RECOG_GRAMMAR_LINK_HANDLE RECOGDAT_addLink(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_NODE_HANDLE from,
                                           RECOG_GRAMMAR_NODE_HANDLE to, RECOG_WORD word);
RECOG_STATUS RECOGDAT_removeLink(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_LINK_HANDLE link);
RECOG_STATUS RECOGDAT_removeNode(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_NODE_HANDLE node);
RECOG_STATUS RECOGDAT_clearGrammar(RECOG_GRAMMAR grammar);
void RECOGDAT_freeGrammar(RECOG_GRAMMAR grammar);
// Deletes the grammar's entry of the instance's grammar list, which frees it.
RECOG_STATUS RECOGDAT_removeGrammar(RECOG_GRAMMAR grammar);
// The free routine of the instance's grammar list.
void RECOGDAT_freeGrammarListEntry(LIST_NODE* node);
RECOG_GRAMMAR_NODE_HANDLE RECOGDAT_findNodeByName(RECOG_GRAMMAR grammar, const char* name);
RECOG_GRAMMAR_NODE_HANDLE RECOGDAT_findNodeById(RECOG_GRAMMAR grammar, int32_t id);
uint32_t RECOGDAT_countLinks(RECOG_GRAMMAR grammar);
uint32_t RECOGDAT_countNodes(RECOG_GRAMMAR grammar);
RECOG_STATUS RECOGDAT_addSelfLoops(RECOG_GRAMMAR grammar, const RECOG_WORD* words, uint32_t count);
// Frees the compiled node table (count 0).
void RECOGDAT_freeCompiledTable(RECOG_GRAMMAR_TABLE* table);

// ---- Operator record ---------------------------------------------------------------------------

RECOG_USER RECOGDAT_createUser(RECOG_HANDLE recog, const char* name, int32_t languageIndex);
void RECOGDAT_freeUser(RECOG_USER user);

// ---- Models ------------------------------------------------------------------------------------

// True for names holding "$NSIL", "&GARBAGE", "GGARBAGE" or "$NGARBAGE", and for "&SIL" and "&WC".
bool RECOGDAT_bIsSIModel(const char* name);
// Reads a speaker-independent model file into the instance's non-content pool ("$NSIL" + the
// model extension reads nothing and yields a placeholder "&SIL").
RECOG_STATUS RECOGDAT_loadSIModelFile(const char* fileName, const char* expectedName, RECOG_HANDLE recog);
RECOG_STATUS RECOGDAT_loadSIModelBuffer(const char* name, const uint8_t* buffer, uint32_t size,
                                        RECOG_HANDLE recog);
RECOG_STATUS RECOGDAT_updateWordModelPools(RECOG_VOCAB vocab, MODEL_LIST* contentPool,
                                           MODEL_LIST* nonContentPool);
RECOG_STATUS RECOGDAT_addTranscribedModels(RECOG_VOCAB vocab, MODEL_LIST* pool);
RECOG_STATUS RECOGDAT_pruneModelPool(RECOG_VOCAB vocab, MODEL_LIST* list);

// ---- Vocabulary API ----------------------------------------------------------------------------

RECOG_STATUS RECOG_createVocab(RECOG_HANDLE recog, RECOG_VOCAB* out);
RECOG_STATUS RECOG_initVocab(RECOG_HANDLE recog, RECOG_VOCAB vocab);
RECOG_STATUS RECOG_createAndInitVocab(RECOG_HANDLE recog, RECOG_VOCAB* out, RECOG_WORD* siHandles,
                                      int32_t* numSIHandles);
RECOG_STATUS RECOG_freeVocab(RECOG_VOCAB vocab);
RECOG_VOCAB RECOG_getActiveVocab(RECOG_HANDLE recog);
RECOG_STATUS RECOG_addVocabWord(RECOG_VOCAB vocab, const char* text, int32_t type, bool transcribable,
                                uint32_t wordId, RECOG_WORD* out);
RECOG_STATUS RECOG_findVocabWord(RECOG_VOCAB vocab, const char* text, RECOG_WORD* out);
RECOG_STATUS RECOG_isVocabWord(RECOG_VOCAB vocab, const char* text);
RECOG_STATUS RECOG_removeVocabWord(RECOG_WORD word);
RECOG_STATUS RECOG_getWordCount(RECOG_VOCAB vocab, bool contentOnly, uint16_t* count);
// Null buffer: *length = text length + 1.
RECOG_STATUS RECOG_getWordString(RECOG_WORD word, char* buffer, uint32_t* length);
uint32_t RECOG_getWordId(RECOG_WORD word);
RECOG_STATUS RECOG_setWordId(RECOG_WORD word, uint32_t wordId);
RECOG_STATUS RECOG_markEmbeddedTraining(RECOG_WORD word);
bool RECOG_hasDerivedModel(RECOG_WORD word);

// The instance's speaker-independent word handles (entered by RECOG_initVocab, garbage words
// added later); the decoder and the grammar compilation read them.
int32_t RECOG_getSIHandles(RECOG_HANDLE recog, const RECOG_WORD** handles);
void RECOG_clearSIHandles(RECOG_HANDLE recog);
bool RECOG_appendSIHandle(RECOG_HANDLE recog, RECOG_WORD word);
// Removes every occurrence, closing the gaps (words removed or freed with their vocabulary leave
// the list this way).
void RECOG_removeSIHandle(RECOG_HANDLE recog, RECOG_WORD word);

// Vocabulary pairs by spoken-language index.
#define RECOG_VOCAB_PAIR_STRING_SIZE 512
RECOG_STATUS RECOG_getVocabPairString(int32_t languageIndex, char* buffer);
RECOG_STATUS RECOG_parseVocabPair(const char* text, char* word1, char* word2);
RECOG_STATUS RECOG_clearVocabPairs(RECOG_HANDLE recog);
RECOG_STATUS RECOG_addVocabPairs(RECOG_HANDLE recog);

// ---- Garbage models ----------------------------------------------------------------------------

void RECOG_countGarbageModelsAvailable(void);
int32_t RECOG_getNumGarbageModelsAvailable(void);
int32_t RECOG_getNumGarbageModelsToLoad(void);
int32_t RECOG_getNumGarbageModelsToUse(void);
int32_t RECOG_getNumGarbageModelsConfigured(void);
bool RECOG_isOperatorGarbageConfigured(void);
bool RECOG_isOperatorGarbageModel(int32_t index);
bool RECOG_enoughGarbageModelsAvailable(void);
RECOG_STATUS RECOG_addGarbageModel(RECOG_HANDLE recog, int32_t index);
RECOG_STATUS RECOG_removeGarbageModel(RECOG_HANDLE recog);
RECOG_STATUS RECOG_removeAllGarbageModels(RECOG_HANDLE recog);
RECOG_STATUS RECOG_destroyAllVocabularies(RECOG_HANDLE recog);
// Resets the garbage-model bookkeeping (at instance creation).
void RECOG_initGarbageModels(void);

// ---- Model file names --------------------------------------------------------------------------

// user + "_" + name + extension (garbage names without user), file-name encoded. Null out: *size =
// the needed size with the terminator; too small: RECOG_NAME_TOO_LONG and *size = needed.
RECOG_STATUS RECOG_buildModelFileName(char* out, RECOG_USER user, const char* name, const char* extension,
                                      uint32_t* size);
RECOG_STATUS RECOG_buildUserPoolFileName(char* out, RECOG_USER user, const char* extension, uint32_t* size);
bool RECOG_modelFileExists(const char* name, const char* extension);

// ---- Task vocabulary ---------------------------------------------------------------------------

RECOG_STATUS RECOG_addTaskWord(RECOG_VOCAB vocab, const char* text, uint32_t wordId, RECOG_WORD* out);
void RECOG_setTaskVersion(int32_t major, int32_t minor);
bool RECOG_isNonContentWordName(const char* name);
void RECOG_waitForNoSpeech(RECOG_HANDLE recog, uint32_t timeoutMs);
