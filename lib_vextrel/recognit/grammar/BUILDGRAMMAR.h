// Grammars: the node and link API, the word-sequence and text grammars, iteration over the
// records' lists, the full and the reachable compilation into the node table; the task
// vocabulary and its control words.
#pragma once

#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#define RECOG_START_NODE_NAME "START_NODE"
#define RECOG_TERMINAL_NODE_NAME "GTN"
#define RECOG_TERMINAL_NODE_ID (-1)

// An iterator over one of a record's lists (RECOG_createIterator / RECOG_createIteratorAlt).
struct RECOG_ITERATOR {
    const void* record;
    RECOG_LIST_CELL* head; // taken at creation
    RECOG_LIST_CELL* cursor;
};

// ---- Building ----------------------------------------------------------------------------------

RECOG_STATUS RECOG_createGrammar(RECOG_HANDLE recog, RECOG_VOCAB vocab, RECOG_GRAMMAR* out);
RECOG_STATUS RECOG_addGrammarNode(RECOG_GRAMMAR grammar, int32_t id, const char* name,
                                  RECOG_GRAMMAR_NODE_HANDLE* out);
// A null to links to the terminal node "GTN". out may be null.
RECOG_STATUS RECOG_addGrammarLink(RECOG_GRAMMAR grammar, RECOG_WORD word, RECOG_GRAMMAR_NODE_HANDLE from,
                                  RECOG_GRAMMAR_NODE_HANDLE to, RECOG_GRAMMAR_LINK_HANDLE* out);
// words ends with a null word; START_NODE -> Node0 -> Node1 ...
RECOG_STATUS RECOG_createWordSequenceGrammar(RECOG_HANDLE recog, RECOG_VOCAB vocab, const RECOG_WORD* words,
                                             RECOG_GRAMMAR* out);
// A new active vocabulary of the text's words and a loop grammar over them on START_NODE.
RECOG_STATUS RECOG_createTextGrammar(RECOG_HANDLE recog, const char* text, const char* delimiters,
                                     RECOG_VOCAB* vocab, RECOG_GRAMMAR* grammar,
                                     RECOG_GRAMMAR_NODE_HANDLE* startNode);
RECOG_STATUS RECOG_freeGrammar(RECOG_GRAMMAR grammar);
RECOG_STATUS RECOG_clearGrammar(RECOG_GRAMMAR grammar);
RECOG_STATUS RECOG_removeGrammarNode(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_NODE_HANDLE node);
RECOG_STATUS RECOG_removeGrammarLink(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_LINK_HANDLE link);
RECOG_STATUS RECOG_compileGrammar(RECOG_GRAMMAR grammar, bool verbose);
// Only the nodes reachable from start (null: the grammar's first node) get exits. table is the
// grammar's compiled table or null for it.
RECOG_STATUS RECOG_compileGrammarFrom(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_NODE_HANDLE start,
                                      RECOG_GRAMMAR_TABLE* table);

// ---- Access and iteration ----------------------------------------------------------------------

RECOG_STATUS RECOG_findNodeById(RECOG_GRAMMAR grammar, int32_t id, RECOG_GRAMMAR_NODE_HANDLE* out);
int32_t RECOG_getNodeId(RECOG_GRAMMAR_NODE_HANDLE node);
void RECOG_setNodeId(RECOG_GRAMMAR_NODE_HANDLE node, int32_t id);
RECOG_GRAMMAR_NODE_HANDLE RECOG_getNextNode(RECOG_GRAMMAR_NODE_HANDLE node);
RECOG_WORD RECOG_getLinkWord(RECOG_GRAMMAR_LINK_HANDLE link);
RECOG_STATUS RECOG_getLinkWordString(RECOG_GRAMMAR_LINK_HANDLE link, char* buffer, uint32_t* length);
void* RECOG_getCellElement(const RECOG_LIST_CELL* cell);
// The newest entry of the instance's grammar list, and the one after an entry.
RECOG_GRAMMAR_LIST_ENTRY* RECOG_getLastGrammar(RECOG_HANDLE recog);
RECOG_GRAMMAR_LIST_ENTRY* RECOG_getNextGrammar(RECOG_HANDLE recog, RECOG_GRAMMAR_LIST_ENTRY* entry);

// Over a node's outgoing links.
RECOG_STATUS RECOG_createIterator(RECOG_GRAMMAR_NODE_HANDLE node, RECOG_ITERATOR** out);
// Over a node's incoming links, or a vocabulary's words.
RECOG_STATUS RECOG_createIteratorAlt(RECOG_GRAMMAR_NODE_HANDLE node, RECOG_ITERATOR** out);
RECOG_STATUS RECOG_createIteratorAlt(RECOG_VOCAB vocab, RECOG_ITERATOR** out);
// RECOG_END_OF_LIST and a null element at the end.
RECOG_STATUS RECOG_iteratorFirst(RECOG_ITERATOR* iterator, void** element);
RECOG_STATUS RECOG_iteratorNext(RECOG_ITERATOR* iterator, void** element);
// Frees *buffer and clears it.
void RECOG_freeAndNull(void** buffer);
template <class T> void RECOG_freeAndNull(T** buffer) {
    void* plain = *buffer;
    RECOG_freeAndNull(&plain);
    *buffer = nullptr;
}
RECOG_STATUS RECOG_checkGrammarArguments(const void* a, const void* b, const void* c);
RECOG_STATUS RECOG_getGrammarMemorySize(RECOG_GRAMMAR grammar, uint32_t* size);

// ---- Task vocabulary ---------------------------------------------------------------------------

RECOG_STATUS BUILDGRAMMAR_createVocab(RECOG_HANDLE recog, RECOG_VOCAB* out);
RECOG_STATUS BUILDGRAMMAR_setControlWord(uint32_t index, uint32_t wordId);
RECOG_STATUS BUILDGRAMMAR_getControlWord(uint32_t index, uint32_t* wordId);
bool BUILDGRAMMAR_isControlWord(uint32_t wordId);
void BUILDGRAMMAR_clearControlWords(void);
