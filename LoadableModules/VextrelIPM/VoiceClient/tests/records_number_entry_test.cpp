// Operator number entry: the digit wheel, matching against the operator list, the prefix check
// and taking digits back; the cyclic candidate cursor.
#include "LoadableModules/VextrelIPM/VoiceClient/Records/LoadOperatorByNumber.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/OperatorChoiceCursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Entry = VoiceClientMgmtServiceCallbackV1::ResponseData;
using List = LoadOperatorByNumber::OperatorList;

// Steps the wheel to the digit and selects it.
void enterDigit(LoadOperatorByNumber& entry, wchar_t digit) {
    // The digit must be one of the wheel's words, '0' to '9', or the loop does not end. The
    // starting position does not matter, because next() wraps from "done" to "0".
    while (entry.getCurrentWord() != std::wstring(1, digit))
        entry.next();
    entry.select();
}

void selectDone(LoadOperatorByNumber& entry) {
    // This needs the wheel at "0", where it stands after a selected digit, restartSelection() or
    // reset(). From another position one step back is not "done", and the ASSERT would leave the
    // helper without selecting.
    entry.previous(); // from "0" to "done"
    ASSERT_TRUE(entry.isDonePosition());
    entry.select();
}

// The wheel has eleven positions, "0" to "9" and "done". Selecting a digit appends it and returns
// to "0"; the entry is complete when the maximum is reached or "done" is selected.
TEST(OperatorNumberBuilderWheel, WrapsBetweenZeroAndDoneAndCompletesAtTheMaximum) {
    OperatorNumberBuilder builder;
    EXPECT_EQ(L"0", builder.getCurrentWord());
    builder.previous();
    EXPECT_EQ(L"done", builder.getCurrentWord());
    builder.next();
    EXPECT_EQ(L"0", builder.getCurrentWord());

    builder.setMaxDigits(3);
    // Four steps from "0" select 4. The wheel is then back at "0", so the two further selects
    // append zeros and reach the maximum of three digits, giving "400".
    for (int step = 0; step < 4; ++step)
        builder.next();
    builder.select();
    EXPECT_EQ(L"4", builder.getDigits());
    EXPECT_EQ(L"0", builder.getCurrentWord());
    EXPECT_FALSE(builder.isComplete());
    builder.select();
    builder.select();
    EXPECT_TRUE(builder.isComplete());
    EXPECT_EQ(L"400", builder.getDigits());
    builder.select(); // complete: nothing more is taken
    EXPECT_EQ(L"400", builder.getDigits());

    builder.next();
    builder.next();
    builder.removeLastDigit();
    EXPECT_EQ(L"40", builder.getDigits());
    EXPECT_FALSE(builder.isComplete());
    EXPECT_EQ(L"2", builder.getCurrentWord()); // the position stays

    // reset() also drops the maximum of 3 and restores the default of 10.
    builder.reset();
    EXPECT_EQ(10, builder.getMaxDigits());
    builder.previous();
    builder.select(); // "done" with no digits
    EXPECT_TRUE(builder.isComplete());
    EXPECT_TRUE(builder.isDonePosition());
    builder.removeLastDigit(); // no digits: only complete is cleared
    EXPECT_FALSE(builder.isComplete());
    EXPECT_EQ(L"", builder.getDigits());
    // The wheel was still on "done" after removeLastDigit(), so it takes restartSelection() to
    // bring it back to "0".
    builder.restartSelection();
    EXPECT_EQ(L"0", builder.getCurrentWord());
}

TEST(LoadOperatorByNumberSearch, NumbersOfOneLengthCompleteWithoutDone) {
    LoadOperatorByNumber entry;
    entry.setOperatorList(std::make_shared<List>(List{{L"k12", L"Ann", L"12"}, {L"k15", L"Bob", L"15"}}));
    // The maximum is the length of the longest number in the list, so with two-digit numbers the
    // second digit completes the entry by itself.
    EXPECT_EQ(2, entry.getMaxDigits());

    enterDigit(entry, L'1');
    EXPECT_TRUE(entry.hasPinStartingWith());
    EXPECT_FALSE(entry.isComplete());
    // A fitting prefix is not yet a find: a match is reported once the entry is complete.
    EXPECT_FALSE(entry.isFound());
    enterDigit(entry, L'5');
    EXPECT_TRUE(entry.isComplete());
    ASSERT_TRUE(entry.isFound());
    EXPECT_EQ(L"k15", entry.getOperator().getOperatorPk());
    EXPECT_EQ(L"Bob", entry.getOperator().getOperName());
    EXPECT_EQ(L"15", entry.getEnteredNumber());
}

TEST(LoadOperatorByNumberSearch, AShorterNumberNeedsDoneAndAWrongPrefixIsTakenBack) {
    LoadOperatorByNumber entry;
    entry.setOperatorList(std::make_shared<List>(List{{L"k7", L"Cy", L"7"}, {L"k123", L"Dee", L"123"}}));
    EXPECT_EQ(3, entry.getMaxDigits());

    enterDigit(entry, L'7');
    // "7" already equals a whole number, but "123" allows three digits, so the entry stays open
    // until "done" is selected.
    EXPECT_FALSE(entry.isComplete());
    EXPECT_TRUE(entry.hasPinStartingWith());
    enterDigit(entry, L'2');
    EXPECT_FALSE(entry.hasPinStartingWith()); // no number begins with "72"
    entry.removeLastDigit();
    EXPECT_EQ(L"7", entry.getEnteredNumber());
    selectDone(entry);
    ASSERT_TRUE(entry.isFound());
    EXPECT_EQ(L"k7", entry.getOperator().getOperatorPk());

    // A completed search without a match finds nothing, whatever an earlier one found.
    entry.restartSelection();
    // restartSelection() puts the wheel at "0" and reopens the entry but keeps the "7" entered
    // before, so the 9 gives "79".
    enterDigit(entry, L'9');
    selectDone(entry);
    EXPECT_EQ(L"79", entry.getEnteredNumber());
    EXPECT_FALSE(entry.isFound());
    // Takes off the 9 and reopens the entry while the wheel stays on "done", so a single select()
    // completes it again.
    entry.removeLastDigit();
    ASSERT_TRUE(entry.isDonePosition());
    entry.select(); // "done" again, now with "7"
    ASSERT_TRUE(entry.isFound());
    entry.reset();
    EXPECT_FALSE(entry.isFound());
    EXPECT_FALSE(entry.hasPinStartingWith()); // no list any more
    // reset() drops the list and the found state but leaves the operator of the last match in
    // place, so isFound() has to be checked before getOperator() is used.
    EXPECT_EQ(L"k7", entry.getOperator().getOperatorPk());
}

TEST(LoadOperatorByNumberSearch, ListRulesMaximumFirstMatchAndEmptyNumbers) {
    LoadOperatorByNumber entry;
    EXPECT_THROW(entry.setOperatorList(nullptr), std::invalid_argument);

    entry.setOperatorList(std::make_shared<List>(List{{L"a", L"A", L""}, {L"b", L"B", L""}}));
    EXPECT_EQ(10, entry.getMaxDigits()); // no numbers: the maximum stays
    // Operators without a number do not count for the prefix check, even while nothing has been
    // entered.
    EXPECT_FALSE(entry.hasPinStartingWith());
    selectDone(entry); // "done" with no digits finds the first operator without a number
    EXPECT_TRUE(entry.isComplete());
    ASSERT_TRUE(entry.isFound());
    EXPECT_EQ(L"a", entry.getOperator().getOperatorPk());
    EXPECT_EQ(L"A", entry.getOperator().getOperName());

    // With every operator numbered, no digits match nobody.
    entry.reset();
    entry.setOperatorList(std::make_shared<List>(List{{L"c", L"C", L"3"}}));
    selectDone(entry);
    EXPECT_TRUE(entry.isComplete());
    EXPECT_FALSE(entry.isFound());

    entry.reset();
    entry.setOperatorList(std::make_shared<List>(List{
        {L"p", L"P", L"4444"}, {L"q", L"Q", L"666666"}, {L"r", L"R", L"55555"}, {L"s", L"S", L"666666"}}));
    // The longest number counts wherever it stands in the list: the lengths 4, 6, 5 and 6 give 6,
    // and the sixth digit completes the entry without "done".
    EXPECT_EQ(6, entry.getMaxDigits());
    for (int i = 0; i < 6; ++i)
        enterDigit(entry, L'6');
    EXPECT_TRUE(entry.isComplete());
    EXPECT_EQ(L"q", entry.getOperator().getOperatorPk()); // the first of two equal numbers
}

TEST(OperatorChoiceCursorSteps, WrapsBothWaysAndIsEmptyWithoutEntries) {
    OperatorChoiceCursor cursor;
    EXPECT_TRUE(cursor.isEmpty());
    // Stepping without a list is allowed and leaves the key empty.
    cursor.next();
    EXPECT_EQ("", cursor.currentKey());

    using Entries = OperatorChoiceCursor::EntryList;
    cursor.setList(std::make_shared<Entries>(Entries{OperatorChoiceCursor::makeEntry("1", "One"),
                                                     OperatorChoiceCursor::makeEntry("2", "Two"),
                                                     OperatorChoiceCursor::makeEntry("3", "Three")}));
    // A new list puts the cursor on its first entry, so one step back wraps to the last.
    EXPECT_EQ("1", cursor.currentKey());
    cursor.previous();
    EXPECT_EQ("3", cursor.currentKey());
    EXPECT_EQ("Three", cursor.currentSpokenName());
    // Three steps over three entries are a full round and end where they began.
    for (int step = 0; step < 3; ++step)
        cursor.next();
    EXPECT_EQ("3", cursor.currentKey());
    cursor.next();
    EXPECT_EQ("1", cursor.currentKey());

    // An empty list behaves like no list at all, and the position held in the old list does not
    // matter.
    cursor.setList(std::make_shared<Entries>());
    EXPECT_TRUE(cursor.isEmpty());
    cursor.previous();
    EXPECT_EQ("", cursor.currentSpokenName());
}

} // namespace
