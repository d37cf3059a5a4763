// The alignment of a recognized word sequence with an expected one: a dynamic-programming table
// over fixed scores that a derived class gives for a deletion, an insertion and a pair.
#pragma once

#include <stddef.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace Recognizer {

template <class R, class H> class Aligner {
public:
    // One aligned pair: a recognition, an expected word, or both (never neither).
    using Pair = std::pair<const R*, const H*>;
    using Alignment = std::vector<Pair>;

    virtual ~Aligner() = default;

    // The best alignment of recognitions with hints into out (in utterance order); its score.
    // On equal scores a pair is preferred to an insertion and an insertion to a deletion.
    float align(const std::vector<R>& recognitions, const std::vector<H>& hints, Alignment* out) {
        const size_t n = recognitions.size();
        const size_t m = hints.size();
        std::vector<float> table((n + 1) * (m + 1), 0.0f);
        const auto at = [&](size_t i, size_t j) -> float& { return table[i * (m + 1) + j]; };
        for (size_t i = 1; i <= n; ++i)
            at(i, 0) = at(i - 1, 0) + insertionScore(recognitions[i - 1]);
        for (size_t j = 1; j <= m; ++j)
            at(0, j) = at(0, j - 1) + deletionScore(hints[j - 1]);
        for (size_t i = 1; i <= n; ++i) {
            for (size_t j = 1; j <= m; ++j) {
                float best = at(i - 1, j - 1) + pairScore(recognitions[i - 1], hints[j - 1]);
                const float insertion = at(i - 1, j) + insertionScore(recognitions[i - 1]);
                if (insertion > best)
                    best = insertion;
                const float deletion = at(i, j - 1) + deletionScore(hints[j - 1]);
                if (deletion > best)
                    best = deletion;
                at(i, j) = best;
            }
        }

        Alignment steps;
        float sum = 0.0f;
        size_t i = n;
        size_t j = m;
        while (i > 0) {
            const R& r = recognitions[i - 1];
            if (j > 0) {
                const float pair = pairScore(r, hints[j - 1]);
                if (at(i, j) == at(i - 1, j - 1) + pair) {
                    steps.emplace_back(&r, &hints[j - 1]);
                    sum += pair;
                    --i;
                    --j;
                    continue;
                }
            }
            const float insertion = insertionScore(r);
            if (j == 0 || at(i, j) == at(i - 1, j) + insertion) {
                steps.emplace_back(&r, nullptr);
                sum += insertion;
                --i;
                continue;
            }
            const float deletion = deletionScore(hints[j - 1]);
            steps.emplace_back(nullptr, &hints[j - 1]);
            sum += deletion;
            --j;
        }
        while (j > 0) {
            steps.emplace_back(nullptr, &hints[j - 1]);
            sum += deletionScore(hints[j - 1]);
            --j;
        }
        std::reverse(steps.begin(), steps.end());
        if (out != nullptr)
            *out = std::move(steps);
        return sum;
    }

protected:
    virtual float deletionScore(const H& hint) = 0;
    virtual float insertionScore(const R& recognition) = 0;
    virtual float pairScore(const R& recognition, const H& hint) = 0;
};

} // namespace Recognizer
