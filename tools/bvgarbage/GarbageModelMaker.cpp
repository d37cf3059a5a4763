/*
 * Turns WAV clips into training examples and drives the engine's word-model trainer over them,
 * ending with the bytes of one numbered garbage model. makeExample comes first, once for each
 * clip: it cuts the analysed frames down to the speech and measures levels on the raw samples.
 * makeGarbageModel then configures the session, creates the instance, stores the examples as VQ
 * files, trains, commits, and reads the model file back to replace its creation text. The steps
 * are linked by the engine's training record and by files, so their order matters. Failures
 * surface as recogtools::InputError.
 */
#include "tools/bvgarbage/GarbageModelMaker.h"

#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/base/RecognizerThread.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/training/TRAIN.h"
#include "lib_vextrel/recognit/training/TRAINHELPER.h"
#include "lib_vextrel/recognit/training/TRTRAINER.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace bvgarbage {

namespace {

// Both the stored VQ files and the prompt are named with this word, so the two uses have to agree
// for the training to find its examples.
constexpr const char* GARBAGE_TRAINING_WORD = "GGARBAGE";
// The user created for the run, the VQ file names and the call to the trainer all have to carry
// this same name.
constexpr const char* OPERATOR = "GARBAGE";
// Samples per level frame (about 23 ms at 11025 Hz).
constexpr size_t LEVEL_FRAME = 256;
// The background level: this quantile of the frame levels.
constexpr double BACKGROUND_QUANTILE = 0.1;

std::string statusText(RECOG_STATUS status) {
    return std::to_string(static_cast<int>(status));
}

// Turns a failing engine status into an exception, so nothing after a failed step runs. Raw engine
// pointers held by the caller have to be released before this is called.
void check(RECOG_STATUS status, const std::string& what) {
    if (status != RECOG_SUCCESS)
        throw recogtools::InputError(what + " failed (status " + statusText(status) + ")");
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw recogtools::InputError("the trainer wrote no model file " + path);
    // The stream buffer iterators copy every byte as it is, where formatted extraction would skip
    // bytes that look like white space. An empty file gives an empty vector, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The trainer's own thread stays out of the way: it is stopped and its queue connected again,
// which the instance's shutdown disconnects.
void holdTrainingThread(TRAIN_SYSTEM* training) {
    // Without a thread there is nothing to stop, and the queue is left as it was.
    if (training->thread == nullptr)
        return;
    // The order of the two operands matters: the exit message is sent first, and the thread is
    // stopped and deleted only if the sending succeeded.
    if (SYSMSG_send(TRAIN_NO_QUEUE, training->queueId, RECOG_TRAIN_SYSMSG_EXIT, nullptr, 0, 2) !=
            PMS_SUCCESS ||
        !Recognizer::RecognizerThread_stopAndDelete(training->thread))
        throw recogtools::InputError("the training thread does not stop");
    // The thread object is gone after the stop, so the record must not keep pointing to it.
    training->thread = nullptr;
    // Held to the end of the function, so the queue id in the shared record is replaced under the
    // record's lock.
    DidaruzuDovodoro::OSIL::Guard guard(training->lock);
    if (SYSMSG_connect(RECOG_TRAIN_QUEUE_NAME, sizeof(FRONTEND_FRAME), &training->queueId) != PMS_SUCCESS)
        throw recogtools::InputError("the training queue does not connect");
}

void storeExample(uint32_t repetition, const Example& example) {
    char name[TRAIN_UTTERANCE_FILE_NAME_LENGTH] = {};
    uint32_t length = sizeof name;
    // The repetition number is narrowed to a byte. With at most 255 examples the indexes run from
    // 0 to 254, so no two examples get the same number.
    check(TRAIN_buildVqFileName(name, OPERATOR, GARBAGE_TRAINING_WORD, uint8_t(repetition), &length, false),
          "the VQ file name");
    std::unique_ptr<Recognizer::RecognizerIncomingFile> file;
    check(TRAIN_createVqUtteranceFile(name, &file), std::string("creating ") + name);
    // The byte count uses the size of UTTERANCE_VQ_FRAME while the vector holds FEVQ_FRAME, so the
    // two types have to keep the same size and layout.
    if (!file->write(example.frames.data(), uint32_t(example.frames.size() * sizeof(UTTERANCE_VQ_FRAME))))
        throw recogtools::InputError(std::string("cannot write ") + name);
    const UTTERANCE_TRAILER_STRUCT trailer{example.peakDb, example.backgroundDb, 0.0f,
                                           example.clippedSamples};
    // The trailer goes after the last frame, and the commit comes only when both are written.
    check(TRAIN_writeVqUtteranceTrailer(file.get(), &trailer), std::string("the trailer of ") + name);
    if (!file->commit())
        throw recogtools::InputError(std::string("cannot write ") + name);
}

std::string modelFileName(RECOG_USER user, const char* word) {
    char extension[RECOGEXT_BUFFER_SIZE] = {};
    check(RECOGEXT_queryLast(extension, nullptr), "the model extension");
    char name[RECOG_MAX_MODEL_NAME_LENGTH] = {};
    uint32_t size = sizeof name;
    check(RECOG_buildModelFileName(name, user, word, extension, &size), "the model file name");
    return name;
}

// The model file again with the creation text replaced (the trainer stamps the local time).
std::vector<uint8_t> restamp(recogtools::EngineSession& session, const std::vector<uint8_t>& bytes,
                             const std::string& garbageName, const std::string& created) {
    // The codebook timestamp of the running engine is used both to read the model and to write it
    // again, so the new file stays bound to the codebook it was trained with.
    const uint32_t timestamp = FEVQ_getCodebookTimestamp(&session.engine().recog->frontend->codebook);
    MODEL_LIST* list = nullptr;
    check(MODEL_loadModelFileBuffer(bytes.data(), uint32_t(bytes.size()), &timestamp, &list, true),
          "reading the trained model");
    // The count is tested first, so items[0] is read only when there is exactly one model.
    if (MODEL_getListCount(list) != 1 || strcmp(list->items[0]->utf8PhoneticUnit, garbageName.c_str()) != 0) {
        MODEL_destroyList(list);
        throw recogtools::InputError("the trained file does not hold the one model " + garbageName);
    }
    MODEL_WORD_MODEL* model = list->items[0];
    // Allocated with SYSMEM_malloc because the field it goes into is released with SYSMEM_free.
    // The extra byte holds the terminating zero.
    char* text = static_cast<char*>(SYSMEM_malloc(created.size() + 1));
    if (text == nullptr) {
        MODEL_destroyList(list);
        throw recogtools::InputError("out of memory");
    }
    memcpy(text, created.c_str(), created.size() + 1);
    SYSMEM_free(model->pTimestamp);
    model->pTimestamp = text;
    // The stored length includes the terminating zero: 19 characters give 20. The length check in
    // makeGarbageModel runs before this and bounds the value.
    model->u8TimestampLen = uint8_t(created.size() + 1);
    const std::string output = "restamped.model";
    const RECOG_STATUS status =
        MODEL_writeModelFile(output.c_str(), &timestamp, model, !MODEL_isAdaptable(model));
    // The list is a raw pointer, so it is destroyed before check can throw; the status was kept
    // for that.
    MODEL_destroyList(list);
    check(status, "writing the model");
    return fileBytes(session.flashFolder() + "/" + output);
}

} // namespace

Example makeExample(const recogtools::Audio& audio, recogtools::UtteranceAnalyser& analyser) {
    const recogtools::Utterance u = analyser.analyse(audio);
    Example example;
    // The comparison keeps the unsigned subtraction from wrapping: speech starting at frame 40 is
    // cut from frame 25, and speech starting at frame 10 is cut from frame 0.
    const uint32_t first = u.speechStart > SPEECH_MARGIN ? u.speechStart - SPEECH_MARGIN : 0;
    // The last frame is inclusive, hence the + 1 in the copy below. With 100 frames and speech
    // ending at 90, min(105, 99) gives 99.
    const uint32_t last = std::min<uint32_t>(u.speechEnd + SPEECH_MARGIN, uint32_t(u.frames.size() - 1));
    example.frames.assign(u.frames.begin() + first, u.frames.begin() + last + 1);

    std::vector<double> levels;
    uint32_t clipped = 0;
    // Only whole level frames count: 600 samples give two frames, and the remaining 88 add neither
    // a level nor clipped samples.
    for (size_t start = 0; start + LEVEL_FRAME <= audio.samples.size(); start += LEVEL_FRAME) {
        double sum = 0.0;
        for (size_t i = start; i < start + LEVEL_FRAME; ++i) {
            const double s = audio.samples[i];
            sum += s * s;
            if (audio.samples[i] == INT16_MAX || audio.samples[i] == INT16_MIN)
                ++clipped;
        }
        // Mean power in decibels relative to one sample step. The floor of 1.0 keeps digital
        // silence at 0 dB instead of taking the logarithm of zero; a mean square of 10000 gives 40
        // dB.
        levels.push_back(10.0 * log10(std::max(sum / double(LEVEL_FRAME), 1.0)));
    }
    // A clip shorter than one level frame has no levels and keeps the zeros that Example starts
    // with.
    if (!levels.empty()) {
        std::vector<double> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        // The index is rounded down: with 26 levels, 25 * 0.1 = 2.5 picks the third lowest. A
        // single level picks itself.
        const double background = sorted[size_t(double(sorted.size() - 1) * BACKGROUND_QUANTILE)];
        example.backgroundDb = float(background);
        // The peak is stored as the distance above the background, not as an absolute level: a
        // loudest frame of 60 dB over a background of 25 dB gives 35.
        example.peakDb = float(std::max(0.0, sorted.back() - background));
    }
    // Saturates instead of wrapping: 70000 clipped samples are recorded as 65535.
    example.clippedSamples = uint16_t(std::min<uint32_t>(clipped, UINT16_MAX));
    return example;
}

std::vector<uint8_t> makeGarbageModel(recogtools::EngineSession& session,
                                      const std::vector<Example>& examples, const Options& options) {
    // The arguments are all checked before the session is touched, so a refused call leaves its
    // parameters and instance alone.
    if (examples.empty())
        throw recogtools::InputError("no examples");
    if (examples.size() > MAX_EXAMPLES)
        throw recogtools::InputError("more than " + std::to_string(MAX_EXAMPLES) + " examples");
    if (options.number < 0 || options.number > 99)
        throw recogtools::InputError("garbage model number " + std::to_string(options.number) +
                                     " is not 0..99");
    if (options.created.size() >= MODEL_TIMESTAMP_BUFFER_SIZE)
        throw recogtools::InputError("the creation text is longer than " +
                                     std::to_string(MODEL_TIMESTAMP_BUFFER_SIZE - 1) + " characters");
    char garbageName[16];
    snprintf(garbageName, sizeof garbageName, "%s%02d", RECOG_GARBAGE_WORD_PREFIX, options.number);

    // Garbage mode: the trainer saves the garbage training word as the numbered garbage model and
    // the instance loads no garbage model of its own.
    session.setParameter("GreyFalcon_Train_GarbageModelNum", std::to_string(options.number));
    // Both parameters have to be set before createInstance, since the instance must come up
    // already in garbage mode.
    session.setParameter("GreyFalcon_Train_RandomizeEnable", "0");
    RECOG_HANDLE recog = session.createInstance();
    TRAIN_SYSTEM* training = recog->training;
    if (training == nullptr)
        throw recogtools::InputError("the instance has no training record");
    RECOG_VOCAB vocab = nullptr;
    check(BUILDGRAMMAR_createVocab(recog, &vocab), "creating the vocabulary");
    RECOG_USER user = RECOGDAT_createUser(recog, OPERATOR, -1);
    if (user == nullptr)
        throw recogtools::InputError("cannot create the operator");
    // The background thread has to be gone before the record is given its user and the trainer is
    // called directly below; otherwise two threads could work on the same record.
    holdTrainingThread(training);
    training->user = user;

    // The files have to exist before the training starts, numbered from 0 without gaps to match
    // the count given to the prompt.
    for (uint32_t r = 0; r < examples.size(); ++r)
        storeExample(r, examples[r]);
    check(TRAIN_addPrompt(recog, GARBAGE_TRAINING_WORD, uint32_t(examples.size()), false, false, false, true),
          "adding the prompt");
    // The cast relies on the list entry being the first member of TRAIN_PROMPT. The instance is
    // new, so the first prompt is the one just added.
    auto* prompt = reinterpret_cast<TRAIN_PROMPT*>(LIST_getFirst(&training->prompts));
    check(TRTRAINER_trainModels(recog, OPERATOR, prompt, 1, nullptr), "the training");
    // The end of the training puts the trainer's model file in place.
    check(TRAIN_helperCommitModels(recog), "writing the trained model");
    // Looked up under the numbered garbage name, not the training word, because that is the name
    // garbage mode saves the model under.
    const std::vector<uint8_t> trained =
        fileBytes(session.flashFolder() + "/" + modelFileName(user, garbageName));
    return restamp(session, trained, garbageName, options.created);
}

} // namespace bvgarbage
