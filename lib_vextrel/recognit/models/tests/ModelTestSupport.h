// Test support of the model module: a host with the engine's recording event interface and the
// terminal's file I/O over a temporary folder, the log tables, captured debug lines and
// assertions, and hand-built models.
#pragma once

#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/Recognizer/VextrelHostInterfaces.h"
#include "lib_vextrel/recognit/base/HostInterfaces.h"
#include "lib_vextrel/recognit/logmath/LOGMATH.h"
#include "lib_vextrel/recognit/models/MODEL.h"
#include "lib_vextrel/recognit/models/TRNORM.h"
#include "lib_vextrel/recognit/testsupport/AssertionCatcher.h"
#include "lib_vextrel/recognit/testsupport/RecordingEventInterface.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/tests/ConfigTestSupport.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace modeltest {

// Brings the model module up for a test and takes it down again. The fixture's SetUp builds the
// log tables, the folders and a host and registers them with the module; a test then makes,
// serialises or loads models and holds them in owning pointers, whose release at the end of the
// test body comes before TearDown removes what the module works with. The host answers from public
// fields, so a test can change one and the next call sees it.
class TestHost : public Recognizer::RecognizerConfigurationInterface {
public:
    explicit TestHost(std::shared_ptr<Recognizer::RecognizerFileIOInterface> io) : fileIO(std::move(io)) {}
    // An empty field reads as null, which lets a test play a host that has no value to give.
    const char* getGarbageModelExtension() override { return garbage.empty() ? nullptr : garbage.c_str(); }
    const char* getTemplateExtensionSuffix() override { return suffix.empty() ? nullptr : suffix.c_str(); }
    const char* getDeviceType() override { return device.empty() ? nullptr : device.c_str(); }
    const char* getPlatformText() override { return ""; }
    std::shared_ptr<Recognizer::RecognizerFileIOInterface> getFileIO() override { return fileIO; }
    std::shared_ptr<Recognizer::RecognizerAdaptationControllerInterface> getAdaptationController() override {
        return nullptr;
    }
    std::shared_ptr<Recognizer::RecognizerAudioInputInterface> getAudioInput() override { return nullptr; }
    std::shared_ptr<Recognizer::RecognizerEventInterface> getEventInterface() override { return events; }
    std::shared_ptr<Recognizer::MultiMicSpDetFactoryInterface> getMultiMicSpDetFactory() override {
        return nullptr;
    }

    std::string suffix = "t";
    std::string garbage = "gsz";
    std::string device = "UNIT TEST DEVICE";
    std::shared_ptr<Recognizer::RecognizerFileIOInterface> fileIO;
    std::shared_ptr<recogtest::RecordingEventInterface> events =
        std::make_shared<recogtest::RecordingEventInterface>();
};

struct ModelDeleter {
    void operator()(MODEL_WORD_MODEL* model) const {
        if (!model)
            return;
        // References a test left behind are dropped first, so that MODEL_destroyModel gets a model
        // without any. The loop relies on each release lowering the count.
        while (MODEL_isReferenced(model))
            MODEL_releaseReference(model, nullptr);
        MODEL_destroyModel(model);
    }
};
using ModelPtr = std::unique_ptr<MODEL_WORD_MODEL, ModelDeleter>;

struct ListDeleter {
    // unique_ptr does not call its deleter for null, so no check is needed.
    void operator()(MODEL_LIST* list) const { MODEL_destroyList(list); }
};
using ListPtr = std::unique_ptr<MODEL_LIST, ListDeleter>;

// Four streams of 32 make 128 costs per distribution.
inline constexpr uint32_t CODEWORDS_32[MODEL_NUM_STREAMS] = {32, 32, 32, 32};

class ModelTest : public configtest::ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // A failed ASSERT leaves SetUp at this point, yet TearDown still runs, so the clean-up has
        // to cope with a half-built fixture.
        ASSERT_EQ(RECOG_SUCCESS, LOGMATH_initTables());
        m_assertions.emplace();
        fileIO = std::make_shared<Recognizer::VextrelRecognizerFileIOInterfaceImpl>(folder.str() + "/flash",
                                                                                    folder.str() + "/ram");
        std::filesystem::create_directories(folder.path() / "flash");
        std::filesystem::create_directories(folder.path() / "ram");
        host = std::make_shared<TestHost>(fileIO);
        MODEL_setHostInterfaces(host);
        ASSERT_EQ(RECOG_SUCCESS, MODEL_setFileIO(fileIO, false));
    }
    void TearDown() override {
        // Undoes SetUp from the outside in: the module lets go of the file interface and the host
        // first, then the log tables go, and the base fixture comes last.
        MODEL_clearFileIO();
        MODEL_setHostInterfaces(nullptr);
        MODEL_freeScratchBuffer();
        LOGMATH_freeTables();
        m_assertions.reset();
        ConfigTest::TearDown();
    }

    // Assertion lines holding the expression text.
    size_t assertionsHolding(const std::string& expression) const {
        // The catcher is missing when SetUp stopped before creating it; the count is then 0.
        return m_assertions ? m_assertions->count(DidaruzuDovodoro::OSIL::widen(expression)) : 0;
    }
    size_t debugLinesHolding(const std::string& fragment) const {
        return fieldDebug->count(DidaruzuDovodoro::OSIL::widen(fragment));
    }

    // A model of the given states with raw costs (97 * i + 13 * s + 7 * k) % 20000 and state counts
    // of 2 to 2 + states - 1 frames; quantised (levels and indexes) when asked.
    static ModelPtr makeModel(const char* name, uint32_t states, bool quantize = true,
                              const uint32_t* counts = CODEWORDS_32) {
        MODEL_WORD_MODEL* model = nullptr;
        EXPECT_EQ(RECOG_SUCCESS, MODEL_createModel(name, counts, states, &model, true));
        // ASSERT cannot be used in a function that returns a value, and EXPECT carries on after a
        // failure, so a failed creation has to be caught by hand.
        if (!model)
            return ModelPtr();
        EXPECT_EQ(RECOG_SUCCESS, MODEL_allocStateData(model, states));
        for (uint32_t i = 0; i < states; ++i) {
            // With up to 11 states the counts stay at 12 frames or fewer, where the default
            // smoothing still mixes in a uniform share.
            model->pas32StateLogCounts[i] = LOGMATH_fromFloat(static_cast<float>(2 + i));
            // State 1, stream 2, codeword 3 gets 97 + 26 + 21 = 144. The three factors differ so
            // that a cost stored in the wrong place shows up.
            for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
                for (uint32_t k = 0; k < counts[s]; ++k)
                    model->paRawDistributions[i]->apStream[s][k] =
                        static_cast<uint16_t>((97 * i + 13 * s + 7 * k) % 20000);
        }
        for (int s = 0; s < MODEL_NUM_STREAMS; ++s)
            for (uint32_t k = 0; k < counts[s]; ++k)
                model->pSilenceDistribution->apStream[s][k] = static_cast<uint16_t>(1000 + 3 * k + s);
        model->s32SilenceLogCount = LOGMATH_fromFloat(300.0f);
        model->eModelCreationType = MODEL_CREATION_ESD;
        // The combined group is the sum of the two below it: 3 + 4 = 7 examples, 120 + 160 = 280
        // frames, 12.25 + 16.25 = 28.5. Its means follow as 280 / 7 = 40 and -14 / 7 = -2. Keep
        // the three in step when changing one.
        model->sCombinedStatistics = {7, 280, 40, 31, 11300, 3, -14.0f, -2.0f, 28.5f, 0.25f};
        model->sEmbeddedStatistics = {3, 120, 40, 31, 4850, 2, -6.0f, -2.0f, 12.25f, 0.5f};
        model->sDiscreteStatistics = {4, 160, 40, 33, 6450, 4, -8.0f, -2.0f, 16.25f, 0.125f};
        model->sEnergyStatistics = {7, 420.0f, 60.0f, 665.0f, 95.0f};
        model->fMeanSoftwareGain = -1.5f;
        model->u16ClippedSampleSum = 12;
        // Nothing above fills paDistributions; without quantisation the smoothing derives them
        // from the raw costs.
        if (quantize)
            EXPECT_EQ(RECOG_SUCCESS, MODEL_convertModel(model));
        else
            EXPECT_EQ(RECOG_SUCCESS, TRNORM_normalizeStream(model, MODEL_NORMALIZATION_FLOOR));
        return ModelPtr(model);
    }

    // A file image of the records after a header.
    static std::string fileImage(uint32_t tag, uint32_t timestamp, uint32_t count,
                                 const std::string& records) {
        std::string image(12, '\0');
        // Tag at byte 0, timestamp at 4 and model count at 8, in the machine's byte order.
        const uint32_t fields[3] = {tag, timestamp, count};
        memcpy(image.data(), fields, sizeof fields);
        return image + records;
    }
    static std::string record(const MODEL_WORD_MODEL* model, uint32_t tag) {
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(RECOG_SUCCESS, MODEL_serializeModel(model, tag, &bytes, &size));
        // The sized copy keeps zero bytes. It must come before the free, as the caller owns the
        // serialised buffer.
        std::string text(reinterpret_cast<const char*>(bytes), size);
        SYSMEM_free(bytes);
        return text;
    }

    // Declared before the file interface and the host, so it is destroyed after them and the
    // folder outlives its users.
    testsupport::TempDir folder{"recog-models"};
    std::shared_ptr<Recognizer::VextrelRecognizerFileIOInterfaceImpl> fileIO;
    std::shared_ptr<TestHost> host;

private:
    std::optional<recogtest::AssertionCatcher> m_assertions;
};

} // namespace modeltest
