// bvrecog: enrols an operator from WAV files through the recognizer's training, recognizes WAV files
// through the whole live recognizer, shows both on synthetic speech, and decodes words in WAV files
// with the recognizer's front end and decoder against word models.
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "tools/bvrecog/Commands.h"
#include "tools/recogtools/RecogTools.h"
#include "tools/support/CommandLine.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bvrecog::EXIT_BAD_INPUT;
// Hypotheses printed per file unless --nbest says otherwise.
constexpr unsigned long DEFAULT_NBEST = 3;
// The --nbest message and the usage text spell this limit out as 10, so a change here has to be
// made in those texts too.
constexpr unsigned long MAX_NBEST = 10;
// Upper end of --beam. The message in runDecode and its "at most 10000" are typed by hand and have
// to follow a change. An infinite beam is above it and so refused.
constexpr float MAX_BEAM = 10000.0f;

// Shared by main and the four commands: it answers arguments common to them, prints this text and
// words the errors for unknown options. Limits and defaults in the text are plain characters, not
// taken from the constants, so each has to be kept in step with the checks in the parsers below.
const tools::CommandLine COMMAND_LINE(
    "bvrecog",
    "usage: bvrecog train --operator DIR [--utterances DIR] [--model-time TIME] [--verbose]\n"
    "                     WORD=FILE.wav[,FILE.wav...] ...\n"
    "usage: bvrecog recognize --operator DIR [--words W1,W2,...] [--realtime] [--bed-noise SIGMA]\n"
    "                         [--bed-seed N] [--lead-in SECONDS] [--parameter NAME=VALUE]...\n"
    "                         [--noise-sample SECONDS --noise-sample-speech F1.wav[,F2.wav...]]\n"
    "                         [--agc]\n"
    "                         [--verbose] FILE.wav...\n"
    "usage: bvrecog demo [--work DIR] [--words W1,W2,...] [--train-only [--operator-name NAME]]\n"
    "                    [--verbose]\n"
    "usage: bvrecog decode --models DIR --words W1,W2,... [--nbest N] [--beam NATS] FILE.wav...\n"
    "WAV files for train and recognize are 16-bit PCM mono at 8000, 11025, 16000, 22050, 32000, 44100\n"
    "or 48000 Hz (brought to 11025 Hz by the front end's resampler); others are refused with a hint\n"
    "how to convert them.\n"
    "train      enrols the operator through the recognizer's training: each word's files are its\n"
    "           repetitions (every word the same number of them), prompted for and spoken through\n"
    "           the audio input; the operator's models are written into DIR (which must exist).\n"
    "           Each repetition is heard after the same stretch of bed, whatever the machine's\n"
    "           load, so the same files give the same utterances and models on every run.\n"
    "           --utterances DIR   the repetitions' utterance files (.vq) are written into DIR\n"
    "                              (which must exist) and kept, each under its name only once\n"
    "                              whole. Every repetition is recorded by the run: the files of\n"
    "                              its words' repetitions that DIR holds (from an earlier run, or\n"
    "                              one killed part-way) are replaced, never taken as recorded, so\n"
    "                              that a run done again gives what one run gives\n"
    "           --model-time TIME  the creation time the models carry, \"YYYY/MM/DD hh:mm:ss\",\n"
    "                              instead of the clock's: the same files give byte-identical\n"
    "                              models\n"
    "recognize  recognizes each file through the live recognizer (audio input, front end, decoder,\n"
    "           rejection) against the operator's models in DIR, over a grammar of silence, one of\n"
    "           the words (default: every word DIR has a model for), silence. One line per file:\n"
    "             FILE<TAB>WORD or <reject><TAB>CONFIDENCE<TAB>CPU_SECONDS\n"
    "           CONFIDENCE is the engine's for the word heard (also when it was rejected; 0 when no\n"
    "           word of the list was heard); CPU_SECONDS is the process's CPU time from feeding the\n"
    "           file to its result. Files go\n"
    "           as fast as the recognizer takes them; with --realtime at real time, and a fifth\n"
    "           column: seconds from the hand-over of the audio block holding the file's last\n"
    "           sample louder than -40 dBFS to the result.\n"
    "           The files are heard over a bed of noise, which also runs before the first file\n"
    "           and between files:\n"
    "           --bed-noise SIGMA  Gaussian white noise of that standard deviation (sample units,\n"
    "                              above 0, at most 8000): a constant noisy place, the files\n"
    "                              recorded in the same noise (the bed pauses while one plays);\n"
    "                              default a quiet uniform bed (peak 40) added under the files\n"
    "           --bed-seed N       the noise's seed (default 1): the same bed on every run\n"
    "           --lead-in SECONDS  bed before the first file, for the speech detector to settle\n"
    "                              on the noise (0 .. 600, default 20)\n"
    "           --parameter NAME=VALUE  a system parameter of this run, set before the\n"
    "                              recognizer starts (e.g. GreyFalcon_Recog_NumGarbageModels=0:\n"
    "                              no garbage model); repeatable. The input is one microphone,\n"
    "                              so the speech detector is the single-microphone one\n"
    "                              (GreyFalcon_SpeechDetect_DetectorType=1) unless given here\n"
    "           --noise-sample SECONDS  before the lead-in, the operator's noise sample through\n"
    "                              the engine, as a terminal takes it at a new place: SECONDS\n"
    "                              (3 .. 60) of bed recorded as the background, then the\n"
    "                              speech prompts answered with the --noise-sample-speech files\n"
    "                              in turn (clean speech of the operator; over --bed-noise the\n"
    "                              bed's noise is added to them)\n"
    "           --agc              the gain control may change the input gain (as the terminal\n"
    "                              allows it with its own headsets); default the gain stays 0 dB\n"
    "demo       trains a demo operator on espeak-ng words (the digits one to five, four variants\n"
    "           each) and recognizes an unseen variant of each (needs espeak-ng and sox); its files\n"
    "           stay in --work DIR when given.\n"
    "           --words W1,W2,...     these words instead of the digits\n"
    "           --train-only          the operator trained into DIR/operator, nothing recognized\n"
    "           --operator-name NAME  the operator's name in its model files (default bvrecog)\n"
    "decode     runs each file (16-bit PCM at 11025 to 48000 Hz as above, its first channel) through\n"
    "           the recognizer's front end offline and decodes its speech as one of the words\n"
    "           with the word models of DIR (one model file WORD.bt2 per word);\n"
    "           prints, per file, the best hypotheses with their confidence, best first:\n"
    "             FILE: RANK. WORDS (confidence C, score S per frame)\n"
    "           --nbest N     at most N hypotheses per file (1..10, default 3)\n"
    "           --beam NATS   the decoder's pruning beam instead of the configured one\n"
    "--verbose  the engine's log on standard error.\n"
    "Exit status: 0 done, 1 bad input (files, folder, words, a training that fails), 2 bad usage.\n");

// The messages name the words of the command line they refuse; the program's own texts hold no
// control character or backslash, so the message escaped whole shows each word escaped.
int usageError(const std::string& message) {
    return COMMAND_LINE.usageError(DidaruzuDovodoro::OSIL::escapeControlCharacters(message));
}

// Cuts at each comma and keeps empty pieces, so there is one piece more than there are commas:
// "a,,b" gives "a", "" and "b", and an empty text gives one empty piece. The result therefore
// holds at least one element. Spaces are kept as they stand, and judging the pieces is left to the
// callers.
std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    // The bound includes text.size() so that a trailing comma yields its empty piece: for "a," the
    // second round starts at 2, the size, where substr is still valid and gives "". With < that
    // piece would be lost and a caller could not refuse it.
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

// Declared ahead because main stands before the definitions. The unnamed namespace reopened
// further down is the same one within this source file, so these declarations and those
// definitions name the same functions.
int runDecode(int argc, char** argv);
int runTrain(int argc, char** argv);
int runRecognize(int argc, char** argv);
int runDemo(int argc, char** argv);

} // namespace

// Picks the command from argv[1] and hands it the whole argument list; the command's return value
// becomes the exit status. The commands parse from argv[2] on, so they rely on argc being at least
// 2, which the first check ensures.
int main(int argc, char** argv) {
    if (argc < 2)
        return usageError("no command given");
    const std::string_view command = argv[1];
    // A value here is the exit status for an argument COMMAND_LINE has dealt with by itself; an
    // empty optional means the argument is left to the code below. The commands ask the same
    // question for each argument they have not consumed as an option's value.
    if (const std::optional<int> answered = COMMAND_LINE.answer(command))
        return *answered;
    if (command == "help") {
        COMMAND_LINE.printUsage(stdout);
        return 0;
    }
    if (command == "decode")
        return runDecode(argc, argv);
    if (command == "train")
        return runTrain(argc, argv);
    if (command == "recognize")
        return runRecognize(argc, argv);
    if (command == "demo")
        return runDemo(argc, argv);
    // Tested after the command names, so that a mistyped option in the command's place is reported
    // as an option and anything else as an unknown command.
    if (tools::looksLikeOption(command))
        return COMMAND_LINE.unknownOption(command);
    return usageError("unknown command \"" + std::string(command) + "\"");
}

namespace {

// Parses the whole command line before any model or WAV file is touched, so a usage error costs no
// work and prints no partial result. Then one analyser and one decoder serve all the files in
// turn.
int runDecode(int argc, char** argv) {
    std::string models;
    std::vector<std::string> words;
    bool haveWords = false;
    std::vector<std::string> inputs;
    unsigned long nbest = DEFAULT_NBEST;
    // Zero stands for "not given": the parser below refuses 0, so a user's value cannot be
    // mistaken for it, and the decoder is handed 0 when the configured beam is to stay.
    float beam = 0.0f;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (const std::optional<int> answered = COMMAND_LINE.answer(arg))
            return *answered;
        // One check for the options with a value, which is what lets the branches below read
        // argv[++i] without looking at argc. A new option with a value has to be added here as
        // well as given a branch.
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
            // strtoul skips leading spaces and takes a sign, turning "-1" into a huge number, so
            // the first character must be a digit. The test on *end refuses "3x". A number too
            // large for the type comes back as ULONG_MAX and fails the MAX_NBEST test, so errno is
            // not needed here.
            if (*text < '0' || *text > '9' || *end != '\0' || nbest < 1 || nbest > MAX_NBEST)
                return usageError("bad --nbest \"" + std::string(text) + "\" (1 .. 10)");
        } else if (arg == "--beam") {
            char* end = nullptr;
            const char* text = argv[++i];
            beam = strtof(text, &end);
            // The range is written as a negated "inside" test because strtof also reads "nan":
            // comparisons with it are false, so the negation refuses it, while "beam <= 0 || beam
            // > MAX_BEAM" would let it through. end == text catches a text with no number at all.
            if (end == text || *end != '\0' || !(beam > 0.0f && beam <= MAX_BEAM))
                return usageError("bad --beam \"" + std::string(text) + "\" (above 0, at most 10000)");
        } else if (arg.size() > 1 && arg[0] == '-') {
            // The size test in the condition above lets a lone "-" through to the inputs, where it
            // is taken as a file name like others.
            return COMMAND_LINE.unknownOption(arg);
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

    // Two levels of errors: an InputError while the analyser or decoder is being made reaches the
    // outer handler and ends the run, as nothing can be decoded without them; one from a single
    // file is caught inside the loop, and the next file follows.
    try {
        recogtools::UtteranceAnalyser analyser;
        // Made after the analyser because it takes the timestamp of the analyser's codebook. Both
        // live outside the loop and are used again for each file.
        recogtools::WordDecoder decoder(models, words, analyser.codebookTimestamp(), beam);
        int status = 0;
        for (const std::string& path : inputs) {
            try {
                const recogtools::Utterance utterance = analyser.analyse(recogtools::readWav(path));
                // Comes best first, so the index in this list plus one is the printed rank. An
                // empty list prints no line for the file and leaves the status as it is.
                const std::vector<recogtools::Hypothesis> ranked =
                    decoder.decode(utterance, static_cast<uint32_t>(nbest));
                for (size_t rank = 0; rank < ranked.size(); ++rank) {
                    // The hypothesis's words joined by single spaces, none in front of the first:
                    // "one" and "two" give "one two".
                    std::string text;
                    for (const std::string& w : ranked[rank].words)
                        text += (text.empty() ? "" : " ") + w;
                    printf("%s: %zu. %s (confidence %.2f, score %.2f per frame)\n", path.c_str(), rank + 1,
                           text.c_str(), ranked[rank].confidence, ranked[rank].scorePerFrame);
                }
            } catch (const recogtools::InputError& e) {
                // rfind with position 0 looks only at the start of the message, so it asks whether
                // the message begins with the path. If so the path is not put in front a second
                // time. The temporary string behind c_str() lives until the fprintf call is
                // complete, so the pointer holds for as long as it is used.
                const std::string message = e.what();
                // The WAV reader names the file itself.
                fprintf(stderr, "bvrecog: %s%s\n", message.rfind(path, 0) == 0 ? "" : (path + ": ").c_str(),
                        message.c_str());
                // Stays set for the rest of the loop: one bad file among good ones gives exit
                // status 1, though the lines of the good ones are printed.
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

} // namespace

namespace {

// A word of train and recognize: it names the operator's model file, so it is a plain name.
std::string wordProblem(const std::string& word) {
    // The text returned is the problem, and an empty text means the word is fine. Separators and
    // the two dot names would make the word lead to another folder instead of naming a file; a tab
    // or newline would break the tab-separated result lines. A dot within a word, as in "a.b", is
    // accepted.
    if (word.empty())
        return "an empty word";
    if (word.find_first_of("/\\\t\n") != std::string::npos || word == "." || word == "..")
        return "\"" + word + "\" is not a plain word";
    return {};
}

int badInput(const std::string& message) {
    // Returns the status so that callers can report and leave in one statement. It is meant for
    // failures of the input itself, exit status 1, as against usageError for a command line that
    // cannot be understood.
    fprintf(stderr, "bvrecog: %s\n", message.c_str());
    return EXIT_BAD_INPUT;
}

// Collects the options and the WORD=FILES arguments into one request, in any order, and hands it
// to trainOperator. What can be judged from the text alone is refused here as bad usage; the
// files' contents, the folders and equal numbers of repetitions are checked there and come back as
// InputError.
int runTrain(int argc, char** argv) {
    bvrecog::TrainRequest request;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (const std::optional<int> answered = COMMAND_LINE.answer(arg))
            return *answered;
        if (arg == "--operator" || arg == "--utterances" || arg == "--model-time") {
            if (i + 1 >= argc)
                return usageError(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--operator") {
                request.operatorFolder = value;
            } else if (arg == "--utterances") {
                request.utteranceFolder = value;
            } else {
                // The time holds a space, so it has to arrive as one quoted argument.
                // parseModelTime gives an empty optional for a text with anything left over or a
                // field out of range, such as month 13. Without the option modelTime stays empty
                // and the models carry the clock's time.
                request.modelTime = bvrecog::parseModelTime(value);
                if (!request.modelTime)
                    return usageError("bad --model-time \"" + value + "\" (YYYY/MM/DD hh:mm:ss)");
            }
        } else if (arg == "--verbose") {
            request.verbose = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return COMMAND_LINE.unknownOption(arg);
        } else {
            // Split at the first equals sign, so file names may hold more of them: "one=a=b.wav"
            // is the word "one" with the file "a=b.wav". For "=a.wav" the word is empty and
            // wordProblem refuses it.
            const size_t equals = arg.find('=');
            if (equals == std::string::npos)
                return usageError("\"" + arg + "\" is not WORD=FILE.wav[,FILE.wav...]");
            const std::string word = arg.substr(0, equals);
            if (const std::string problem = wordProblem(word); !problem.empty())
                return usageError(problem);
            // trainOperator keeps the clips in a map by word, so a second entry would add its
            // clips to those of the first and ask the recognizer for the same word twice. The
            // words stay in a list, not a set, because their order on the command line gives them
            // their ids.
            for (const auto& entry : request.words)
                if (entry.first == word)
                    return usageError("word \"" + word + "\" is given twice");
            // A comma ends a file name here, so a name holding one cannot be given. "one=" yields
            // a single empty name, which the loop below refuses.
            std::vector<std::string> files = splitWords(std::string_view(arg).substr(equals + 1));
            for (const std::string& file : files)
                if (file.empty())
                    return usageError("an empty file name for \"" + word + "\"");
            request.words.emplace_back(word, std::move(files));
        }
    }
    if (request.operatorFolder.empty())
        return usageError("--operator is required");
    if (request.words.empty())
        return usageError("no WORD=FILE.wav given");
    try {
        // trainOperator returns after the whole training, with a model for every word, or throws;
        // so either all the lines are printed or none. Each line is the word, a tab and the path
        // of its model.
        for (const bvrecog::TrainedModel& model : bvrecog::trainOperator(request))
            printf("%s\t%s/%s\n", model.word.c_str(), request.operatorFolder.c_str(), model.file.c_str());
        fflush(stdout);
        return 0;
    } catch (const bvrecog::InputError& e) {
        return badInput(e.what());
    }
}

// Prints the file's line, or the error of a bad file, at once.
void report(const bvrecog::Recognition& r, bool realtime) {
    // Errors go to standard error and results to standard output, so a reader of the results gets
    // nothing but result lines.
    if (!r.error.empty()) {
        fprintf(stderr, "bvrecog: %s\n", r.error.c_str());
        return;
    }
    printf("%s\n", bvrecog::formatRecognition(r, realtime).c_str());
    // Standard output into a pipe or file is buffered in blocks; without the flush, lines would be
    // held back during a long run instead of appearing as each file is done.
    fflush(stdout);
}

// Builds the request from the options, each overwriting an earlier use of itself except
// --parameter, which adds up, then has recognizeFiles call back with each result. Options and
// files may be mixed, and the files keep their order.
int runRecognize(int argc, char** argv) {
    bvrecog::RecognizeRequest request;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (const std::optional<int> answered = COMMAND_LINE.answer(arg))
            return *answered;
        // The options with a value share the bounds check below. Each branch ends in continue
        // except the last case, --words, which is what remains at the end of the block: an option
        // added to this condition without a branch of its own would be read as a word list.
        if (arg == "--operator" || arg == "--words" || arg == "--bed-noise" || arg == "--bed-seed" ||
            arg == "--lead-in" || arg == "--parameter" || arg == "--noise-sample" ||
            arg == "--noise-sample-speech") {
            if (i + 1 >= argc)
                return usageError(arg + " needs a value");
            const char* text = argv[++i];
            char* end = nullptr;
            if (arg == "--operator") {
                request.operatorFolder = text;
                continue;
            }
            if (arg == "--bed-noise") {
                request.bedNoiseSigma = strtof(text, &end);
                // As with --beam, the negated range also refuses "nan". Zero is refused too, while
                // --lead-in below accepts it.
                if (end == text || *end != '\0' ||
                    !(request.bedNoiseSigma > 0.0f && request.bedNoiseSigma <= bvrecog::MAX_BED_NOISE_SIGMA))
                    return usageError("bad --bed-noise \"" + std::string(text) +
                                      "\" (above 0, at most 8000)");
                continue;
            }
            if (arg == "--bed-seed") {
                // strtoul reports overflow through errno and does not clear it on success, so an
                // old error has to be wiped first. Where unsigned long has 32 bits, 4294967296
                // comes back as 4294967295, which passes the UINT32_MAX test: there errno alone
                // tells it apart.
                errno = 0;
                const unsigned long seed = strtoul(text, &end, 10);
                if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || seed > UINT32_MAX)
                    return usageError("bad --bed-seed \"" + std::string(text) + "\" (0 .. 4294967295)");
                request.bedSeed = uint32_t(seed);
                continue;
            }
            if (arg == "--parameter") {
                const std::string_view pair = text;
                // The first equals sign divides the pair, so a value may hold others: "A=b=c" sets
                // A to "b=c". "A=" is accepted with an empty value; "=b" and a text without the
                // sign are refused.
                const size_t equals = pair.find('=');
                if (equals == 0 || equals == std::string_view::npos)
                    return usageError("bad --parameter \"" + std::string(text) + "\" (NAME=VALUE)");
                request.parameters.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
                continue;
            }
            if (arg == "--noise-sample") {
                errno = 0;
                const unsigned long value = strtoul(text, &end, 10);
                if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 ||
                    value < bvrecog::MIN_NOISE_SAMPLE_SECONDS || value > bvrecog::MAX_NOISE_SAMPLE_SECONDS)
                    return usageError("bad --noise-sample \"" + std::string(text) + "\" (3 .. 60 seconds)");
                // The range check stands before the cast, so the number fits. It also makes a
                // given length larger than zero, on which the pairing test after the loop relies.
                request.noiseSampleSeconds = uint32_t(value);
                continue;
            }
            if (arg == "--noise-sample-speech") {
                request.noiseSampleSpeech = splitWords(text);
                continue;
            }
            if (arg == "--lead-in") {
                // Zero is a valid lead-in and means no bed before the first file. Fractions such
                // as 2.5 are taken, unlike the whole seconds of --noise-sample.
                request.leadInSeconds = strtod(text, &end);
                if (end == text || *end != '\0' ||
                    !(request.leadInSeconds >= 0.0 && request.leadInSeconds <= bvrecog::MAX_LEAD_IN_SECONDS))
                    return usageError("bad --lead-in \"" + std::string(text) + "\" (0 .. 600 seconds)");
                continue;
            }
            // Reached for --words alone. The list replaces one given earlier, and it stays empty
            // when the option is absent, which the usage text describes as every word the folder
            // has a model for.
            request.words = splitWords(text);
            for (const std::string& word : request.words)
                if (const std::string problem = wordProblem(word); !problem.empty())
                    return badInput(problem);
        } else if (arg == "--realtime") {
            request.realtime = true;
        } else if (arg == "--agc") {
            request.gainControl = true;
        } else if (arg == "--verbose") {
            request.verbose = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return COMMAND_LINE.unknownOption(arg);
        } else {
            request.files.push_back(arg);
        }
    }
    if (request.operatorFolder.empty())
        return usageError("--operator is required");
    if (request.files.empty())
        return usageError("no WAV files given");
    // Both sides are yes-or-no values, so != is true when exactly one of the two options was
    // given: a length without speech files, or speech files without a length. Both or neither
    // pass.
    if ((request.noiseSampleSeconds > 0) != !request.noiseSampleSpeech.empty())
        return usageError("--noise-sample and --noise-sample-speech go together");
    try {
        // The number returned is that of the files that failed; their messages have been printed
        // through report by then.
        const size_t badFiles = bvrecog::recognizeFiles(
            request, [&](const bvrecog::Recognition& r) { report(r, request.realtime); });
        // The count is not used as the exit status itself: systems that keep only its low eight
        // bits would turn 256 bad files into 0, which means success.
        return badFiles > 0 ? EXIT_BAD_INPUT : 0;
    } catch (const bvrecog::InputError& e) {
        return badInput(e.what());
    }
}

// Takes options only: unlike the other commands it has no file arguments, so a stray word is
// refused as bad usage. The exit status is the one the demo itself returns, or 1 when it throws an
// InputError.
int runDemo(int argc, char** argv) {
    bvrecog::DemoRequest request;
    // Remembers that the option was given. The name itself cannot tell, since it has a default and
    // a user may type that same name.
    bool named = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (const std::optional<int> answered = COMMAND_LINE.answer(arg))
            return *answered;
        if (arg == "--work") {
            if (i + 1 >= argc)
                return usageError("--work needs a value");
            request.workFolder = argv[++i];
        } else if (arg == "--words") {
            if (i + 1 >= argc)
                return usageError("--words needs a value");
            request.words = splitWords(argv[++i]);
            for (const std::string& word : request.words)
                if (word.empty())
                    return usageError("--words holds an empty word");
        } else if (arg == "--operator-name") {
            // The bounds test must come first, as the second half reads the next argument's first
            // character. An empty name counts as a missing value.
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return usageError("--operator-name needs a value");
            request.operatorName = argv[++i];
            named = true;
        } else if (arg == "--train-only") {
            request.trainOnly = true;
        } else if (arg == "--verbose") {
            request.verbose = true;
        } else if (tools::looksLikeOption(arg)) {
            return COMMAND_LINE.unknownOption(arg);
        } else {
            return usageError("unknown argument " + arg);
        }
    }
    // Checked after the loop so that the two options may come in either order.
    if (named && !request.trainOnly)
        return usageError("--operator-name needs --train-only");
    try {
        // The qualified name calls the demo declared in Commands.h, not this function, which has
        // the same name in the unnamed namespace.
        return bvrecog::runDemo(request);
    } catch (const bvrecog::InputError& e) {
        return badInput(e.what());
    }
}

} // namespace
