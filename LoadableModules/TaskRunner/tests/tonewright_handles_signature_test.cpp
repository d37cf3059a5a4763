// Dialog grammar handle records: the signature against Python's own hashlib over the UTF-16LE
// texts, what changes it, and the handles written back and refreshed.
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogGrammarHandles.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"
#include "LoadableModules/TaskRunner/tests/tonewright_handles_support.h"
#include "LoadableModules/TaskRunner/tests/tonewright_objects_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tonewright::DialogGrammarHandles;
using Tonewright::DialogInstance;
using Tonewright::NodeInstance;
using namespace handlestest;
using objectstest::reprOf;
using objectstest::run;

namespace {

class GrammarHandles : public HandlesTest {
protected:
    void SetUp() override {
        HandlesTest::SetUp();
        // The signature as a script would compute it, straight from the objects.
        run("import hashlib\n"
            "def signature(d, words, prefix):\n"
            "    md5 = hashlib.md5()\n"
            "    for w in words:\n"
            "        md5.update((prefix + w).encode('utf-16-le'))\n"
            "    nodes = {}\n"
            "    for n in d.nodes.values():\n"
            "        nodes.setdefault(n.name, n)\n"
            "    for name in sorted(nodes):\n"
            "        for l in nodes[name].out_links:\n"
            "            if l._is_vocab_link:\n"
            "                for w in sorted(l.vocab):\n"
            "                    md5.update(':'.join((d.name, name, l.name, w)).encode('utf-16-le'))\n"
            "    return ''.join('%X%X' % (b & 15, b >> 4) for b in md5.digest())\n");
    }
};

std::string utf8(const std::wstring& text) {
    std::string result;
    for (const wchar_t c : text) {
        result += c < 0x80 ? std::string(1, static_cast<char>(c)) : "?";
    }
    return result;
}

TEST_F(GrammarHandles, SignatureEqualsHashlibOverUtf16Le) {
    const DialogInstance dialog = buildDialog(L"pick", "d");
    // A word past the basic plane is a surrogate pair in UTF-16.
    run("d.links['digits'].vocab = ['five', 'six', 'g\\U0001d11e', '\\u00e9t\\u00e9']\n"
        "d.nodes['ready'].out_links.append(voice.Link('later', d.nodes['ready'], d.nodes['ask'], ['zero'], "
        "'', {}, "
        "False))\n");
    struct Case {
        std::vector<std::wstring> words;
        std::wstring prefix;
        std::string pythonWords;
    };
    const Case cases[] = {
        {{}, L"global ", "[]"},
        {{L"help", L"cancel"}, L"global ", "['help', 'cancel']"},
        {{L"cancel", L"help"}, L"global ", "['cancel', 'help']"},
        {{L"help"}, L"", "['help']"},
    };
    std::set<std::wstring> seen;
    for (const Case& c : cases) {
        const DialogGrammarHandles record(dialog, c.words, c.prefix);
        const std::wstring signature = record.signature();
        ASSERT_EQ(signature.size(), 32u);
        EXPECT_EQ("'" + utf8(signature) + "'",
                  reprOf("signature(d, " + c.pythonWords + ", '" + utf8(c.prefix) + "')"))
            << c.pythonWords;
        seen.insert(signature);
    }
    // Each list (order included) and prefix gives its own signature.
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(GrammarHandles, InstancesOfOneDialogShareTheSignatureUntilTheVocabularyChanges) {
    const DialogInstance first = buildDialog(L"pick", "d1");
    const DialogInstance second = buildDialog(L"pick", "d2");
    const std::vector<std::wstring> words{L"help"};
    const std::wstring signature = DialogGrammarHandles(first, words, L"global ").signature();
    EXPECT_EQ(DialogGrammarHandles(second, words, L"global ").signature(), signature);
    // Handles, prompts and links without words are not part of it.
    second.setRecogHandle(99);
    run("d2.nodes['ready'].prompt = 'changed'\nd2.links['done'].name = 'renamed'");
    EXPECT_EQ(DialogGrammarHandles(second, words, L"global ").signature(), signature);

    EXPECT_NE(DialogGrammarHandles(first, {L"help", L"cancel"}, L"global ").signature(), signature);
    run("d2.links['digits'].vocab = ['five', 'six', 'seven']");
    EXPECT_NE(DialogGrammarHandles(second, words, L"global ").signature(), signature);
    run("d1.links['digits'].name = 'numbers'");
    EXPECT_NE(DialogGrammarHandles(first, words, L"global ").signature(), signature);
}

TEST_F(GrammarHandles, AppliedAndCapturedByNodeName) {
    const DialogInstance compiled = buildDialog(L"pick", "d1");
    compiled.setRecogHandle(0xFFFFFFFEu);
    compiled.getNodeByName(L"ask").setStartUtteranceRecogHandle(11);
    compiled.getNodeByName(L"ask").setMidUtteranceRecogHandle(12);
    compiled.getNodeByName(L"ready").setStartUtteranceRecogHandle(21);
    compiled.getNodeByName(L"ready").setMidUtteranceRecogHandle(22);
    DialogGrammarHandles record(compiled, {}, L"global ");
    EXPECT_EQ(record.dialogHandle(), 0xFFFFFFFEu);
    EXPECT_EQ(record.startUtteranceHandles(),
              (std::map<std::wstring, uint32_t>{{L"ask", 11}, {L"ready", 21}}));

    // A later instance whose node "ready" is named otherwise: that node keeps its handles.
    const DialogInstance later = buildDialog(L"pick", "d2");
    run("d2.nodes['ready'].name = 'renamed'\n"
        "d2.nodes['ready']._start_utterance_recog_handle = 5\n"
        "d2.nodes['ready']._mid_utterance_recog_handle = 6\n");
    record.applyTo(later);
    EXPECT_EQ(
        reprOf("(d2._recog_handle, [(n.name, n._start_utterance_recog_handle, n._mid_utterance_recog_handle) "
               "for n in d2.nodes.values()])"),
        "(4294967294, [('ask', 11, 12), ('renamed', 5, 6)])");

    // Captured: known names refreshed, new names not added.
    run("d2._recog_handle = 3\nd2.nodes['ask']._start_utterance_recog_handle = 31");
    record.captureFrom(later);
    EXPECT_EQ(record.dialogHandle(), 3u);
    EXPECT_EQ(record.startUtteranceHandles(),
              (std::map<std::wstring, uint32_t>{{L"ask", 31}, {L"ready", 21}}));
    EXPECT_EQ(record.midUtteranceHandles(), (std::map<std::wstring, uint32_t>{{L"ask", 12}, {L"ready", 22}}));
}

} // namespace
