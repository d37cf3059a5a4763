// Test support of the training role: an engine instance in the engine test environment with a
// vocabulary of given words, an operator, the training record, and readers of the prompt list and
// the training queue.
#pragma once

#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/recogapi/RecogInstance.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/recogapiinternal/frontend/utterances/TRfeatureio.h"
#include "lib_vextrel/recognit/testsupport/EngineTestEnvironment.h"
#include "lib_vextrel/recognit/training/TRAIN.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "testing/support/Files.h"
#include "testing/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace traintest {

// Data root, registry and configuration of this process only.
inline const auto& g_root = testsupport::processDataRoot();
inline testsupport::TempRegistry g_registry("training-registry");

struct PromptView {
    std::string text;
    int repetitions = 0;
    bool embedded = false;
    bool inEmbedded = false;
    bool doNotTrain = false;
    bool operator==(const PromptView&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PromptView& p) {
    return out << "{\"" << p.text << "\", " << p.repetitions << (p.embedded ? ", embedded" : "")
               << (p.inEmbedded ? ", in-embedded" : "") << (p.doNotTrain ? ", do-not-train" : "") << "}";
}

// Tab-enclosed phrase text of the words.
inline std::string phrase(const std::vector<std::string>& words) {
    std::string text = "\t";
    for (const std::string& word : words)
        text += word + "\t";
    return text;
}

// Writes a VQ file of one frame for each of the repetitions of the text of operator OP1.
inline void storeRepetitions(const std::string& text, uint32_t repetitions, uint32_t first = 0) {
    for (uint32_t r = first; r < first + repetitions; ++r) {
        char name[TRAIN_UTTERANCE_FILE_NAME_LENGTH] = {};
        uint32_t length = sizeof name;
        ASSERT_EQ(TRAIN_buildVqFileName(name, "OP1", text.c_str(), uint8_t(r), &length, false),
                  RECOG_SUCCESS);
        FILE* file = nullptr;
        ASSERT_EQ(TRAIN_createVqUtteranceFile(name, &file), RECOG_SUCCESS);
        const UTTERANCE_VQ_FRAME frame{};
        ASSERT_EQ(fwrite(&frame, sizeof frame, 1, file), 1u);
        const UTTERANCE_TRAILER_STRUCT trailer{};
        ASSERT_EQ(TRAIN_writeVqUtteranceTrailer(file, &trailer), RECOG_SUCCESS);
        fclose(file);
    }
}

class TrainingTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = std::make_unique<recogtest::EngineTestEnvironment>();
        // Order tests read the list as built; shuffling has tests of its own.
        env->setParameter("GreyFalcon_Train_RandomizeEnable", "0");
    }
    void TearDown() override { env.reset(); }

    // The instance, the training record, a vocabulary of the words and the operator "OP1".
    void start(const std::vector<std::string>& words) {
        ASSERT_EQ(env->createInstance(), RECOG_SUCCESS);
        recog = env->recog;
        training = recog->training;
        ASSERT_NE(training, nullptr) << "the instance makes the training record";
        ASSERT_EQ(BUILDGRAMMAR_createVocab(recog, &vocab), RECOG_SUCCESS);
        uint32_t id = 1;
        for (const std::string& text : words) {
            RECOG_WORD word = nullptr;
            ASSERT_EQ(RECOG_addTaskWord(vocab, text.c_str(), id++, &word), RECOG_SUCCESS) << text;
        }
        user = RECOGDAT_createUser(recog, "OP1", -1);
        ASSERT_NE(user, nullptr);
        training->user = user;
    }

    RECOG_WORD word(const std::string& text) { return RECOGDAT_findWordNode(vocab, text.c_str()); }

    void writeFlash(const std::string& name, const std::string& content) {
        testsupport::writeFile(env->flashPath(name), content);
    }

    std::vector<PromptView> prompts() const {
        std::vector<PromptView> out;
        for (LIST_NODE* node = LIST_getFirst(&training->prompts); node != nullptr;
             node = LIST_getNext(node)) {
            auto* p = reinterpret_cast<TRAIN_PROMPT*>(node);
            out.push_back(
                {p->text, p->repetitions, p->embedded != 0, p->inEmbedded != 0, p->doNotTrain != 0});
        }
        return out;
    }

    std::optional<PromptView> prompt(const std::string& text) const {
        for (const PromptView& p : prompts())
            if (p.text == text)
                return p;
        return std::nullopt;
    }

    // The next message of the training queue within the bound.
    std::optional<PMS_MSG_HEADER> receive(uint32_t timeoutMs = 5000) {
        PMS_MSG_HEADER header{};
        std::vector<uint8_t> data(sizeof(FRONTEND_FRAME));
        if (SYSMSG_receive(training->queueId, &header, data.data(), timeoutMs) != PMS_SUCCESS)
            return std::nullopt;
        return header;
    }

    std::unique_ptr<recogtest::EngineTestEnvironment> env;
    RECOG_HANDLE recog = nullptr;
    TRAIN_SYSTEM* training = nullptr;
    RECOG_VOCAB vocab = nullptr;
    RECOG_USER user = nullptr;
};

} // namespace traintest
