// The grammar API over the grammar records: nodes and links, the word-sequence and text
// grammars, iteration, and the full and reachable compilation into the node table.
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/vocab/RecogDatInternal.h"

#include <string>
#include <vector>

namespace {

// Source name that recogdat::check gets from the word-sequence builder; the checks made while
// compiling pass COMPILED_SOURCE instead.
constexpr const char* SOURCE = "recoggrammar";
constexpr const char* COMPILED_SOURCE = "recoggrammarcompiled";

// Shared by the node and vocabulary iterators. It stores the list's head pointer, not a copy of
// the cells, so the list must outlive the iterator and its first cell must stay in place. An empty
// list (null head) still yields an iterator; only a null record or a null out fails.
RECOG_STATUS createIteratorOver(const void* record, RECOG_LIST_CELL* head, RECOG_ITERATOR** out) {
    if (record == nullptr || out == nullptr)
        return RECOG_FAILURE;
    auto* iterator = recogdat::allocRecord<RECOG_ITERATOR>();
    if (iterator == nullptr)
        return RECOG_OUT_OF_MEMORY;
    iterator->record = record;
    iterator->head = head;
    // No position yet: RECOG_iteratorNext on a fresh iterator reports the end of the list until
    // RECOG_iteratorFirst has placed the cursor on the head.
    iterator->cursor = nullptr;
    *out = iterator;
    return RECOG_SUCCESS;
}

// Reads the cell under the cursor without moving it. Past the last cell the element is set to null
// as well, so callers may test either the status or the pointer.
RECOG_STATUS elementAt(RECOG_ITERATOR* iterator, void** element) {
    if (iterator->cursor == nullptr) {
        *element = nullptr;
        return RECOG_END_OF_LIST;
    }
    *element = iterator->cursor->element;
    return RECOG_SUCCESS;
}

// Allocates the zeroed entry array, one entry per node in list order, and points each node at
// its entry. The previous table is freed first.
RECOG_STATUS buildNodeTable(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_TABLE* table) {
    RECOGDAT_freeCompiledTable(table);
    const uint32_t count = RECOGDAT_countNodes(grammar);
    // A grammar without nodes cannot be compiled; it fails here, after the previous table is
    // already gone.
    if (!recogdat::check(count != 0, "psGrammarTable->uiNodeCount", COMPILED_SOURCE, __LINE__))
        return RECOG_FAILURE;
    table->entries =
        static_cast<RECOG_GRAMMAR_NODE_ENTRY*>(SYSMEM_calloc(count, sizeof(RECOG_GRAMMAR_NODE_ENTRY)));
    if (table->entries == nullptr)
        return RECOG_OUT_OF_MEMORY;
    // inTable uses this count as the upper bound of its range test, so it must match the length of
    // the array just allocated.
    table->nodeCount = count;
    uint32_t i = 0;
    // The loop runs to the end of the list, not to count, so RECOGDAT_countNodes has to agree with
    // the list length or the writes leave the array.
    for (RECOG_GRAMMAR_NODE_HANDLE node = grammar->nodes; node != nullptr; node = node->next, ++i) {
        table->entries[i].node = node;
        // A node holds a single entry pointer, so building a second table for the same grammar
        // turns each node away from the first one. Node-to-entry lookups work only for the table
        // built last.
        node->entry = &table->entries[i];
    }
    return RECOG_SUCCESS;
}

// The node's entry is one of the table's and points back at the node.
bool inTable(const RECOG_GRAMMAR_TABLE* table, RECOG_GRAMMAR_NODE_HANDLE node) {
    const RECOG_GRAMMAR_NODE_ENTRY* entry = node->entry;
    // The range test comes before entry->node is read, so a pointer left over from another table
    // is rejected without being dereferenced.
    return entry != nullptr && entry >= table->entries && entry < table->entries + table->nodeCount &&
           entry->node == node;
}

// The same test as inTable, but a mismatch is also reported through recogdat::check.
bool entryPointsBack(const RECOG_GRAMMAR_TABLE* table, RECOG_GRAMMAR_NODE_HANDLE node) {
    return recogdat::check(inTable(table, node),
                           "pGrammarNode->psNodeEntry->hNode == (RECOG_GRAMMAR_NODE_HANDLE)pGrammarNode",
                           COMPILED_SOURCE, __LINE__);
}

// Fills the node's entry with one exit per distinct outgoing word, in order of first appearance,
// then one exit per word from RECOG_getSIHandles. Links A to n1, B to n2 and A to n3 with two such
// words give four exits: A, B and the two extra words. The entry must be fresh from
// buildNodeTable, because its exits pointer is overwritten, and each link target must already have
// its entry.
RECOG_STATUS compileNode(RECOG_GRAMMAR_NODE_HANDLE node) {
    RECOG_GRAMMAR_NODE_ENTRY* entry = node->entry;
    // Distinct words on the outgoing links, compared by handle. Several links may carry the same
    // word, and they share one exit.
    std::vector<RECOG_WORD> words;
    for (const RECOG_LIST_CELL* cell = node->outgoing; cell != nullptr; cell = cell->next) {
        RECOG_WORD word = static_cast<RECOG_GRAMMAR_LINK_HANDLE>(cell->element)->word;
        bool seen = false;
        for (RECOG_WORD known : words)
            seen = seen || known == word;
        if (!seen)
            words.push_back(word);
    }
    const RECOG_WORD* siWords = nullptr;
    const int32_t siCount = RECOG_getSIHandles(RECOG_getRecognizer(), &siWords);
    const uint32_t exitCount = uint32_t(words.size()) + uint32_t(siCount);
    // Nothing leads out of this node: the entry keeps its null exits and zero count, which is a
    // valid result.
    if (exitCount == 0)
        return RECOG_SUCCESS;
    entry->exits = static_cast<RECOG_GRAMMAR_EXIT*>(SYSMEM_calloc(exitCount, sizeof(RECOG_GRAMMAR_EXIT)));
    if (entry->exits == nullptr)
        return RECOG_OUT_OF_MEMORY;
    // Set before the exits are filled. The array is zeroed, so if a later allocation fails, the
    // exits not yet reached read as null successors with a count of zero.
    entry->exitCount = exitCount;
    uint32_t filled = 0;
    for (RECOG_WORD word : words) {
        // First pass counts the links carrying this word so the successor array can be sized
        // exactly; the second pass fills it.
        uint32_t successors = 0;
        for (const RECOG_LIST_CELL* cell = node->outgoing; cell != nullptr; cell = cell->next)
            if (static_cast<RECOG_GRAMMAR_LINK_HANDLE>(cell->element)->word == word)
                ++successors;
        recogdat::check(successors > 0, "uiSuccessorNodeCount > 0", COMPILED_SOURCE, __LINE__);
        RECOG_GRAMMAR_EXIT& exit = entry->exits[filled];
        exit.successors = static_cast<RECOG_GRAMMAR_NODE_ENTRY**>(
            SYSMEM_calloc(successors, sizeof(RECOG_GRAMMAR_NODE_ENTRY*)));
        if (exit.successors == nullptr)
            return RECOG_OUT_OF_MEMORY;
        // The last link in list order takes slot 0.
        uint32_t remaining = successors;
        // Slots are filled from the top down. With A leading to n1 and then n3, successors is 2,
        // n1 goes to slot 1 and n3 to slot 0.
        for (const RECOG_LIST_CELL* cell = node->outgoing; cell != nullptr && remaining > 0;
             cell = cell->next) {
            auto link = static_cast<RECOG_GRAMMAR_LINK_HANDLE>(cell->element);
            if (link->word == word)
                exit.successors[--remaining] = link->to->entry;
        }
        recogdat::check(remaining == 0, "uiSuccessorSeenCount == 0", COMPILED_SOURCE, __LINE__);
        exit.word = word;
        exit.successorCount = successors;
        ++filled;
    }
    recogdat::check(filled == words.size(), "uiNodeUniqueExitLinksCount == uiVocabNextAvail", COMPILED_SOURCE,
                    __LINE__);
    // Each of these words has a single successor, the node's own entry, so taking it leaves the
    // position in the grammar unchanged.
    for (int32_t i = 0; i < siCount; ++i) {
        RECOG_GRAMMAR_EXIT& exit = entry->exits[filled + uint32_t(i)];
        exit.successors =
            static_cast<RECOG_GRAMMAR_NODE_ENTRY**>(SYSMEM_calloc(1, sizeof(RECOG_GRAMMAR_NODE_ENTRY*)));
        if (exit.successors == nullptr)
            return RECOG_OUT_OF_MEMORY;
        exit.successors[0] = entry;
        exit.successorCount = 1;
        exit.word = siWords[i];
    }
    return RECOG_SUCCESS;
}

// Every node a link leads to must belong to the grammar's table.
bool linksStayInside(RECOG_GRAMMAR grammar, const RECOG_GRAMMAR_TABLE* table) {
    // Has to run before any compileNode call, which copies link->to->entry into the exits without
    // testing it. A link to a node of another grammar would otherwise put a foreign entry into
    // this table.
    for (const RECOG_LIST_CELL* cell = grammar->links; cell != nullptr; cell = cell->next)
        if (!inTable(table, static_cast<RECOG_GRAMMAR_LINK_HANDLE>(cell->element)->to))
            return false;
    return true;
}

} // namespace

// ---- Building ----------------------------------------------------------------------------------

RECOG_STATUS RECOG_createGrammar(RECOG_HANDLE recog, RECOG_VOCAB vocab, RECOG_GRAMMAR* out) {
    if (recog == nullptr || vocab == nullptr || out == nullptr)
        return RECOG_FAILURE;
    RECOG_GRAMMAR grammar = RECOGDAT_createGrammar(recog);
    if (grammar == nullptr)
        return RECOG_OUT_OF_MEMORY;
    // The grammar holds its own reference to the vocabulary. It is taken only after the allocation
    // succeeded, so a failed call leaves the reference count as it was.
    RECOGDAT_takeReference(vocab);
    grammar->vocabulary = vocab;
    *out = grammar;
    return RECOG_SUCCESS;
}

// A failed insertion also leaves *out null. The id is not checked for duplicates here.
RECOG_STATUS RECOG_addGrammarNode(RECOG_GRAMMAR grammar, int32_t id, const char* name,
                                  RECOG_GRAMMAR_NODE_HANDLE* out) {
    if (grammar == nullptr || name == nullptr || out == nullptr)
        return RECOG_FAILURE;
    *out = RECOGDAT_addNode(grammar, name, id);
    return *out != nullptr ? RECOG_SUCCESS : RECOG_FAILURE;
}

// Links two nodes under a word. Both nodes should belong to this grammar: that is not tested here,
// and a foreign target shows up only when linksStayInside fails the compilation.
RECOG_STATUS RECOG_addGrammarLink(RECOG_GRAMMAR grammar, RECOG_WORD word, RECOG_GRAMMAR_NODE_HANDLE from,
                                  RECOG_GRAMMAR_NODE_HANDLE to, RECOG_GRAMMAR_LINK_HANDLE* out) {
    if (grammar == nullptr || word == nullptr || from == nullptr)
        return RECOG_FAILURE;
    // A null target means the end of the grammar. The terminal node is created the first time one
    // is needed and then shared by all later links of this kind.
    if (to == nullptr) {
        if (grammar->terminalNode == nullptr)
            grammar->terminalNode =
                RECOGDAT_addNode(grammar, RECOG_TERMINAL_NODE_NAME, RECOG_TERMINAL_NODE_ID);
        if (grammar->terminalNode == nullptr)
            return RECOG_OUT_OF_MEMORY;
        to = grammar->terminalNode;
    }
    RECOG_GRAMMAR_LINK_HANDLE link = RECOGDAT_addLink(grammar, from, to, word);
    if (link == nullptr)
        return RECOG_OUT_OF_MEMORY;
    if (out != nullptr)
        *out = link;
    return RECOG_SUCCESS;
}

// Builds a chain from a null-terminated word array: start, then Node0 after the first word, Node1
// after the second. Three words give four nodes and three links, and a null or empty array gives
// the start node alone. All nodes get id 0, so they cannot be told apart by id, and the last one
// has no link to the terminal node. *out is written only on success.
RECOG_STATUS RECOG_createWordSequenceGrammar(RECOG_HANDLE recog, RECOG_VOCAB vocab, const RECOG_WORD* words,
                                             RECOG_GRAMMAR* out) {
    if (!recogdat::check(out != nullptr, "phGrammar != NULL", SOURCE, __LINE__))
        return RECOG_FAILURE;
    RECOG_GRAMMAR grammar = nullptr;
    RECOG_STATUS status = RECOG_createGrammar(recog, vocab, &grammar);
    if (status != RECOG_SUCCESS)
        return status;
    RECOG_GRAMMAR_NODE_HANDLE previous = nullptr;
    if (RECOG_addGrammarNode(grammar, 0, RECOG_START_NODE_NAME, &previous) != RECOG_SUCCESS) {
        RECOGDAT_removeGrammar(grammar);
        return RECOG_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; words != nullptr && words[i] != nullptr; ++i) {
        // Large enough for any index: "Node", at most ten digits and the terminator take 15 bytes.
        char name[21];
        const int written = snprintf(name, sizeof name, "Node%u", i);
        recogdat::check(written > 0 && strlen(name) == size_t(written),
                        "strlen(strbufNodeName) == nActualLength", SOURCE, __LINE__);
        RECOG_GRAMMAR_NODE_HANDLE node = nullptr;
        // On any failure the whole grammar is removed, together with the part of the chain already
        // built.
        if (RECOG_addGrammarNode(grammar, 0, name, &node) != RECOG_SUCCESS) {
            RECOGDAT_removeGrammar(grammar);
            return RECOG_OUT_OF_MEMORY;
        }
        if (RECOG_addGrammarLink(grammar, words[i], previous, node, nullptr) != RECOG_SUCCESS) {
            RECOGDAT_removeGrammar(grammar);
            return RECOG_FAILURE;
        }
        previous = node;
    }
    *out = grammar;
    return RECOG_SUCCESS;
}

// Builds a vocabulary from the tokens of a text and a grammar with one node, where each token is a
// link from the start node back to itself, so the words may follow in any order and number. The
// three results are written only when everything succeeded.
RECOG_STATUS RECOG_createTextGrammar(RECOG_HANDLE recog, const char* text, const char* delimiters,
                                     RECOG_VOCAB* vocab, RECOG_GRAMMAR* grammar,
                                     RECOG_GRAMMAR_NODE_HANDLE* startNode) {
    if (recog == nullptr || text == nullptr || delimiters == nullptr || vocab == nullptr ||
        grammar == nullptr || startNode == nullptr)
        return RECOG_FAILURE;
    // strtok_r writes terminators into the string it splits, so it works on a private copy.
    char* copy = recogdat::copyText(text);
    if (copy == nullptr)
        return RECOG_OUT_OF_MEMORY;
    RECOG_VOCAB newVocab = RECOGDAT_createVocab(recog);
    RECOG_GRAMMAR newGrammar = nullptr;
    RECOG_GRAMMAR_NODE_HANDLE start = nullptr;
    // Stands as the result if the vocabulary, the grammar or the start node cannot be created.
    RECOG_STATUS status = RECOG_OUT_OF_MEMORY;
    if (newVocab != nullptr && RECOG_createGrammar(recog, newVocab, &newGrammar) == RECOG_SUCCESS &&
        RECOG_addGrammarNode(newGrammar, 0, RECOG_START_NODE_NAME, &start) == RECOG_SUCCESS) {
        status = RECOG_SUCCESS;
        char* state = nullptr;
        // Runs of delimiters count as one. A text with no tokens succeeds and gives a start node
        // without links.
        for (char* token = strtok_r(copy, delimiters, &state); token != nullptr && status == RECOG_SUCCESS;
             token = strtok_r(nullptr, delimiters, &state)) {
            // A repeated token reuses its word but still adds a link: "one two one" gives two
            // words and three links. compileNode later folds the two "one" links into one exit
            // with two successors.
            RECOG_WORD word = RECOGDAT_findWordNode(newVocab, token);
            if (word == nullptr)
                word = RECOGDAT_addWord(newVocab, token, RECOG_WORD_TYPE_CONTENT, false, 0.0f, 0);
            if (word == nullptr ||
                RECOG_addGrammarLink(newGrammar, word, start, start, nullptr) != RECOG_SUCCESS)
                status = RECOG_FAILURE;
        }
    }
    // The tokens point into this copy, so it can only be released after the loop.
    SYSMEM_free(copy);
    if (status != RECOG_SUCCESS) {
        // The grammar goes first because it still refers to the vocabulary.
        if (newGrammar != nullptr)
            RECOGDAT_removeGrammar(newGrammar);
        if (newVocab != nullptr)
            RECOGDAT_freeVocab(newVocab);
        return status;
    }
    *vocab = newVocab;
    *grammar = newGrammar;
    *startNode = start;
    return RECOG_SUCCESS;
}

RECOG_STATUS RECOG_freeGrammar(RECOG_GRAMMAR grammar) {
    if (grammar == nullptr)
        return RECOG_INVALID_PARAMETER;
    return RECOGDAT_removeGrammar(grammar);
}

RECOG_STATUS RECOG_clearGrammar(RECOG_GRAMMAR grammar) {
    if (grammar == nullptr)
        return RECOG_INVALID_PARAMETER;
    return RECOGDAT_clearGrammar(grammar);
}

// A null argument gives RECOG_FAILURE here, while RECOG_removeGrammarLink answers
// RECOG_INVALID_PARAMETER.
RECOG_STATUS RECOG_removeGrammarNode(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_NODE_HANDLE node) {
    if (grammar == nullptr || node == nullptr)
        return RECOG_FAILURE;
    return RECOGDAT_removeNode(grammar, node);
}

RECOG_STATUS RECOG_removeGrammarLink(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_LINK_HANDLE link) {
    if (grammar == nullptr || link == nullptr)
        return RECOG_INVALID_PARAMETER;
    return RECOGDAT_removeLink(grammar, link);
}

// Compiles every node into the grammar's own table. A failure part way leaves that table partly
// filled; the next compilation frees it before building a new one.
RECOG_STATUS RECOG_compileGrammar(RECOG_GRAMMAR grammar, bool verbose) {
    if (!recogdat::check(grammar != nullptr, "hGrammar != RECOG_INVALID_HANDLE && hGrammar != 0",
                         COMPILED_SOURCE, __LINE__))
        return RECOG_INVALID_PARAMETER;
    if (verbose)
        FLDBUG_printfSplitA("Compiling Grammar\n");
    RECOG_STATUS status = buildNodeTable(grammar, &grammar->compiled);
    if (status != RECOG_SUCCESS)
        return status;
    if (!linksStayInside(grammar, &grammar->compiled))
        return RECOG_FAILURE;
    for (RECOG_GRAMMAR_NODE_HANDLE node = grammar->nodes; node != nullptr; node = node->next) {
        if (!entryPointsBack(&grammar->compiled, node))
            return RECOG_FAILURE;
        status = compileNode(node);
        if (status != RECOG_SUCCESS)
            return status;
    }
    return RECOG_SUCCESS;
}

// Compiles only what can be reached from the start node, by a depth-first walk with an explicit
// stack. The table still gets an entry for every node, but unreachable ones keep no exits. A null
// table selects the grammar's own.
RECOG_STATUS RECOG_compileGrammarFrom(RECOG_GRAMMAR grammar, RECOG_GRAMMAR_NODE_HANDLE start,
                                      RECOG_GRAMMAR_TABLE* table) {
    const bool haveGrammar = recogdat::check(
        grammar != nullptr, "hGrammar != RECOG_INVALID_HANDLE && hGrammar != 0", COMPILED_SOURCE, __LINE__);
    if (!haveGrammar)
        return RECOG_INVALID_PARAMETER;
    // A null start is reported but does not end the call; the grammar's first node takes its place
    // below.
    recogdat::check(start != nullptr, "hStartNode != RECOG_INVALID_HANDLE", COMPILED_SOURCE, __LINE__);
    if (table == nullptr)
        table = &grammar->compiled;
    RECOG_STATUS status = buildNodeTable(grammar, table);
    if (status != RECOG_SUCCESS)
        return status;
    if (!linksStayInside(grammar, table))
        return RECOG_FAILURE;
    if (start == nullptr)
        start = grammar->firstNode;
    if (start == nullptr || !entryPointsBack(table, start))
        return RECOG_FAILURE;
    const uint32_t count = table->nodeCount;
    // One slot per node is enough, since onStack keeps a node from being on the stack twice.
    auto* stack =
        static_cast<RECOG_GRAMMAR_NODE_HANDLE*>(SYSMEM_calloc(count, sizeof(RECOG_GRAMMAR_NODE_HANDLE)));
    auto* onStack = static_cast<bool*>(SYSMEM_calloc(count, sizeof(bool)));
    if (stack == nullptr || onStack == nullptr) {
        SYSMEM_free(stack);
        SYSMEM_free(onStack);
        return RECOG_OUT_OF_MEMORY;
    }
    uint32_t depth = 0;
    stack[depth++] = start;
    // Flags are indexed by the position of the node's entry in the table, which is why start had
    // to pass entryPointsBack first.
    onStack[start->entry - table->entries] = true;
    while (depth > 0 && status == RECOG_SUCCESS) {
        RECOG_GRAMMAR_NODE_HANDLE node = stack[--depth];
        onStack[node->entry - table->entries] = false;
        // Compiled when popped, which also produces the exits the walk follows next.
        status = compileNode(node);
        const RECOG_GRAMMAR_NODE_ENTRY* entry = node->entry;
        for (uint32_t e = 0; e < entry->exitCount && status == RECOG_SUCCESS; ++e) {
            for (uint32_t s = 0; s < entry->exits[e].successorCount; ++s) {
                RECOG_GRAMMAR_NODE_ENTRY* next = entry->exits[e].successors[s];
                const size_t index = size_t(next - table->entries);
                // Non-null exits mark a node as compiled, which also stops the exits leading back
                // to the node itself. A node with no exits at all may be pushed again from
                // elsewhere, but compiling it again changes nothing and it leads nowhere, so the
                // walk still ends.
                if (next->exits == nullptr && !onStack[index] && depth < count) {
                    stack[depth++] = next->node;
                    onStack[index] = true;
                }
            }
        }
    }
    SYSMEM_free(stack);
    SYSMEM_free(onStack);
    return status;
}

// ---- Access and iteration ----------------------------------------------------------------------

RECOG_STATUS RECOG_findNodeById(RECOG_GRAMMAR grammar, int32_t id, RECOG_GRAMMAR_NODE_HANDLE* out) {
    RECOG_GRAMMAR_NODE_HANDLE node = RECOGDAT_findNodeById(grammar, id);
    if (out != nullptr)
        *out = node;
    return node != nullptr ? RECOG_SUCCESS : RECOG_FAILURE;
}

// The 0 returned for a null node is also a real id: the word-sequence and text grammars give it to
// their nodes.
int32_t RECOG_getNodeId(RECOG_GRAMMAR_NODE_HANDLE node) {
    return node != nullptr ? node->id : 0;
}

void RECOG_setNodeId(RECOG_GRAMMAR_NODE_HANDLE node, int32_t id) {
    if (node != nullptr)
        node->id = id;
}

RECOG_GRAMMAR_NODE_HANDLE RECOG_getNextNode(RECOG_GRAMMAR_NODE_HANDLE node) {
    return node != nullptr ? node->next : nullptr;
}

RECOG_WORD RECOG_getLinkWord(RECOG_GRAMMAR_LINK_HANDLE link) {
    return link != nullptr ? link->word : nullptr;
}

RECOG_STATUS RECOG_getLinkWordString(RECOG_GRAMMAR_LINK_HANDLE link, char* buffer, uint32_t* length) {
    return RECOG_getWordString(RECOG_getLinkWord(link), buffer, length);
}

void* RECOG_getCellElement(const RECOG_LIST_CELL* cell) {
    return cell != nullptr ? cell->element : nullptr;
}

RECOG_GRAMMAR_LIST_ENTRY* RECOG_getLastGrammar(RECOG_HANDLE recog) {
    if (recog == nullptr)
        return nullptr;
    // The cast from list node to entry relies on the list node being the first member of
    // RECOG_GRAMMAR_LIST_ENTRY.
    return reinterpret_cast<RECOG_GRAMMAR_LIST_ENTRY*>(LIST_getLast(&recog->grammarList));
}

RECOG_GRAMMAR_LIST_ENTRY* RECOG_getNextGrammar(RECOG_HANDLE recog, RECOG_GRAMMAR_LIST_ENTRY* entry) {
    if (recog == nullptr || entry == nullptr)
        return nullptr;
    return reinterpret_cast<RECOG_GRAMMAR_LIST_ENTRY*>(LIST_getNext(&entry->node));
}

// Walks the links leaving the node. A null node is turned away by createIteratorOver; the
// conditional only avoids reading through it.
RECOG_STATUS RECOG_createIterator(RECOG_GRAMMAR_NODE_HANDLE node, RECOG_ITERATOR** out) {
    return createIteratorOver(node, node != nullptr ? node->outgoing : nullptr, out);
}

// Walks the links arriving at the node; the overload below goes through the words of a vocabulary.
RECOG_STATUS RECOG_createIteratorAlt(RECOG_GRAMMAR_NODE_HANDLE node, RECOG_ITERATOR** out) {
    return createIteratorOver(node, node != nullptr ? node->incoming : nullptr, out);
}

RECOG_STATUS RECOG_createIteratorAlt(RECOG_VOCAB vocab, RECOG_ITERATOR** out) {
    return createIteratorOver(vocab, vocab != nullptr ? vocab->words : nullptr, out);
}

// Goes back to the head whatever the current position, so one iterator can make several passes.
RECOG_STATUS RECOG_iteratorFirst(RECOG_ITERATOR* iterator, void** element) {
    if (iterator == nullptr || element == nullptr)
        return RECOG_FAILURE;
    iterator->cursor = iterator->head;
    return elementAt(iterator, element);
}

RECOG_STATUS RECOG_iteratorNext(RECOG_ITERATOR* iterator, void** element) {
    if (iterator == nullptr || element == nullptr)
        return RECOG_FAILURE;
    // At the end the cursor stays null, so further calls keep answering RECOG_END_OF_LIST and do
    // not wrap round.
    if (iterator->cursor != nullptr)
        iterator->cursor = iterator->cursor->next;
    return elementAt(iterator, element);
}

// Takes the address of the caller's pointer so that it can be cleared along with the release.
void RECOG_freeAndNull(void** buffer) {
    if (buffer == nullptr)
        return;
    SYSMEM_free(*buffer);
    *buffer = nullptr;
}

RECOG_STATUS RECOG_checkGrammarArguments(const void* a, const void* b, const void* c) {
    return a == nullptr || b == nullptr || c == nullptr ? RECOG_FAILURE : RECOG_SUCCESS;
}

// Reports the size stored in the grammar record; nothing is counted here.
RECOG_STATUS RECOG_getGrammarMemorySize(RECOG_GRAMMAR grammar, uint32_t* size) {
    if (grammar == nullptr || size == nullptr)
        return RECOG_FAILURE;
    *size = grammar->byteSize;
    return RECOG_SUCCESS;
}
