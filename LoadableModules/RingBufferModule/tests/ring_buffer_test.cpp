// The log ring on its own: order, wrap at the end of the array, overwrite with the lost-messages
// warning, long messages read in pieces, tiny capacities, and random runs against a model.
#include "LoadableModules/RingBufferModule/StringRingBuffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

namespace {

// Reads one piece at position, which the ring advances. The '#' filling makes a missing terminator
// or an untouched buffer show up in the returned text. length must be at least 1, because the
// result is built up to the terminator.
std::wstring readAt(StringRingBuffer& ring, uint32_t& position, int length, int* result = nullptr) {
    std::vector<wchar_t> buffer(static_cast<size_t>(length), L'#');
    const int r = ring.readMessage(buffer.data(), length, position);
    if (result)
        *result = r;
    return buffer.data();
}

std::wstring joined(const std::list<std::wstring>& pieces) {
    std::wstring text;
    for (const auto& piece : pieces)
        text += piece;
    return text;
}

} // namespace

TEST(StringRingBufferTest, EmptyThenMessagesInWriteOrderOnce) {
    StringRingBuffer ring(64);
    uint32_t position = 0;
    int result = -1;
    EXPECT_EQ(readAt(ring, position, 16, &result), L"");
    EXPECT_EQ(result, 0);
    // The old entry proves that the list is cleared even when there is nothing to hand out.
    std::list<std::wstring> list{L"stale"};
    EXPECT_EQ(ring.getNewMessages(list, 512), 0);
    EXPECT_TRUE(list.empty());

    for (const wchar_t* text : {L"one", L"two", L"three"})
        ring.write(text);
    ASSERT_EQ(ring.getNewMessages(list, 512), 3);
    EXPECT_EQ(list, (std::list<std::wstring>{L"one", L"two", L"three"}));
    EXPECT_EQ(ring.getNewMessages(list, 512), 0);

    // Reading by position: 100 characters with L = 512 give 101 and advance by 101.
    StringRingBuffer big(1000);
    // 100 characters and their terminator take 101 positions, so the read returns 101 and leaves
    // position at the write position; the next read gives 0.
    big.write(std::wstring(100, L'x'));
    position = 0;
    EXPECT_EQ(readAt(big, position, 512, &result), std::wstring(100, L'x'));
    EXPECT_EQ(result, 101);
    EXPECT_EQ(position, 101u);
    EXPECT_EQ(readAt(big, position, 512, &result), L"");
    EXPECT_EQ(result, 0);
}

TEST(StringRingBufferTest, MessagesCrossingOrEndingAtTheRingEndReadWhole) {
    // R = 10 cells. The filler puts the next message at cell 6 (crosses) or so that it ends in
    // cell 9 exactly (terminator in cell 0).
    struct Case {
        std::wstring filler;
        std::wstring message;
    };
    // "abcde" and its terminator fill cells 0 to 5, so WXYZ12 takes cells 6 to 9, then 0 and 1,
    // with the terminator in 2. WXYZ ends in cell 9. "ab" fills 0 to 2, so the seven digits take 3
    // to 9 and again only the terminator wraps.
    for (const Case& c : {Case{L"abcde", L"WXYZ12"}, Case{L"abcde", L"WXYZ"}, Case{L"ab", L"0123456"}}) {
        SCOPED_TRACE(testing::Message() << c.filler.size() << "/" << c.message.size());
        StringRingBuffer ring(11);
        ring.write(c.filler);
        std::list<std::wstring> list;
        // Consumes the filler, so the next collection must hold exactly the message.
        ring.getNewMessages(list, 512);
        ring.write(c.message);
        ASSERT_EQ(ring.getNewMessages(list, 512), 1);
        EXPECT_EQ(list.front(), c.message);
        // Positions count terminators too: a filler of 5 characters puts the message at 6.
        uint32_t position = static_cast<uint32_t>(c.filler.size() + 1);
        EXPECT_EQ(readAt(ring, position, 64), c.message);
    }
}

TEST(StringRingBufferTest, OverwrittenPositionGivesWarningThenOldestWholeMessage) {
    StringRingBuffer ring(17); // R = 16
    ring.write(L"first");      // 0..5
    ring.write(L"second");     // 6..12
    ring.write(L"third");      // 13..18: overwrites "first"
    // The write position is 19, so the last 16 positions start at 3. That lies inside "first",
    // which is therefore dropped whole, and the oldest position moves on to "second" at 6.
    EXPECT_EQ(ring.getOldestPosition(), 6u);
    EXPECT_LE(ring.getWritePosition() - ring.getOldestPosition(), 16u);

    uint32_t position = 0;
    int result = 0;
    EXPECT_EQ(readAt(ring, position, 64, &result), L"WARNING! Messages lost!");
    // The warning has 23 characters, and the result includes the terminator. The read also moves
    // position to the oldest whole message, so the next read goes on from there.
    EXPECT_EQ(result, 24);
    EXPECT_EQ(position, 6u);
    EXPECT_EQ(readAt(ring, position, 64), L"second");
    EXPECT_EQ(readAt(ring, position, 64), L"third");

    // A position the ring never handed out (ahead of it) is treated the same way.
    position = 1000;
    EXPECT_EQ(readAt(ring, position, 64), L"WARNING! Messages lost!");
    EXPECT_EQ(position, 6u);
    // A short buffer gets the warning cut.
    position = 0;
    // A length of 8 leaves room for seven characters and the terminator.
    EXPECT_EQ(readAt(ring, position, 8, &result), L"WARNING");
    EXPECT_EQ(result, 8);

    // The lines not collected yet that were overwritten are skipped silently.
    std::list<std::wstring> list;
    EXPECT_EQ(ring.getNewMessages(list, 512), 2);
    EXPECT_EQ(list, (std::list<std::wstring>{L"second", L"third"}));
}

TEST(StringRingBufferTest, WholeMessageAtTheOldestCellIsKept) {
    // "defgh" begins exactly where the oldest kept position falls after "xyz": it is intact.
    StringRingBuffer ring(11); // R = 10
    // "abc" takes 0 to 3, "defgh" 4 to 9 and "xyz" 10 to 13. The write position 14 minus 10 gives
    // 4, exactly the start of "defgh"; a check that is off by one would drop it.
    ring.write(L"abc");
    ring.write(L"defgh");
    ring.write(L"xyz");
    std::list<std::wstring> list;
    ring.getNewMessages(list, 512);
    EXPECT_EQ(list, (std::list<std::wstring>{L"defgh", L"xyz"}));
}

TEST(StringRingBufferTest, LongMessageComesBackWholeAcrossReads) {
    StringRingBuffer ring(4096);
    std::wstring text;
    // 1023 characters need three reads at length 512: 511, 511 and 1. The result of 512 for a full
    // piece again counts the terminator.
    for (int i = 0; i < 1023; ++i)
        text += static_cast<wchar_t>(L'a' + i % 26);
    ring.write(text);
    ring.write(L"next");

    uint32_t position = 0;
    std::wstring back;
    int result = 0;
    back += readAt(ring, position, 512, &result);
    EXPECT_EQ(result, 512);
    back += readAt(ring, position, 512, &result);
    back += readAt(ring, position, 512, &result);
    EXPECT_EQ(back, text);
    EXPECT_EQ(readAt(ring, position, 512), L"next");

    std::list<std::wstring> list;
    // Three pieces of the long text and one for "next"; a piece never joins two messages.
    ASSERT_EQ(ring.getNewMessages(list, 512), 4);
    for (const auto& piece : list)
        EXPECT_LE(piece.size(), 511u);
    EXPECT_EQ(joined(list), text + L"next");
}

TEST(StringRingBufferTest, TinyCapacitiesAndOversizedMessagesStayInBounds) {
    const std::wstring big(100, L'q');
    // A capacity C gives C - 1 cells, one of them for the terminator, so at most C - 2 characters
    // are kept. With 5, each write keeps "qqq" and fills all four cells, so only the last of the
    // five writes remains. Below 3 no character fits and nothing is listed.
    for (uint32_t capacity : {0u, 1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(capacity);
        StringRingBuffer ring(capacity);
        for (int i = 0; i < 5; ++i)
            ring.write(big);
        std::list<std::wstring> list;
        ring.getNewMessages(list, 512);
        const size_t keep = capacity >= 3 ? capacity - 2 : 0;
        if (keep == 0) {
            EXPECT_TRUE(list.empty());
        } else {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list.front(), std::wstring(keep, L'q'));
        }
        // The span between oldest and write position may never exceed the number of cells, which
        // is 0 for capacities 0 and 1.
        EXPECT_LE(ring.getWritePosition() - ring.getOldestPosition(), capacity > 0 ? capacity - 1 : 0);
    }
}

TEST(StringRingBufferTest, UncommittedCollectionIsOfferedAgain) {
    StringRingBuffer ring(64);
    ring.write(L"kept");
    std::list<std::wstring> list;
    uint64_t mark = 0;
    // Peeking hands out the line and sets mark, but leaves the line uncollected, so the second
    // peek returns it again.
    EXPECT_EQ(ring.peekNewMessages(list, 512, mark), 1);
    EXPECT_EQ(ring.peekNewMessages(list, 512, mark), 1);
    ring.write(L"later");
    // The mark was taken before "later" was written, so the commit covers "kept" only and "later"
    // is still offered.
    ring.commitNewMessages(mark);
    EXPECT_EQ(ring.getNewMessages(list, 512), 1);
    EXPECT_EQ(list.front(), L"later");
}

// Random lengths and capacities against a model that keeps every message whose characters
// and terminator still lie in the last R positions.
TEST(StringRingBufferTest, RandomRunsMatchTheModel) {
    // The fixed seed makes each run repeat the same sequence, so a failure can be reproduced.
    std::mt19937 random(1234);
    for (uint32_t capacity : {3u, 17u, 64u, 301u}) {
        SCOPED_TRACE(capacity);
        const uint64_t ring = capacity - 1;
        StringRingBuffer buffer(capacity);
        struct Stored {
            uint64_t start;
            std::wstring text;
        };
        std::deque<Stored> model;
        uint64_t write = 0;
        uint64_t unread = 0;
        for (int step = 0; step < 3000; ++step) {
            // Lengths run up to four characters beyond the longest text that fits, so empty,
            // fitting and cut messages all occur. For capacity 17 the range is 0 to 19, and 16 to
            // 19 are cut to 15.
            const size_t length = std::uniform_int_distribution<size_t>(0, ring + 3)(random);
            std::wstring text;
            for (size_t i = 0; i < length; ++i)
                text += static_cast<wchar_t>(L'A' + (step + i) % 26);
            buffer.write(text);
            // Mirrors the cut made by the ring: the cells minus one for the terminator. It must
            // come before the model advances write, or the positions would drift apart.
            text.resize(std::min<size_t>(text.size(), ring - 1));
            model.push_back({write, text});
            write += text.size() + 1;
            // std::min keeps the unsigned subtraction from wrapping while fewer positions than
            // cells were written. With 16 cells, write 5 gives the limit 0 and drops nothing,
            // while write 19 gives 3 and drops messages that start before 3.
            while (!model.empty() && model.front().start < write - std::min(write, ring))
                model.pop_front();
            ASSERT_EQ(buffer.getWritePosition(), write);
            ASSERT_LE(write - buffer.getOldestPosition(), ring);

            // Collecting in about one step of ten lets lines pile up, so some are overwritten
            // before they were handed out.
            if (std::uniform_int_distribution<int>(0, 9)(random) == 0) {
                // 2 is the smallest length that holds a character and its terminator.
                const int readLength = std::uniform_int_distribution<int>(2, 40)(random);
                std::list<std::wstring> pieces;
                buffer.getNewMessages(pieces, readLength);
                std::wstring expected;
                // Overwritten messages have already left the model, so the filter only skips those
                // handed out before. Joined texts are compared because the split into pieces
                // depends on readLength.
                for (const Stored& s : model)
                    if (s.start >= unread)
                        expected += s.text;
                for (const auto& piece : pieces)
                    ASSERT_LE(piece.size(), static_cast<size_t>(readLength - 1));
                ASSERT_EQ(joined(pieces), expected);
                // The collection took everything up to write, including what was lost, so the next
                // one starts here.
                unread = write;
            }
        }
    }
}
