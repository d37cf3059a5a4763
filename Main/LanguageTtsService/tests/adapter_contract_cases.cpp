// Each engine adapter as the contract checks see it: how it is built over its stand-in engine and
// what it answers where the adapters differ.
#include "Main/LanguageTtsService/tests/AdapterContract.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/LanguageTtsService/Adapters/Animo/LanguageTtsServiceImplAnimo.h"
#include "Main/LanguageTtsService/Adapters/Expressive/LanguageTtsServiceImplVExpressive.h"
#include "Main/LanguageTtsService/Adapters/HCILab/LanguageTtsServiceImplHciLab.h"
#include "Main/LanguageTtsService/Adapters/LH/LanguageTtsServiceImplLH.h"
#include "Main/LanguageTtsService/Adapters/ProtTTS/LanguageTtsServiceImplProtTts.h"
#include "Main/LanguageTtsService/Adapters/RSSolo4/LanguageTtsServiceImplRSSolo4.h"
#include "Main/LanguageTtsService/Adapters/SS3000/LanguageTtsServiceImplSS3000.h"
#include "Main/LanguageTtsService/Adapters/SW/LanguageTtsServiceImplSW.h"
#include "Main/LanguageTtsService/Adapters/VAutoV5/LanguageTtsServiceImplVAutoV5.h"
#include "Main/LanguageTtsService/Adapters/VMobileV5/LanguageTtsServiceImplVMobileV5.h"
#include "testing/support/MapEnvironment.h"
#include "testing/support/MapServiceDirectory.h"

#include <cstdlib>
#include <filesystem>

namespace adaptercontract {

using namespace DidaruzuDovodoro::Language;

namespace {

const wchar_t* const SIXTY = L"a prompt of sixty characters for one and a fifth seconds....";

// fail_call = <entry> for each entry, with the line its failure logs.
std::vector<StartFault> failingCalls(const std::vector<std::pair<std::string, std::wstring>>& calls,
                                     const std::string& extra = {}) {
    std::vector<StartFault> faults;
    // With extra "error_code = 17\n" the entry lhs_ttsOpen becomes "fail_call =
    // lhs_ttsOpen\nerror_code = 17\n". The line break before extra is needed because the settings
    // file has one setting per line.
    for (const auto& [call, line] : calls)
        faults.push_back({"fail_call = " + call + "\n" + extra, line});
    return faults;
}

// Differs from the other cases in needing dictionary files outside the voice folder, which prepare
// sets up before make runs.
AdapterCase animo() {
    AdapterCase c;
    c.name = "Animo";
    c.family = "Animo";
    c.libraries = {"AFSMAT1"};
    // The dictionaries lie below the drive root, as "\windows\<name>".
    c.prepare = [](const std::string& folder) {
        // The folder name ends with '/', which is cut off so that the drive becomes a sibling:
        // ".../contract_Animo_1/" gives ".../contract_Animo_1_drive".
        const std::string drive = folder.substr(0, folder.size() - 1) + "_drive";
        std::filesystem::create_directories(drive + "/windows");
        for (const char* name : {"f5bklg6.dic", "keiko16S.vsd", "takashi16S.vsd"})
            ttstest::writeFile(drive + "/windows/" + name, "data");
        // The variable holds for the whole process. The last argument makes it replace the value
        // of an earlier rig, whose folder has another number.
        setenv("BRONTHEIM_DRIVE_ROOT", drive.c_str(), 1);
    };
    c.make = [](const Build& b) {
        return std::make_unique<LanguageTtsServiceImplAnimo>(b.log, b.folder, L"ja_JP_5f", b.buffer);
    };
    c.engineLoaded = &LanguageTtsServiceImplAnimo::engineLoaded;
    c.samplingFrequency = 16000;
    c.defaults = {{9, 6, 5}, {9, 6, 4}};
    // 120 characters * 20 ms at 16000 Hz = 76800 bytes in 32000-byte chunks.
    c.prompt = std::wstring(120, L'a');
    c.promptFlags = 2;
    // 32000 bytes are one second at 16000 Hz. The 2.4 s of the prompt give two full chunks and a
    // rest: 76800 - 64000 = 12800.
    c.promptBuffers = {32000, 32000, 12800};
    c.speechPrompt = L"\u3053\u3093\u306B\u3061\u306F";
    c.emptyPromptSilent = false; // its engine hands back an empty chunk
    c.nullTextThrows = true;
    c.stopReturns = false;
    // The second chunk fails, so one buffer has been delivered before the end marker and the
    // abort. The failure comes back as false, not as an exception. The second setting makes the
    // closing call fail too, which accounts for the second log line.
    c.promptFaults = {{"fail_chunk = 2\nanimo_fail_end = 1\n",
                       Outcome::ReturnsFalse,
                       1,
                       {"end", "aborted"},
                       {L"ERROR TTS is broken, cannot generate sample buffer, Error = 9",
                        L"ERROR Stop Failed, result = 4"}}};
    // Besides a failed load, a start is refused when the engine's sampling rate or voice gender is
    // not the one this voice expects.
    c.startFaults = {
        {"fail_load = 1\n", L"ERROR Cannot initialize TTS instance, return value is 3"},
        {"animo_rate = 22050\n",
         L"ERROR TTS sampling frequency of 22050 does not match expected frequency of 16000"},
        {"animo_gender = 1\n", L"ERROR TTS voice gender does not match the expected gender for this voice"},
    };
    c.missingLibrary = "AFSMAT1";
    c.missingDll = L"AFSMAT1.DLL";
    c.cleanupForeign = "AFSMAT1";
    c.zeroChunkDelivered = true;
    c.zeroChunkLine = L"WARN Received a zero length TTS audio buffer from the TTS engine";
    c.minimumBuffer = 32000;
    // The columns are buffer length, pause, return value and text. The return value is 0 even when
    // the markup is written. The text has 5 characters, yet a length of 6 is still refused.
    c.pauses = {{7, 3, 0, L", , ,"}, {6, 3, 0, L""}};
    c.language = 11;
    c.lcid = 1041;
    // An LCID holds the primary language in its low 10 bits and the sublanguage above them: 1 *
    // 1024 + 17 = 1041. The other lcidLine values split in the same way.
    c.lcidLine =
        L"INFO TTS Language ID = 11, Primary Language = 17, Sub Language = 1, Sort ID = 0, LCID = 1041";
    return c;
}

// An engine with a single library, whose errors appear as eight-digit hexadecimal codes in the log
// lines.
AdapterCase expressive() {
    AdapterCase c;
    c.name = "Expressive";
    c.family = "Expressive";
    c.libraries = {"ve"};
    c.make = [](const Build& b) {
        return std::make_unique<LanguageTtsServiceImplVExpressive>(b.log, b.folder, L"bg_BG_11", b.buffer);
    };
    c.engineLoaded = &LanguageTtsServiceImplVExpressive::engineLoaded;
    c.samplingFrequency = 22050;
    c.maxSpeechRate = 16;
    c.defaults = {{9, 6, 5}, {9, 6, 5}};
    // 11 characters * 20 ms at 22050 Hz = 9702 bytes in 5292-byte engine buffers.
    c.prompt = L"hello world";
    c.promptFlags = 3;
    // 11 characters last 220 ms, which is 4851 samples or 9702 bytes: one full engine buffer of
    // 5292 and the remaining 4410.
    c.promptBuffers = {5292, 4410};
    // A completion still follows the abort here, so this sequence does not fit expectOneEnd, which
    // accepts just one of the two.
    c.stopMarkers = {"end", "aborted", "completed"};
    c.stopCall = "stopped";
    c.promptFaults = {{"fail_chunk = 2\n",
                       Outcome::Throws,
                       1,
                       {"end", "aborted"},
                       {L"ERROR Process Failed, error 0x80000100"}}};
    // The second entry sets its own error code. Seeing 0x8000abcd in the line shows that the
    // engine's code is passed through, and not a fixed text.
    c.startFaults = {
        {"fail_init = 1\n", L"ERROR TTS Initialization Failed, error 0x80000100"},
        {"fail_load = 1\nerror_code = 0x8000abcd\n", L"ERROR TTS open failed, error 0x8000abcd"},
        {"ve_fail_param = 19\n", L"ERROR TTS set parameter list failed, error 0x80000100"},
        {"ve_fail_param = 3\n", L"ERROR Call to setSpeed Failed, error 0x80000100"},
    };
    c.missingLibrary = "ve";
    c.missingDll = L"ve.dll";
    c.firstFreed = 0;
    c.cleanupForeign = "ve";
    c.zeroChunkDelivered = true;
    c.minimumBuffer = 22050;
    // The markup has 13 characters: a comma, the escape character and "\pause=500\". A buffer of
    // 13 has no room for the terminator, so the call returns -1 and leaves an empty string.
    c.pauses = {{32, 5, 13, L",\x1B\\pause=500\\"}, {13, 5, -1, L""}};
    c.language = 38;
    c.lcid = 1026;
    c.lcidLine =
        L"INFO TTS Language ID = 38, Primary Language = 2, Sub Language = 1, Sort ID = 0, LCID = 1026";
    return c;
}

// The Korean voice, again with one library; its prompt failure is thrown, unlike that of Animo,
// which returns false.
AdapterCase hciLab() {
    AdapterCase c;
    c.name = "HCILab";
    c.family = "HCILab";
    c.libraries = {"PowerTTS_M"};
    c.make = [](const Build& b) {
        return std::make_unique<LanguageTtsServiceImplHciLab>(b.log, b.folder, L"ko_KR_7", b.buffer);
    };
    c.engineLoaded = &LanguageTtsServiceImplHciLab::engineLoaded;
    c.samplingFrequency = 16000;
    c.defaults = {{9, 6, 5}, {9, 6, 2}};
    // 7 characters * 20 ms at 16000 Hz = 4480 bytes in 4096-byte engine buffers.
    c.prompt = L"hello w";
    c.promptFlags = 9;
    // 7 characters last 140 ms, which is 2240 samples or 4480 bytes: 4096 and then 384.
    c.promptBuffers = {4096, 384};
    c.speechPrompt = L"\uC548\uB155\uD558\uC138\uC694";
    c.nullTextThrows = true;
    c.stopMarkers = {"end", "aborted", "completed"};
    c.stopCall = "PTTS_StopTextToSpeech";
    c.promptFaults = {{"fail_chunk = 2\n",
                       Outcome::Throws,
                       1,
                       {"end", "aborted"},
                       {L"ERROR TTS: Process Failed, error 0x0"}}};
    // 261 and 0x105 are the same number: the start lines print the code in decimal, the volume
    // line in hexadecimal.
    c.startFaults = {
        {"fail_init = 1\n", L"ERROR TTS Initialization Failed, Initialize of TTS failed, code = 261"},
        {"fail_load = 1\nerror_code = 77\n",
         L"ERROR TTS Initialization Failed, Loading of Engine failed, Error = 77"},
        {"hci_fail_thread = 1\n", L"ERROR TTS Initialization Failed, Error Creating TTS Thread, Error = 261"},
        {"hci_fail_set = volume\n", L"ERROR Call to setVolume Failed, error 0x105"},
    };
    c.missingLibrary = "PowerTTS_M";
    c.missingDll = L"PowerTTS_M.dll";
    c.zeroChunkDelivered = false;
    // These rows mark the exact limit: 13 characters and a terminator fit into 14, while 13 and 12
    // give -1.
    c.pauses = {{32, 5, 13, L"<pause=\"500\">"},
                {14, 5, 13, std::nullopt},
                {13, 5, -1, std::nullopt},
                {12, 5, -1, std::nullopt}};
    c.language = 23;
    c.lcid = 1042;
    c.lcidLine =
        L"INFO TTS Language ID = 23, Primary Language = 18, Sub Language = 1, Sort ID = 0, LCID = 1042";
    return c;
}

// The one case that asks the adapter for its library list, so the copied files follow the list for
// en_US_1.
AdapterCase lh() {
    AdapterCase c;
    c.name = "LH";
    c.family = "LH";
    for (const std::wstring& name : LanguageTtsServiceImplLH::libraryListOf(L"en_US_1"))
        c.libraries.push_back(std::string(name.begin(), name.end() - 4));
    c.make = [](const Build& b) {
        // A static setting, so it stays in force for later adapters of this class too. It is made
        // before the adapter is built.
        LanguageTtsServiceImplLH::setBusyRetryMs(1);
        return std::make_unique<LanguageTtsServiceImplLH>(b.log, b.folder, L"en_US_1", b.buffer);
    };
    c.samplingFrequency = 11025;
    // 60 characters * 20 ms at 11025 Hz = 26460 bytes in chunks of one second.
    c.prompt = SIXTY;
    c.promptFlags = 2;
    // 60 characters last 1.2 s: one second is 11025 samples or 22050 bytes, and the other 0.2 s
    // are 4410 bytes.
    c.promptBuffers = {22050, 4410};
    c.stopReturns = false;
    c.nullTextThrows = true;
    c.stopCall = "TtsStopSpeech 1";
    c.promptFaults = {{"fail_chunk = 2\n",
                       Outcome::ReturnsFalse,
                       1,
                       {"end", "aborted"},
                       {L"ERROR TTS is broken, cannot generate sample buffer, Error = -5"}}};
    c.startFaults = {
        {"fail_call = TtsInitialize\n", L"ERROR Cannot initialize TTS instance"},
        {"lh_engines = 0\n", L"ERROR No TTS engines available"},
        {"fail_call = TtsSelectEngine\n", L"ERROR Cannot select TTS engine, return value is -5"},
        {"fail_call = TtsGetCurrentVoiceInfo\nerror_code = -7\n",
         L"ERROR Cannot get current voice info from the TTS engine, return value is -7"},
    };
    c.missingLibrary = "enutxtce";
    c.missingDll = L"enutxtce.dll";
    c.cleanupMissing = c.missingLibrary;
    c.minimumBuffer = 22050;
    c.pauses = {{8, 5, 4, L",\x1bp5"}, {4, 5, -1, std::nullopt}};
    c.lcid = 1033;
    c.lcidLine =
        L"INFO TTS Language ID = 0, Primary Language = 9, Sub Language = 1, Sort ID = 0, LCID = 1033";
    return c;
}

// ProtTTS: the Croatian/Serbian variant asks the environment for its language.
AdapterCase protTts(ProtTtsAdapter::Variant variant) {
    using Variant = ProtTtsAdapter::Variant;
    // One function serves both variants, since they share rate, prompt and buffer sizes. They
    // differ in library, construction, stop call, language and the prompt failures listed.
    const bool mobile = variant == Variant::AlphaNumMobile;
    AdapterCase c;
    c.name = mobile ? "AlphaNumMobile" : "Alpineon";
    c.family = "ProtTTS";
    c.libraries = {mobile ? "wince_sint" : "wince_proteus"};
    if (mobile) {
        c.make = [](const Build& b) {
            // Each adapter gets its own directory and environment. The language stored there is
            // the same hr_HR_10 that is passed to the constructor, so the two sources agree.
            auto directory = std::make_shared<testsupport::MapServiceDirectory>();
            auto environment = std::make_shared<testsupport::MapEnvironment>();
            environment->values[L"SwVersion.LangID"] = L"hr_HR_10";
            directory->registerService(DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME,
                                       environment);
            return std::make_unique<LanguageTtsServiceImplAlphaNumMobile>(b.log, directory, b.folder,
                                                                          L"hr_HR_10", b.buffer);
        };
    } else {
        c.make = [](const Build& b) {
            return std::make_unique<LanguageTtsServiceImplAlpineon>(b.log, b.folder, L"sl_SI_8", b.buffer);
        };
    }
    // The variant is captured by value because the lambda is called long after this function has
    // returned.
    c.engineLoaded = [variant] { return ProtTtsAdapter::engineLoaded(variant); };
    c.samplingFrequency = 11025;
    c.defaults = {{9, 5, 5}, {9, 5, 5}};
    // 11 characters * 20 ms at 11025 Hz = 4850 bytes in 4410-byte chunks.
    c.prompt = L"hello world";
    c.promptFlags = 5;
    // 220 ms at 11025 Hz are 2425.5 samples. The half sample is dropped, which leaves 4850 bytes:
    // 4410 and 440.
    c.promptBuffers = {4410, 440};
    c.speechPrompt = L"Dobro jutro";
    c.nullTextThrows = true;
    // The engine's end of synthesis follows the stop; AlphaNumMobile hands its last chunk back.
    c.stopMarkers = {"aborted", "end", "completed"};
    c.stopCall = mobile ? "ProtTTS_STOP_synthesis last" : "ProtTTS_STOP_synthesis";
    // A failed synthesis here still returns true and ends with a completion; only the log line
    // tells of the error. A failure at chunk 1 means no buffer was delivered, at chunk 2 one.
    // Without error_code the status is -1.
    if (mobile)
        c.promptFaults = {
            {"fail_chunk = 1\nerror_code = -4\n",
             Outcome::ReturnsTrue,
             0,
             {"aborted", "end", "completed"},
             {L"ERROR TTS: Synthesization finished with error, ttsStatus = -4"}},
            {"fail_chunk = 2\n",
             Outcome::ReturnsTrue,
             1,
             {"aborted", "end", "completed"},
             {L"ERROR TTS: Synthesization finished with error, ttsStatus = -1"}},
        };
    c.startFaults = {
        {"fail_init = 1\n", L"ERROR TTS Initialization Failed"},
        {"prot_fail_format = 1\n", L"ERROR TTS Initialization Failed, error calling setOutputFormat API"},
    };
    c.missingLibrary = c.libraries.front();
    c.missingDll = mobile ? L"wince_sint.dll" : L"wince_proteus.dll";
    c.cleanupForeign = c.libraries.front();
    c.zeroChunkDelivered = !mobile;
    // No pause markup is written: the result is 0 and the text is empty.
    c.pauses = {{4, 5, 0, L""}};
    c.language = mobile ? 28 : 35;
    c.lcid = mobile ? 1050 : 1060;
    return c;
}

// An engine of three libraries, which all have to be in the voice folder for a normal start.
AdapterCase rsSolo4() {
    AdapterCase c;
    c.name = "RSSolo4";
    c.family = "RSSolo4";
    c.libraries = {"comrsrc", "rssoloapiu", "combrk"};
    c.make = [](const Build& b) {
        return std::make_unique<LanguageTtsServiceImplRSSolo4>(b.log, b.folder, L"en_US_3", b.buffer);
    };
    c.samplingFrequency = 11025;
    c.intelligentSubstitution = true;
    // 59 characters * 20 ms at 11025 Hz = 26018 bytes in requests of 22050.
    c.prompt = L"a prompt of 60 characters takes 1.2 seconds at 20 ms per ch";
    c.promptFlags = 3;
    // 59 characters last 1.18 s, or 13009.5 samples. With the half sample dropped that is 26018
    // bytes: 22050 and then 3968.
    c.promptBuffers = {22050, 3968};
    c.stopCall = "ssft_ttsStop";
    // The failure shows in the exception and in the abort after one buffer; the empty list names
    // no log line for it.
    c.promptFaults = {{"fail_chunk = 2\n", Outcome::Throws, 1, {"end", "aborted"}, {}}};
    // One entry for each engine call that can break off the start. The code is the same in all of
    // them, so the words before it tell which call failed.
    c.startFaults = failingCalls({
        {"ssft_ttsInitialize", L"ERROR TTS Initialization Failed, error 0x80000300"},
        {"ssft_ttsGetEngineList", L"ERROR Get Engine List Failed, error 0x80000300"},
        {"ssft_ttsOpen", L"ERROR Open Failed, error 0x80000300"},
        {"ssft_ttsGetLanguageList", L"ERROR Get Language List Failed, error 0x80000300"},
        {"ssft_ttsGetPPList", L"ERROR Get Preprocessor List Failed, error 0x80000300"},
        {"ssft_ttsGetVoiceList", L"ERROR Get Voice List Failed, error 0x80000300"},
        {"ssft_ttsGetSpeechDBList", L"ERROR Get Speech DB List Failed, error 0x80000300"},
        {"ssft_ttsSetParamList", L"ERROR Set Parameter List for TTS Reduction failed, error 0x80000300"},
        {"ssft_ttsSetOutDevice", L"ERROR Set Output Device Failed, error 0x80000300"},
    });
    c.missingLibrary = "combrk";
    c.missingDll = L"combrk.dll";
    c.cleanupMissing = c.missingLibrary;
    c.minimumBuffer = 22050;
    return c;
}

// The case with the most libraries, ten; the one left out for the missing-library check is
// lhppsws, from the middle of the list.
AdapterCase ss3000() {
    AdapterCase c;
    c.name = "SS3000";
    c.family = "SS3000";
    c.libraries = {"lhcommon",  "lhspapi",  "lhdctapi",  "lhttsapi", "lhxlitwin1252",
                   "lhxlitsws", "lhg2psws", "lhppemsws", "lhppsws",  "lhvfc3sws11f"};
    c.make = [](const Build& b) {
        return std::make_unique<LanguageTtsServiceImplSS3000>(b.log, b.folder, L"sv_SE_1", b.buffer);
    };
    c.samplingFrequency = 11025;
    c.defaults = {{9, 6, 5}, {9, 6, 2}};
    // 60 characters * 20 ms at 11025 Hz = 26460 bytes in requests of 11025 samples.
    c.prompt = SIXTY;
    c.promptFlags = 3;
    c.promptBuffers = {22050, 4410};
    c.stopCall = "lhs_ttsStop";
    // The engine's message ends with a letter outside ASCII, so the line matches only if the text
    // is converted to wide characters correctly.
    const std::wstring processFailed = L"ERROR Process Failed, error (300) = engine failure \u00e5";
    // The same error arises in two places: at the second chunk, with one buffer already delivered,
    // and in the process call itself, where the number of buffers is left open.
    c.promptFaults = {
        {"fail_chunk = 2\n", Outcome::Throws, 1, {"end", "aborted"}, {processFailed}},
        {"fail_call = lhs_ttsProcess\n", Outcome::Throws, std::nullopt, {"end", "aborted"}, {processFailed}},
    };
    // error_code = 17 replaces the default of 300 seen in the prompt failures, so these lines
    // prove that the number comes from the engine.
    c.startFaults = failingCalls(
        {
            {"lhs_Initialize", L"ERROR TTS Initialization Failed, error (17) = engine failure \u00e5"},
            {"lhs_GetEngineList", L"ERROR Get Engine List Failed, error (17) = engine failure \u00e5"},
            {"lhs_ttsOpen", L"ERROR Open Failed, error (17) = engine failure \u00e5"},
            {"lhs_GetLanguageList", L"ERROR Get Language List Failed, error (17) = engine failure \u00e5"},
            {"lhs_ttsGetVoiceList", L"ERROR Get Voice List Failed, error (17) = engine failure \u00e5"},
            {"lhs_ttsGetPPList", L"ERROR Get Preprocessor List Failed, error (17) = engine failure \u00e5"},
            {"lhs_ttsSetParamList", L"ERROR Set Parameter List Failed, error (17) = engine failure \u00e5"},
            {"lhs_ttsSetOutDevice", L"ERROR Set Output Device Failed, error (17) = engine failure \u00e5"},
            {"lhs_ttsSetInDevice", L"ERROR Set Input Device Failed, error (17) = engine failure \u00e5"},
        },
        "error_code = 17\n");
    // Without the engine's error text the line ends after "= ".
    c.startFaults.push_back(
        {"fail_call = lhs_ttsOpen\nlhs_no_error_text = 1\n", L"ERROR Open Failed, error (300) = "});
    c.missingLibrary = "lhppsws";
    c.missingDll = L"lhppsws.dll";
    c.cleanupMissing = c.missingLibrary;
    c.minimumBuffer = 22050;
    // In this markup the pause is a single digit: 5 gives "P5", four characters in all. A buffer
    // of 4 is refused for want of a terminator.
    c.pauses = {{8, 5, 4, L",\x1bP5"}, {4, 5, -1, std::nullopt}};
    c.language = 12;
    c.lcid = 0x41D;
    c.lcidLine =
        L"INFO TTS Language ID = 12, Primary Language = 29, Sub Language = 1, Sort ID = 0, LCID = 1053";
    return c;
}

// This adapter reports a prompt failure by returning false, and its case shortens the adapter's
// waiting times before building it.
AdapterCase sw() {
    AdapterCase c;
    c.name = "SW";
    c.family = "SW";
    c.libraries = {"eci", "eng"};
    c.make = [](const Build& b) {
        // The short times keep polling and retry loops from slowing the tests. setTimings is
        // static, so it comes before the constructor and stays in force for later adapters of this
        // class.
        SWTimings t;
        t.speakingPollMs = 1;
        t.textRetryMs = 1;
        t.voiceRetryMs = 1;
        t.creationPollMs = 5;
        t.threadStopMs = 2000;
        t.indexWaitMs = 100;
        LanguageTtsServiceImplSW::setTimings(t);
        return std::make_unique<LanguageTtsServiceImplSW>(b.log, b.folder, L"en_GB_2", b.buffer);
    };
    c.samplingFrequency = 11025;
    // 60 characters * 20 ms at 11025 Hz = 26460 bytes in blocks of 11025 samples.
    c.prompt = SIXTY;
    c.promptFlags = 5;
    c.promptBuffers = {22050, 4410};
    c.stopCall = "eciStop";
    c.stopCallOnce = false;
    c.refusedPromptNotifies = false;
    // The line names the missing index reply and no error code: that is how this failure is
    // noticed.
    c.promptFaults = {{"fail_chunk = 2\n",
                       Outcome::ReturnsFalse,
                       1,
                       {"end", "aborted"},
                       {L"ERROR The TTS engine ended the prompt without its index reply"}}};
    c.startFaults = {
        {"fail_call = eciNew\n", L"ERROR TTS _2 Management thread - Cannot create TTS instance"}};
    c.missingLibrary = "eng";
    // The library is copied as eng.so, but the adapter knows it under the extension .syn, so that
    // is the name to expect here.
    c.missingDll = L"eng.syn";
    c.cleanupMissing = c.missingLibrary;
    c.minimumBuffer = 22050;
    // The markup has 7 characters, so a buffer of 7 is one short of holding the terminator.
    c.pauses = {{16, 5, 7, L" `p500,"}, {7, 5, -1, std::nullopt}};
    c.lcid = 0x809;
    c.lcidLine =
        L"INFO TTS Language ID = 5, Primary Language = 9, Sub Language = 2, Sort ID = 0, LCID = 2057";
    return c;
}

// Needs a voice header and a data file in the voice folder besides its library; prepare writes
// both before the adapter is built.
AdapterCase vAutoV5() {
    AdapterCase c;
    c.name = "VAutoV5";
    c.family = "VAutoV5";
    c.libraries = {"vautov5"};
    c.prepare = [](const std::string& folder) {
        ttstest::writeFile(folder + "voice.hdr", "language=American English\ncode=10\nvoice=Samantha,Female\n"
                                                 "op=bet2\ndata=eng/voice\n");
        ttstest::writeFile(folder + "Eng_Voice.dat", "voice data");
    };
    c.make = [](const Build& b) {
        return std::make_unique<LanguageTtsServiceImplVAutoV5>(b.log, b.folder, L"en_US_6", b.buffer);
    };
    c.samplingFrequency = 22050;
    c.maxSpeechRate = 16;
    // 19 characters * 20 ms at 22050 Hz = 16758 bytes: three requests of 5292 and the rest.
    c.prompt = L"pick 3 from slot 12";
    c.promptFlags = 7;
    // 19 characters last 380 ms, which is 8379 samples or 16758 bytes. Three requests take 15876
    // and the last gets 882.
    c.promptBuffers = {5292, 5292, 5292, 882};
    // 2147484161 is 0x80000201, one more than the 0x80000200 of the start failures, so the log
    // line must carry the code set here.
    c.promptFaults = {{"fail_chunk = 2\nerror_code = 2147484161\n",
                       Outcome::Throws,
                       1,
                       {"end", "aborted"},
                       {L"ERROR Process Failed, error 0x80000201"}}};
    c.startFaults = failingCalls({
        {"vauto_ttsInitialize", L"ERROR TTS Initialization Failed, error 0x80000200"},
        {"vauto_ttsOpen", L"ERROR TTS open failed, error 0x80000200"},
        {"vauto_ttsGetLanguageList", L"ERROR TTS get language list failed, error 0x80000200"},
        {"vauto_ttsGetVoiceList", L"ERROR TTS get voice list failed, error 0x80000200"},
        {"vauto_ttsGetSpeechDBList", L"ERROR TTS get Speech DB List Failed, error 0x80000200"},
        {"vauto_ttsSetParamList", L"ERROR TTS set parameter list failed, error 0x80000200"},
        {"vauto_ttsSetOutDevice", L"ERROR TTS set output device failed, error 0x80000200"},
    });
    c.missingLibrary = "vautov5";
    c.missingDll = L"vautov5.dll";
    c.cleanupForeign = "vautov5";
    c.minimumBuffer = 22050;
    // A pause of 15 gives "1500", one digit more than 500 would have, so the markup has 14
    // characters.
    c.pauses = {{32, 15, 14, L",\x1b\\pause=1500\\"}, {5, 15, -1, std::nullopt}};
    return c;
}

// Two libraries and a settings file in the languages folder make up this voice. It is the case
// with buffers of unequal size from the very first request.
AdapterCase vMobileV5() {
    AdapterCase c;
    c.name = "VMobileV5";
    c.family = "VMobileV5";
    c.libraries = {"vmobilev5_common", "vmobilev5_api"};
    c.prepare = [](const std::string& folder) {
        ttstest::writeFile(folder + "languages/vmobile.cfg", "language=10\nvoice=Samantha,Female\nop=bet2\n");
    };
    c.make = [](const Build& b) {
        return std::make_unique<LanguageTtsServiceImplVMobileV5>(b.log, b.folder, L"en_US_4", b.buffer);
    };
    c.samplingFrequency = 16000;
    // 25 characters * 20 ms at 16000 Hz = 16000 bytes: a small first request, then the rest.
    c.prompt = L"one two three four five s";
    c.promptFlags = 1;
    // 25 characters last half a second, 8000 samples or 16000 bytes. The first request takes 3840
    // bytes, which is 120 ms, and the second gets the remaining 12160.
    c.promptBuffers = {3840, 12160};
    c.nullTextThrows = true;
    c.promptFaults = {{"fail_chunk = 2\n",
                       Outcome::Throws,
                       1,
                       {"end", "aborted"},
                       {L"ERROR Process Failed, error 0x80000200"}}};
    c.startFaults = failingCalls({
        {"vmobile_ttsInitialize", L"ERROR TTS Initialization Failed, error 0x80000200"},
        {"vmobile_ttsOpen", L"ERROR Open Failed, error 0x80000200"},
        {"vmobile_ttsGetLanguageList", L"ERROR Get Language List Failed, error 0x80000200"},
        {"vmobile_ttsGetVoiceList", L"ERROR Get Voice List Failed, error 0x80000200"},
        {"vmobile_ttsGetSpeechDBList", L"ERROR Get Speech DB List Failed, error 0x80000200"},
        {"vmobile_ttsSetParamList", L"ERROR Set Parameter List Failed, error 0x80000200"},
        {"vmobile_ttsSetOutDevice", L"ERROR Set Output Device Failed, error 0x80000200"},
    });
    c.missingLibrary = "vmobilev5_api";
    c.missingDll = L"vmobilev5_api.dll";
    c.cleanupMissing = c.missingLibrary;
    c.minimumBuffer = 32000; // later requests fill one second
    c.language = 0;
    c.lcid = 0x409;
    return c;
}

} // namespace

const std::vector<AdapterCase>& allAdapters() {
    // Filled on the first call and kept until the process ends, so callers may hold on to the
    // reference. ProtTTS appears twice, once for each variant.
    static const std::vector<AdapterCase> cases = {
        animo(),
        expressive(),
        hciLab(),
        lh(),
        protTts(ProtTtsAdapter::Variant::AlphaNumMobile),
        protTts(ProtTtsAdapter::Variant::Alpineon),
        rsSolo4(),
        ss3000(),
        sw(),
        vAutoV5(),
        vMobileV5(),
    };
    return cases;
}

// A library named as missing is not copied at all. One named as foreign is replaced by
// FOREIGN_LIBRARY, taken from the folder above the family's, but stored under the expected name,
// so the adapter finds the file with other contents. If one name is given for both, missing wins.
AdapterRig::AdapterRig(const AdapterCase& c, const std::string& missing, const std::string& foreign) {
    static int n = 0;
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& stem : c.libraries)
        if (stem != missing)
            files.push_back(
                {stem == foreign ? std::string("../") + FOREIGN_LIBRARY : stem + ".so", stem + ".so"});
    // The counter gives every rig its own folder, such as contract_Animo_1, so a library left out
    // or replaced in one rig cannot be found in the folder of another.
    folder = ttstest::makeVoiceFolder("contract_" + c.name + "_" + std::to_string(++n),
                                      std::string(BRONTHEIM_SPEECH_ENGINE_DIR) + "/" + c.family, files);
    if (c.prepare)
        c.prepare(folder);
    // log and buffer are handed over here, so they must already exist. The listener is added
    // afterwards and hears nothing of the construction. If make throws, the destructor of the rig
    // does not run and terminate() is not called.
    tts = c.make(Build{log, ttstest::wide(folder), buffer});
    tts->registerListener(listener);
}

// terminate() runs before the members are destroyed, so listener, log and buffer still exist while
// the engine shuts down. The check covers a test that has already released the adapter.
AdapterRig::~AdapterRig() {
    if (tts)
        tts->terminate();
}

} // namespace adaptercontract
