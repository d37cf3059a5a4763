// The codebook trainer: over the stream vectors of the tools' feature extractor, a deterministic
// LBG / k-means per stream, and the codebook file the front end loads.
#pragma once

#include "lib_vextrel/recognit/vq/FEVQ.h"
#include "tools/recogtools/FeatureExtractor.h"

#include <stdint.h>

#include <array>
#include <vector>

namespace bvcodebook {

// count codewords by splitting from the mean and k-means iterations, all in a fixed order.
// Codewords in integer feature units, row after row.
std::vector<double> trainStream(const recogtools::StreamData& data, uint32_t count);

// The codebook file: float codewords in the file's units (the loader's integers are trunc(8 v),
// stream 3's after scaling by spreadingFactor).
std::vector<uint8_t> codebookBytes(uint32_t timestamp, uint32_t count,
                                   const std::array<std::vector<double>, FEVQ_NUM_STREAMS>& codewords,
                                   float spreadingFactor);

// Mean squared distance of every vector to its nearest codeword, as the quantiser measures it
// against the codebook loaded from bytes (with the load options of the system parameters).
// Throws recogtools::InputError when the bytes do not load.
std::array<double, FEVQ_NUM_STREAMS> meanDistortion(const std::vector<uint8_t>& bytes,
                                                    const recogtools::StreamSet& data);

} // namespace bvcodebook
