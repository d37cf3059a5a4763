// LIST: positions, swaps, unlinking and freeing; DynamicArray growth.
#include "lib_vextrel/VUTILS/DynamicArray.h"
#include "lib_vextrel/VUTILS/LIST.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Item {
    LIST_NODE node;
    char name;
};

std::vector<char> g_freed;
void freeItem(LIST_NODE* node) {
    g_freed.push_back(reinterpret_cast<Item*>(node)->name);
}

std::string names(const LIST& list) {
    std::string text;
    for (LIST_NODE* n = LIST_getFirst(&list); n; n = LIST_getNext(n))
        text += reinterpret_cast<Item*>(n)->name;
    std::string backwards;
    for (LIST_NODE* n = LIST_getLast(&list); n; n = LIST_getPrev(n))
        backwards.insert(backwards.begin(), reinterpret_cast<Item*>(n)->name);
    EXPECT_EQ(text, backwards) << "links disagree";
    EXPECT_EQ(static_cast<int32_t>(text.size()), LIST_getCount(&list));
    return text;
}

class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_freed.clear();
        ASSERT_EQ(0, LIST_init(&list, freeItem));
    }
    void fill(const std::string& text) {
        items.resize(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            items[i].name = text[i];
            ASSERT_EQ(0, LIST_insertBefore(&list, &items[i].node, nullptr));
        }
    }
    LIST list{};
    std::vector<Item> items;
};

TEST_F(ListTest, SwapTable) {
    struct Case {
        const char* before;
        uint16_t a, b;
        int32_t status;
        const char* after;
    };
    const Case cases[] = {
        {"ABC", 1, 3, 0, "CBA"},   {"ABC", 2, 3, 0, "ACB"}, {"ABC", 1, 2, 0, "BAC"},
        {"ABC", 3, 1, 0, "CBA"},   {"ABC", 2, 2, 0, "ABC"}, {"ABC", 1, 4, -100, "ABC"},
        {"ABCD", 2, 4, 0, "ADCB"},
    };
    for (const Case& c : cases) {
        SetUp();
        fill(c.before);
        EXPECT_EQ(c.status, LIST_swap(&list, c.a, c.b)) << c.before << " " << c.a << "," << c.b;
        EXPECT_EQ(c.after, names(list)) << c.before << " " << c.a << "," << c.b;
    }
}

TEST_F(ListTest, GetAtAndPositionsFromBothEnds) {
    fill("ABCD");
    const char* expected = "ABCD";
    for (uint16_t position = 1; position <= 4; ++position) {
        LIST_NODE* node = LIST_getAt(&list, position);
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(expected[position - 1], reinterpret_cast<Item*>(node)->name);
        uint16_t found = 0;
        EXPECT_EQ(0, LIST_getPosition(&list, node, &found));
        EXPECT_EQ(position, found);
    }
    EXPECT_EQ(nullptr, LIST_getAt(&list, 0));
    EXPECT_EQ(nullptr, LIST_getAt(&list, 5));
    Item stranger{{nullptr, nullptr}, 'X'};
    uint16_t position = 9;
    EXPECT_EQ(-100, LIST_getPosition(&list, &stranger.node, &position));
    EXPECT_EQ(0, position);
    EXPECT_EQ(&items[3].node, LIST_walk(&items[0].node, 3));
    EXPECT_EQ(nullptr, LIST_walk(&items[0].node, 4));
    EXPECT_EQ(&items[0].node, LIST_walk(&items[2].node, -2));
}

TEST_F(ListTest, InsertAfterUnlinkDeleteAndFree) {
    fill("AC");
    Item b{{nullptr, nullptr}, 'B'};
    Item z{{nullptr, nullptr}, 'Z'};
    ASSERT_EQ(0, LIST_insertAfter(&list, &items[0].node, &b.node));
    ASSERT_EQ(0, LIST_insertAfter(&list, nullptr, &z.node));
    EXPECT_EQ("ZABC", names(list));
    EXPECT_EQ(0, LIST_unlink(&list, &z.node));
    EXPECT_EQ(nullptr, z.node.next);
    EXPECT_TRUE(g_freed.empty());
    EXPECT_EQ(0, LIST_delete(&list, &b.node));
    EXPECT_EQ(std::vector<char>{'B'}, g_freed);
    EXPECT_EQ(&items[0].node, LIST_removeFirst(&list));
    EXPECT_EQ("C", names(list));
    EXPECT_EQ(0, LIST_deleteAll(&list));
    EXPECT_EQ((std::vector<char>{'B', 'C'}), g_freed);
    EXPECT_EQ("", names(list));
    // An empty list frees nothing and refuses the delete.
    EXPECT_EQ(-100, LIST_delete(&list, &items[0].node));
    EXPECT_EQ(nullptr, LIST_removeFirst(&list));
    EXPECT_EQ((std::vector<char>{'B', 'C'}), g_freed);
    EXPECT_EQ(-1, LIST_getCount(nullptr));
    EXPECT_EQ(-100, LIST_init(&list, nullptr));
}

bool nameIs(LIST_NODE* node, va_list* arguments) {
    va_list copy;
    va_copy(copy, *arguments);
    const int wanted = va_arg(copy, int);
    va_end(copy);
    return reinterpret_cast<Item*>(node)->name == wanted;
}

TEST_F(ListTest, FindFirstPassesTheExtraArguments) {
    fill("ABCB");
    EXPECT_EQ(&items[1].node, LIST_findFirst(&list, nameIs, 'B'));
    EXPECT_EQ(nullptr, LIST_findFirst(&list, nameIs, 'Q'));
}

TEST_F(ListTest, CountCannotWrap) {
    std::vector<Item> many(0xFFFF);
    for (Item& item : many)
        ASSERT_EQ(0, LIST_insertBefore(&list, &item.node, nullptr));
    Item extra{};
    EXPECT_EQ(-100, LIST_insertBefore(&list, &extra.node, nullptr));
    EXPECT_EQ(-100, LIST_insertAfter(&list, nullptr, &extra.node));
    EXPECT_EQ(0xFFFF, LIST_getCount(&list));
}

TEST(DynamicArrayTest, GrowsByTheIncrementAndRefusesWithoutOne) {
    DynamicArray array;
    ASSERT_TRUE(VUTILS_initDynamicArray(&array, 2, 3, sizeof(int)));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(VUTILS_addToDynamicArray(&array, &i));
    EXPECT_EQ(6u, array.u32NumUsed);
    EXPECT_EQ(8u, array.u32NumAllocated); // 2, then 5, then 8
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(i, static_cast<int*>(array.DataUnion.paData)[i]);
    VUTILS_freeDynamicArray(&array);
    EXPECT_EQ(0u, array.u32NumAllocated);
    EXPECT_EQ(nullptr, array.DataUnion.paData);

    ASSERT_TRUE(VUTILS_initDynamicArray(&array, 1, 0, sizeof(void*)));
    int value = 0;
    EXPECT_TRUE(VUTILS_addPointerToDynamicArray(&array, &value));
    EXPECT_FALSE(VUTILS_addPointerToDynamicArray(&array, &value));
    EXPECT_EQ(&value, array.DataUnion.ppData[0]);
    VUTILS_freeDynamicArray(&array);
}

} // namespace
