// Recognition through the whole live recognizer: the file's audio enters by the audio input, the
// front-end thread finds its speech and quantises it, the decoder thread decodes it over a grammar
// of silence, one of the words, silence, and rejection decides; the result comes as the engine's
// events (3 per word, then 8 at the utterance's end).
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/decoder/DECODER.h"
#include "lib_vextrel/recognit/decoder/DECODERRESULTS.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/noisesample/NOISESAMP.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "tools/bvrecog/Commands.h"
#include "tools/recogtools/EngineSession.h"

#include <string.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <set>

namespace bvrecog {

namespace {

constexpr uint32_t RATE = 11025;
// Bound of the decoder's start and of an utterance's result after its audio was delivered.
constexpr uint32_t START_BOUND_MS = 20000;
constexpr uint32_t RESULT_BOUND_MS = 30000;
// Bound of the result beyond the time the audio queued takes to be delivered.
constexpr uint32_t AFTER_AUDIO_BOUND_MS = 2000;
// The quiet bed under and between files when no noise is asked for (peak amplitude).
constexpr int16_t QUIET_BED_AMPLITUDE = 40;
// Audio after each file, so that the end of its speech is found where the file stops at the word;
// more follows while no result has come, up to MAX_TRAILING in all.
constexpr uint32_t TRAILING_SILENCE = 2 * RATE;
constexpr int MAX_TRAILING = 5;
// An utterance is a file's when it starts at most this many frames before the file's audio: the
// speech detector starts an utterance some frames before the speech it finds (30 with the energy
// detector), and the audio of the file before ends a whole trailing silence earlier.
constexpr uint32_t OWN_UTTERANCE_LEAD_FRAMES = TRAILING_SILENCE / 2 / Recognizer::FRAME_STEP_SIZE;
// Stretches of bed after the lead-in while utterances of the lead-in still end, at most.
constexpr int MAX_SETTLE = 5;
// GreyFalcon_SpeechDetect_DetectorType of the energy detector.
constexpr const char* SINGLE_MICROPHONE_DETECTOR = "1";
// A sample at most this far from zero is silence for the latency's reference point (-40 dBFS).
constexpr int SILENCE_LEVEL = 328;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string extension() {
    char model[RECOGEXT_BUFFER_SIZE] = {};
    if (RECOGEXT_queryLast(model, nullptr) != RECOG_SUCCESS)
        throw InputError("the recognizer knows no model-file extension");
    return model;
}

// The index of the clip's last sample louder than the silence level; its length when none is.
size_t lastLoudSample(const recogtools::Audio& clip) {
    for (size_t i = clip.samples.size(); i-- > 0;)
        if (std::abs(int(clip.samples[i])) > SILENCE_LEVEL)
            return i;
    return clip.samples.size();
}

// Bound of the noise sample from its start to its end (a background prompt, the background, three
// speech prompts with up to three repetitions each).
constexpr uint32_t NOISE_SAMPLE_BOUND_MS = 120000;
// Bed after each spoken prompt, for the end of its speech to be found.
constexpr uint32_t PROMPT_TRAILING_SILENCE = RATE;
// While the sampler listens, bed in stretches of this many samples, one whenever the last is out;
// events are looked for this often.
constexpr uint32_t SAMPLE_BED_CHUNK = RATE / 4;
constexpr uint32_t SAMPLE_POLL_MS = 20;
// Bed beyond the background the sampler records, for frames it may not count.
constexpr uint32_t BACKGROUND_MARGIN = RATE / 2;

// The clip as spoken in the bed's noise: Gaussian noise of the bed's deviation added.
recogtools::Audio inNoise(recogtools::Audio clip, float sigma, uint32_t seed) {
    if (sigma <= 0.0f)
        return clip;
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, double(sigma));
    for (int16_t& sample : clip.samples)
        sample = int16_t(std::clamp<long>(std::lround(sample + noise(random)), INT16_MIN, INT16_MAX));
    return clip;
}

// The operator's noise sample as the terminal's prompting side answers it: every prompt "spoken"
// at once, the bed during the background, a speech file after each speech prompt. Returns the
// event that ended it (39 done, or the first failure event).
uint32_t takeNoiseSample(const RecognizeRequest& request, RECOG_HANDLE recog,
                         recogtools::EngineSession& session) {
    if (request.noiseSampleSpeech.empty())
        throw InputError("the noise sample needs speech files");
    std::vector<recogtools::Audio> speech;
    for (size_t i = 0; i < request.noiseSampleSpeech.size(); ++i)
        speech.push_back(inNoise(recogtools::loadClip(request.noiseSampleSpeech[i]), request.bedNoiseSigma,
                                 request.bedSeed + 7919u * uint32_t(i + 1)));
    recogtools::EngineHost& engine = session.engine();
    recogtools::WavAudioInput& audio = session.audio();
    if (RECOG_startNoiseSampling(recog) != RECOG_SUCCESS)
        throw InputError("the recognizer did not start the noise sample");
    const size_t promptsBefore = session.diagnostics().count(NOISESAMP_EVENT_SPEECH_PROMPT_END);
    size_t promptsAnswered = 0;
    size_t spoken = 0;
    uint32_t ending = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(NOISE_SAMPLE_BOUND_MS);
    while (std::chrono::steady_clock::now() < deadline) {
        // The place stays loud while the sampler listens: bed whenever what was queued is out.
        if (audio.waitUntilDelivered(0))
            audio.queueSilence(SAMPLE_BED_CHUNK);
        const std::optional<recogtools::PolledEvent> event = engine.nextEvent(SAMPLE_POLL_MS);
        if (!event)
            continue;
        const uint32_t number = event->number;
        if (request.verbose)
            fprintf(stderr, "bvrecog: noise sample event %u\n", number);
        if (number == RECOG_EVENT_NOISESAMP_BACKGROUND_PROMPT) {
            if (RECOG_noiseSamplingPromptDone(recog) != RECOG_SUCCESS)
                throw InputError("the noise sample did not take the prompt's end");
            audio.queueSilence(request.noiseSampleSeconds * RATE + BACKGROUND_MARGIN);
        } else if (number == RECOG_EVENT_NOISESAMP_SPEAK_PROMPT ||
                   number == RECOG_EVENT_NOISESAMP_SPEECH_TOO_LONG ||
                   number == RECOG_EVENT_NOISESAMP_SPEECH_NOT_DETECTED) {
            if (RECOG_noiseSamplingPromptDone(recog) != RECOG_SUCCESS)
                throw InputError("the noise sample did not take the prompt's end");
            // Speech only once the sampler listens for it.
            if (!session.diagnostics().waitFor(NOISESAMP_EVENT_SPEECH_PROMPT_END,
                                               promptsBefore + ++promptsAnswered, NOISE_SAMPLE_BOUND_MS))
                throw InputError("the noise sample did not take the prompt's end");
            audio.queueClip(speech[spoken++ % speech.size()]);
            audio.queueSilence(PROMPT_TRAILING_SILENCE);
        } else if (number == RECOG_EVENT_NOISESAMP_DONE ||
                   number == RECOG_EVENT_NOISESAMP_PLAVO_BADENVMIC_DETECTED) {
            // A failure event comes first, then the end once the front end has stopped.
            return ending ? ending : number;
        } else if (RECOGEVENT_getClass(number) == RECOG_EVENT_CLASS_NOISE_SAMPLING && ending == 0 &&
                   number != RECOG_EVENT_NOISESAMP_CLIPPING) {
            ending = number;
        }
    }
    throw InputError("the noise sample did not end");
}

// The decoder's runs over the files, its events matched to the file whose audio holds their
// utterance, not to the order they come in: an utterance that began before the file is an earlier
// file's or the bed's, however late it stops, and the decoder starts again after it. Nothing is
// kept of it, so memory stays flat however many files follow.
class Decoding {
public:
    Decoding(RECOG_HANDLE recog, RECOG_GRAMMAR grammar, RECOG_GRAMMAR_NODE_HANDLE startNode,
             recogtools::EngineHost& engine, bool verbose)
        : recog(recog), grammar(grammar), startNode(startNode), engine(engine), verbose(verbose) {}

    // The next file's utterances are those from here on; called once every earlier sample is in
    // the front end, whose newest complete frame is then a few frames before the file's audio.
    void beginFile() {
        const uint32_t newest = FRONTEND_getNewestFrameNumber(recog->frontend);
        firstOwnFrame = newest > OWN_UTTERANCE_LEAD_FRAMES ? newest - OWN_UTTERANCE_LEAD_FRAMES : 0;
        heard.reset();
    }

    // Starts the decoder unless it runs; throws InputError when it does not start.
    void ensureStarted() {
        if (running)
            return;
        if (RECOG_startRecognition(recog, grammar, startNode, nullptr, 0, RECOG_START_MODE_START, 0, 0,
                                   nullptr) != RECOG_SUCCESS)
            throw InputError("the recognition did not start");
        // The decoder is idle: nothing of an utterance comes before it has started.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_BOUND_MS);
        for (;;) {
            const uint32_t left = msUntil(deadline);
            if (left == 0)
                throw InputError("the recognition did not start");
            const auto event = engine.nextEvent(left);
            if (event && event->number == RECOG_EVENT_RECOGNITION_STARTED)
                break;
        }
        running = true;
    }

    // Polls until the file's own utterance has stopped (true) or the bound has passed.
    bool waitForOwnStop(uint32_t timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            ensureStarted();
            const uint32_t left = msUntil(deadline);
            if (left == 0)
                return false;
            const std::optional<recogtools::PolledEvent> event = engine.nextEvent(left);
            if (!event)
                continue;
            if (event->number == RECOG_EVENT_RECOGNITION) {
                takeWord(*event);
            } else if (event->number == RECOG_EVENT_RECOGNITION_STOPPED) {
                running = false;
                uint32_t frames[2] = {};
                memcpy(frames, event->data.data(), sizeof frames);
                if (frames[0] >= firstOwnFrame)
                    return true;
                if (verbose)
                    fprintf(stderr, "bvrecog: passed over an earlier utterance (frames %u-%u)\n", frames[0],
                            frames[1]);
            }
        }
    }

    // The own utterance's word and its confidence, accepted or not; nothing before its word came.
    struct Heard {
        std::string word;
        bool accepted = false;
        float confidence = 0.0f;
    };
    const std::optional<Heard>& word() const { return heard; }

private:
    static uint32_t msUntil(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return left.count() > 0 ? uint32_t(left.count()) : 0;
    }

    // The utterance's last real word is the file's result.
    void takeWord(const recogtools::PolledEvent& event) {
        RECOG_WORD_RESULT w{};
        memcpy(&w, event.data.data(), RECOG_WORD_RESULT_EVENT_SIZE);
        if (!w.bRealWord || w.hVocabWord == nullptr)
            return;
        const int64_t utteranceStart = int64_t(w.u32AbsoluteStartFrame) - w.i32StartFrame;
        if (utteranceStart < int64_t(firstOwnFrame))
            return;
        Heard h;
        h.word = w.hVocabWord->text;
        h.confidence = w.fConfidence;
        h.accepted = !w.bRejected && (w.i32Status == RECOG_WORD_STATUS_ACCEPT ||
                                      w.i32Status == RECOG_WORD_STATUS_ACCEPT_DUE_TO_HINT);
        heard = std::move(h);
    }

    const RECOG_HANDLE recog;
    const RECOG_GRAMMAR grammar;
    const RECOG_GRAMMAR_NODE_HANDLE startNode;
    recogtools::EngineHost& engine;
    const bool verbose;
    bool running = false;
    // Utterances starting at or after this frame are the file's.
    uint32_t firstOwnFrame = 0;
    std::optional<Heard> heard;
};

} // namespace

std::string modelFileName(RECOG_USER user, const std::string& word) {
    const std::string ext = extension();
    uint32_t size = 0;
    if (RECOG_buildModelFileName(nullptr, user, word.c_str(), ext.c_str(), &size) != RECOG_SUCCESS ||
        size == 0)
        throw InputError("\"" + word + "\" cannot name a model file");
    std::string name(size, '\0');
    if (RECOG_buildModelFileName(name.data(), user, word.c_str(), ext.c_str(), &size) != RECOG_SUCCESS)
        throw InputError("\"" + word + "\" cannot name a model file");
    name.resize(strnlen(name.c_str(), name.size()));
    return name;
}

std::vector<std::string> trainedWords(const std::string& operatorFolder,
                                      Recognizer::RecognizerFileIOInterface& fileIO) {
    const std::string prefix = std::string(OPERATOR_NAME) + "_";
    const std::string ext = extension();
    std::vector<std::string> words;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(operatorFolder, error)) {
        if (!entry.is_regular_file())
            continue;
        // File names are the engine's encoding of the word's.
        const std::string file = entry.path().filename().string();
        uint32_t size = 0;
        fileIO.decodeName(nullptr, file.c_str(), size);
        if (size == 0)
            continue;
        std::string name(size, '\0');
        fileIO.decodeName(name.data(), file.c_str(), size);
        name.resize(strnlen(name.c_str(), name.size()));
        if (name.size() > prefix.size() + ext.size() && name.rfind(prefix, 0) == 0 &&
            name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
            words.push_back(name.substr(prefix.size(), name.size() - prefix.size() - ext.size()));
    }
    if (error)
        throw InputError("operator folder " + operatorFolder + " cannot be listed");
    std::sort(words.begin(), words.end());
    return words;
}

std::string formatRecognition(const Recognition& r, bool realtime) {
    char numbers[96];
    snprintf(numbers, sizeof numbers, "\t%.4f\t%.6f", double(r.confidence), r.cpuSeconds);
    std::string line = r.file + "\t" + r.word + numbers;
    if (realtime) {
        snprintf(numbers, sizeof numbers, "\t%.6f", r.latencySeconds);
        line += numbers;
    }
    return line;
}

size_t recognizeFiles(const RecognizeRequest& request, const RecognitionListener& listener) {
    recogtools::checkOperatorFolder(request.operatorFolder, false);
    recogtools::EngineSession::Options options;
    options.operatorFolder = request.operatorFolder;
    options.verbose = request.verbose;
    if (request.bedNoiseSigma > 0.0f) {
        options.audio.noiseSigma = request.bedNoiseSigma;
        options.audio.bedUnderClips = false;
    } else {
        options.audio.noiseAmplitude = QUIET_BED_AMPLITUDE;
    }
    options.audio.noiseSeed = request.bedSeed;
    // Only what is queued is played: between files the decoder is started again, and nothing
    // reaches the frame ring meanwhile.
    options.audio.deliverBedWhenIdle = false;
    recogtools::EngineSession session(options);
    // The audio input is one microphone: the single-microphone energy detector, not the
    // multi-microphone one that weighs a headset's indications (none come from a WAV file).
    session.setParameter("GreyFalcon_SpeechDetect_DetectorType", SINGLE_MICROPHONE_DETECTOR);
    if (request.noiseSampleSeconds > 0)
        session.setParameter("GreyFalcon_Noisesample_BackgroundTimeoutInSeconds",
                             std::to_string(request.noiseSampleSeconds));
    for (const auto& [name, value] : request.parameters)
        session.setParameter(name, value);
    recogtools::EngineHost& engine = session.engine();
    recogtools::WavAudioInput& audio = session.audio();

    const std::vector<std::string> words =
        request.words.empty() ? trainedWords(request.operatorFolder, *engine.fileIO) : request.words;
    if (words.empty())
        throw InputError("operator folder " + request.operatorFolder + " holds no trained word");
    if (std::set<std::string>(words.begin(), words.end()).size() != words.size())
        throw InputError("a word is given twice in --words");
    RECOG_HANDLE recog = session.createInstance();
    if (request.gainControl && RECOG_setProperty(recog, RECOG_PROPERTY_AGC_ENABLE, true) != RECOG_SUCCESS)
        throw InputError("the recognizer did not take the gain control's property");

    RECOG_VOCAB vocab = nullptr;
    if (RECOG_createVocab(recog, &vocab) != RECOG_SUCCESS || RECOG_initVocab(recog, vocab) != RECOG_SUCCESS)
        throw InputError("the recognizer made no vocabulary");
    RECOG_USER user = nullptr;
    if (RECOG_createUser(recog, &user, OPERATOR_NAME, -1) != RECOG_SUCCESS)
        throw InputError("the recognizer made no operator");
    std::vector<RECOG_WORD> handles;
    uint32_t id = 1;
    for (const std::string& text : words) {
        if (!std::filesystem::exists(request.operatorFolder + "/" + modelFileName(user, text)))
            throw InputError("word \"" + text + "\" is not trained (no model in " + request.operatorFolder +
                             ")");
        RECOG_WORD word = nullptr;
        if (RECOG_addTaskWord(vocab, text.c_str(), id++, &word) != RECOG_SUCCESS)
            throw InputError("word \"" + text + "\" is not taken by the recognizer");
        handles.push_back(word);
    }
    if (RECOG_loadUserModels(vocab, user) != RECOG_SUCCESS || !RECOG_areAllWordsTrained(user, vocab))
        throw InputError("the models of " + request.operatorFolder + " do not load");
    // One of the words; the grammar's compilation adds the instance's own words (silence, garbage)
    // around it.
    RECOG_GRAMMAR grammar = nullptr;
    RECOG_GRAMMAR_NODE_HANDLE start = nullptr;
    bool built = RECOG_createGrammar(recog, vocab, &grammar) == RECOG_SUCCESS &&
                 RECOG_addGrammarNode(grammar, 0, "START_NODE", &start) == RECOG_SUCCESS;
    for (RECOG_WORD word : handles)
        built = built && RECOG_addGrammarLink(grammar, word, start, nullptr, nullptr) == RECOG_SUCCESS;
    if (!built || RECOG_compileGrammar(grammar, false) != RECOG_SUCCESS)
        throw InputError("the recognizer did not take the grammar of the words");

    if (request.noiseSampleSeconds > 0) {
        const uint32_t ending = takeNoiseSample(request, recog, session);
        if (request.verbose || ending != RECOG_EVENT_NOISESAMP_DONE)
            fprintf(stderr, "bvrecog: the noise sample ended with event %u%s\n", ending,
                    ending == RECOG_EVENT_NOISESAMP_DONE ? " (done)" : "");
    }

    Decoding decoding(recog, grammar, start, engine, request.verbose);
    decoding.ensureStarted();
    // The decoder scores silence with the front end's silence statistics, which it builds from
    // background frames: the bed alone first, consumed before the first file.
    audio.queueSilence(uint32_t(std::lround(request.leadInSeconds * RATE)));
    const auto allAudioIn = [&audio] {
        if (!audio.waitUntilDelivered(RESULT_BOUND_MS) || !audio.waitUntilReturned(RESULT_BOUND_MS))
            throw InputError("the recognizer did not take the audio");
    };
    allAudioIn();
    // A loud bed starts above the speech detector's first floor, so it takes the start of the
    // lead-in for speech; such utterances end within the lead-in, but the decoder may report them
    // later. More bed follows until a stretch of it passes without one, so that they are over
    // before the first file (one that is not is passed over as an earlier utterance).
    for (int settle = 0; settle < MAX_SETTLE; ++settle) {
        if (!decoding.waitForOwnStop(AFTER_AUDIO_BOUND_MS))
            break;
        decoding.ensureStarted();
        audio.queueSilence(TRAILING_SILENCE);
    }
    if (request.realtime)
        audio.setClipSpeedup(1);

    size_t badFiles = 0;
    for (const std::string& file : request.files) {
        Recognition r;
        r.file = file;
        recogtools::Audio clip;
        try {
            clip = recogtools::loadClip(file);
        } catch (const InputError& e) {
            r.error = e.what();
            ++badFiles;
            if (listener)
                listener(r);
            continue;
        }
        // What was queued before is in the front end (in order, so no later than it would be
        // anyway): its newest frame marks where this file's audio starts.
        allAudioIn();
        decoding.beginFile();
        decoding.ensureStarted();
        // The bed this file can take (under it, when the bed goes under files, and the most
        // silence after it) is drawn before it is timed: the clips carry their noise already, as
        // the reference's do. One file's worth at a time, so memory stays flat however many follow.
        const size_t bedUnder = options.audio.bedUnderClips ? clip.samples.size() : 0;
        if (!audio.drawBedAhead(bedUnder + size_t(MAX_TRAILING) * TRAILING_SILENCE, RESULT_BOUND_MS))
            throw InputError("the recognizer's audio input did not draw its bed");
        const double cpuBefore = processCpuSeconds();
        const uint64_t first = audio.queueClip(clip);
        const uint64_t lastLoud = first + lastLoudSample(clip);
        // Silence after the file until its utterance has ended; a file in which no speech is found
        // ends without one (a reject), and the decoder goes on listening.
        bool stopped = false;
        for (int tail = 0; !stopped && tail < MAX_TRAILING; ++tail) {
            audio.queueSilence(TRAILING_SILENCE);
            // At real time the queued audio takes its own length to be delivered.
            const uint64_t queued = (tail == 0 ? clip.samples.size() : 0) + TRAILING_SILENCE;
            const uint32_t bound =
                AFTER_AUDIO_BOUND_MS + (request.realtime ? uint32_t(queued * 1000 / RATE) : 0);
            stopped = decoding.waitForOwnStop(bound);
        }
        const auto resultTime = std::chrono::steady_clock::now();
        r.cpuSeconds = processCpuSeconds() - cpuBefore;
        r.word = "<reject>";
        r.confidence = 0.0f;
        if (const auto& heard = decoding.word()) {
            r.confidence = heard->confidence;
            if (heard->accepted)
                r.word = heard->word;
        }
        if (request.realtime) {
            const auto spoken = audio.deliveryTime(lastLoud);
            r.latencySeconds = spoken ? std::chrono::duration<double>(resultTime - *spoken).count() : -1.0;
        }
        if (listener)
            listener(r);
    }
    RECOG_stopRecognitionNow(recog);
    return badFiles;
}

} // namespace bvrecog
