// The prepared observation the frame step scores states with: the same score as the per-state
// routine for codewords within and outside each stream's count, for one to three pairs a stream,
// and a stream without codewords (no cost array) never read.
#include "lib_vextrel/recognit/decoder/DECODER.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

namespace {

// Cost arrays of `states` states over the given codeword counts, filled from a fixed sequence
// that reaches the top of the cost range.
class States {
public:
    States(int states, const uint32_t counts[MODEL_NUM_STREAMS]) : m_entries(states) {
        uint32_t x = 12345;
        for (int k = 0; k < MODEL_NUM_STREAMS; ++k) {
            m_costs[k].resize(static_cast<size_t>(states) * counts[k]);
            for (uint16_t& c : m_costs[k]) {
                x = x * 1103515245u + 12345u;
                c = static_cast<uint16_t>((x >> 8) % (MODEL_MAX_COST + 1));
            }
        }
        for (int s = 0; s < states; ++s)
            for (int k = 0; k < MODEL_NUM_STREAMS; ++k)
                m_entries[s].apStream[k] = counts[k] == 0 ? nullptr : &m_costs[k][s * counts[k]];
    }
    const std::vector<MODEL_STATE_ENTRY>& entries() const { return m_entries; }

private:
    std::vector<uint16_t> m_costs[MODEL_NUM_STREAMS];
    std::vector<MODEL_STATE_ENTRY> m_entries;
};

FEVQ_FRAME frameFrom(uint32_t& x) {
    FEVQ_FRAME f{};
    for (auto& stream : f.aStream)
        for (FEVQ_PAIR& pair : stream) {
            x = x * 1103515245u + 12345u;
            pair.s8Codeword = static_cast<int8_t>(x >> 16);
            pair.u8Weight = static_cast<uint8_t>(x >> 24);
        }
    return f;
}

TEST(DecoderPreparedObservation, ScoresAsThePerStateRoutineForEveryCodewordCountAndPairCount) {
    struct Case {
        const char* name;
        uint32_t counts[MODEL_NUM_STREAMS];
    };
    const Case cases[] = {
        {"every codeword in range", {256, 256, 256, 256}},
        {"some codewords beyond the count, negative ones among them", {128, 64, 200, 16}},
        {"a stream without codewords", {128, 0, 256, 32}},
        {"one codeword a stream", {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const States states(6, c.counts);
        uint32_t x = 777;
        for (int frame = 0; frame < 40; ++frame) {
            const FEVQ_FRAME f = frameFrom(x);
            for (int32_t codewords = 0; codewords <= DECODER_MAX_CODEWORDS_PER_OBSERVATION; ++codewords) {
                DECODER_PREPARED_OBSERVATION prepared;
                DECODER_prepareObservation(&f, c.counts, codewords, &prepared);
                for (const MODEL_STATE_ENTRY& state : states.entries())
                    ASSERT_EQ(DECODER_observationScore(&state, c.counts, &f, codewords),
                              DECODER_preparedObservationScore(&state, &prepared))
                        << "frame " << frame << ", " << codewords << " codewords";
            }
        }
    }
}

TEST(DecoderPreparedObservation, ACodewordOutsideItsStreamCostsTheFloorTimesItsWeight) {
    const uint32_t counts[MODEL_NUM_STREAMS] = {4, 4, 4, 4};
    uint16_t costs[MODEL_NUM_STREAMS][4] = {{10, 20, 30, 40}, {1, 2, 3, 4}, {100, 0, 0, 0}, {7, 7, 7, 7}};
    MODEL_STATE_ENTRY state{};
    for (int k = 0; k < MODEL_NUM_STREAMS; ++k)
        state.apStream[k] = costs[k];
    FEVQ_FRAME f{};
    f.aStream[0][0] = {3, 200}; // 40 * 200
    f.aStream[1][0] = {9, 10};  // beyond the count: the floor
    f.aStream[2][0] = {0, 255}; // 100 * 255
    f.aStream[3][0] = {-1, 1};  // 255 as an index: the floor
    DECODER_PREPARED_OBSERVATION prepared;
    DECODER_prepareObservation(&f, counts, 1, &prepared);
    const int32_t total = 40 * 200 + MODEL_MAX_COST * 10 + 100 * 255 + MODEL_MAX_COST * 1;
    EXPECT_EQ(-total >> 8, DECODER_preparedObservationScore(&state, &prepared));
}

} // namespace
