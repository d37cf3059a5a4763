// bvrecog: recognizes words in WAV files with the recognizer's front end and decoder against an
// operator's word models.
#include "tools/recogtools/RecogTools.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int EXIT_BAD_INPUT = 1;
constexpr int EXIT_USAGE = 2;
// Hypotheses printed per file unless --nbest says otherwise.
constexpr unsigned long DEFAULT_NBEST = 3;
constexpr unsigned long MAX_NBEST = 10;
constexpr float MAX_BEAM = 10000.0f;

void usage(FILE* to) {
    fputs("usage: bvrecog decode --models DIR --words W1,W2,... [--nbest N] [--beam NATS] FILE.wav...\n"
          "Runs each WAV file (16-bit PCM at 11025, 16000, 22050, 32000, 44100 or 48000 Hz; resampled to\n"
          "11025 Hz) through the recognizer's front end and decodes its speech as one of the words, with\n"
          "the word models of DIR (one model file WORD.bt2 per word). Prints, per file, the best\n"
          "hypotheses with their confidence, best first:\n"
          "  FILE: RANK. WORDS (confidence C, score S per frame)\n"
          "  --nbest N     at most N hypotheses per file (1..10, default 3)\n"
          "  --beam NATS   the decoder's pruning beam instead of the configured one (words outside it\n"
          "                do not reach the list)\n"
          "Exit status: 0 decoded, 1 bad input (models, words or audio), 2 bad usage.\n",
          to);
}

int usageError(const std::string& message) {
    fprintf(stderr, "bvrecog: %s\n", message.c_str());
    usage(stderr);
    return EXIT_USAGE;
}

std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string_view::npos ? text.size() : comma;
        words.emplace_back(text.substr(start, end - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return words;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usageError("no command given");
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        usage(stdout);
        return 0;
    }
    if (command != "decode")
        return usageError("unknown command \"" + std::string(command) + "\"");
    std::string models;
    std::vector<std::string> words;
    bool haveWords = false;
    std::vector<std::string> inputs;
    unsigned long nbest = DEFAULT_NBEST;
    float beam = 0.0f;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        const bool takesValue = arg == "--models" || arg == "--words" || arg == "--nbest" || arg == "--beam";
        if (takesValue && i + 1 >= argc)
            return usageError(std::string(arg) + " needs a value");
        if (arg == "--models") {
            models = argv[++i];
        } else if (arg == "--words") {
            words = splitWords(argv[++i]);
            haveWords = true;
        } else if (arg == "--nbest") {
            char* end = nullptr;
            const char* text = argv[++i];
            nbest = strtoul(text, &end, 10);
            if (*text < '0' || *text > '9' || *end != '\0' || nbest < 1 || nbest > MAX_NBEST)
                return usageError("bad --nbest \"" + std::string(text) + "\" (1 .. 10)");
        } else if (arg == "--beam") {
            char* end = nullptr;
            const char* text = argv[++i];
            beam = strtof(text, &end);
            if (end == text || *end != '\0' || !(beam > 0.0f && beam <= MAX_BEAM))
                return usageError("bad --beam \"" + std::string(text) + "\" (above 0, at most 10000)");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + std::string(arg));
        } else {
            inputs.emplace_back(arg);
        }
    }
    if (models.empty())
        return usageError("--models is required");
    if (!haveWords)
        return usageError("--words is required");
    if (inputs.empty())
        return usageError("no WAV files given");

    try {
        recogtools::UtteranceAnalyser analyser;
        recogtools::WordDecoder decoder(models, words, analyser.codebookTimestamp(), beam);
        int status = 0;
        for (const std::string& path : inputs) {
            try {
                const recogtools::Utterance utterance = analyser.analyse(recogtools::readWav(path));
                const std::vector<recogtools::Hypothesis> ranked =
                    decoder.decode(utterance, static_cast<uint32_t>(nbest));
                for (size_t rank = 0; rank < ranked.size(); ++rank) {
                    std::string text;
                    for (const std::string& w : ranked[rank].words)
                        text += (text.empty() ? "" : " ") + w;
                    printf("%s: %zu. %s (confidence %.2f, score %.2f per frame)\n", path.c_str(), rank + 1,
                           text.c_str(), ranked[rank].confidence, ranked[rank].scorePerFrame);
                }
            } catch (const recogtools::InputError& e) {
                const std::string message = e.what();
                // The WAV reader names the file itself.
                fprintf(stderr, "bvrecog: %s%s\n", message.rfind(path, 0) == 0 ? "" : (path + ": ").c_str(),
                        message.c_str());
                status = EXIT_BAD_INPUT;
            }
        }
        fflush(stdout);
        return status;
    } catch (const recogtools::InputError& e) {
        fprintf(stderr, "bvrecog: %s\n", e.what());
        return EXIT_BAD_INPUT;
    }
}
