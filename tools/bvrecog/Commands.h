// The engine-driven commands of bvrecog: enrolling an operator from WAV files through the
// recognizer's training, and recognizing WAV files through the whole live recognizer.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "tools/recogtools/Audio.h"

#include <stdio.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bvrecog {

// Bad input: the run stops with the message and exit status 1.
using recogtools::InputError;

inline constexpr int EXIT_BAD_INPUT = 1;

// The operator whose models the tool writes and reads (the engine names its model files after it).
inline constexpr const char* OPERATOR_NAME = "bvrecog";

struct TrainRequest {
    std::string operatorFolder;
    // The name the engine gives the operator's model files.
    std::string operatorName = OPERATOR_NAME;
    // Each word with its repetitions' files, in order.
    std::vector<std::pair<std::string, std::vector<std::string>>> words;
    // Set: the repetitions' utterance files (".vq" and the others) are written into this folder
    // and kept there.
    std::string utteranceFolder;
    // Set: the creation time the models carry instead of the clock's, so that the same inputs
    // give the same model files.
    std::optional<DidaruzuDovodoro::OSIL::SystemTime> modelTime;
    bool verbose = false;
};

// "YYYY/MM/DD hh:mm:ss" (as model files carry it) read as a time; nothing when it is not one.
std::optional<DidaruzuDovodoro::OSIL::SystemTime> parseModelTime(const std::string& text);

struct TrainedModel {
    std::string word;
    std::string file; // in the operator folder
};

// Enrols the operator: every repetition of every word is prompted for and fed through the audio
// input, then the final training writes the models into the folder. Throws InputError (bad input
// or a training that fails).
std::vector<TrainedModel> trainOperator(const TrainRequest& request);

// The bed before the first file: time for the speech detector to settle on a noise floor above
// the one it starts from: a loud bed is first taken for speech (up to about ten seconds), and the
// detector takes about ten seconds more to recover from that.
inline constexpr double DEFAULT_LEAD_IN_SECONDS = 20.0;
inline constexpr double MAX_LEAD_IN_SECONDS = 600.0;
inline constexpr float MAX_BED_NOISE_SIGMA = 8000.0f;
// The noise sample's background recording: the engine takes no less than 3 s.
inline constexpr uint32_t MIN_NOISE_SAMPLE_SECONDS = 3;
inline constexpr uint32_t MAX_NOISE_SAMPLE_SECONDS = 60;

struct RecognizeRequest {
    std::string operatorFolder;
    // Empty: every word the operator has a model for.
    std::vector<std::string> words;
    std::vector<std::string> files;
    // Each file at real time (as a microphone delivers it), with the latency measured.
    bool realtime = false;
    bool verbose = false;
    // The background the files are heard in: 0, a quiet uniform bed (peak 40) under and between
    // the files; above 0, seeded Gaussian white noise of this standard deviation before, between
    // and after the files, which are taken to hold the same noise already (the bed pauses while
    // one plays).
    float bedNoiseSigma = 0.0f;
    uint32_t bedSeed = 1;
    // Seconds of bed before the first file, for the front end to settle on its level.
    double leadInSeconds = DEFAULT_LEAD_IN_SECONDS;
    // System parameters of the run (name, value), set before the recognizer starts.
    std::vector<std::pair<std::string, std::string>> parameters;
    // Above 0: before the first file the operator's noise sample as a terminal takes it at a new
    // place, through the engine's noise sampling: this many seconds of bed recorded as the
    // background (whole seconds, at least 3), then each speech prompt answered with the next of
    // noiseSampleSpeech in turn (clean speech; over a noise bed the bed's noise is added).
    uint32_t noiseSampleSeconds = 0;
    // The front end's gain control allowed to change the input gain (the engine's "AGCEnable"
    // property, as the terminal sets it for its own headsets); off, the gain stays at 0 dB.
    bool gainControl = false;
    std::vector<std::string> noiseSampleSpeech;
};

struct Recognition;
// Told of each file's result as soon as it is there.
using RecognitionListener = std::function<void(const Recognition&)>;

struct Recognition {
    std::string file;
    std::string word; // "<reject>" when nothing was accepted
    float confidence = 0.0f;
    double cpuSeconds = 0.0;
    double latencySeconds = -1.0; // real time only
    std::string error;            // set when the file was bad input; nothing else is
};

// The file name the engine gives the operator's model of the word.
std::string modelFileName(RECOG_USER user, const std::string& word);

// The operator's words: those with a model file in the folder (its name decoded as the engine's
// file access encodes it).
std::vector<std::string> trainedWords(const std::string& operatorFolder,
                                      Recognizer::RecognizerFileIOInterface& fileIO);

// Recognizes each file in turn, each file's result told to the listener (bad files carry their
// error); returns the number of bad files. Nothing is kept per file. Throws InputError for a bad
// folder, an untrained word or an engine that does not start.
size_t recognizeFiles(const RecognizeRequest& request, const RecognitionListener& listener);

// "FILE<TAB>WORD<TAB>CONFIDENCE<TAB>CPU[<TAB>LATENCY]".
std::string formatRecognition(const Recognition& r, bool realtime);

} // namespace bvrecog

namespace bvrecog {

struct DemoRequest {
    // Empty: a temporary one, removed at the end.
    std::string workFolder;
    // Empty: the digits one to five.
    std::vector<std::string> words;
    // The operator trained into <work folder>/operator and nothing recognized; only then may the
    // operator have a name of its own (recognition reads the models of OPERATOR_NAME).
    bool trainOnly = false;
    std::string operatorName = OPERATOR_NAME;
    bool verbose = false;
};

// The demo: espeak-ng words through sox into WAV files below the work folder, a demo operator
// trained on four variants of each, an unseen variant of each recognized; prints the recognitions
// and a summary. Throws InputError.
int runDemo(const DemoRequest& request);

} // namespace bvrecog
