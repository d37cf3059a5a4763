// The shipped language strings in use: a noise sample that fails or times out speaks its message
// from the voice module's language strings (each shipped systring.vtx loaded as a voice module
// load does), instead of the error "Failed to map systring." that a missing text gives. The
// module runs in the module test host with the engine; a stand-in speech thread records what is
// spoken.
#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"
#include "lib_vextrel/recognit/base/RecogInstance.h"
#include "lib_vextrel/recognit/noisesample/NOISESAMP.h"
#include "lib_vextrel/recognit/noisesample/tests/NoiseSampleTestSupport.h"
#include "lib_vextrel/recognit/testsupport/SpeechPeer.h"
#include "testing/support/SystringIdScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using noisesampletest::BOUND_MS;

// The engine in the module test host with the language strings of one file, as the bridge
// reaches them once a voice module's file is loaded, and the stand-in speech thread.
struct NoiseSampleRig {
    explicit NoiseSampleRig(const std::string& languageStrings)
        : env(noisesampletest::makeEnvironment()),
          systrings(std::make_shared<DidaruzuDovodoro::LanguageSystringServiceV2Impl>(nullptr)) {
        env->setParameter("NoiseSamplePrompts", "red;green;blue");
        EXPECT_EQ(RECOG_SUCCESS, env->createInstance());
        EXPECT_EQ(PMS_SUCCESS, SYSMSG_connect("NoiseSampleRequester", 16, &requester));
        systrings->loadSystringFile(DidaruzuDovodoro::OSIL::widen(languageStrings).c_str());
        VextrelApplication::currentApiInterface()->systringService = systrings;
        peer = std::make_unique<speechtest::SpeechPeer>(*env, std::map<std::string, speechtest::Answer>{});
    }
    ~NoiseSampleRig() {
        peer.reset();
        SYSMSG_disconnect(requester);
    }

    std::optional<int32_t> sampleNoise() { return noisesampletest::sampleNoise(requester, requester); }

    // Whether the speech thread was asked to speak the text, waiting for each further request.
    bool spoken(const std::string& text) {
        for (;;) {
            const std::vector<std::string> said = peer->spoken();
            if (std::find(said.begin(), said.end(), text) != said.end())
                return true;
            if (!peer->waitForSpoken(said.size() + 1))
                return false;
        }
    }

    size_t loggedCount(const std::wstring& text) const {
        const auto lines = env->log().texts(DidaruzuDovodoro::LOG_LEVEL_INFO);
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::wstring& line) {
            return line.find(text) != std::wstring::npos;
        }));
    }

    std::unique_ptr<recogtest::EngineTestEnvironment> env;
    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2Impl> systrings;
    std::unique_ptr<speechtest::SpeechPeer> peer;
    uint16_t requester = PMS_INVALID_ID_NUM;
};

TEST(ShippedTextsSpoken, AFailedNoiseSampleSpeaksItsMessage) {
    struct Case {
        const char* name;
        bool refusedStart; // the engine refuses the start while it trains; else silence after
                           // every prompt, which is said four times before the sample gives up
        int32_t status;
        int32_t textId;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {"failed", true, NOISE_SAMPLE_FAILED, 111, L"SYSTEM ERROR 0x0602 : Noise sampling procedure failed."},
        {"timed out", false, NOISE_SAMPLE_TIMED_OUT, 112,
         L"SYSTEM ERROR 0x0603 : Noise sampling procedure timed out."},
    };
    for (const std::string& file : testsupport::shippedSystringFiles(SOURCE_DATA_DIR)) {
        DidaruzuDovodoro::SystringFileReader reader(DidaruzuDovodoro::OSIL::widen(file));
        for (const Case& c : cases) {
            SCOPED_TRACE(file + ": " + c.name);
            const std::string message =
                DidaruzuDovodoro::OSIL::narrow(testsupport::systringTextOf(reader, c.textId).value_or(L""));
            EXPECT_FALSE(message.empty()) << c.textId << " has no text";
            NoiseSampleRig rig(file);
            if (c.refusedStart)
                rig.env->recog->mode.store(RECOG_MODE_TRAINING);
            EXPECT_EQ(c.status, rig.sampleNoise());
            rig.env->recog->mode.store(RECOG_MODE_IDLE);
            EXPECT_TRUE(rig.spoken(message)) << testing::PrintToString(rig.peer->spoken());
            EXPECT_EQ(1u, rig.loggedCount(c.logged));
            EXPECT_EQ(0u, rig.loggedCount(L"SYSTEM ERROR 0x0805"));
        }
    }
}

} // namespace
