// Model file sets: a cut at any change of a commit leaves, after the next start's completion, every
// old file or every new one; the files are byte for byte what MODEL_writeModelFile writes; a set
// file that cannot be read is refused and removed.
#include "lib_vextrel/recognit/models/MODELSET.h"
#include "lib_vextrel/recognit/models/tests/CuttingFileIO.h"
#include "lib_vextrel/recognit/models/tests/ModelTestSupport.h"

#include <filesystem>
#include <map>
#include <utility>

namespace modeltest {
namespace {

constexpr uint32_t TIMESTAMP = 0x3CEAA369;
const char* const WORDS[] = {"one", "two", "three"};

using Files = std::map<std::string, std::string>;

class ModelSets : public ModelTest {
protected:
    std::filesystem::path flash() const { return folder.path() / "flash"; }
    static std::string fileName(const char* word) { return std::string("op1_") + word + ".bt2"; }
    // One model per word and number of states, made once: a model carries the second it was made
    // in, so the files written one by one and the set's are alike only from the same model.
    MODEL_WORD_MODEL* modelOf(const char* word, uint32_t states) {
        ModelPtr& model = models[{word, states}];
        if (!model)
            model = makeModel(word, states);
        return model.get();
    }
    std::map<std::pair<std::string, uint32_t>, ModelPtr> models;

    // The flash folder's files, the set file included.
    Files flashFiles() const {
        Files files;
        for (const auto& entry : std::filesystem::directory_iterator(flash()))
            files[entry.path().filename().string()] = testsupport::readFile(entry.path());
        return files;
    }
    // The files each word's model of that many states gives, written one by one.
    Files writtenOneByOne(uint32_t states, size_t words) {
        for (const auto& entry : std::filesystem::directory_iterator(flash()))
            std::filesystem::remove(entry.path());
        for (size_t i = 0; i < words; ++i) {
            EXPECT_EQ(RECOG_SUCCESS, MODEL_writeModelFile(fileName(WORDS[i]).c_str(), &TIMESTAMP,
                                                          modelOf(WORDS[i], states), false));
        }
        return flashFiles();
    }
    // A set of the words' models of that many states.
    MODEL_FILE_SET* newSet(uint32_t states, size_t words) {
        MODEL_FILE_SET* set = MODEL_createFileSet();
        EXPECT_NE(nullptr, set);
        for (size_t i = 0; i < words; ++i) {
            EXPECT_EQ(RECOG_SUCCESS, MODEL_addModelFile(set, fileName(WORDS[i]).c_str(), &TIMESTAMP,
                                                        modelOf(WORDS[i], states), false));
        }
        return set;
    }
    void restore(const Files& files) {
        for (const auto& entry : std::filesystem::directory_iterator(flash()))
            std::filesystem::remove(entry.path());
        for (const auto& [name, bytes] : files)
            testsupport::writeFile(flash() / name, bytes);
    }
};

// The old files (two words, or none: a first training) and a new set of three: a cut after each
// number of changes of the commit, then the next start's completion, leaves exactly the old files
// or exactly the new ones. Without a cut the commit makes the set file, puts each file in place
// and removes the set file; one file alone goes in place directly.
TEST_F(ModelSets, ACutAtAnyChangeLeavesTheOldFilesOrTheNewOnes) {
    const Files fresh = writtenOneByOne(3, 3);
    for (const size_t oldWords : {size_t(2), size_t(0)}) {
        const Files old = writtenOneByOne(2, oldWords);
        bool sawOld = false, sawNew = false;
        for (uint32_t changes = 0;; ++changes) {
            SCOPED_TRACE(testing::Message() << oldWords << " old files, cut after " << changes << " changes");
            restore(old);
            auto cutting = std::make_shared<CuttingFileIO>(fileIO, changes);
            ASSERT_EQ(RECOG_SUCCESS, MODEL_setFileIO(cutting, false));
            MODEL_FILE_SET* set = newSet(3, 3);
            const RECOG_STATUS committed = MODEL_commitFileSet(set);
            MODEL_destroyFileSet(set);
            ASSERT_EQ(RECOG_SUCCESS, MODEL_setFileIO(fileIO, false));
            const RECOG_STATUS completed = MODEL_completeFileSet(nullptr);
            EXPECT_EQ(RECOG_SUCCESS, completed);
            const Files after = flashFiles();
            EXPECT_TRUE(after == old || after == fresh) << "a mix of old and new files";
            sawOld = sawOld || after == old;
            sawNew = sawNew || after == fresh;
            if (!cutting->cut()) {
                EXPECT_EQ(RECOG_SUCCESS, committed);
                EXPECT_EQ(cutting->asked,
                          (std::vector<std::string>{"replace " MODEL_FILE_SET_NAME, "replace op1_one.bt2",
                                                    "replace op1_two.bt2", "replace op1_three.bt2",
                                                    "remove " MODEL_FILE_SET_NAME}));
                break;
            }
            // Once every file is in place the set is committed, whether or not its file went.
            EXPECT_EQ(changes >= 4, committed == RECOG_SUCCESS);
            ASSERT_LT(changes, 20u);
        }
        EXPECT_TRUE(sawOld && sawNew);
    }

    restore({});
    auto recording = std::make_shared<CuttingFileIO>(fileIO, 100);
    ASSERT_EQ(RECOG_SUCCESS, MODEL_setFileIO(recording, false));
    MODEL_FILE_SET* one = newSet(3, 1);
    EXPECT_EQ(RECOG_SUCCESS, MODEL_commitFileSet(one));
    EXPECT_EQ(0u, MODEL_getFileSetCount(one));
    MODEL_destroyFileSet(one);
    EXPECT_EQ(recording->asked, std::vector<std::string>{"replace op1_one.bt2"});
    EXPECT_EQ(flashFiles(), (Files{{"op1_one.bt2", fresh.at("op1_one.bt2")}}));
}

// A set file whose bytes are not a whole set is refused with its message and removed; the files
// stay as they were.
TEST_F(ModelSets, AnUnreadableSetFileIsRefusedAndRemoved) {
    const Files old = writtenOneByOne(2, 2);
    auto keeping = std::make_shared<CuttingFileIO>(fileIO, 1);
    ASSERT_EQ(RECOG_SUCCESS, MODEL_setFileIO(keeping, false));
    MODEL_FILE_SET* set = newSet(3, 3);
    EXPECT_NE(RECOG_SUCCESS, MODEL_commitFileSet(set));
    MODEL_destroyFileSet(set);
    ASSERT_EQ(RECOG_SUCCESS, MODEL_setFileIO(fileIO, false));
    const std::string whole = testsupport::readFile(flash() / MODEL_FILE_SET_NAME);
    ASSERT_GT(whole.size(), 40u);
    std::string flipped = whole;
    flipped[whole.size() / 2] ^= 0x10;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut short", whole.substr(0, whole.size() - 3)},
        {"one byte changed", flipped},
        {"longer", whole + "x"},
        {"not a set", "MODELS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restore(old);
        testsupport::writeFile(flash() / MODEL_FILE_SET_NAME, c.bytes);
        const size_t before = debugLinesHolding("is unreadable and was removed");
        EXPECT_EQ(RECOG_FILE_READ_ERROR, MODEL_completeFileSet(nullptr));
        EXPECT_EQ(before + 1, debugLinesHolding("is unreadable and was removed"));
        EXPECT_EQ(flashFiles(), old);
    }
    // The whole file completes.
    restore(old);
    testsupport::writeFile(flash() / MODEL_FILE_SET_NAME, whole);
    EXPECT_EQ(RECOG_SUCCESS, MODEL_completeFileSet(nullptr));
    EXPECT_EQ(flashFiles(), writtenOneByOne(3, 3));
}

// A later file of a name takes the earlier one's place, also across sets moved together; the
// silence model's file is left out.
TEST_F(ModelSets, ALaterFileOfANameReplacesTheEarlierOne) {
    MODEL_FILE_SET* set = newSet(2, 2);
    MODEL_FILE_SET* later = newSet(3, 1);
    ModelPtr silence = makeModel("&SIL", 1);
    EXPECT_EQ(RECOG_SUCCESS, MODEL_addModelFile(later, "$NSIL.bt2", &TIMESTAMP, silence.get(), false));
    EXPECT_EQ(1u, MODEL_getFileSetCount(later));
    EXPECT_EQ(RECOG_SUCCESS, MODEL_moveFileSet(set, later));
    EXPECT_EQ(0u, MODEL_getFileSetCount(later));
    EXPECT_EQ(2u, MODEL_getFileSetCount(set));
    EXPECT_EQ(RECOG_SUCCESS, MODEL_commitFileSet(set));
    MODEL_destroyFileSet(set);
    MODEL_destroyFileSet(later);
    const Files committed = flashFiles();
    EXPECT_EQ(committed.at("op1_one.bt2"), writtenOneByOne(3, 1).at("op1_one.bt2"));
    EXPECT_EQ(committed.at("op1_two.bt2"), writtenOneByOne(2, 2).at("op1_two.bt2"));
    EXPECT_EQ(2u, committed.size());
}

} // namespace
} // namespace modeltest
