// The terminal status codes of every content that maps them: the status each load reports for
// every code it may be handed, and the code a status change gives the contents that pick it from
// their own table.
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadFirmwareActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/ActionTestSupport.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/tests/LoadItemTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using actionstest::ActionItemTest;
using actionstest::ownedContent;
using Vextrel::ActionItem;
using Vextrel::ActionItemContent;

constexpr int32_t IN_PROGRESS = ActionItem::STATUS_IN_PROGRESS;
constexpr int32_t HOLDING = ActionItem::STATUS_HOLDING;
constexpr int32_t CANCELED = ActionItem::STATUS_CANCELED;
constexpr int32_t COMPLETED = ActionItem::STATUS_COMPLETED;

// Codes first..last give status.
struct Rows {
    int32_t first;
    int32_t last;
    int32_t status;
};

// Every listed code and its neighbours, the progress range and codes far outside.
std::vector<int32_t> codesToTry() {
    std::vector<int32_t> codes{INT_MIN, -1000, 1000, INT_MAX};
    for (int32_t code = -1; code <= 320; ++code)
        codes.push_back(code);
    return codes;
}

using TerminalCodesTest = ActionItemTest;

// A load's setStatus, which takes the terminal status code.
template <class Content> void setCode(const std::shared_ptr<ActionItemContent>& content, int32_t code) {
    std::dynamic_pointer_cast<Content>(content)->setStatus(code);
}

TEST_F(TerminalCodesTest, EveryCodeGivesEachLoadItsStatus) {
    const struct {
        const char* kind;
        void (*setStatus)(const std::shared_ptr<ActionItemContent>&, int32_t);
        std::vector<Rows> rows; // any other code fails the item
    } cases[] = {
        {"loadTaskPackage",
         &setCode<Vextrel::LoadTaskActionItem>,
         {{3, 3, IN_PROGRESS},
          {4, 4, COMPLETED},
          {56, 56, CANCELED},
          {57, 57, IN_PROGRESS},
          {64, 64, HOLDING}}},
        {"loadOperator",
         &setCode<Vextrel::OperatorLoadActionItem>,
         {{7, 7, IN_PROGRESS}, {8, 8, COMPLETED}, {56, 56, CANCELED}, {65, 65, HOLDING}}},
        {"loadVoiceModule",
         &setCode<Vextrel::LoadVoiceModuleActionItem>,
         {{56, 56, CANCELED}, {83, 83, HOLDING}, {84, 84, IN_PROGRESS}, {85, 85, COMPLETED}}},
        // 56 is not a profile code: a profile load is canceled by its own 107.
        {"loadProfile",
         &setCode<Vextrel::LoadFirmwareActionItem>,
         {{100, 100, IN_PROGRESS},
          {101, 101, HOLDING},
          {102, 104, IN_PROGRESS},
          {105, 105, COMPLETED},
          {107, 107, CANCELED},
          {110, 110, IN_PROGRESS},
          {111, 111, COMPLETED},
          {112, 115, IN_PROGRESS},
          {200, 300, IN_PROGRESS}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto content = ownedContent<ActionItemContent>(c.kind, 5);
        ASSERT_TRUE(content);
        const auto item = content->getActionItem();
        for (const int32_t code : codesToTry()) {
            SCOPED_TRACE(code);
            int32_t expected = ActionItem::STATUS_FAILED;
            for (const Rows& row : c.rows)
                if (code >= row.first && code <= row.last)
                    expected = row.status;
            c.setStatus(content, code);
            EXPECT_EQ(item->getStatus(), expected);
            const auto reported = reports();
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported.front().status, expected);
        }
    }
}

TEST_F(TerminalCodesTest, StatusChangesGiveTheCodesOfTheContentsTables) {
    const int32_t kept = 999;
    const struct {
        const char* kind;
        int32_t canceled;
        int32_t completed;
        int32_t failed;
    } cases[] = {
        {"bluetoothPairing", 56, 70, 71},
        {"networkPairing", 56, 70, 71},
        {"changeCredential", 56, kept, kept},
        {"loadTaskPackage", 56, 4, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto item = ownedContent<ActionItemContent>(c.kind, 6)->getActionItem();
        for (int32_t status = -1; status <= ActionItem::STATUS_UNKNOWN + 1; ++status) {
            SCOPED_TRACE(status);
            const int32_t expected = status == CANCELED                    ? c.canceled
                                     : status == COMPLETED                 ? c.completed
                                     : status == ActionItem::STATUS_FAILED ? c.failed
                                                                           : kept;
            item->setStatus(status, kept);
            EXPECT_EQ(item->getCode(), expected);
        }
    }
    // A task load keeps the version and type refusals whatever its status.
    const auto task = ownedContent<ActionItemContent>("loadTaskPackage", 8)->getActionItem();
    for (const int32_t refusal : {301, 302})
        for (const int32_t status : {CANCELED, COMPLETED, int32_t{ActionItem::STATUS_FAILED}}) {
            task->setStatus(status, refusal);
            EXPECT_EQ(task->getCode(), refusal);
        }
}

} // namespace
