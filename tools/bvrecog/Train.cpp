// Enrolment through the engine's training: the training thread prompts for each repetition (event
// 14), the prompt is answered as spoken, the repetition's audio follows through the audio input,
// the helper thread trains the models at the end (events 20, 10 per model, 21) and the training
// ends (26).
#include "lib_vextrel/recognit/training/TRAIN.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/training/TRAINHELPER.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "tools/bvrecog/Commands.h"
#include "tools/recogtools/EngineSession.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <set>

namespace bvrecog {

namespace {

// Longest quiet between two training events before the run is given up.
constexpr uint32_t EVENT_BOUND_MS = 120000;
// Bound of the training thread's taking in a prompt's end.
constexpr uint32_t PROMPT_DONE_BOUND_MS = 20000;
// The diagnostic event of the training thread that took in the end of a prompt.
constexpr uint16_t PROMPT_DONE_TAKEN = 0x108;
// Prompts of one repetition (the first and repeats after audio it did not accept).
constexpr int MAX_ATTEMPTS = 3;
constexpr uint32_t RATE = 11025;
// Bed before each repetition (the operator's pause after the prompt) and after it, so that its end
// is found even where the file stops at the word. Nothing else reaches the front end: what it
// hears does not depend on how fast the threads answer one another.
constexpr uint32_t LEADING_BED = RATE / 2;
constexpr uint32_t TRAILING_BED = RATE;
// With all of it heard and no event for this long, the repetition's end silence is still to come
// (speech that does not end within the bed): more bed follows.
constexpr uint32_t QUIET_MS = 3000;
// Bound of the front end's taking in what was queued.
constexpr uint32_t AUDIO_BOUND_MS = 20000;

std::string textAt(const recogtools::PolledEvent& e, size_t offset, size_t size) {
    const char* text = reinterpret_cast<const char*>(e.data.data() + offset);
    return std::string(text, strnlen(text, size));
}

// Every repetition is recorded by this run. The engine takes a repetition whose VQ file is stored
// as recorded and puts a word whose files are all stored at the front of its list, whose order the
// trainer's shared silence model follows; the front end hears fewer repetitions, in another order,
// before the rest. A run that went on from the files an earlier one left (killed part-way, or with
// other clips) would give other utterances and models.
void removeStoredRepetitions(const TrainRequest& request, RECOG_USER user, size_t repetitions) {
    const std::shared_ptr<Recognizer::RecognizerFileIOInterface> fileIO = RECOG_getFileIO();
    for (const auto& entry : request.words)
        for (size_t r = 0; r < repetitions; ++r) {
            char name[TRAIN_UTTERANCE_FILE_NAME_LENGTH] = {};
            uint32_t length = sizeof name;
            if (!fileIO || TRAIN_buildVqFileName(name, user->name, entry.first.c_str(), uint8_t(r), &length,
                                                 false) != RECOG_SUCCESS)
                throw InputError("no utterance file name for \"" + entry.first + "\"");
            if (fileIO->exists(name, false) && !fileIO->remove(name, false))
                throw InputError("cannot remove the earlier utterance file " + request.utteranceFolder + "/" +
                                 name);
        }
}

} // namespace

std::optional<DidaruzuDovodoro::OSIL::SystemTime> parseModelTime(const std::string& text) {
    DidaruzuDovodoro::OSIL::SystemTime t{};
    int used = 0;
    if (sscanf(text.c_str(), "%4hu/%2hu/%2hu %2hu:%2hu:%2hu%n", &t.year, &t.month, &t.day, &t.hour, &t.minute,
               &t.second, &used) != 6 ||
        size_t(used) != text.size())
        return std::nullopt;
    static const uint16_t DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > DAYS[t.month - 1] || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

std::vector<TrainedModel> trainOperator(const TrainRequest& request) {
    recogtools::checkOperatorFolder(request.operatorFolder, true);
    if (!request.utteranceFolder.empty())
        recogtools::checkOperatorFolder(request.utteranceFolder, true);
    if (request.words.empty())
        throw InputError("no words to train");
    // Every clip is read before the engine starts: bad input stops the run before anything is written.
    std::map<std::string, std::vector<recogtools::Audio>> clips;
    std::map<std::string, std::vector<std::string>> files;
    size_t repetitions = 0;
    for (const auto& [word, paths] : request.words) {
        if (paths.empty())
            throw InputError("word \"" + word + "\" has no files");
        if (repetitions != 0 && paths.size() != repetitions)
            throw InputError("every word needs the same number of files (\"" + word + "\" has " +
                             std::to_string(paths.size()) + ", others " + std::to_string(repetitions) + ")");
        repetitions = paths.size();
        for (const std::string& path : paths)
            clips[word].push_back(recogtools::loadClip(path));
        files[word] = paths;
    }

    recogtools::EngineSession::Options options;
    options.operatorFolder = request.operatorFolder;
    options.ramFolder = request.utteranceFolder;
    options.verbose = request.verbose;
    options.audio.noiseAmplitude = 40;
    // Only what is queued is played: each repetition in the same bed, queued once the training
    // listens for it.
    options.audio.deliverBedWhenIdle = false;
    recogtools::EngineSession session(options);
    session.setParameter("GreyFalcon_Train_EmbeddedRepetitions", "0");
    // The prompts in the words' order, not shuffled by the clock: each repetition follows the same
    // ones on every run.
    session.setParameter("GreyFalcon_Train_RandomizeEnable", "0");
    session.setParameter("GreyFalcon_Train_DiscreteRepetitions", std::to_string(repetitions));
    if (!request.utteranceFolder.empty())
        session.setParameter("GreyFalcon_Train_DeleteVqFilesEnable", "0");
    // Until the end of the run: models made after it carry the clock's time again.
    struct CreationTime {
        explicit CreationTime(const std::optional<DidaruzuDovodoro::OSIL::SystemTime>& time) {
            if (time)
                MODEL_setCreationTime(&*time);
        }
        ~CreationTime() { MODEL_setCreationTime(nullptr); }
    } creationTime(request.modelTime);
    RECOG_HANDLE recog = session.createInstance();
    recogtools::EngineHost& engine = session.engine();

    RECOG_VOCAB vocab = nullptr;
    if (RECOG_createVocab(recog, &vocab) != RECOG_SUCCESS || RECOG_initVocab(recog, vocab) != RECOG_SUCCESS)
        throw InputError("the recognizer made no vocabulary");
    uint32_t id = 1;
    for (const auto& entry : request.words) {
        RECOG_WORD word = nullptr;
        const RECOG_STATUS status = RECOG_addTaskWord(vocab, entry.first.c_str(), id++, &word);
        if (status != RECOG_SUCCESS)
            throw InputError("word \"" + entry.first + "\" is not taken by the recognizer (status " +
                             std::to_string(status) + ")");
    }
    RECOG_USER user = nullptr;
    if (RECOG_createUser(recog, &user, request.operatorName.c_str(), -1) != RECOG_SUCCESS)
        throw InputError("the recognizer made no operator");
    if (!request.utteranceFolder.empty())
        removeStoredRepetitions(request, user, repetitions);
    const RECOG_STATUS started = RECOG_startTraining(recog, vocab, user);
    if (started != RECOG_SUCCESS)
        throw InputError("the training did not start (status " + std::to_string(started) + ")");

    std::map<std::string, int> attempts;
    std::string current; // the prompt whose audio was fed last
    std::set<std::string> reported;
    bool failed = false;
    recogtools::WavAudioInput& audio = session.audio();
    const auto heard = [&audio](uint32_t timeoutMs) {
        return audio.waitUntilDelivered(timeoutMs) && audio.waitUntilReturned(timeoutMs);
    };
    uint32_t quietMs = 0;
    for (;;) {
        const auto event = engine.nextEvent(QUIET_MS);
        if (!event) {
            quietMs += QUIET_MS;
            if (quietMs >= EVENT_BOUND_MS)
                throw InputError("the training stopped (no event for " +
                                 std::to_string(EVENT_BOUND_MS / 1000) + " s)");
            if (heard(0))
                audio.queueSilence(TRAILING_BED);
            continue;
        }
        quietMs = 0;
        switch (event->number) {
        case RECOG_EVENT_TRAIN_PROMPT: {
            const std::string name = textAt(*event, TRAIN_MAX_PATH + 1, TRAIN_MAX_PATH + 1);
            const size_t underscore = name.rfind('_');
            const std::string word = underscore == std::string::npos ? name : name.substr(0, underscore);
            const auto found = clips.find(word);
            if (found == clips.end())
                throw InputError("the training prompted for \"" + name + "\", which is not one of the words");
            const size_t repetition =
                underscore == std::string::npos ? 0 : strtoul(name.c_str() + underscore + 1, nullptr, 10);
            const size_t index = repetition % found->second.size();
            if (++attempts[name] > MAX_ATTEMPTS)
                throw InputError(files[word][index] + ": repetition " + std::to_string(repetition + 1) +
                                 " of \"" + word + "\" was not accepted (no speech found in it?)");
            // The rest of the last repetition's bed is heard before the prompt ends, and the next
            // one is queued only once the training listens for it.
            if (!heard(AUDIO_BOUND_MS))
                throw InputError("the recognizer did not take the audio");
            const size_t seen = session.diagnostics().count(PROMPT_DONE_TAKEN);
            if (RECOG_trainPromptDone(recog) != RECOG_SUCCESS ||
                !session.diagnostics().waitFor(PROMPT_DONE_TAKEN, seen + 1, PROMPT_DONE_BOUND_MS))
                throw InputError("the training did not take the end of the prompt \"" + name + "\"");
            audio.queueClipInBed(found->second[index], LEADING_BED, TRAILING_BED);
            current = files[word][index];
            if (request.verbose)
                fprintf(stderr, "bvrecog: prompt %s: %s\n", name.c_str(), current.c_str());
            break;
        }
        case RECOG_EVENT_USER_NEW_MODEL: {
            reported.insert(textAt(*event, TRAIN_NEW_MODEL_PATH_OFFSET, TRAIN_NEW_MODEL_PATH_SIZE));
            break;
        }
        case RECOG_EVENT_TRAIN_USER_SPEAK_TIMEOUT:
            if (request.verbose)
                fprintf(stderr, "bvrecog: no speech found in %s\n", current.c_str());
            break;
        case RECOG_EVENT_TRAIN_TIMEOUT:
            throw InputError("the training timed out: no speech found in " + current);
        case RECOG_EVENT_TRAIN_FAILURE:
            failed = true;
            break;
        case RECOG_EVENT_TRAIN_DONE: {
            if (failed)
                throw InputError("the final training failed");
            std::vector<TrainedModel> models;
            for (const auto& entry : request.words) {
                const std::string file = modelFileName(user, entry.first);
                if (!reported.count(file) || !std::filesystem::exists(request.operatorFolder + "/" + file))
                    throw InputError("no model was trained for \"" + entry.first + "\"");
                models.push_back({entry.first, file});
            }
            return models;
        }
        default:
            break;
        }
    }
}

} // namespace bvrecog
