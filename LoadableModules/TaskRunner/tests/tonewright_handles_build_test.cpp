// Dialogs built from a parsed application: the voice.Node and voice.Link objects, their arguments,
// ends and ids, and the constructors' failures.
#include "LoadableModules/TaskRunner/Tonewright/Handles/DialogInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/LinkInstance.h"
#include "LoadableModules/TaskRunner/Tonewright/Handles/NodeInstance.h"
#include "LoadableModules/TaskRunner/Vad/VadDialog.h"
#include "LoadableModules/TaskRunner/tests/tonewright_handles_support.h"
#include "LoadableModules/TaskRunner/tests/tonewright_objects_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using Tonewright::DialogInstance;
using Tonewright::LinkInstance;
using Tonewright::NodeInstance;
using Tonewright::VadDialog;
using Tonewright::VadLink;
using Tonewright::VadLinkType;
using Tonewright::VadNode;
using namespace handlestest;
using objectstest::reprOf;
using objectstest::run;

namespace {

using DialogBuild = HandlesTest;

TEST_F(DialogBuild, NodesAndLinksOfTheModelWithTheirArgumentsEndsAndIds) {
    const DialogInstance dialog = buildDialog(L"pick", "d");
    EXPECT_EQ(reprOf("list(d.nodes)"), "['ask', 'ready']");
    EXPECT_EQ(reprOf("list(d.links)"), "['digits', 'wrong', 'done']");
    EXPECT_EQ(reprOf("d._start_node is d.nodes['ask']"), "True");

    // The node's six arguments: the arguments dict in key order, whatever the document's order.
    const std::string ask = "d.nodes['ask']";
    EXPECT_EQ(reprOf("(" + ask + ".name, " + ask + ".prompt, " + ask + ".help_prompt, " + ask +
                     ".prompt_is_priority, " + ask + ".on_entry_method)"),
              "('ask', 'Prüfziffer?', 'Say the digit', True, 'pick.enter')");
    EXPECT_EQ(reprOf("list(" + ask + ".on_entry_method_args.items())"), "[('a', '1'), ('b', '2')]");
    EXPECT_EQ(reprOf("d.nodes['ready'].prompt_is_priority"), "False");
    EXPECT_EQ(reprOf("hasattr(" + ask + ", '_id')"), "False");

    // Links: words in sorted order, the ends are the dialog's own nodes, "_id" the model's id.
    EXPECT_EQ(reprOf("list(d.links['digits'].vocab)"), "['five', 'six']");
    EXPECT_EQ(
        reprOf("[(l._id, l.source_node.name, l.dest_node.name, l.link_is_echo) for l in d.links.values()]"),
        "[(7, 'ask', 'ready', True), (8, 'ready', 'ask', False), (9, 'ready', 'ask', False)]");
    EXPECT_EQ(reprOf("d.links['digits'].source_node is d.nodes['ask']"), "True");
    EXPECT_EQ(reprOf("(d.links['wrong'].conditional_method, d.links['wrong'].conditional_method_args)"),
              "('pick.wrong', {'expected': '5'})");

    // Through the handles: the transition types of the model and the nodes' links and words.
    const NodeInstance ready = dialog.getNodeByName(L"ready");
    std::vector<std::pair<std::wstring, VadLinkType>> types;
    for (const LinkInstance& link : ready.getOutLinks()) {
        types.emplace_back(link.getName(), link.getTransitionType());
    }
    EXPECT_EQ(types, (std::vector<std::pair<std::wstring, VadLinkType>>{{L"wrong", VadLinkType::Conditional},
                                                                        {L"done", VadLinkType::Default}}));
    EXPECT_EQ(dialog.getNodeByName(L"ask").getVocabulary(), (std::set<std::wstring>{L"five", L"six"}));
    EXPECT_TRUE(dialog.getNodeByName(L"ask").hasVocab());
    EXPECT_FALSE(ready.hasVocab());
    EXPECT_EQ(dialog.getStartNode(), dialog.getNodeByName(L"ask"));
    const LinkInstance digits(objectstest::eval("d.links['digits']").getImpl());
    EXPECT_EQ(digits.getSourceNode(), dialog.getNodeByName(L"ask"));
    EXPECT_EQ(digits.getDestNode(), ready);
    EXPECT_TRUE(digits.isEcho());
    EXPECT_EQ(digits.getConditionalMethodArgs(), (std::map<std::wstring, std::wstring>{}));
    EXPECT_EQ(LinkInstance(objectstest::eval("d.links['wrong']").getImpl()).getConditionalMethodArgs(),
              (std::map<std::wstring, std::wstring>{{L"expected", L"5"}}));
    EXPECT_EQ(dialog.getNodeByName(L"ask").getOnEntryMethodArgs(),
              (std::map<std::wstring, std::wstring>{{L"a", L"1"}, {L"b", L"2"}}));
}

TEST_F(DialogBuild, LinkWithAnEndOutsideTheModelCreatesNoLink) {
    const DialogInstance dialog = buildDialog(L"other", "d");
    run("made = []\n"
        "class CountingLink(voice.Link):\n"
        "    def __init__(self, *args):\n"
        "        made.append(args[0])\n"
        "        super().__init__(*args)\n"
        "real_link = voice.Link\n"
        "voice.Link = CountingLink\n");
    VadDialog model = sampleApplication().dialogs.at(L"other");
    struct Case {
        VadLink link;
        std::string message;
    };
    const Case cases[] = {
        {VadLink(1, L"out", 1, 5, L"go", false),
         "LinkInstance: Could not find destination node in VadDialog"},
        {VadLink(2, L"in", 5, 1, L"go", false), "LinkInstance: Could not find source node in VadDialog"},
    };
    for (const Case& c : cases) {
        try {
            LinkInstance link(c.link, model, dialog);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A good link is made through the same (replaced) class, so the count above is meaningful.
    const LinkInstance good(VadLink(3, L"self", 1, 1, L"go", false), model, dialog);
    EXPECT_EQ(reprOf("made"), "['self']");
    EXPECT_EQ(reprOf("d.nodes['only'].out_links[0]._id"), "3");
    run("voice.Link = real_link");
}

TEST_F(DialogBuild, ConstructorFailuresNameTheirStep) {
    const DialogInstance dialog = buildDialog(L"other", "d");
    const VadDialog& model = sampleApplication().dialogs.at(L"other");
    const VadNode node(3, L"n", L"p", L"", L"", false);
    const VadLink link(4, L"l", 1, 1, L"w", false);
    struct Case {
        std::string setup;
        std::function<void()> build;
        std::string message;
        std::string restore;
    };
    const std::vector<Case> cases = {
        {"saved = sys.modules.pop('voice')", [&] { NodeInstance{node}; },
         "Tonewright::NodeInstance::NodeInstance(): Unable to import voice module",
         "sys.modules['voice'] = saved"},
        {"saved = sys.modules.pop('voice')", [&] { LinkInstance(link, model, dialog); },
         "Tonewright::LinkInstance::LinkInstance(): Unable to import voice module",
         "sys.modules['voice'] = saved"},
        {"saved = voice.Node; del voice.Node", [&] { NodeInstance{node}; },
         "Tonewright::NodeInstance::NodeInstance(): Unable to retrieve Node type", "voice.Node = saved"},
        {"saved = voice.Link; del voice.Link", [&] { LinkInstance(link, model, dialog); },
         "Tonewright::LinkInstance::LinkInstance(): Unable to retrieve Link type", "voice.Link = saved"},
        {"saved = voice.Node\n"
         "def broken(*args): raise ValueError('no node')\n"
         "voice.Node = broken",
         [&] { NodeInstance{node}; }, "Tonewright::NodeInstance::NodeInstance(): Unable to create Node",
         "voice.Node = saved"},
        {"saved = voice.Link\n"
         "def broken(*args): raise ValueError('no link')\n"
         "voice.Link = broken",
         [&] { LinkInstance(link, model, dialog); },
         "Tonewright::LinkInstance::LinkInstance(): Unable to create Link", "voice.Link = saved"},
        {"saved = voice.Link\n"
         "class Fixed(voice.Link):\n"
         "    def __setattr__(self, name, value):\n"
         "        if name == '_id' and value is not None: raise AttributeError('fixed')\n"
         "        super().__setattr__(name, value)\n"
         "voice.Link = Fixed",
         [&] { LinkInstance(link, model, dialog); },
         "Tonewright::LinkInstance::LinkInstance(): Unable to set node id", "voice.Link = saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        run(c.setup);
        expectPythonFailure(c.build, c.message);
        run(c.restore);
    }
    // Everything restored: both build again.
    EXPECT_EQ(NodeInstance(node).getName(), L"n");
    EXPECT_EQ(LinkInstance(link, model, dialog).getName(), L"l");
}

} // namespace
