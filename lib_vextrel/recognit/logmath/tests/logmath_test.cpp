// The integer log domain: conversions, saturating sums, the addition and linear tables with their
// first-use and fill paths, and the values the tables are defined by.
#include "lib_vextrel/recognit/logmath/LOGMATH.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"
#include "testing/support/TestThread.h"

namespace {

// Each test starts without tables and builds just what it needs, because the tables are
// process-wide and would otherwise carry entries from one test into the next.
class LogMath : public ::testing::Test {
protected:
    // Frees both tables even after a failed ASSERT has left the test early; it must also work for
    // tests that never allocated any.
    void TearDown() override { LOGMATH_freeTables(); }
    // Collects the assertion reports, so a test can check both that a bad argument is reported and
    // that a good one is not.
    recogtest::AssertionCatcher reports;
};

// The expected values are the scaled logs: ln 2 is 0.693147, times 5682.3184 gives 3938.68,
// rounded to 3939. FLT_MAX and FLT_MIN show that ordinary floats stay far inside the 32-bit range.
TEST_F(LogMath, FromFloatRoundsTheScaledNaturalLog) {
    struct Case {
        float x;
        int32_t expected;
    } cases[] = {
        {1.0f, 0},         {2.0f, 3939},      {0.5f, -3939},        {3.0f, INT_LOG_3},
        {1.0f / 3, -6243}, {FLT_MAX, 504151}, {2.718281828f, 5682}, {FLT_MIN, -496274},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LOGMATH_fromFloat(c.x), c.expected) << c.x;
    // Has to come before the conversions below, which do leave reports.
    EXPECT_TRUE(reports.empty());
    // 0 is reported (the argument is not above 0) and gives minus infinity; so do negative ones.
    EXPECT_EQ(LOGMATH_fromFloat(0.0f), LOGMATH_MINUS_INFINITY);
    EXPECT_TRUE(reports.holds(L"fLookup > 0"));
    EXPECT_EQ(LOGMATH_fromFloat(-1.0f), LOGMATH_MINUS_INFINITY);
    EXPECT_EQ(LOGMATH_fromFloat(NAN), LOGMATH_MINUS_INFINITY);
}

// Two negative logs can pass the lower limit and two positive ones the upper, while opposite signs
// cannot overflow: plus and minus infinity have the same magnitude and cancel to 0.
TEST_F(LogMath, AddSaturatesOnlyWhenBothSignsAgree) {
    struct Case {
        int32_t a, b, expected;
    } cases[] = {
        {-2000000000, -2000000000, LOGMATH_MINUS_INFINITY},
        {2000000000, 2000000000, LOGMATH_PLUS_INFINITY},
        {2000000000, -2000000000, 0},
        {-3939, -3939, -7878},
        {LOGMATH_PLUS_INFINITY, LOGMATH_MINUS_INFINITY, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LOGMATH_add(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

TEST_F(LogMath, PowSquaresInSinglePrecision) {
    EXPECT_EQ(LOGMATH_pow(2.0f, 10), 1024.0f);
    EXPECT_EQ(LOGMATH_pow(2.0f, -2), 0.25f);
    EXPECT_EQ(LOGMATH_pow(LOGMATH_TABLE_BASE, 0), 1.0f);
    // The positive power overflows to infinity in single precision, and its reciprocal is exactly
    // 0.
    EXPECT_EQ(LOGMATH_pow(LOGMATH_TABLE_BASE, LOGMATH_MINUS_INFINITY), 0.0f);
}

// An entry is what the larger log gains when a term lying d below it is added: 3939 (log 2) for
// equal terms, falling to 0 as the smaller term stops mattering.
TEST_F(LogMath, AddTableHoldsTheDefiningValues) {
    ASSERT_EQ(LOGMATH_initTables(), RECOG_SUCCESS);
    struct Case {
        int32_t d, entry;
    } cases[] = {
        {0, 3939},    {1, 3938},   {100, 3889}, {1000, 3461}, {5683, 1780}, {10000, 903},
        {20000, 166}, {30000, 29}, {40000, 5},  {50000, 1},   {53080, 0},   {65499, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LOGMATH_getAddTableEntry(c.d), c.entry) << c.d;
    // 53,079 is the last difference that still adds something; from 53,080 to the end of the table
    // the larger term is returned unchanged.
    EXPECT_GT(LOGMATH_getAddTableEntry(53079), 0);
    for (int32_t d = 53080; d < LOGMATH_TABLE_SIZE; ++d)
        ASSERT_EQ(LOGMATH_getAddTableEntry(d), 0) << d;
    EXPECT_TRUE(reports.empty());
}

TEST_F(LogMath, LogAddOfEqualAndInfiniteTerms) {
    ASSERT_EQ(LOGMATH_initTables(), RECOG_SUCCESS);
    for (int32_t x : {0, -1, -3939, -65500, -1000000, -2147483000})
        EXPECT_EQ(LOGMATH_logAdd(x, x), x + 3939) << x;
    // Also within 65,500 of minus infinity, where the difference would still reach the table.
    for (int32_t x : {0, -17, -2147483000, LOGMATH_MINUS_INFINITY + 1})
        EXPECT_EQ(LOGMATH_logAdd(x, LOGMATH_MINUS_INFINITY), x) << x;
    // Nothing plus nothing stays nothing: the usual gain of 3939 for equal terms must not be added
    // here.
    EXPECT_EQ(LOGMATH_logAdd(LOGMATH_MINUS_INFINITY, LOGMATH_MINUS_INFINITY), LOGMATH_MINUS_INFINITY);
    // INT32_MIN lies one below minus infinity and has to be treated like it.
    EXPECT_EQ(LOGMATH_logAdd(INT32_MIN, INT32_MIN), LOGMATH_MINUS_INFINITY);
    EXPECT_EQ(LOGMATH_logAdd(-5, INT32_MIN), -5);
    // 65,500 is the first difference past the last table index, 65,499.
    EXPECT_EQ(LOGMATH_logAdd(0, -65500), 0);
    EXPECT_EQ(LOGMATH_logAdd(0, -53080), 0);
    EXPECT_EQ(LOGMATH_logAdd(-100, 0), 3889);
    EXPECT_TRUE(reports.empty());
}

// The pairs have the differences 100, 0, 40,000 and 5,683, so they reach both the steep start and
// the flat tail of the table.
TEST_F(LogMath, FirstUseFillsOneEntryAndTheFillPassAgrees) {
    const std::pair<int32_t, int32_t> pairs[] = {{0, -100}, {-7, -7}, {-50, -40050}, {-3, -5686}};
    std::vector<int32_t> lazy;
    ASSERT_EQ(LOGMATH_allocAddTable(), RECOG_SUCCESS);
    // Allocation alone marks entries as not computed; a sum then fills just the entry of its own
    // difference, as the neighbours 99 and 101 show.
    EXPECT_EQ(LOGMATH_getAddTableEntry(100), -32767);
    EXPECT_EQ(LOGMATH_logAdd(0, -100), 3889);
    EXPECT_EQ(LOGMATH_getAddTableEntry(100), 3889);
    EXPECT_EQ(LOGMATH_getAddTableEntry(99), -32767);
    EXPECT_EQ(LOGMATH_getAddTableEntry(101), -32767);
    for (auto [a, b] : pairs)
        lazy.push_back(LOGMATH_logAdd(a, b));

    ASSERT_EQ(LOGMATH_fillAddTable(), RECOG_SUCCESS);
    EXPECT_EQ(LOGMATH_getAddTableEntry(99), 3889);
    for (size_t i = 0; i < std::size(pairs); ++i)
        EXPECT_EQ(LOGMATH_logAdd(pairs[i].first, pairs[i].second), lazy[i]);
    EXPECT_EQ(LOGMATH_allocAddTable(), RECOG_SUCCESS); // a second allocation keeps the table
    EXPECT_EQ(LOGMATH_getAddTableEntry(99), 3889);
}

TEST_F(LogMath, FirstUseAndTheFillPassOnTwoThreadsAgree) {
    // Entries filled on first use by one thread while another runs the fill pass (ThreadSanitizer
    // watches the table's stores and loads).
    ASSERT_EQ(LOGMATH_allocAddTable(), RECOG_SUCCESS);
    ASSERT_EQ(LOGMATH_allocLinearTable(), RECOG_SUCCESS);
    std::vector<int32_t> sums(LOGMATH_TABLE_SIZE);
    std::vector<float> linear(LOGMATH_TABLE_SIZE);
    {
        testsupport::TestThread filler("LogTableFill", [] {
            LOGMATH_fillAddTable();
            LOGMATH_fillLinearTable();
        });
        // Runs from the far end downwards, with a signed counter because the loop ends below 0.
        for (int32_t d = LOGMATH_TABLE_SIZE - 1; d >= 0; --d) {
            // With 0 as the larger term the sum is the table entry itself, so it can be compared
            // with the raw entry afterwards.
            sums[d] = LOGMATH_logAdd(-d, 0);
            linear[d] = LOGMATH_toLinear(-d);
        }
    }
    for (int32_t d = 0; d < LOGMATH_TABLE_SIZE; d += 97) {
        EXPECT_EQ(sums[d], LOGMATH_getAddTableEntry(d)) << d;
        EXPECT_EQ(linear[d], LOGMATH_pow(LOGMATH_TABLE_BASE, -d)) << d;
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(LogMath, TablesCreatedWhileAnotherThreadReadsThem) {
    // A thread started before the tables exist (as the front end's is) sees either no table or a
    // complete one.
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    {
        testsupport::TestThread reader("LogTableReader", [&] {
            while (!done.load()) {
                const int32_t entry = LOGMATH_getAddTableEntry(100);
                if (entry != -32767 && entry != 3889)
                    ++wrong;
                // The result must be the same power whether it comes from the table or is computed
                // because the table is not there yet.
                if (LOGMATH_toLinear(-1) != LOGMATH_pow(LOGMATH_TABLE_BASE, -1))
                    ++wrong;
            }
        });
        ASSERT_EQ(LOGMATH_initTables(), RECOG_SUCCESS);
        done.store(true);
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(LOGMATH_getAddTableEntry(100), 3889);
}

TEST_F(LogMath, MissingTablesAreReportedOrComputedDirectly) {
    EXPECT_EQ(LOGMATH_fillAddTable(), RECOG_FAILURE);
    EXPECT_EQ(LOGMATH_fillLinearTable(), RECOG_FAILURE);
    // Without an addition table the sum is reported and comes back as 0, while the linear
    // conversion below quietly computes the power instead.
    EXPECT_EQ(LOGMATH_logAdd(-5, -5), 0);
    EXPECT_TRUE(reports.holds(L"pas16LinearSumInLogDomainLookup != NULL"));
    EXPECT_EQ(LOGMATH_toLinear(-1), LOGMATH_pow(LOGMATH_TABLE_BASE, -1));
    EXPECT_EQ(LOGMATH_freeAddTable(), RECOG_SUCCESS);
    EXPECT_EQ(LOGMATH_freeLinearTable(), RECOG_SUCCESS);
}

TEST_F(LogMath, ToLinearAndNaturalLog) {
    ASSERT_EQ(LOGMATH_allocLinearTable(), RECOG_SUCCESS);
    EXPECT_EQ(LOGMATH_toLinear(0), 1.0f);
    EXPECT_NEAR(LOGMATH_toLinear(-1), 0.99982411f, 1e-7f);
    EXPECT_NEAR(LOGMATH_toLinear(-65499), 9.90e-6f, 0.01e-6f);
    // First use, cached use and the uncached range beyond the table all give the power.
    for (int32_t l : {-65499, -65499, -65500, -1000000})
        EXPECT_EQ(LOGMATH_toLinear(l), LOGMATH_pow(LOGMATH_TABLE_BASE, l)) << l;
    EXPECT_NEAR(LOGMATH_toLinear(5683), 2.718f, 0.02f);
    EXPECT_EQ(LOGMATH_toLinear(LOGMATH_MINUS_INFINITY), 0.0f);
    ASSERT_EQ(LOGMATH_fillLinearTable(), RECOG_SUCCESS);
    EXPECT_EQ(LOGMATH_toLinear(-1234), LOGMATH_pow(LOGMATH_TABLE_BASE, -1234));
    EXPECT_NEAR(LOGMATH_toNaturalLog(-5682), -0.99994f, 1e-5f);
    EXPECT_EQ(LOGMATH_toNaturalLog(0), 0.0f);
}

} // namespace
