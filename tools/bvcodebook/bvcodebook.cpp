// bvcodebook: trains the front end's four-stream codebook from WAV speech.
#include "tools/bvcodebook/CodebookTrainer.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "tools/support/CommandLine.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Used for input that cannot be trained on and for output that cannot be written; usage errors
// return their own status, 2.
constexpr int EXIT_BAD_INPUT = 1;
// Also the least number of frames accepted, as trainStream needs a vector for each codeword. The
// usage text states the number 32 too and must be changed with it.
constexpr uint32_t CODEWORDS = 32;

// The ranges in this text are repeated as limits in main's parseNumber calls and in its error
// messages, so change them together.
const tools::CommandLine COMMAND_LINE(
    "bvcodebook",
    "usage: bvcodebook --timestamp T --output FILE [--noise AMPLITUDE] [--pad MS] FILE.wav...\n"
    "Runs the recognizer's front end over the WAV files (16-bit PCM at 11025, 16000, 22050, 32000,\n"
    "44100 or 48000 Hz; resampled to 11025 Hz), trains 32 codewords for each of the four\n"
    "streams and writes the codebook file with timestamp T (decimal or 0x hex).\n"
    "  --noise AMPLITUDE  add seeded white noise of this peak amplitude (0..4096) to every file\n"
    "  --pad MS           add MS milliseconds of background before and after every file (0..5000)\n"
    "Exit status: 0 written, 1 bad input or output, 2 bad usage.\n");

// Leaves *value alone when it returns false. The limit is inclusive.
bool parseNumber(std::string_view text, unsigned long long limit, unsigned long long* value) {
    // strtoull accepts a sign and wraps a negative number round to a large positive one, so a
    // leading sign is refused beforehand.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // strtoull needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    // Base 0 lets a 0x prefix select hexadecimal.
    const unsigned long long v = strtoull(copy.c_str(), &end, 0);
    // errno reports a number too large for the type, and *end any text left over, as in "12ms". It
    // is cleared first because strtoull does not reset it.
    if (errno != 0 || *end != '\0' || v > limit)
        return false;
    *value = v;
    return true;
}

// The messages name the words of the command line they refuse; the program's own texts hold no
// control character or backslash, so the message escaped whole shows each word escaped.
int usageError(const std::string& message) {
    return COMMAND_LINE.usageError(DidaruzuDovodoro::OSIL::escapeControlCharacters(message));
}

} // namespace

// Runs in a fixed order: read the whole command line, gather the frames of every file, train each
// stream, measure the codebook and write it last. A failure on the way leaves the output file
// unwritten.
int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    std::string output;
    // Zero is a valid timestamp, so the number itself cannot show whether the option was given.
    bool haveTimestamp = false;
    unsigned long long timestamp = 0, noise = 0, pad = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Asked for each word before the program's own options. A word consumed as an option's
        // value does not pass through here.
        if (const std::optional<int> answered = COMMAND_LINE.answer(arg))
            return *answered;
        const bool takesValue =
            arg == "--timestamp" || arg == "--output" || arg == "--noise" || arg == "--pad";
        // Checked once for all four options, so each argv[++i] below stays within the arguments.
        if (takesValue && i + 1 >= argc)
            return usageError(std::string(arg) + " needs a value");
        if (arg == "--timestamp") {
            // The index moves on to the value, so argv[i] in the message names the refused value
            // and not the option.
            if (!parseNumber(argv[++i], 0xFFFFFFFFull, &timestamp))
                return usageError("bad timestamp \"" + std::string(argv[i]) + "\" (0 .. 0xFFFFFFFF)");
            haveTimestamp = true;
        } else if (arg == "--output") {
            output = argv[++i];
        } else if (arg == "--noise") {
            if (!parseNumber(argv[++i], 4096, &noise))
                return usageError("bad noise amplitude \"" + std::string(argv[i]) + "\" (0 .. 4096)");
        } else if (arg == "--pad") {
            if (!parseNumber(argv[++i], 5000, &pad))
                return usageError("bad padding \"" + std::string(argv[i]) + "\" (0 .. 5000 ms)");
        } else if (tools::looksLikeOption(arg)) {
            // Reached only after the known options have been compared, so whatever still looks
            // like an option is unknown.
            return COMMAND_LINE.unknownOption(arg);
        } else {
            inputs.emplace_back(arg);
        }
    }
    if (!haveTimestamp)
        return usageError("--timestamp is required");
    if (output.empty())
        return usageError("--output is required");
    if (inputs.empty())
        return usageError("no WAV files given");

    try {
        recogtools::GatherOptions options;
        // The casts lose nothing, because parsing has already limited the values to 4096 and 5000.
        options.noiseAmplitude = (int16_t)noise;
        options.padMs = (uint32_t)pad;
        recogtools::FeatureExtractor extractor;
        // Collects the vectors of all files together; the codebook is trained over the whole set,
        // not file by file.
        recogtools::StreamSet data = recogtools::makeStreamSet();
        size_t frames = 0;
        for (const std::string& path : inputs) {
            const recogtools::Audio audio = recogtools::readWav(path);
            const size_t added = extractor.addAudio(audio, options, data);
            // A file that is too short is only a warning. Whether there is enough audio is decided
            // on the total below.
            if (added == 0)
                fprintf(stderr, "bvcodebook: %s: too short for a complete frame, skipped\n", path.c_str());
            frames += added;
        }
        printf("bvcodebook: %zu files, %zu frames\n", inputs.size(), frames);
        // Stops here with a message about the audio, before trainStream would refuse the same
        // shortage in terms of codewords.
        if (frames < CODEWORDS)
            throw recogtools::InputError("too little audio: " + std::to_string(frames) +
                                         " frames, at least " + std::to_string(CODEWORDS) + " needed");
        std::array<std::vector<double>, FEVQ_NUM_STREAMS> codewords;
        for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
            codewords[s] = bvcodebook::trainStream(data[s], CODEWORDS);
        // meanDistortion reads these options again for loading, so the factor divided out in
        // codebookBytes is the one multiplied back in.
        FEVQ_LOAD_OPTIONS load;
        FEVQ_readLoadOptions(&load);
        const std::vector<uint8_t> bytes =
            bvcodebook::codebookBytes((uint32_t)timestamp, CODEWORDS, codewords, load.fSpreadingFactor);
        // This parses the finished bytes before they are written, so a codebook that does not load
        // ends the run through InputError and never reaches the output file.
        const std::array<double, FEVQ_NUM_STREAMS> distortion = bvcodebook::meanDistortion(bytes, data);
        for (uint32_t s = 0; s < FEVQ_NUM_STREAMS; ++s)
            printf("stream %u (dimension %u): mean distortion %.1f\n", s, FEVQ_aStreamDimensions[s],
                   distortion[s]);
        // The handler below takes only InputError. A write can fail with other exceptions, which
        // are caught here and reported with the name of the output file.
        try {
            DidaruzuDovodoro::OSIL::writeFileAtomically(
                output, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } catch (const std::exception& e) {
            fprintf(stderr, "bvcodebook: cannot write %s: %s\n", output.c_str(), e.what());
            return EXIT_BAD_INPUT;
        }
        printf("wrote %s: %zu bytes, timestamp 0x%08X\n", output.c_str(), bytes.size(), (unsigned)timestamp);
    } catch (const recogtools::InputError& e) {
        fprintf(stderr, "bvcodebook: %s\n", e.what());
        return EXIT_BAD_INPUT;
    }
    return 0;
}
