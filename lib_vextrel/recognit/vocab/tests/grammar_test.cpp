// Grammars: the word-sequence and text builders, the terminal node, node and link removal, the
// memory count, iteration, and the full and reachable compilation into the node table.
#include "lib_vextrel/recognit/vocab/tests/VocabTestSupport.h"

#include <set>

namespace vocabtest {
namespace {

// Fixture for tests that need a ready vocabulary with three content words. words[0], words[1] and
// words[2] are the handles of "one", "two" and "three", so a test can add links without looking
// words up. The googletest framework makes a new fixture object per test, so neither member
// carries over from one test to the next.
class GrammarTest : public VocabTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, because the lines below already use the makeVocab it
        // provides.
        VocabTest::SetUp();
        vocab = makeVocab({"one", "two", "three"});
        // The handles are looked up by text, so their index here does not depend on the order of
        // the vocabulary's own word list.
        for (const char* text : {"one", "two", "three"})
            words.push_back(RECOGDAT_findWordNode(vocab, text));
    }

    // Building a std::string from a null pointer is undefined, so a node without a name gives ""
    // and a comparison simply fails.
    static std::string nameOf(RECOG_GRAMMAR_NODE_HANDLE node) {
        return node->name != nullptr ? node->name : "";
    }
    // Keeps the exits in table order, so a comparison with the result checks their order as well
    // as their words. The entry must come from a compilation, as node->entry does after it.
    static std::vector<std::string> exitWords(const RECOG_GRAMMAR_NODE_ENTRY* entry) {
        std::vector<std::string> texts;
        for (uint32_t e = 0; e < entry->exitCount; ++e)
            texts.push_back(entry->exits[e].word->text);
        return texts;
    }

    RECOG_VOCAB vocab = nullptr;
    std::vector<RECOG_WORD> words;
};

TEST_F(GrammarTest, WordSequenceOfThreeWordsIsAChainOfFourNodes) {
    // No count is passed to the builder: the closing nullptr ends the sequence. Three words give
    // three links and four nodes, the start node plus one for each word.
    const RECOG_WORD sequence[] = {words[0], words[1], words[2], nullptr};
    RECOG_GRAMMAR grammar = nullptr;
    ASSERT_EQ(RECOG_createWordSequenceGrammar(recog, vocab, sequence, &grammar), RECOG_SUCCESS);
    EXPECT_EQ(RECOGDAT_countNodes(grammar), 4u);
    EXPECT_EQ(RECOGDAT_countLinks(grammar), 3u);
    EXPECT_EQ(nameOf(grammar->firstNode), "START_NODE");
    // The grammar holds a reader reference on its vocabulary.
    EXPECT_EQ(vocab->referenceCount, 2);

    // Follows the first outgoing link from node to node, checking word and target name at each
    // step. The assertion stops the test before a missing link would be dereferenced.
    RECOG_GRAMMAR_NODE_HANDLE node = grammar->firstNode;
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(node->outgoing, nullptr);
        // List cells hold untyped elements, so the cast must match what the list was filled with;
        // a node's outgoing list holds links.
        auto link = static_cast<RECOG_GRAMMAR_LINK_HANDLE>(node->outgoing->element);
        EXPECT_EQ(link->word, words[i]);
        // The number in a name is that of the word leading to the node: "one" leads to Node0 and
        // "three" to Node2.
        EXPECT_EQ(nameOf(link->to), "Node" + std::to_string(i));
        node = link->to;
    }
    EXPECT_EQ(node->outgoing, nullptr);

    // 48 + START_NODE (24 + 11) + three "NodeN" (24 + 6 each) + three links (12 + 3 x 8 each).
    uint32_t size = 0;
    ASSERT_EQ(RECOG_getGrammarMemorySize(grammar, &size), RECOG_SUCCESS);
    // The sum is 48 + 35 + 90 + 108 = 281 bytes. Names count with their terminating null:
    // "START_NODE" takes 11 and "Node0" takes 6.
    EXPECT_EQ(size, 48u + 35u + 3u * 30u + 3u * 36u);

    ASSERT_EQ(RECOG_compileGrammar(grammar, true), RECOG_SUCCESS);
    EXPECT_EQ(grammar->compiled.nodeCount, 4u);
    // The entry is read only after the compilation, which is what connects a node to its place in
    // the table.
    const RECOG_GRAMMAR_NODE_ENTRY* start = grammar->firstNode->entry;
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->node, grammar->firstNode);
    // One word exit, then a self-loop per speaker-independent word.
    EXPECT_EQ(exitWords(start), (std::vector<std::string>{"one", "&SIL", "&WC", "&GARBAGE00"}));
    EXPECT_EQ(start->exits[0].successorCount, 1u);
    EXPECT_EQ(start->exits[0].successors[0]->node->name, std::string("Node0"));
    // Exit 0 is the word link, so the loop begins at 1. The self-loops lead back to the entry
    // itself and carry no targets, since no link of the grammar stands behind them.
    for (uint32_t e = 1; e < start->exitCount; ++e) {
        ASSERT_EQ(start->exits[e].successorCount, 1u);
        EXPECT_EQ(start->exits[e].successors[0], start);
        EXPECT_EQ(start->exits[e].firstTarget, nullptr);
        EXPECT_EQ(start->exits[e].targetCount, 0);
    }

    // Freeing the grammar gives back its vocabulary reference, 2 to 1, and takes it off the
    // instance's list.
    EXPECT_EQ(RECOG_freeGrammar(grammar), RECOG_SUCCESS);
    EXPECT_EQ(vocab->referenceCount, 1);
    EXPECT_EQ(RECOG_getLastGrammar(recog), nullptr);
}

// The graph built here: START_NODE goes by "one" to A, by "two" to B and by "one" to B, then A and
// B both go by "three" to the terminal node.
TEST_F(GrammarTest, LinksOfOneWordToSeveralNodesCompileToOneExit) {
    RECOG_GRAMMAR grammar = nullptr;
    ASSERT_EQ(RECOG_createGrammar(recog, vocab, &grammar), RECOG_SUCCESS);
    RECOG_GRAMMAR_NODE_HANDLE start = nullptr, a = nullptr, b = nullptr;
    ASSERT_EQ(RECOG_addGrammarNode(grammar, 0, "START_NODE", &start), RECOG_SUCCESS);
    ASSERT_EQ(RECOG_addGrammarNode(grammar, 1, "A", &a), RECOG_SUCCESS);
    ASSERT_EQ(RECOG_addGrammarNode(grammar, 2, "B", &b), RECOG_SUCCESS);
    ASSERT_EQ(RECOG_addGrammarLink(grammar, words[0], start, a, nullptr), RECOG_SUCCESS);
    ASSERT_EQ(RECOG_addGrammarLink(grammar, words[1], start, b, nullptr), RECOG_SUCCESS);
    // This second link of "one" is made after the link of "two", so the two links that share an
    // exit are not neighbours in the list.
    ASSERT_EQ(RECOG_addGrammarLink(grammar, words[0], start, b, nullptr), RECOG_SUCCESS);
    // A null target is the terminal node, made once.
    RECOG_GRAMMAR_LINK_HANDLE toEnd1 = nullptr, toEnd2 = nullptr;
    ASSERT_EQ(RECOG_addGrammarLink(grammar, words[2], a, nullptr, &toEnd1), RECOG_SUCCESS);
    ASSERT_EQ(RECOG_addGrammarLink(grammar, words[2], b, nullptr, &toEnd2), RECOG_SUCCESS);
    ASSERT_NE(grammar->terminalNode, nullptr);
    EXPECT_EQ(toEnd1->to, grammar->terminalNode);
    EXPECT_EQ(toEnd2->to, grammar->terminalNode);
    EXPECT_EQ(nameOf(grammar->terminalNode), "GTN");
    EXPECT_EQ(grammar->terminalNode->id, -1);
    // START_NODE, A, B and one terminal node, although two links were made with a null target.
    EXPECT_EQ(RECOGDAT_countNodes(grammar), 4u);
    RECOG_GRAMMAR_NODE_HANDLE found = nullptr;
    // The terminal node is found by its id of -1 like an ordinary node, while an id that no node
    // has is a failure.
    EXPECT_EQ(RECOG_findNodeById(grammar, -1, &found), RECOG_SUCCESS);
    EXPECT_EQ(found, grammar->terminalNode);
    EXPECT_EQ(RECOG_findNodeById(grammar, 7, &found), RECOG_FAILURE);
    // The lookup by name ignores case.
    EXPECT_EQ(RECOGDAT_findNodeByName(grammar, "start_node"), start);

    ASSERT_EQ(RECOG_compileGrammar(grammar, false), RECOG_SUCCESS);
    // The entry pointer serves for this compilation only; after the next one the test reads
    // start->entry again instead of using the old pointer.
    const RECOG_GRAMMAR_NODE_ENTRY* entry = start->entry;
    // The outgoing list is newest first: "one" (to B), "two", "one" (to A).
    ASSERT_EQ(exitWords(entry), (std::vector<std::string>{"one", "two", "&SIL", "&WC", "&GARBAGE00"}));
    ASSERT_EQ(entry->exits[0].successorCount, 2u);
    // The last link in list order (the first made, to A) takes slot 0.
    EXPECT_EQ(entry->exits[0].successors[0], a->entry);
    EXPECT_EQ(entry->exits[0].successors[1], b->entry);
    // "two" leads only to B, so its exit has B's entry in its first slot.
    EXPECT_EQ(entry->exits[1].successors[0], b->entry);
    // The terminal node has only the self-loops.
    EXPECT_EQ(grammar->terminalNode->entry->exitCount, 3u);

    // Removing a node removes its links in both directions.
    ASSERT_EQ(RECOG_removeGrammarNode(grammar, b), RECOG_SUCCESS);
    // There were five links. Removing B takes two that come in from START_NODE and one that goes
    // out to the terminal node, so 5 - 3 = 2 are left.
    EXPECT_EQ(RECOGDAT_countLinks(grammar), 2u);
    EXPECT_EQ(RECOGDAT_countNodes(grammar), 3u);
    ASSERT_EQ(RECOG_compileGrammar(grammar, false), RECOG_SUCCESS);
    // The only link of "two" went to B, so that exit is gone, while "one" stays through its link
    // to A.
    EXPECT_EQ(exitWords(start->entry), (std::vector<std::string>{"one", "&SIL", "&WC", "&GARBAGE00"}));

    // Clearing keeps the nodes and drops the links; the byte count falls back to the nodes'.
    ASSERT_EQ(RECOG_clearGrammar(grammar), RECOG_SUCCESS);
    EXPECT_EQ(RECOGDAT_countLinks(grammar), 0u);
    EXPECT_EQ(RECOGDAT_countNodes(grammar), 3u);
    // The nodes left are START_NODE, A and the terminal node "GTN", so the size is 48 + 35 + 26 +
    // 28 = 137 bytes.
    EXPECT_EQ(grammar->byteSize, 48u + (24u + 11u) + (24u + 2u) + (24u + 4u));
}

TEST_F(GrammarTest, TextGrammarIsALoopOverItsWordsInANewVocabulary) {
    // An instance has one active vocabulary at a time and the text grammar makes its own, so the
    // fixture's must go first. The handles in words must not be used after this.
    RECOG_freeVocab(vocab);
    vocab = nullptr;
    RECOG_VOCAB textVocab = nullptr;
    RECOG_GRAMMAR grammar = nullptr;
    RECOG_GRAMMAR_NODE_HANDLE start = nullptr;
    ASSERT_EQ(RECOG_createTextGrammar(recog, "yes no", " ", &textVocab, &grammar, &start), RECOG_SUCCESS);
    EXPECT_EQ(RECOG_getActiveVocab(recog), textVocab);
    EXPECT_EQ(textVocab->wordCount, 2);
    EXPECT_EQ(textVocab->contentWordCount, 2);
    EXPECT_EQ(RECOGDAT_countNodes(grammar), 1u);
    EXPECT_EQ(nameOf(start), "START_NODE");
    // A set leaves the order of the links open. It would also hide a repeated link, which the link
    // count of 2 below rules out.
    std::set<std::string> loops;
    for (const RECOG_LIST_CELL* cell = start->outgoing; cell != nullptr; cell = cell->next) {
        auto link = static_cast<RECOG_GRAMMAR_LINK_HANDLE>(cell->element);
        EXPECT_EQ(link->to, start);
        loops.insert(link->word->text);
    }
    EXPECT_EQ(loops, (std::set<std::string>{"yes", "no"}));
    EXPECT_EQ(RECOGDAT_countLinks(grammar), 2u);
    // The speaker-independent words went with the freed task vocabulary: no self-loops of them.
    ASSERT_EQ(RECOG_compileGrammar(grammar, false), RECOG_SUCCESS);
    EXPECT_EQ(start->entry->exitCount, 2u);
    EXPECT_EQ(RECOG_getSIHandles(recog, nullptr), 0);
    // A second text grammar finds an active vocabulary and makes nothing.
    RECOG_VOCAB again = nullptr;
    RECOG_GRAMMAR second = nullptr;
    // The status is the one for a second vocabulary. start is an output argument here too, so it
    // is not read again afterwards.
    EXPECT_EQ(RECOG_createTextGrammar(recog, "stop", " ", &again, &second, &start), RECOG_OUT_OF_MEMORY);
    // The first grammar is still the last one listed, so the failed call left no partly built
    // grammar behind.
    EXPECT_EQ(RECOG_getLastGrammar(recog)->grammar, grammar);
}

TEST_F(GrammarTest, ReachableCompilationCompilesOnlyWhatTheStartReaches) {
    RECOG_GRAMMAR grammar = nullptr;
    ASSERT_EQ(RECOG_createGrammar(recog, vocab, &grammar), RECOG_SUCCESS);
    RECOG_GRAMMAR_NODE_HANDLE start = nullptr, middle = nullptr, end = nullptr, island = nullptr;
    RECOG_addGrammarNode(grammar, 0, "START_NODE", &start);
    RECOG_addGrammarNode(grammar, 1, "M", &middle);
    RECOG_addGrammarNode(grammar, 2, "E", &end);
    RECOG_addGrammarNode(grammar, 3, "I", &island);
    RECOG_addGrammarLink(grammar, words[0], start, middle, nullptr);
    RECOG_addGrammarLink(grammar, words[1], middle, end, nullptr);
    RECOG_addGrammarLink(grammar, words[1], middle, start, nullptr);
    RECOG_addGrammarLink(grammar, words[2], island, start, nullptr);

    // M and START_NODE link to each other, so the walk has to recognise nodes it has already met
    // in order to end.
    ASSERT_EQ(RECOG_compileGrammarFrom(grammar, middle, nullptr), RECOG_SUCCESS);
    // The table has an entry for each of the four nodes, reached or not.
    EXPECT_EQ(grammar->compiled.nodeCount, 4u);
    EXPECT_GT(start->entry->exitCount, 0u);
    EXPECT_GT(middle->entry->exitCount, 0u);
    EXPECT_GT(end->entry->exitCount, 0u);
    // Even a node without links gets the self-loop exits when it is compiled, so an exit count of
    // 0 marks a node that was not compiled.
    EXPECT_EQ(island->entry->exitCount, 0u);

    // From a node with no outgoing links only that node is compiled.
    ASSERT_EQ(RECOG_compileGrammarFrom(grammar, end, nullptr), RECOG_SUCCESS);
    EXPECT_EQ(exitWords(end->entry), (std::vector<std::string>{"&SIL", "&WC", "&GARBAGE00"}));
    // START_NODE and M had exits after the first call, so each compilation starts over instead of
    // adding to the last.
    EXPECT_EQ(start->entry->exitCount, 0u);
    EXPECT_EQ(middle->entry->exitCount, 0u);
}

TEST_F(GrammarTest, ALinkToAnotherGrammarsNodeIsNotCompiled) {
    RECOG_GRAMMAR first = nullptr, second = nullptr;
    ASSERT_EQ(RECOG_createGrammar(recog, vocab, &first), RECOG_SUCCESS);
    ASSERT_EQ(RECOG_createGrammar(recog, vocab, &second), RECOG_SUCCESS);
    RECOG_GRAMMAR_NODE_HANDLE a = nullptr, foreign = nullptr;
    RECOG_addGrammarNode(first, 0, "START_NODE", &a);
    RECOG_addGrammarNode(second, 0, "START_NODE", &foreign);
    // The second grammar is compiled first, so the foreign node already has an entry and the
    // failures below cannot come from a missing one.
    ASSERT_EQ(RECOG_compileGrammar(second, false), RECOG_SUCCESS);
    // Adding a link does not check which grammar the target belongs to; compiling does.
    ASSERT_EQ(RECOG_addGrammarLink(first, words[0], a, foreign, nullptr), RECOG_SUCCESS);
    EXPECT_EQ(RECOG_compileGrammar(first, false), RECOG_FAILURE);
    EXPECT_EQ(RECOG_compileGrammarFrom(first, a, nullptr), RECOG_FAILURE);
    // The node to start from must belong to the grammar being compiled as well.
    EXPECT_EQ(RECOG_compileGrammarFrom(first, foreign, nullptr), RECOG_FAILURE);
}

TEST_F(GrammarTest, IteratorsWalkLinksAndWords) {
    RECOG_GRAMMAR grammar = nullptr;
    ASSERT_EQ(RECOG_createGrammar(recog, vocab, &grammar), RECOG_SUCCESS);
    RECOG_GRAMMAR_NODE_HANDLE start = nullptr, end = nullptr;
    RECOG_addGrammarNode(grammar, 0, "START_NODE", &start);
    RECOG_addGrammarNode(grammar, 1, "E", &end);
    RECOG_addGrammarLink(grammar, words[0], start, end, nullptr);
    RECOG_addGrammarLink(grammar, words[1], start, end, nullptr);

    // An empty list ends at once.
    RECOG_ITERATOR* iterator = nullptr;
    ASSERT_EQ(RECOG_createIterator(end, &iterator), RECOG_SUCCESS);
    // A value other than null shows that reaching the end of the list really sets the element to
    // null.
    void* element = reinterpret_cast<void*>(1);
    EXPECT_EQ(RECOG_iteratorFirst(iterator, &element), RECOG_END_OF_LIST);
    EXPECT_EQ(element, nullptr);
    // Takes the address of the pointer so that it can reset it, which lets the same variable be
    // used for the next iterator.
    RECOG_freeAndNull(&iterator);
    EXPECT_EQ(iterator, nullptr);

    // Collects the words of the links an iterator yields, stopping at the first status other than
    // success. It casts each item to a link, so it must not be given an iterator over words.
    const auto walk = [](RECOG_ITERATOR* it) {
        std::vector<std::string> seen;
        void* item = nullptr;
        for (RECOG_STATUS s = RECOG_iteratorFirst(it, &item); s == RECOG_SUCCESS;
             s = RECOG_iteratorNext(it, &item))
            seen.push_back(static_cast<RECOG_GRAMMAR_LINK_HANDLE>(item)->word->text);
        return seen;
    };
    // The end node has two incoming links and no outgoing ones. The plain iterator found nothing,
    // and this one yields the incoming links, newest first.
    ASSERT_EQ(RECOG_createIteratorAlt(end, &iterator), RECOG_SUCCESS);
    EXPECT_EQ(walk(iterator), (std::vector<std::string>{"two", "one"}));
    RECOG_freeAndNull(&iterator);

    ASSERT_EQ(RECOG_createIteratorAlt(vocab, &iterator), RECOG_SUCCESS);
    size_t count = 0;
    void* item = nullptr;
    for (RECOG_STATUS s = RECOG_iteratorFirst(iterator, &item); s == RECOG_SUCCESS;
         s = RECOG_iteratorNext(iterator, &item))
        ++count;
    // The count includes the speaker-independent words, so it is 3 + 3 = 6 here.
    EXPECT_EQ(count, vocab->wordCount);
    // Asking again past the end gives the same status instead of starting over.
    EXPECT_EQ(RECOG_iteratorNext(iterator, &item), RECOG_END_OF_LIST);
    RECOG_freeAndNull(&iterator);

    RECOG_ITERATOR* none = nullptr;
    EXPECT_EQ(RECOG_createIterator(nullptr, &none), RECOG_FAILURE);
    EXPECT_EQ(RECOG_checkGrammarArguments(start, end, nullptr), RECOG_FAILURE);
    EXPECT_EQ(RECOG_checkGrammarArguments(start, end, vocab), RECOG_SUCCESS);
}

TEST_F(GrammarTest, DestroyingAllVocabulariesFreesEveryGrammarAndTheVocabulary) {
    // One word is enough here, as only the number of grammars matters.
    const RECOG_WORD sequence[] = {words[0], nullptr};
    RECOG_GRAMMAR first = nullptr, second = nullptr;
    ASSERT_EQ(RECOG_createWordSequenceGrammar(recog, vocab, sequence, &first), RECOG_SUCCESS);
    ASSERT_EQ(RECOG_createWordSequenceGrammar(recog, vocab, sequence, &second), RECOG_SUCCESS);
    EXPECT_EQ(RECOG_getLastGrammar(recog)->grammar, second);
    EXPECT_EQ(LIST_getCount(&recog->grammarList), 2);
    // The test frees neither grammar itself. Both hold a reference on the vocabulary, so this one
    // call has to deal with the grammars as well as with the vocabulary.
    EXPECT_EQ(RECOG_destroyAllVocabularies(recog), RECOG_SUCCESS);
    EXPECT_EQ(LIST_getCount(&recog->grammarList), 0);
    EXPECT_EQ(RECOG_getActiveVocab(recog), nullptr);
}

} // namespace
} // namespace vocabtest
