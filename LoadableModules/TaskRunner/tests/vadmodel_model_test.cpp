// The voice-application records: checked additions, id and vocabulary queries, equality.
#include "LoadableModules/TaskRunner/Vad/VadApplication.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tonewright;

namespace {

VadDialog pickDialog() {
    VadDialog dialog(L"pick", 1);
    dialog.addNode(VadNode(1, L"ask", L"check digit", L"say the digit", L"", false));
    dialog.addNode(VadNode(7, L"ready", L"ready", L"", L"", true));
    dialog.addLink(VadLink(3, L"one", 1, 7, L"one", true));
    VadLink two(9, 1, 7, VadLinkType::Vocabulary);
    two.vocabulary = {L"two", L"deux"};
    dialog.addLink(two);
    dialog.addLink(VadLink(4, 7, 1, VadLinkType::Default));
    VadLink wrong(5, 7, 1, VadLinkType::Conditional);
    wrong.conditionalMethod = L"pick.wrong";
    dialog.addLink(wrong);
    dialog.addEntryLink(VadLink(20, L"enter", VAD_ID_NONE, 1, L"go", false));
    return dialog;
}

} // namespace

TEST(VadDialogTest, EntryLinksAreCheckedSourceFirst) {
    VadDialog dialog(L"d", VAD_ID_NONE);
    struct Case {
        VadLink link;
        const char* error;
    };
    const Case cases[] = {
        {VadLink(1, 0, 2, VadLinkType::Default), "entry links cannot have source IDs"},
        {VadLink(1, 0, 2, VadLinkType::Vocabulary), "entry links cannot have source IDs"},
        {VadLink(1, VAD_ID_NONE, 2, VadLinkType::Default), "entry links must be conditional or vocabulary"},
    };
    for (const Case& c : cases) {
        try {
            dialog.addEntryLink(c.link);
            ADD_FAILURE() << "accepted " << c.error;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(c.error, e.what());
        }
    }
    EXPECT_TRUE(dialog.hasNoEntryLinks());
    dialog.addEntryLink(VadLink(1, VAD_ID_NONE, 2, VadLinkType::Conditional));
    EXPECT_FALSE(dialog.hasNoEntryLinks());
}

TEST(VadDialogTest, LinksAndEntryLinksAreFoundByIdSeparately) {
    const VadDialog dialog = pickDialog();
    EXPECT_EQ(L"enter", dialog.getEntryLink(20).name);
    EXPECT_EQ(7u, dialog.getLink(3).destinationNodeId);
    EXPECT_THROW(
        {
            try {
                dialog.getLink(20);
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ("link not found.", e.what());
                throw;
            }
        },
        std::invalid_argument);
    EXPECT_THROW(
        {
            try {
                dialog.getEntryLink(3);
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ("entry link not found.", e.what());
                throw;
            }
        },
        std::invalid_argument);
}

TEST(VadDialogTest, NextIdsFollowTheLargestAndIgnoreEntryLinks) {
    VadDialog dialog(L"d", VAD_ID_NONE);
    EXPECT_EQ(1u, dialog.nextLinkId());
    EXPECT_EQ(1u, dialog.nextNodeId());
    dialog.addEntryLink(VadLink(50, L"e", VAD_ID_NONE, 1, L"w", false));
    EXPECT_EQ(1u, dialog.nextLinkId());

    const VadDialog pick = pickDialog();
    EXPECT_EQ(10u, pick.nextLinkId());
    EXPECT_EQ(8u, pick.nextNodeId());
}

TEST(VadDialogTest, NodeQueriesSeeOnlyOrdinaryLinksFromThatNode) {
    const VadDialog dialog = pickDialog();
    EXPECT_TRUE(dialog.hasLinkFromNode(7));
    EXPECT_FALSE(dialog.hasLinkFromNode(VAD_ID_NONE)); // only the entry link has no source

    std::set<uint32_t> ids{99};
    dialog.getLinkIdsFromNode(7, ids);
    EXPECT_EQ((std::set<uint32_t>{4, 5, 99}), ids);

    std::set<std::wstring> words;
    EXPECT_TRUE(dialog.getNodeVocabulary(1, words));
    EXPECT_EQ((std::set<std::wstring>{L"deux", L"one", L"two"}), words);
    std::set<std::wstring> none;
    EXPECT_FALSE(dialog.getNodeVocabulary(7, none));
    EXPECT_TRUE(none.empty());
}

TEST(VadDialogTest, AddNodeReplacesBySameId) {
    VadDialog dialog(L"d", VAD_ID_NONE);
    dialog.addNode(VadNode(2, L"first", L"a", L"", L"", false));
    dialog.addNode(VadNode(2, L"second", L"b", L"", L"", false));
    ASSERT_EQ(1u, dialog.nodes.size());
    EXPECT_EQ(L"second", dialog.nodes.at(2).name);
}

TEST(VadApplicationTest, VocabularyTakesDisabledGlobalsAndNoEntryLinkWords) {
    VadApplication application;
    application.dialogs[L"pick"] = pickDialog();
    application.globalVocabulary.emplace_back(L"help", L"", true, true);
    application.globalVocabulary.emplace_back(L"quit", L"m.quit", false, false);

    std::set<std::wstring> words;
    application.collectVocabulary(words);
    EXPECT_EQ((std::set<std::wstring>{L"deux", L"help", L"one", L"quit", L"two"}), words);
    EXPECT_EQ((std::set<std::wstring>{L"help", L"quit"}), application.getGlobalVocabulary());
    ASSERT_EQ(2u, application.getGlobalWords().size());
    EXPECT_EQ(L"m.quit", application.getGlobalWords()[1].function);

    EXPECT_TRUE(application.hasLinkFromNode(L"pick", 1));
    EXPECT_FALSE(application.hasLinkFromNode(L"pick", 2));
    EXPECT_FALSE(application.hasLinkFromNode(L"other", 1));
}

TEST(VadRecordsTest, EqualityComparesTheNamedFieldsOnly) {
    VadNode node(1, L"n", L"p", L"h", L"m.f", false);
    VadNode sameTexts(2, L"n", L"p", L"h", L"", true);
    EXPECT_EQ(node, sameTexts);
    sameTexts.helpPrompt = L"x";
    EXPECT_FALSE(node == sameTexts);

    VadLink link(1, 2, 3, VadLinkType::Conditional);
    link.conditionalMethod = L"m.f";
    VadLink other = link;
    other.id = 8;
    other.name = L"other";
    other.conditionalArguments[L"a"] = L"b";
    EXPECT_EQ(link, other);
    other.conditionalMethod = L"m.g";
    EXPECT_FALSE(link == other);

    VadDialog a = pickDialog();
    VadDialog b = pickDialog();
    b.name = L"renamed";
    b.entryLinks.clear();
    EXPECT_EQ(a, b);
    b.links.pop_back();
    EXPECT_FALSE(a == b);
    b = a;
    b.startNodeId = 7;
    EXPECT_FALSE(a == b);
}
