// Grammars from any text: a text grammar (a loop over the text's words) or a word-sequence grammar
// over a task vocabulary, then edits through the node and link API and both compilations. The
// builders hold exactly the text's words and links, every compiled table names only the
// grammar's own nodes and live words, and freeing leaves no grammar or vocabulary behind.
// Vocabulary pairs from text ("a,b;c,d") are read into word-sized buffers and paired. Input: a
// flag byte (bit 0: word sequence; bit 1: pairs), the delimiters up to a NUL, the text up to a
// NUL, with bit 1 the pair text up to a NUL, then the edits, one operation byte and its operands
// each.
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "lib_vextrel/recognit/models/MODEL.h"

#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t MAX_DELIMITERS = 8;
constexpr size_t MAX_EDITS = 64;

void check(bool condition) {
    if (!condition)
        abort();
}

struct Setup {
    RECOG_HANDLE recog = nullptr;
    Setup() {
        DidaruzuDovodoro::OSIL::setDebugOutputSink([](const std::wstring&) {});
        recog = RECOGDAT_createInstanceRecord();
        check(recog != nullptr);
        recog->nonContentModelPool = MODEL_createList(5);
        RECOG_initGarbageModels();
    }
};

// Reads the input front to back; past the end every byte is 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool done() const { return pos >= size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    std::string text(size_t limit) {
        std::string out;
        while (pos < size && data[pos] != 0 && out.size() < limit)
            out += char(data[pos++]);
        if (pos < size && data[pos] == 0)
            ++pos;
        return out;
    }
};

// The text's tokens as strtok_r splits it.
std::vector<std::string> tokensOf(const std::string& text, const std::string& delimiters) {
    std::vector<std::string> tokens;
    std::string token;
    for (char c : text) {
        if (delimiters.find(c) != std::string::npos) {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty())
        tokens.push_back(token);
    return tokens;
}

size_t distinctIgnoringCase(const std::vector<std::string>& tokens) {
    std::vector<const std::string*> seen;
    for (const std::string& token : tokens) {
        bool known = false;
        for (const std::string* other : seen)
            known = known || strcasecmp(other->c_str(), token.c_str()) == 0;
        if (!known)
            seen.push_back(&token);
    }
    return seen.size();
}

template <class T> T* nth(RECOG_LIST_CELL* cell, uint32_t index) {
    for (; cell != nullptr && index > 0; --index)
        cell = cell->next;
    return cell != nullptr ? static_cast<T*>(cell->element) : nullptr;
}

RECOG_GRAMMAR_NODE_HANDLE nthNode(RECOG_GRAMMAR grammar, uint8_t pick) {
    const uint32_t count = RECOGDAT_countNodes(grammar);
    if (pick == 0xFF || count == 0)
        return nullptr;
    RECOG_GRAMMAR_NODE_HANDLE node = grammar->nodes;
    for (uint32_t i = pick % count; i > 0; --i)
        node = node->next;
    return node;
}

RECOG_WORD nthWord(RECOG_VOCAB vocab, uint8_t pick) {
    return vocab->wordCount ? nth<RECOG_WORD_STRUCT>(vocab->words, pick % vocab->wordCount) : nullptr;
}

// A table just compiled: one entry per node in list order, each exit a live word and successors
// inside the table.
void checkTable(RECOG_GRAMMAR grammar, const RECOG_GRAMMAR_TABLE& table) {
    check(table.nodeCount == RECOGDAT_countNodes(grammar));
    uint32_t i = 0;
    for (RECOG_GRAMMAR_NODE_HANDLE node = grammar->nodes; node != nullptr; node = node->next, ++i) {
        const RECOG_GRAMMAR_NODE_ENTRY& entry = table.entries[i];
        check(entry.node == node && node->entry == &entry);
        for (uint32_t e = 0; e < entry.exitCount; ++e) {
            const RECOG_GRAMMAR_EXIT& exit = entry.exits[e];
            check(exit.word != nullptr && strlen(exit.word->text) < 1u << 20);
            check(exit.successorCount > 0 && exit.firstTarget == nullptr && exit.targetCount == 0);
            for (uint32_t s = 0; s < exit.successorCount; ++s)
                check(exit.successors[s] >= table.entries &&
                      exit.successors[s] < table.entries + table.nodeCount);
        }
    }
}

void edit(Input& in, RECOG_VOCAB vocab, RECOG_GRAMMAR grammar) {
    for (size_t n = 0; n < MAX_EDITS && !in.done(); ++n) {
        switch (in.byte() % 7) {
        case 0: {
            const int32_t id = int8_t(in.byte());
            const std::string name = "n" + std::to_string(id);
            RECOG_GRAMMAR_NODE_HANDLE node = nullptr;
            check(RECOG_addGrammarNode(grammar, id, name.c_str(), &node) == RECOG_SUCCESS && node != nullptr);
            break;
        }
        case 1: {
            RECOG_WORD word = nthWord(vocab, in.byte());
            RECOG_GRAMMAR_NODE_HANDLE from = nthNode(grammar, in.byte());
            RECOG_GRAMMAR_NODE_HANDLE to = nthNode(grammar, in.byte());
            const RECOG_STATUS status = RECOG_addGrammarLink(grammar, word, from, to, nullptr);
            check((status == RECOG_SUCCESS) == (word != nullptr && from != nullptr));
            break;
        }
        case 2: {
            RECOG_GRAMMAR_NODE_HANDLE node = nthNode(grammar, in.byte());
            if (node != nullptr)
                check(RECOG_removeGrammarNode(grammar, node) == RECOG_SUCCESS);
            break;
        }
        case 3: {
            const uint32_t links = RECOGDAT_countLinks(grammar);
            const uint8_t pick = in.byte();
            if (links > 0)
                check(RECOG_removeGrammarLink(
                          grammar, nth<RECOG_GRAMMAR_LINK>(grammar->links, pick % links)) == RECOG_SUCCESS);
            break;
        }
        case 4:
            if (RECOG_compileGrammar(grammar, false) == RECOG_SUCCESS)
                checkTable(grammar, grammar->compiled);
            break;
        case 5:
            if (RECOG_compileGrammarFrom(grammar, nthNode(grammar, in.byte()), nullptr) == RECOG_SUCCESS)
                checkTable(grammar, grammar->compiled);
            break;
        default:
            check(RECOG_clearGrammar(grammar) == RECOG_SUCCESS);
            check(RECOGDAT_countLinks(grammar) == 0);
            break;
        }
    }
}

// Each ';'-separated piece read as a pair: a piece read is the two words and one comma, and two
// words of the vocabulary are paired.
void pair(RECOG_VOCAB vocab, const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        start = end + 1;
        char first[RECOG_MAX_WORD_LENGTH];
        char second[RECOG_MAX_WORD_LENGTH];
        if (RECOG_parseVocabPair(piece.c_str(), first, second) != RECOG_SUCCESS)
            continue;
        check(std::string(first) + "," + second == piece);
        RECOG_WORD word1 = RECOGDAT_findWordNode(vocab, first);
        RECOG_WORD word2 = RECOGDAT_findWordNode(vocab, second);
        if (word1 == nullptr || word2 == nullptr)
            continue;
        const uint16_t before = word1->pairCount;
        check(RECOGDAT_addPair(word1, word2) == RECOG_SUCCESS && word1->pairCount == before + 1 &&
              word1->pairs[before] == word2);
    }
}

// The words of the start node's links by iteration, each as text.
void iterateStart(RECOG_GRAMMAR_NODE_HANDLE start, size_t links) {
    RECOG_ITERATOR* iterator = nullptr;
    check(RECOG_createIterator(start, &iterator) == RECOG_SUCCESS);
    size_t seen = 0;
    void* element = nullptr;
    for (RECOG_STATUS status = RECOG_iteratorFirst(iterator, &element); status == RECOG_SUCCESS;
         status = RECOG_iteratorNext(iterator, &element)) {
        char text[RECOG_MAX_WORD_LENGTH];
        uint32_t length = sizeof text;
        const RECOG_STATUS got =
            RECOG_getLinkWordString(static_cast<RECOG_GRAMMAR_LINK_HANDLE>(element), text, &length);
        check(got == RECOG_SUCCESS || got == RECOG_NAME_TOO_LONG);
        ++seen;
    }
    check(element == nullptr && seen == links);
    RECOG_freeAndNull(&iterator);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    RECOG_HANDLE recog = setup.recog;
    Input in{data, size};
    const uint8_t flags = in.byte();
    const std::string delimiters = in.text(MAX_DELIMITERS);
    const std::string text = in.text(size);
    const std::vector<std::string> tokens = tokensOf(text, delimiters);
    const std::string pairs = (flags & 0x02) ? in.text(size) : std::string();

    RECOG_VOCAB vocab = nullptr;
    RECOG_GRAMMAR grammar = nullptr;
    if (flags & 0x01) {
        check(BUILDGRAMMAR_createVocab(recog, &vocab) == RECOG_SUCCESS);
        std::vector<RECOG_WORD> words;
        uint32_t id = 1;
        for (const std::string& token : tokens) {
            RECOG_WORD word = nullptr;
            if (RECOG_findVocabWord(vocab, token.c_str(), &word) != RECOG_SUCCESS &&
                RECOG_addTaskWord(vocab, token.c_str(), id++, &word) != RECOG_SUCCESS)
                continue;
            words.push_back(word);
        }
        const size_t length = words.size();
        words.push_back(nullptr);
        check(RECOG_createWordSequenceGrammar(recog, vocab, words.data(), &grammar) == RECOG_SUCCESS);
        check(RECOGDAT_countNodes(grammar) == length + 1 && RECOGDAT_countLinks(grammar) == length);
    } else {
        RECOG_GRAMMAR_NODE_HANDLE start = nullptr;
        check(RECOG_createTextGrammar(recog, text.c_str(), delimiters.c_str(), &vocab, &grammar, &start) ==
              RECOG_SUCCESS);
        check(vocab->wordCount == distinctIgnoringCase(tokens));
        check(RECOGDAT_countNodes(grammar) == 1 && RECOGDAT_countLinks(grammar) == tokens.size());
        iterateStart(start, tokens.size());
    }
    pair(vocab, pairs);
    edit(in, vocab, grammar);
    check(RECOG_freeGrammar(grammar) == RECOG_SUCCESS);
    check(RECOG_getLastGrammar(recog) == nullptr);
    check(RECOG_freeVocab(vocab) == RECOG_SUCCESS);
    check(recog->activeVocabulary == nullptr);
    return 0;
}
