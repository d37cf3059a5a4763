// bvgarbage: trains the recognizer's garbage model from WAV speech of words outside the vocabulary.
#include "tools/bvgarbage/GarbageModelMaker.h"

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

// Shared by unreadable or unsuitable audio, a failed training and an output file that cannot be
// written. Mistakes on the command line return 2 instead.
constexpr int EXIT_BAD_INPUT = 1;

const tools::CommandLine COMMAND_LINE(
    "bvgarbage",
    "usage: bvgarbage --created TEXT --output FILE [--number N] FILE.wav...\n"
    "Runs the recognizer's front end over the WAV files (16-bit PCM at 11025, 16000, 22050, 32000,\n"
    "44100 or 48000 Hz; at most 255 files), trains the garbage model \"&GARBAGE\" + N (two digits) from\n"
    "their speech with the word-model trainer and writes its model file.\n"
    "  --created TEXT  the creation text stored in the model (at most 19 characters), in place of\n"
    "                  the training's local time, so that the same input gives the same file\n"
    "  --number N      the garbage model's number, 0..99 (default 0)\n"
    "Exit status: 0 written, 1 bad input or output, 2 bad usage.\n");

// The messages name the words of the command line they refuse; the program's own texts hold no
// control character or backslash, so the message escaped whole shows each word escaped.
int usageError(const std::string& message) {
    return COMMAND_LINE.usageError(DidaruzuDovodoro::OSIL::escapeControlCharacters(message));
}

// Accepts a decimal number up to limit and leaves *value untouched when it refuses. "07" gives 7,
// while "3x" fails because the conversion stops at the x.
bool parseNumber(std::string_view text, long limit, long* value) {
    // strtol would take a sign itself, so without this test "+3" would pass as 3.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // A string_view need not end in a zero, which strtol relies on.
    const std::string copy(text);
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a stale value would make
    // a good number look bad.
    errno = 0;
    const long v = strtol(copy.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v > limit)
        return false;
    *value = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    std::string output;
    // Kept apart from the text so that an empty text given on purpose, --created "", is told from
    // a missing option.
    bool haveCreated = false;
    bvgarbage::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (const std::optional<int> answered = COMMAND_LINE.answer(arg))
            return *answered;
        // One test for the three options that take a value; it is what makes each argv[++i] below
        // stay in range.
        const bool takesValue = arg == "--created" || arg == "--output" || arg == "--number";
        if (takesValue && i + 1 >= argc)
            return usageError(std::string(arg) + " needs a value");
        if (arg == "--created") {
            options.created = argv[++i];
            haveCreated = true;
        } else if (arg == "--output") {
            output = argv[++i];
        } else if (arg == "--number") {
            long number = 0;
            if (!parseNumber(argv[++i], 99, &number))
                return usageError("bad garbage model number \"" + std::string(argv[i]) + "\" (0 .. 99)");
            options.number = int(number);
        } else if (tools::looksLikeOption(arg)) {
            return COMMAND_LINE.unknownOption(arg);
        } else {
            inputs.emplace_back(arg);
        }
    }
    if (!haveCreated)
        return usageError("--created is required");
    // The same limit the model maker enforces, tested here too so that it counts as bad usage
    // (exit 2) before any audio is read. 19 characters pass, 20 do not.
    if (options.created.size() >= 20)
        return usageError("the creation text \"" + options.created + "\" is longer than 19 characters");
    if (output.empty())
        return usageError("--output is required");
    if (inputs.empty())
        return usageError("no WAV files given");
    if (inputs.size() > bvgarbage::MAX_EXAMPLES)
        return usageError(std::to_string(inputs.size()) + " WAV files, at most " +
                          std::to_string(bvgarbage::MAX_EXAMPLES));

    try {
        // First: the session's private data root, before the front end reads any parameter.
        // A private flash folder; the audio input is not used.
        recogtools::EngineSession session({});
        std::vector<bvgarbage::Example> examples;
        {
            // The analyser lives only in this block, so it is destroyed before the training
            // creates its engine instance.
            recogtools::UtteranceAnalyser analyser;
            size_t frames = 0;
            for (const std::string& path : inputs) {
                try {
                    // The examples keep the order of the command line, and their index becomes the
                    // repetition number, so the file order is part of the training input.
                    examples.push_back(bvgarbage::makeExample(recogtools::readWav(path), analyser));
                } catch (const recogtools::InputError& e) {
                    // makeExample and readWav are not given a name to report, so the path is added
                    // here to show which of many files was refused.
                    throw recogtools::InputError(path + ": " + e.what());
                }
                frames += examples.back().frames.size();
            }
            printf("bvgarbage: %zu files, %zu frames\n", examples.size(), frames);
        }
        // The output path is not touched until the training has succeeded, so a failed run leaves
        // an existing file there as it was.
        const std::vector<uint8_t> bytes = bvgarbage::makeGarbageModel(session, examples, options);
        try {
            // Caught separately from the outer handler because the writer may throw types other
            // than InputError, and the message has to name the output file.
            DidaruzuDovodoro::OSIL::writeFileAtomically(
                output, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } catch (const std::exception& e) {
            fprintf(stderr, "bvgarbage: cannot write %s: %s\n", output.c_str(), e.what());
            return EXIT_BAD_INPUT;
        }
        printf("wrote %s: %zu bytes, model &GARBAGE%02d\n", output.c_str(), bytes.size(), options.number);
    } catch (const recogtools::InputError& e) {
        fprintf(stderr, "bvgarbage: %s\n", e.what());
        return EXIT_BAD_INPUT;
    }
    return 0;
}
