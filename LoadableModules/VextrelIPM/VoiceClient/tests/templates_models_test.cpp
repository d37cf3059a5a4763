// Loading an operator's models: the pool file and word model files of every extension entry go to
// the recognizer, and a file the recognizer rejects is deleted from flash.
#include "LoadableModules/VextrelIPM/VoiceClient/Templates/VoiceClientTemplateUtilitiesImpl.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"
#include "lib_vextrel/recognit/vocab/tests/VocabTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The recognizer's flash folder is the terminal library's flash location as well.
class TemplateModelsTest : public vocabtest::VocabTest {
protected:
    // The interface is set before the module is acquired, and the directories are set on the
    // module that this yields, so the order of these steps matters.
    void SetUp() override {
        VocabTest::SetUp();
        VextrelApplication::setCurrentApiInterface(std::make_shared<VextrelApplication::ApiInterface>());
        VextrelApplication::acquireModule();
        const std::wstring base = DidaruzuDovodoro::OSIL::widen(root.string() + "/");
        VextrelApplication::currentModule()->setDirectories(base + L"flash/", base + L"ram/",
                                                            base + L"unpack/", base + L"modules/");
        // Drops locations resolved earlier, so that the next lookup uses the directories just set.
        Vextrel::Filesys::resetLocationCache();
        put(7, L"GreyFalcon_Recog_NumGarbageModels", L"1");
        user = RECOGDAT_createUser(recog, "1234", 0);
        ASSERT_NE(user, nullptr);
    }
    // Undoes SetUp() from the module outwards and leaves the base class for last.
    void TearDown() override {
        Vextrel::Filesys::resetLocationCache();
        VextrelApplication::releaseModule();
        QXLD_releaseApiInterface();
        VocabTest::TearDown();
    }
    // Writes plain text where a model is expected, which the recognizer must reject.
    void junk(const char* name) { std::ofstream(root / "flash" / name, std::ios::binary) << "not a model"; }
    bool inFlash(const char* name) const { return fs::exists(root / "flash" / name); }

    RECOG_USER user = nullptr;
};

// Three of the operator's files are offered: the pool file 1234_.mt2 and the word file of .bt2 are
// junk, the word file of .bt1 is readable. Rejected files do not fail the load, so the result is
// still true with one model loaded.
TEST_F(TemplateModelsTest, RejectedModelFilesLeaveFlashAndReadableOnesStay) {
    RECOG_VOCAB vocab = makeVocab({"two"});
    junk("1234_.mt2");
    junk("1234_two.bt2");
    writeModelFile("1234_two.bt1", "two");
    junk("unrelated.txt");

    VoiceClientTemplateUtilitiesImpl templates;
    EXPECT_TRUE(templates.loadOperatorModels(vocab, user));

    EXPECT_FALSE(inFlash("1234_.mt2"));
    EXPECT_FALSE(inFlash("1234_two.bt2"));
    EXPECT_TRUE(inFlash("1234_two.bt1"));
    EXPECT_EQ(1u, user->models.u32Count) << "the readable word model is loaded";
    // Also junk, but it is not named as one of the operator's models, so it must not be deleted.
    EXPECT_TRUE(inFlash("unrelated.txt"));
}

} // namespace
