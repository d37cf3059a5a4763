// Test support of the adaptation: an engine instance with a vocabulary, an operator, the
// error-rate tracker and the adaptation record; recognized words as the decoder reports them, kept
// as examples the way an accepted utterance is; the example files of the RAM folder; and the test
// standing in for the training thread on the training queue.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/adaptation/ADAPT.h"
#include "lib_vextrel/recognit/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/training/tests/TrainingTestSupport.h"
#include "lib_vextrel/recognit/wer/WER.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace adapttest {

// One recognized word: its text and whether the hint left it unusable.
struct Said {
    std::string text;
    bool doNotUse = false;
};

class AdaptationTest : public traintest::TrainingThreadTest {
protected:
    void TearDown() override {
        if (recog != nullptr) {
            if (ownsAdaptation) {
                EXPECT_EQ(ADAPT_shutdown(recog), RECOG_SUCCESS);
            }
            if (ownsTracker)
                WER_shutdown(recog);
        }
        TrainingThreadTest::TearDown();
    }

    // The instance with the words, the operator loaded, the tracker and the adaptation record
    // (made here when the instance does not make the tracker; the adaptation made again); the training thread
    // is held unless asked to run.
    void startAdaptation(const std::vector<std::string>& words, bool trainingRuns = false) {
        startWithThreads(words);
        if (HasFatalFailure())
            return;
        if (!trainingRuns) {
            holdTrainingThread();
            if (HasFatalFailure())
                return;
            training->user = user;
        }
        recog->user = user;
        if (recog->wordErrorRates == nullptr) {
            ASSERT_EQ(WER_init(recog), RECOG_SUCCESS);
            ownsTracker = true;
        }
        // The instance's own adaptation started before this test listened to its events (the
        // suspension it reports when its thread starts went to nobody): start it again.
        if (recog->adaptation != nullptr) {
            ASSERT_EQ(ADAPT_shutdown(recog), RECOG_SUCCESS);
        }
        if (recog->adaptation == nullptr) {
            ASSERT_EQ(ADAPT_startup(recog), RECOG_SUCCESS);
            ownsAdaptation = true;
        }
        adapt = recog->adaptation;
        ASSERT_NE(adapt, nullptr);
    }

    // A word of the vocabulary with exactly this text, else a word of no vocabulary with it.
    RECOG_WORD wordFor(const std::string& text) {
        RECOG_WORD found = word(text);
        if (found != nullptr && text == found->text)
            return found;
        looseTexts.push_back(std::make_unique<std::string>(text));
        looseWords.push_back(std::make_unique<RECOG_WORD_STRUCT>());
        looseWords.back()->text = looseTexts.back()->data();
        looseWords.back()->isContent = true;
        return looseWords.back().get();
    }

    // The current utterance's recognitions: each word `framesPerWord` frames long, every frame
    // byte `mark`, energies 60 dB plus the position, background 30 dB plus the position.
    void recognize(const std::vector<Said>& words, uint8_t mark, uint32_t framesPerWord = 2) {
        DidaruzuDovodoro::OSIL::Guard guard(adapt->lock);
        ADAPT_resetEvaluation(&adapt->evaluation);
        uint32_t frame = nextFrame;
        float position = 0.0f;
        for (const Said& said : words) {
            ADAPT_RECOGNITION rec;
            rec.word = wordFor(said.text);
            rec.content = 1;
            rec.doNotUse = said.doNotUse ? 1 : 0;
            rec.startFrame = frame;
            rec.frameCount = framesPerWord;
            rec.frames.assign(size_t(framesPerWord) * ADAPT_FRAME_BYTES, mark);
            rec.maxEnergy = 60.0f + position;
            rec.backgroundLevel = 30.0f + position;
            adapt->evaluation.recognitions.push_back(std::move(rec));
            frame += framesPerWord;
            position += 1.0f;
        }
        nextFrame = frame + 10;
    }

    // Keeps the recognized words as an example, as an accepted utterance is kept: the example,
    // its file (removed again when it cannot be written) and the word limits. The utterance, or
    // null when it did not stay.
    ADAPT_UTTERANCE* keep(const std::vector<Said>& words, uint8_t mark, uint32_t framesPerWord = 2) {
        recognize(words, mark, framesPerWord);
        DidaruzuDovodoro::OSIL::Guard guard(adapt->lock);
        ADAPT_UTTERANCE* utt = nullptr;
        EXPECT_EQ(ADAPT_addExample(&utt, recog, adapt), RECOG_SUCCESS);
        if (utt == nullptr)
            return nullptr;
        char name[ADAPT_MAX_PHRASE_NAME + 1];
        EXPECT_EQ(ADAPT_buildPhraseName(utt, 0, name, sizeof name), RECOG_SUCCESS);
        if (ADAPT_writeExampleFile(adapt, user->name, name, 0) != RECOG_SUCCESS) {
            ADAPT_deleteExample(utt, adapt, 0, true);
            return nullptr;
        }
        EXPECT_EQ(adapt::enforceWordLimits(&utt, adapt), RECOG_SUCCESS);
        return utt;
    }

    // `times` examples of the words, marked first, first + 1, ...
    void keepTimes(const std::vector<Said>& words, int times, uint8_t first = 1) {
        for (int i = 0; i < times; ++i)
            keep(words, uint8_t(first + i));
    }

    // The word's error statistics make it adaptable (40 observations, 10 substitutions).
    void makeAdaptable(const std::string& text) {
        WER_TRACKER* tracker = recog->wordErrorRates;
        ASSERT_NE(tracker, nullptr);
        DidaruzuDovodoro::OSIL::Guard guard(tracker->lock);
        WER_WORD_STATS stats;
        stats.word = word(text);
        stats.text = text;
        stats.observations = 40;
        stats.substitutions = 10;
        tracker->wordStats.push_back(stats);
    }

    std::vector<ADAPT_UTTERANCE*> utterances() const {
        std::vector<ADAPT_UTTERANCE*> out;
        for (LIST_NODE* node = LIST_getFirst(&adapt->utterances); node != nullptr; node = LIST_getNext(node))
            out.push_back(reinterpret_cast<ADAPT_UTTERANCE*>(node));
        return out;
    }

    ADAPT_WORD* wordRecord(const std::string& text) const {
        for (LIST_NODE* node = LIST_getFirst(&adapt->words); node != nullptr; node = LIST_getNext(node))
            if (text == reinterpret_cast<ADAPT_WORD*>(node)->text)
                return reinterpret_cast<ADAPT_WORD*>(node);
        return nullptr;
    }

    std::vector<std::string> wordsToAdapt() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < adapt->numWordsToAdapt; ++i)
            out.push_back(adapt->wordsToAdapt[i]->text);
        return out;
    }

    // The name of example e's file in the RAM folder.
    std::string exampleName(const ADAPT_UTTERANCE* utt, int32_t e) {
        std::string name;
        EXPECT_EQ(ADAPT_buildExamplePath(utt, e, &name), RECOG_SUCCESS);
        return name;
    }

    // The example file of a phrase name and number (as the training finds it).
    std::string fileName(const std::string& phrase, uint8_t number) {
        char name[TRAIN_UTTERANCE_FILE_NAME_LENGTH] = {};
        uint32_t length = sizeof name;
        EXPECT_EQ(TRAIN_buildVqFileName(name, user->name, phrase.c_str(), number, &length, true),
                  RECOG_SUCCESS);
        return name;
    }

    // The ".vqa" files of the RAM folder.
    std::vector<std::string> exampleFiles() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(env->ram.path()))
            if (entry.path().extension() == UTTERANCE_VQ_ADAPTING_EXTENSION)
                out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    bool ramFileExists(const std::string& name) const { return std::filesystem::exists(env->ramPath(name)); }

    // The mark of an example file (its first frame byte); -1 when it cannot be read.
    int markOf(const std::string& name) const {
        const std::string content = testsupport::readFile(env->ramPath(name));
        if (content.size() < sizeof(UTTERANCE_VQ_HEADER_STRUCT) + 1)
            return -1;
        return static_cast<uint8_t>(content[sizeof(UTTERANCE_VQ_HEADER_STRUCT)]);
    }

    // The training thread held (start), the test stands in for it on the training queue: the
    // type of the next message the adaptation sends to the training, and the end of a training.
    std::optional<uint16_t> trainingMessage(uint32_t timeoutMs = 5000) {
        const std::optional<PMS_MSG_HEADER> header = receive(timeoutMs);
        return header ? std::optional<uint16_t>(header->msgType) : std::nullopt;
    }
    void finishTraining() { RECOGEVENT_reportEvent(recog, RECOG_EVENT_TRAIN_DONE, nullptr); }

    ADAPT_SYSTEM* adapt = nullptr;
    uint32_t nextFrame = 100;
    bool ownsAdaptation = false;
    bool ownsTracker = false;
    std::vector<std::unique_ptr<std::string>> looseTexts;
    std::vector<std::unique_ptr<RECOG_WORD_STRUCT>> looseWords;
};

// The mode bits of a file.
inline unsigned permissionsOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

} // namespace adapttest
