/*
 * Runs external tools as child processes, turns an audio file into 16-bit mono samples and cuts
 * samples into windowed frames. Reading goes through a raw file that sox writes beside the source,
 * so the rate given for framing has to be the one used for reading. Framing builds a new
 * pre-processor and handler on each call, so no tail or frame number carries over from an earlier
 * clip.
 */
#include "IntakeAudio.h"

#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <algorithm>

namespace intaketest {

bool runTool(const std::vector<std::string>& argv, std::string* output) {
    const testsupport::RunResult result = testsupport::run(argv, {}, std::chrono::seconds(60));
    if (output != nullptr)
        *output = result.output;
    return result.exitCode == 0;
}

std::vector<int16_t> readSamples(const std::string& path, uint32_t rate) {
    const std::string raw = path + "." + std::to_string(rate) + ".raw";
    // The -L option fixes little-endian order, which the loop below relies on: bytes 34 12 become
    // 0x1234.
    if (!runTool({"sox", path, "-t", "raw", "-r", std::to_string(rate), "-e", "signed", "-b", "16", "-c", "1",
                  "-L", raw}))
        return {};
    const std::string bytes = testsupport::readFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                 (static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i + 1])) << 8));
    return samples;
}

std::vector<RECOG::WindowedFrame> frameAudio(const std::vector<int16_t>& samples, uint32_t rate,
                                             uint32_t blockSize) {
    RECOG::AudioPreProcessor preprocessor(rate, RECOG::PREPROCESSOR_OUTPUT_RATE,
                                          RECOG::PREPROCESSOR_FRAME_SIZE,
                                          RECOG::PREPROCESSOR_FRAMES_PER_SECOND);
    CollectingHandler handler;
    std::vector<int16_t> block;
    for (size_t at = 0; at < samples.size(); at += blockSize) {
        const size_t n = std::min<size_t>(blockSize, samples.size() - at);
        block.assign(samples.begin() + static_cast<ptrdiff_t>(at),
                     samples.begin() + static_cast<ptrdiff_t>(at + n));
        uint32_t outputKHz = 0;
        const uint32_t count =
            preprocessor.resample(block.data(), static_cast<uint32_t>(n), 1, 0, &outputKHz);
        // The resampled audio is back in block, so its length is count, not n. 11025-Hz input
        // leaves outputKHz at 0 and passes its own rate; 16000-Hz input reports 11 and passes
        // 11000.
        preprocessor.process(handler, block.data(), count, count, 1, 0.0f, 0.0f,
                             outputKHz != 0 ? outputKHz * 1000 : rate);
    }
    return handler.frames;
}

} // namespace intaketest
