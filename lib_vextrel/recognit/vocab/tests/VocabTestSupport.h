// Test support of the vocabulary, grammar and operator families: an instance record with an empty
// non-content pool, the terminal's file-I/O host interface over a temporary flash and RAM folder,
// the configuration emptied for every test and the debug log captured; model files written with
// the model module's writer.
#pragma once

#include "lib_vextrel/CONFIG/tests/ConfigTestSupport.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"
#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/grammar/BUILDGRAMMAR.h"
#include "lib_vextrel/recognit/vocab/RECOGDAT.h"
#include "lib_vextrel/recognit/vocab/RecogDatInternal.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vocabtest {

// Each test process has its own data root, so the configuration one test writes does not reach
// tests running beside it.
inline const auto& g_dataRoot = testsupport::processDataRoot();

class VocabTest : public configtest::ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // Model files of these tests hold 16-bit costs.
        put(7, L"GreyFalcon_Train_UseQuantizedModelsEnable", L"0");
        temp = std::make_unique<testsupport::TempDir>("recog-vocab");
        root = temp->path();
        std::filesystem::create_directories(root / "flash");
        std::filesystem::create_directories(root / "ram");
        fileIO = std::make_shared<Recognizer::VextrelRecognizerFileIOInterfaceImpl>((root / "flash").string(),
                                                                                    (root / "ram").string());
        RECOG_setFileIO(fileIO);
        MODEL_setFileIO(fileIO, false);
        recog = RECOGDAT_createInstanceRecord();
        ASSERT_NE(recog, nullptr);
        recog->nonContentModelPool = MODEL_createList(5);
        RECOG_initGarbageModels();
    }
    void TearDown() override {
        RECOGDAT_destroyInstanceRecord(recog);
        RECOG_clearFileIO();
        temp.reset();
        ConfigTest::TearDown();
    }

    // A vocabulary with the speaker-independent words and the given content words.
    RECOG_VOCAB makeVocab(const std::vector<std::string>& words) {
        RECOG_VOCAB vocab = nullptr;
        EXPECT_EQ(BUILDGRAMMAR_createVocab(recog, &vocab), RECOG_SUCCESS);
        uint32_t id = 1;
        for (const std::string& text : words) {
            RECOG_WORD word = nullptr;
            EXPECT_EQ(RECOG_addTaskWord(vocab, text.c_str(), id++, &word), RECOG_SUCCESS) << text;
        }
        return vocab;
    }

    // A model of two states with 16-bit costs, unreferenced.
    static MODEL_WORD_MODEL* makeModel(const char* name) {
        const uint32_t counts[MODEL_NUM_STREAMS] = {32, 32, 32, 32};
        MODEL_WORD_MODEL* model = nullptr;
        EXPECT_EQ(MODEL_createModel(name, counts, 0, &model, false), RECOG_SUCCESS);
        EXPECT_EQ(MODEL_allocStateData(model, 2), RECOG_SUCCESS);
        model->dwFileType = MODEL_FILE_TYPE_RAW;
        return model;
    }

    // Writes a one-model file into the flash folder under its plain (already encoded) name.
    void writeModelFile(const char* fileName, const char* modelName) {
        MODEL_WORD_MODEL* model = makeModel(modelName);
        const uint32_t timestamp = recogdat::codebookTimestamp(recog);
        ASSERT_EQ(MODEL_writeModelFile(fileName, &timestamp, model, false), RECOG_SUCCESS) << fileName;
        MODEL_destroyModel(model);
        ASSERT_TRUE(std::filesystem::exists(root / "flash" / fileName)) << fileName;
    }

    std::unique_ptr<testsupport::TempDir> temp;
    std::filesystem::path root;
    std::shared_ptr<Recognizer::VextrelRecognizerFileIOInterfaceImpl> fileIO;
    RECOG_HANDLE recog = nullptr;
};

} // namespace vocabtest
