/*
 * Turns integer feature vectors into codewords, lays them out as a codebook file and measures the
 * result with the front end's own loader and quantiser. trainStream starts from the mean of a
 * stream and splits until it has enough codewords, calling refine after each split; refine assigns
 * vectors through nearest and moves the codewords. codebookBytes takes the finished codewords of
 * all streams and converts them to the file's units. meanDistortion parses such bytes again, so
 * its figures include the loader's truncation. No random numbers are drawn, so the order of the
 * vectors and of the loops decides the result.
 */
#include "tools/bvcodebook/CodebookTrainer.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <bit>

namespace bvcodebook {

namespace {

// Writes the least significant byte first whatever the host's byte order: 32 becomes 20 00 00 00
// in hex.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(v >> (8 * i)));
}

// Splits perturb a codeword by this share of each element's standard deviation.
constexpr double SPLIT_SHARE = 0.1;
// k-means stops when the distortion improves by less than this share, or after this many rounds.
constexpr double CONVERGENCE = 1e-5;
constexpr int MAX_ROUNDS = 100;

// The square root is left out, since it would not change which codeword is nearest.
double squaredDistance(const int32_t* v, const double* c, uint32_t dimension) {
    double sum = 0.0;
    for (uint32_t i = 0; i < dimension; ++i) {
        const double d = (double)v[i] - c[i];
        sum += d * d;
    }
    return sum;
}

// Nearest codeword (the lower index on ties) and its distance.
uint32_t nearest(const int32_t* v, const std::vector<double>& codewords, uint32_t count, uint32_t dimension,
                 double* distance) {
    uint32_t best = 0;
    // Codeword 0 is read without a check, so count must be at least 1.
    double bestDistance = squaredDistance(v, codewords.data(), dimension);
    for (uint32_t k = 1; k < count; ++k) {
        const double d = squaredDistance(v, codewords.data() + (size_t)k * dimension, dimension);
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    *distance = bestDistance;
    return best;
}

// k-means rounds over count codewords; returns the mean distortion of the last assignment.
double refine(const recogtools::StreamData& data, std::vector<double>& codewords, uint32_t count) {
    // codewords holds at least count rows of dim values and is changed in place. data must not be
    // empty, because the total is divided by n; trainStream makes sure of that.
    const uint32_t dim = data.dimension;
    const size_t n = data.count();
    std::vector<double> sums((size_t)count * dim);
    std::vector<size_t> members(count);
    double previous = -1.0;
    double distortion = 0.0;
    for (int round = 0; round < MAX_ROUNDS; ++round) {
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(members.begin(), members.end(), 0);
        double total = 0.0;
        size_t farthest = 0;
        // Distances are not negative, so the first vector always replaces this start value.
        double farthestDistance = -1.0;
        for (size_t i = 0; i < n; ++i) {
            double d = 0.0;
            const uint32_t k = nearest(data.row(i), codewords, count, dim, &d);
            total += d;
            if (d > farthestDistance) {
                farthestDistance = d;
                farthest = i;
            }
            ++members[k];
            for (uint32_t j = 0; j < dim; ++j)
                sums[(size_t)k * dim + j] += data.row(i)[j];
        }
        // This is measured before the codewords move below, so the codewords left behind are one
        // update newer than the distortion returned.
        distortion = total / (double)n;
        for (uint32_t k = 0; k < count; ++k) {
            double* c = codewords.data() + (size_t)k * dim;
            if (members[k] == 0) {
                // An empty cell takes the vector worst served by the others.
                for (uint32_t j = 0; j < dim; ++j)
                    c[j] = data.row(farthest)[j];
                farthestDistance = -1.0;
                continue;
            }
            for (uint32_t j = 0; j < dim; ++j)
                c[j] = sums[(size_t)k * dim + j] / (double)members[k];
        }
        // The first round has nothing to compare with, which the negative start value marks. With
        // a previous distortion of 1000, a gain of 0.01 or less ends the loop. A distortion that
        // rises or stays at zero ends it as well.
        if (previous >= 0.0 && previous - distortion <= CONVERGENCE * previous)
            break;
        previous = distortion;
    }
    return distortion;
}

} // namespace

std::vector<double> trainStream(const recogtools::StreamData& data, uint32_t count) {
    const uint32_t dim = data.dimension;
    const size_t n = data.count();
    // With at least as many vectors as codewords and count above zero, n cannot be zero in the
    // divisions below.
    if (n < count || count == 0)
        throw recogtools::InputError("too few frames to train " + std::to_string(count) +
                                     " codewords: " + std::to_string(n));
    std::vector<double> mean(dim, 0.0), deviation(dim, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < dim; ++j)
            mean[j] += data.row(i)[j];
    for (uint32_t j = 0; j < dim; ++j)
        mean[j] /= (double)n;
    for (size_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < dim; ++j) {
            const double d = data.row(i)[j] - mean[j];
            deviation[j] += d * d;
        }
    // An element that is the same in every vector gets deviation 0, and a split then leaves it
    // where it is.
    for (uint32_t j = 0; j < dim; ++j)
        deviation[j] = sqrt(deviation[j] / (double)n);

    // Split every codeword into a pair until count are reached, refining after each split.
    std::vector<double> codewords = mean;
    // For 32 codewords the sizes run 2, 4, 8, 16, 32, with one refinement each. For count 1 the
    // loop is skipped and the plain mean is returned.
    uint32_t have = 1;
    while (have < count) {
        // The cap serves counts that are no power of two: 5 is reached as 2, 4, 5, where the last
        // step adds a partner for codeword 0 alone.
        const uint32_t next = std::min(2 * have, count);
        std::vector<double> split((size_t)next * dim);
        // The first half takes the parents moved up, the second half the same parents moved down.
        // With have 4, row 6 comes from parent 2. A parent element of 100 with deviation 20 gives
        // 102 and 98.
        for (uint32_t k = 0; k < next; ++k) {
            const double* parent = codewords.data() + (size_t)(k < have ? k : k - have) * dim;
            const double sign = k < have ? 1.0 : -1.0;
            for (uint32_t j = 0; j < dim; ++j)
                split[(size_t)k * dim + j] = parent[j] + sign * SPLIT_SHARE * deviation[j];
        }
        codewords.swap(split);
        have = next;
        refine(data, codewords, have);
    }
    return codewords;
}

// The layout is four header words, then for each stream its dimension and its count rows of
// floats. codewords[s] must hold count times the stream's dimension values, as trainStream returns
// them.
std::vector<uint8_t> codebookBytes(uint32_t timestamp, uint32_t count,
                                   const std::array<std::vector<double>, FEVQ_NUM_STREAMS>& codewords,
                                   float spreadingFactor) {
    std::vector<uint8_t> out;
    putU32(out, FEVQ_CODEBOOK_MAGIC);
    putU32(out, timestamp);
    putU32(out, FEVQ_NUM_STREAMS);
    putU32(out, count);
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        const uint32_t dim = FEVQ_aStreamDimensions[s];
        putU32(out, dim);
        // The loader takes trunc(8 v) (stream 3: of v scaled by the spreading factor).
        const double scale = s == 3 ? 8.0 * (double)spreadingFactor : 8.0;
        // A codeword element of 100.7 is stored as about 12.5875, and the loader's 8 v truncates
        // it to 100. For stream 3 the factor must be the one the loader will apply, or its
        // codewords come back at another scale.
        for (size_t i = 0; i < (size_t)count * dim; ++i)
            putU32(out, std::bit_cast<uint32_t>((float)(codewords[s][i] / scale)));
    }
    return out;
}

std::array<double, FEVQ_NUM_STREAMS> meanDistortion(const std::vector<uint8_t>& bytes,
                                                    const recogtools::StreamSet& data) {
    FEVQ_LOAD_OPTIONS options;
    FEVQ_readLoadOptions(&options);
    FEVQ_CODEBOOK codebook{};
    if (FEVQ_parseCodebook(&codebook, bytes.data(), bytes.size(), &options) != RECOG_SUCCESS)
        throw recogtools::InputError("the codebook does not load");
    std::array<double, FEVQ_NUM_STREAMS> result{};
    for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s) {
        const FEVQ_STREAM& stream = codebook.pStreams[s];
        double total = 0.0;
        for (size_t i = 0; i < data[s].count(); ++i) {
            FEVQ_PAIR pairs[NUM_VQS_PER_FRAME];
            FEVQ_quantiseStream(data[s].row(i), &stream, pairs);
            // The first pair's codeword is the one measured. The index is a signed byte, so it is
            // cast to unsigned before it is used as a subscript.
            total += FEVQ_distance(data[s].row(i), stream.ppiCodewords[(uint8_t)pairs[0].s8Codeword],
                                   stream.dwDimension, UINT32_MAX);
        }
        // A stream without vectors reports 0 instead of dividing by zero.
        result[s] = data[s].count() ? total / (double)data[s].count() : 0.0;
    }
    FEVQ_freeCodebook(&codebook);
    return result;
}

} // namespace bvcodebook
