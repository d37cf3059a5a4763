// The demo: synthetic speech from espeak-ng, made 16-bit mono WAV at 11025 Hz by sox, trained and
// recognized through the same paths as train and recognize.
#include "tools/bvrecog/Commands.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/PrivateTempFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

namespace bvrecog {

namespace {

// One way of speaking a word, passed to espeak-ng as -s and -p. The pair is also part of the
// clip's file name, so two equal variants of a word would overwrite each other.
struct Variant {
    int speed;
    int pitch;
};

const char* const DEMO_WORDS[] = {"one", "two", "three", "four", "five"};
// Each entry becomes one repetition of every word in the training.
const Variant TRAINING[] = {{140, 40}, {160, 50}, {180, 60}, {200, 45}};
// Lies between the training values (speed 170 between 160 and 180, pitch 55 between 50 and 60) but
// equals none of them, so recognition gets a clip the models were not made from.
const Variant UNSEEN = {170, 55};

// Runs the program with its output discarded; InputError when it is not installed or fails.
void runProgram(const std::vector<std::string>& argv) {
    namespace OSIL = DidaruzuDovodoro::OSIL;
    OSIL::SpawnOptions options;
    options.searchPath = true;
    options.standardOutput = "/dev/null";
    const OSIL::OSHandle process = OSIL::spawnProcess(argv[0], argv, nullptr, options);
    if (!process) {
        // errno is read straight after the failed spawn, before another call can change it.
        if (errno == ENOENT)
            throw InputError(argv[0] + " is not installed (the demo needs espeak-ng and sox)");
        throw InputError(argv[0] + " did not start: " + strerror(errno));
    }
    unsigned index = 0;
    // Starts as a failure, so only an exit status that was really read as 0 counts as success.
    uint32_t exitCode = 1;
    if (!OSIL::WaitableObject::waitForMultipleObjects({process}, index) ||
        !OSIL::getProcessExitCode(process, exitCode) || exitCode != 0)
        throw InputError(argv[0] + " failed on " + argv.back());
}

// Makes one clip and returns its path: "one" with {140, 40} gives one-140-40.wav. The intermediate
// file has the same name for every clip in the folder, so calls must not overlap.
std::string speak(const std::filesystem::path& folder, const std::string& word, const Variant& v) {
    const std::string raw = folder / "espeak.wav";
    const std::string out =
        folder / (word + "-" + std::to_string(v.speed) + "-" + std::to_string(v.pitch) + ".wav");
    runProgram({"espeak-ng", "-v", "en-us", "-s", std::to_string(v.speed), "-p", std::to_string(v.pitch),
                "-a", "60", "-w", raw, word});
    // 11025 Hz is the rate the recognizer's side counts in. The padding adds half a second of
    // silence before the word and a second after it, so speech does not touch the file's edges.
    runProgram({"sox", raw, "-r", "11025", "-b", "16", "-c", "1", out, "pad", "0.5", "1.0"});
    std::filesystem::remove(raw);
    return out;
}

} // namespace

// Speaks all clips first, then trains, then recognizes. Failures leave as InputError; the return
// value is 0 however many words were recognized.
int runDemo(const DemoRequest& request) {
    std::filesystem::path work = request.workFolder;
    const bool verbose = request.verbose;
    std::vector<std::string> words = request.words;
    if (words.empty())
        words.assign(std::begin(DEMO_WORDS), std::end(DEMO_WORDS));
    // Without a work folder, the program's private temporary one: removed at the end, or by the
    // next run when this one is killed.
    std::unique_ptr<DidaruzuDovodoro::OSIL::PrivateTempFolder> temporary;
    // The pointer is declared at function level because the folder must outlast training and
    // recognition; it is also released when an InputError unwinds the function.
    if (work.empty()) {
        try {
            temporary = std::make_unique<DidaruzuDovodoro::OSIL::PrivateTempFolder>("bvrecog-demo");
        } catch (const std::runtime_error& e) {
            throw InputError(std::string("cannot make a work folder: ") + e.what());
        }
        work = temporary->path();
    }
    std::error_code error;
    std::filesystem::create_directories(work / "clips", error);
    std::filesystem::create_directories(work / "operator", error);
    if (error)
        throw InputError("cannot make the work folder " + work.string() + ": " + error.message());

    TrainRequest train;
    train.operatorFolder = work / "operator";
    train.operatorName = request.operatorName;
    train.verbose = verbose;
    RecognizeRequest recognize;
    recognize.operatorFolder = train.operatorFolder;
    recognize.verbose = verbose;
    // The key is the exact path string put into recognize.files, which recognizeFiles copies
    // unchanged into Recognition::file.
    std::map<std::string, std::string> spoken; // unseen file -> its word
    printf("demo: speaking %zu words, %zu training variants each%s, into %s\n", words.size(),
           std::size(TRAINING), request.trainOnly ? "" : " and an unseen one", (work / "clips").c_str());
    // Flushed because the child programs and the training that follow can take a while, and
    // buffered progress would show up late.
    fflush(stdout);
    for (const std::string& word : words) {
        std::vector<std::string> files;
        for (const Variant& v : TRAINING)
            files.push_back(speak(work / "clips", word, v));
        train.words.emplace_back(word, files);
        if (request.trainOnly)
            continue;
        const std::string unseen = speak(work / "clips", word, UNSEEN);
        // recognize.words stays empty, so the grammar holds every word with a model in the
        // operator folder. In a reused work folder that can be more than the words of this run.
        recognize.files.push_back(unseen);
        spoken[unseen] = word;
    }
    printf("demo: training operator %s\n", train.operatorFolder.c_str());
    fflush(stdout);
    for (const TrainedModel& model : trainOperator(train))
        printf("  %s: %s\n", model.word.c_str(), model.file.c_str());
    fflush(stdout);
    if (request.trainOnly)
        return 0;
    printf("demo: recognizing the unseen variants\n");
    int right = 0;
    // An unreadable clip is reported to the listener rather than thrown. Throwing here passes
    // through recognizeFiles and ends the demo, so its count of bad files need not be looked at.
    recognizeFiles(recognize, [&](const Recognition& r) {
        if (!r.error.empty())
            throw InputError(r.error);
        const std::string& said = spoken[r.file];
        // Adds 1 on an exact match; a "<reject>" equals no spoken word here and counts as a miss.
        right += r.word == said;
        printf("  said %-6s heard %-9s confidence %.4f  cpu %.6f s\n", said.c_str(), r.word.c_str(),
               double(r.confidence), r.cpuSeconds);
    });
    // One unseen clip was made per word, so the word count is the total: four matches of the five
    // default words print "4 of 5".
    printf("demo: %d of %zu recognized\n", right, words.size());
    fflush(stdout);
    return 0;
}

} // namespace bvrecog
