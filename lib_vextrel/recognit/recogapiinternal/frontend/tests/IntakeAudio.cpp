#include "IntakeAudio.h"

#include "lib_vextrel/recognit/recogapiinternal/frontend/FEMEL.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <cmath>
#include <complex>

namespace intaketest {

bool runTool(const std::vector<std::string>& argv, std::string* output) {
    const testsupport::RunResult result = testsupport::run(argv, {}, std::chrono::seconds(60));
    if (output != nullptr)
        *output = result.output;
    return result.exitCode == 0;
}

std::vector<int16_t> readSamples(const std::string& path, uint32_t rate) {
    const std::string raw = path + "." + std::to_string(rate) + ".raw";
    if (!runTool({"sox", path, "-t", "raw", "-r", std::to_string(rate), "-e", "signed", "-b", "16", "-c", "1",
                  "-L", raw}))
        return {};
    const std::string bytes = testsupport::readFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i + 1])) << 8));
    return samples;
}

std::vector<RECOG::WindowedFrame> frameAudio(const std::vector<int16_t>& samples, uint32_t rate,
                                             uint32_t blockSize) {
    RECOG::AudioPreProcessor preprocessor(rate, RECOG::PREPROCESSOR_OUTPUT_RATE, RECOG::PREPROCESSOR_FRAME_SIZE,
                                          RECOG::PREPROCESSOR_FRAMES_PER_SECOND);
    CollectingHandler handler;
    std::vector<int16_t> block;
    for (size_t at = 0; at < samples.size(); at += blockSize) {
        const size_t n = std::min<size_t>(blockSize, samples.size() - at);
        block.assign(samples.begin() + static_cast<ptrdiff_t>(at), samples.begin() + static_cast<ptrdiff_t>(at + n));
        uint32_t outputKHz = 0;
        const uint32_t count = preprocessor.resample(block.data(), static_cast<uint32_t>(n), 1, 0, &outputKHz);
        preprocessor.process(handler, block.data(), count, count, 1, 0.0f, 0.0f,
                             outputKHz != 0 ? outputKHz * 1000 : rate);
    }
    return handler.frames;
}

FrameEnergy frameEnergy(const RECOG::WindowedFrame& frame) {
    constexpr int N = RECOG::PREPROCESSOR_FRAME_SIZE;
    FEMEL_initWeights();
    int firstBin = 0;
    const float* weights = nullptr;
    const int filterBins = FEMEL_getFilter(FEMEL_NUM_FILTERS - 1, &firstBin, &weights);

    const double unscale = std::ldexp(1.0, -frame.scaleExponent);
    double power[N / 2];
    double total = 0.0;
    for (int k = 0; k < N / 2; ++k) {
        std::complex<double> x = 0.0;
        for (int n = 0; n < N; ++n)
            x += frame.samples[n] * unscale * std::polar(1.0, -2.0 * M_PI * k * n / N);
        power[k] = std::norm(x);
        total += power[k];
    }
    double high = 0.0;
    for (int i = 0; i < filterBins && firstBin + i < N / 2; ++i)
        high += weights[i] * power[firstBin + i];
    const auto db = [](double v) { return v > 0.0 ? std::max(0.0, 10.0 * std::log10(v)) : 0.0; };
    return {static_cast<float>(db(total)), static_cast<float>(db(high))};
}

} // namespace intaketest
