// The LH engine adapter.
#include "Main/LanguageTtsService/Adapters/LH/LanguageTtsServiceImplLH.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/EngineFactory.h"

#include <fmt/xchar.h>

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace DidaruzuDovodoro::Language {

namespace {

// The engine's functions, all taken from one library. ttsEngineDll does not own that library; it
// records which one the pointers belong to, so that an adapter can tell whether the table is its
// own before clearing it.
struct EntryPoints {
    const EngineLibrary* ttsEngineDll = nullptr;
    TtsInitGetSysInfo_t initGetSysInfo = nullptr;
    TtsInitialize_t initialize = nullptr;
    TtsSelectEngine_t selectEngine = nullptr;
    TtsUninitialize_t uninitialize = nullptr;
    TtsGenPcmBuf_t genPcmBuf = nullptr;
    TtsStopSpeech_t stopSpeech = nullptr;
    TtsGenNextPcmBuf_t genNextPcmBuf = nullptr;
    TtsGetSpeechMode_t getSpeechMode = nullptr;
    TtsSetSpeechMode_t setSpeechMode = nullptr;
    TtsSelectVoice_t selectVoice = nullptr;
    TtsGetVoiceInfo_t getVoiceInfo = nullptr;
    TtsGetCurrentVoiceInfo_t getCurrentVoiceInfo = nullptr;
};

// One table for the whole process, shared by all adapters of this class. It is only ever replaced
// as a whole, either by a fully resolved set or by an empty one, so one non-null entry point
// stands for the rest.
EntryPoints g_engine;
// Wait between two tries of setSpeechMode while the engine reports LH_BUSY. It is atomic because
// setBusyRetryMs can change it while another thread is in the retry loop.
std::atomic<uint32_t> g_busyRetryMs{500};

// One language's libraries and registry entries.
struct LanguageRow {
    const wchar_t* id;
    std::vector<std::wstring> libraries;
    const wchar_t* engineValue; // value under TTS_CE\Engines
    // Last part of the language's own keys under TTS_CE\TPP, TTS_CE\Voice and G2P_CE, which
    // shutdown deletes.
    const wchar_t* code;
    std::array<const wchar_t*, 3> classIds;
};

// Built on the first call and never changed afterwards, so the row pointers that rowOf hands out
// stay valid while the program runs.
const std::vector<LanguageRow>& languageRows() {
    static const std::vector<LanguageRow> rows = {
        {L"en_US_1",
         {L"enuct1ce.dll", L"enug2pce.dll", L"enutxtce.dll", L"enuvf1ce.dll", L"enuvm1ce.dll"},
         L"American English$V6.12",
         L"ENG_USA",
         {L"{F748D5D0-958D-11d0-A685-08001707777F}", L"{F748D5D1-958D-11d0-A685-08001707777F}",
          L"{F748D5D2-958D-11d0-A685-08001707777F}"}},
        {L"fr_FR_1",
         {L"frfct1ce.dll", L"frfg2pce.dll", L"frftxtce.dll", L"frfvf1ce.dll"},
         L"French$V6.12.2",
         L"FRE_F",
         {L"{0879A4E0-A92C-11d1-B17B-0020AFED142E}", L"{0879A4E1-A92C-11d1-B17B-0020AFED142E}",
          L"{0879A4E2-A92C-11d1-B17B-0020AFED142E}"}},
        {L"es_ES_1",
         {L"spect1ce.dll", L"speg2pce.dll", L"spetxtce.dll", L"spevf1ce.dll"},
         L"Spanish$V6.12",
         L"SPA_E",
         {L"{EBB26F70-B4FB-11d2-BBAC-0000F807AFBD}", L"{EBB26F71-B4FB-11d2-BBAC-0000F807AFBD}",
          L"{EBB26F72-B4FB-11d2-BBAC-0000F807AFBD}"}},
        {L"nl_BE_1",
         {L"dunct1ce.dll", L"dung2pce.dll", L"duntxtce.dll", L"dunvf1ce.dll"},
         L"Dutch$V6.12",
         L"DUT_N",
         {L"{440FF1B1-B4FB-11d2-BBAC-0000F807AFBD}", L"{440FF1B2-B4FB-11d2-BBAC-0000F807AFBD}",
          L"{440FF1B3-B4FB-11d2-BBAC-0000F807AFBD}"}},
        {L"de_DE_1",
         {L"gedct1ce.dll", L"gedg2pce.dll", L"gedtxtce.dll", L"gedvf1ce.dll"},
         L"German$V6.12.2",
         L"GER_D",
         {L"{44DCC810-004C-11d2-8DBE-0000F87994BE}", L"{44DCC811-004C-11d2-8DBE-0000F87994BE}",
          L"{44DCC812-004C-11d2-8DBE-0000F87994BE}"}},
    };
    return rows;
}

// Ignores case and returns null for a language without a row. Callers must allow for null:
// libraryListOf then gives just the three common libraries, ownRegistryKeys just the two common
// keys, and shutdown leaves the registry alone.
const LanguageRow* rowOf(const std::wstring& languageId) {
    for (const LanguageRow& row : languageRows())
        if (OSIL::equalsNoCase(languageId, row.id))
            return &row;
    return nullptr;
}

struct LcidRow {
    const char16_t* name;
    int primary;
    int sub;
};
// The position in this table is the language index that getLanguage returns, and setGender relies
// on index 0 being American English, so rows must not be reordered. The numbers are Windows
// primary and sublanguage identifiers; in the LCID layout Dutch, 19 and 2, makes 2 * 1024 + 19 =
// 2067.
constexpr std::array<LcidRow, 5> LANGUAGES = {{
    {u"American English", 9, 1},
    {u"Spanish", 10, 1},
    {u"French", 12, 1},
    {u"Dutch", 19, 2},
    {u"German", 7, 1},
}};

// Key paths as the engine's tables give them, with their leading '\'.
const wchar_t* ENGINES_KEY = L"\\SOFTWARE\\L&H\\TTS_CE\\Engines";

// Registry paths are given relative to a root key, so one leading '\' is dropped. The test for an
// empty path comes first because path[0] is read next.
std::wstring withoutLeadingSeparator(const std::wstring& path) {
    return !path.empty() && path[0] == L'\\' ? path.substr(1) : path;
}

} // namespace

void LanguageTtsServiceImplLH::setBusyRetryMs(uint32_t ms) {
    g_busyRetryMs = ms;
}

// The common libraries come first and the language's own follow. preloadDependentDlls uses a
// position in this list as the index into the loaded libraries, so both must keep the same order.
std::vector<std::wstring> LanguageTtsServiceImplLH::libraryListOf(const std::wstring& languageId) {
    std::vector<std::wstring> names = {L"ttsfdct.dll", L"ttsfmgr.dll", L"ttsfSpk.dll"};
    if (const LanguageRow* row = rowOf(languageId))
        names.insert(names.end(), row->libraries.begin(), row->libraries.end());
    return names;
}

// The areas of the registry this language's import is concerned with. The entries that shutdown
// deletes all lie within them, so a key added in one place probably needs its counterpart in the
// other.
std::vector<RegistryKeyScope> LanguageTtsServiceImplLH::ownRegistryKeys(const std::wstring& languageId) {
    std::vector<RegistryKeyScope> scopes = {{OSIL::HKEY_LOCAL_MACHINE, L"SOFTWARE\\L&H\\TTS_CE"},
                                            {OSIL::HKEY_LOCAL_MACHINE, L"SOFTWARE\\L&H\\G2P_CE"}};
    if (const LanguageRow* row = rowOf(languageId))
        for (const wchar_t* classId : row->classIds)
            scopes.push_back({OSIL::HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + classId});
    return scopes;
}

LanguageTtsServiceImplLH::LanguageTtsServiceImplLH(std::shared_ptr<Logger> logger,
                                                   const std::wstring& dataDirectory,
                                                   const std::wstring& languageId,
                                                   std::vector<unsigned char>& facadeBuffer)
    : LanguageTtsServiceImplBase(logger, dataDirectory,
                                 EngineTraits{.samplingFrequency = SAMPLING_FREQUENCY}),
      m_log(logger), m_dataDirectory(dataDirectory), m_languageId(languageId), m_facadeBuffer(facadeBuffer) {
    // The registry import and the buffer check happen here and not in initialize. A failure leaves
    // the constructor as an exception, so no half-prepared adapter exists, and entries deleted by
    // shutdown are not restored by calling initialize again.
    prepareEngineResources();
}

LanguageTtsServiceImplLH::~LanguageTtsServiceImplLH() {
    for (const auto& library : m_dependentDlls)
        if (g_engine.ttsEngineDll == library.get())
            g_engine = EntryPoints{};
}

void LanguageTtsServiceImplLH::prepareEngineResources() {
    try {
        importVoiceModuleReg(ownRegistryKeys(m_languageId));
    } catch (...) {
        // Whatever the import throws is turned into tts_library_exception, so callers have one
        // type to catch; the original reason is not passed on.
        m_log.error(L"SetTtsRegistry threw an unexpected exception");
        throw tts_library_exception();
    }
    // say lets the engine write up to CHUNK_BYTES straight into this buffer, so a smaller one is
    // refused before any speech is possible.
    if (m_facadeBuffer.size() < CHUNK_BYTES) {
        m_log.error(L"Audio output buffer passed to TTS service is too small");
        throw tts_library_exception();
    }
}

void LanguageTtsServiceImplLH::preloadDependentDlls(const std::wstring& folder) {
    if (!m_dependentDllNames.empty())
        return;
    const std::vector<std::wstring> names = libraryListOf(m_languageId);
    EngineAdapterSupport::Libraries loaded;
    try {
        loaded = EngineAdapterSupport::loadLibraries(m_log, folder, names, L"QXLD Loading DLL:", true, true);
    } catch (...) {
        g_engine = EntryPoints{};
        throw;
    }
    // All entry points are resolved from ttsfmgr.dll alone; the other libraries only have to be
    // loaded. The index found in names is valid for loaded because both have the same order.
    const EngineLibrary* engine = loaded[EngineAdapterSupport::findLibrary(names, L"ttsfmgr.dll")].get();
    if (!engine)
        OSIL::OSIL_Assert("0 != m_ttsEngineDll", "LanguageTtsService\\LanguageTtsServiceImplLH", __LINE__);
    // Resolving goes into a local table first, so g_engine never holds a partly filled set when
    // one export is missing.
    EntryPoints bound;
    try {
        EngineAdapterSupport::resolveAll(m_log, engine, [&](const EngineLibrary& l) {
// The name##_t types are pointers to functions while resolveAs takes the function type, hence
// remove_pointer_t. RESOLVE(initialize, TtsInitialize) looks up L"TtsInitialize" and stores it in
// bound.initialize.
#define RESOLVE(field, name) bound.field = l.resolveAs<std::remove_pointer_t<name##_t>>(L## #name)
            RESOLVE(initGetSysInfo, TtsInitGetSysInfo);
            RESOLVE(initialize, TtsInitialize);
            RESOLVE(selectEngine, TtsSelectEngine);
            RESOLVE(uninitialize, TtsUninitialize);
            RESOLVE(genPcmBuf, TtsGenPcmBuf);
            RESOLVE(stopSpeech, TtsStopSpeech);
            RESOLVE(genNextPcmBuf, TtsGenNextPcmBuf);
            RESOLVE(getSpeechMode, TtsGetSpeechMode);
            RESOLVE(setSpeechMode, TtsSetSpeechMode);
            RESOLVE(selectVoice, TtsSelectVoice);
            RESOLVE(getVoiceInfo, TtsGetVoiceInfo);
            RESOLVE(getCurrentVoiceInfo, TtsGetCurrentVoiceInfo);
#undef RESOLVE
        });
    } catch (...) {
        // The table is emptied before the libraries are released, so that it never points into a
        // freed one.
        g_engine = EntryPoints{};
        EngineAdapterSupport::releaseLoaded(m_log, loaded);
        throw;
    }
    bound.ttsEngineDll = engine;
    g_engine = bound;
    // Stored only once everything has succeeded: a failed load leaves the names empty, and the
    // next call tries again. Moving the list does not move the library objects, so the raw pointer
    // in g_engine stays valid.
    m_dependentDllNames = names;
    m_dependentDlls = std::move(loaded);
}

void LanguageTtsServiceImplLH::unloadDependentDlls() {
    // Cleared before the libraries are freed, so no entry point outlives its code even if the
    // unloading throws.
    g_engine = EntryPoints{};
    EngineAdapterSupport::unloadLibraries(m_log, m_dependentDlls);
}

// An instance handle alone is not enough: the table is shared by the process and may have been
// emptied by another adapter, which the test of genPcmBuf detects.
bool LanguageTtsServiceImplLH::engineReady() const {
    return m_instance != 0 && !m_dependentDlls.empty() && g_engine.genPcmBuf;
}

void LanguageTtsServiceImplLH::initialize() {
    preloadDependentDlls(m_dataDirectory);
    LH_SYSINFO info{};
    g_engine.initGetSysInfo(&info);
    if (g_engine.initialize(&m_instance, 0, &info) != LH_OK) {
        // Zero marks that there is no instance, so terminate will not hand the engine a handle
        // from a failed call. The failures further down keep the handle, and terminate then still
        // releases it.
        m_instance = 0;
        m_log.error(L"Cannot initialize TTS instance");
        throw tts_library_exception();
    }
    if (info.engineCount == 0) {
        m_log.error(L"No TTS engines available");
        throw tts_library_exception();
    }
    int32_t result = g_engine.selectEngine(m_instance, info.engineId, 1, u"Default");
    if (result != LH_OK) {
        m_log.error(L"Cannot select TTS engine, return value is " + std::to_wstring(result));
        throw tts_library_exception();
    }
    LH_CURVOICE voice{};
    result = g_engine.getCurrentVoiceInfo(m_instance, &voice);
    if (result != LH_OK) {
        m_log.error(L"Cannot get current voice info from the TTS engine, return value is " +
                    std::to_wstring(result));
        throw tts_library_exception();
    }
    if (voice.gender == TTS_GENDER_FEMALE) {
        m_gender = TTS_GENDER_FEMALE;
        m_log.info(L"TTS gender is female");
    } else if (voice.gender == TTS_GENDER_MALE) {
        m_gender = TTS_GENDER_MALE;
        m_log.info(L"TTS gender is male");
    } else if (g_engine.selectVoice(m_instance, TTS_GENDER_FEMALE) == LH_OK) {
        m_gender = TTS_GENDER_FEMALE;
        m_log.info(L"Reported TTS gender was unrecognized, set TTS gender to female");
    } else if (g_engine.selectVoice(m_instance, TTS_GENDER_MALE) == LH_OK) {
        m_gender = TTS_GENDER_MALE;
        m_log.info(L"Reported TTS gender was unrecognized, set TTS gender to male");
    } else {
        m_gender = TTS_GENDER_UNKNOWN;
        m_log.warn(L"Current gender is unknown, TTS reports a voice of " + std::to_wstring(voice.gender));
    }
}

// The instance has to be released while the library is still loaded, so unloading comes last. The
// two tests allow a call without a successful initialize, and a second call finds no instance to
// release.
void LanguageTtsServiceImplLH::terminate() {
    if (m_instance != 0 && g_engine.uninitialize)
        g_engine.uninitialize(m_instance);
    m_instance = 0;
    unloadDependentDlls();
}

// Speaks synchronously: the first engine call hands over the whole text and each further one
// fetches the next chunk, until the engine reports LH_TEXT_DONE. Only that ending returns true and
// completes the prompt; a listener's stop or an engine error aborts it. Null text throws before
// any notification.
bool LanguageTtsServiceImplLH::say(const wchar_t* text, unsigned int flags) {
    if (!text)
        throw std::runtime_error("Provided NULL ptr to say");
    if (!engineReady()) {
        m_log.error(L"say() called before the TTS engine was initialized");
        // The listener is told of a start even though nothing will be spoken, so that the abort
        // that follows belongs to a prompt it knows.
        notifySpeechStarted(text, flags);
        endPromptAborted();
        return false;
    }
    const std::u16string prompt = OSIL::toUtf16(std::wstring_view(text));
    openDiagAudioFile();
    notifySpeechStarted(text, flags);
    bool keepGoing = true;
    bool first = true;
    unsigned char* out = m_facadeBuffer.data();
    for (bool firstCall = true;; firstCall = false) {
        int32_t byteCount = 0;
        int32_t extra = 0;
        // The text length is given in bytes, two for each UTF-16 unit: "hello" is passed as 10.
        // The prompt string lives outside the loop, so it stays valid during the later calls as
        // well.
        const int32_t result =
            firstCall
                ? g_engine.genPcmBuf(m_instance, prompt.c_str(), static_cast<int32_t>(prompt.size() * 2), 0,
                                     2, CHUNK_BYTES, out, &byteCount, &extra)
                : g_engine.genNextPcmBuf(m_instance, CHUNK_BYTES, out, 0, &byteCount, &extra);
        // This is only a warning and is checked before the result, so a final LH_TEXT_DONE without
        // data logs it too. With LH_OK the empty chunk is still passed on and can count as the
        // first audio.
        if (byteCount == 0)
            m_log.warn(L"Received a zero length TTS audio buffer from the TTS engine");
        if (result == LH_OK) {
            if (first) {
                notifyFirstAudioBuffer();
                first = false;
            }
            // The engine's count is not taken as it stands: a negative one becomes 0 and one above
            // CHUNK_BYTES is cut to it, so the reads below stay within the buffer size checked at
            // construction.
            const uint32_t bytes =
                byteCount < 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(byteCount), CHUNK_BYTES);
            writeDiagAudio(out, bytes);
            keepGoing = sendBuffer(out, bytes, SAMPLING_FREQUENCY);
            if (!keepGoing) {
                g_engine.stopSpeech(m_instance, 1);
                break;
            }
        } else if (result == LH_TEXT_DONE) {
            // Any bytes reported together with LH_TEXT_DONE are not sent; audio is taken only from
            // calls that return LH_OK.
            break;
        } else {
            m_log.error(L"TTS is broken, cannot generate sample buffer, Error = " + std::to_wstring(result));
            keepGoing = false;
            break;
        }
    }
    closeDiagAudioFile();
    if (keepGoing)
        endPromptCompleted();
    else
        endPromptAborted();
    return keepGoing;
}

// Fills all six speech mode values or throws. Slot 0 is the volume, 2 the speed and 3 the pitch.
// An engine that is not ready is reported as LH_ERR_ARGUMENT, so callers see one kind of failure.
void LanguageTtsServiceImplLH::readSpeechMode(int32_t (&mode)[6]) {
    const int32_t result =
        engineReady() && g_engine.getSpeechMode
            ? g_engine.getSpeechMode(m_instance, &mode[0], &mode[1], &mode[2], &mode[3], &mode[4], &mode[5])
            : LH_ERR_ARGUMENT;
    if (result != LH_OK) {
        m_log.error(L"Can't retrieve speech modes, Error = " + std::to_wstring(result));
        throw tts_library_exception();
    }
}

// Calls the engine without checking that it is ready; the callers run readSpeechMode first, which
// throws if it is not. While the engine is busy there are at most six calls with five waits
// between them, so at the default 500 ms the caller can be blocked for about 2.5 seconds.
void LanguageTtsServiceImplLH::writeSpeechMode(const int32_t (&mode)[6]) {
    int32_t result = LH_OK;
    for (int calls = 1;; ++calls) {
        result = g_engine.setSpeechMode(m_instance, 0, mode[0], mode[1], mode[2], mode[3], mode[4], mode[5]);
        if (result != LH_BUSY || calls >= 6)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(g_busyRetryMs.load()));
    }
    if (result != LH_OK) {
        m_log.error(L"Set Speech Mode Error = " + std::to_wstring(result));
        throw tts_library_exception();
    }
}

void LanguageTtsServiceImplLH::getVoiceParams(TTS_VOICE_PARAMS& params) {
    int32_t mode[6];
    readSpeechMode(mode);
    params.volume = mode[0];
    params.speed = mode[2];
    params.pitch = mode[3];
}

// The engine takes all six values at once, so the current ones are read first and slots 1, 4 and 5
// go back unchanged. setSpeed and setPitch work the same way with a single slot.
void LanguageTtsServiceImplLH::setVoiceParams(const TTS_VOICE_PARAMS& params) {
    int32_t mode[6];
    readSpeechMode(mode);
    mode[0] = params.volume;
    mode[2] = params.speed;
    mode[3] = params.pitch;
    writeSpeechMode(mode);
}

void LanguageTtsServiceImplLH::setSpeed(int speed) {
    m_log.debug(L"LH TTS setting speed to: " + std::to_wstring(speed));
    int32_t mode[6];
    readSpeechMode(mode);
    mode[2] = speed;
    writeSpeechMode(mode);
}

void LanguageTtsServiceImplLH::setPitch(int pitch) {
    m_log.debug(L"LH TTS setting pitch to: " + std::to_wstring(pitch));
    int32_t mode[6];
    readSpeechMode(mode);
    mode[3] = pitch;
    writeSpeechMode(mode);
}

void LanguageTtsServiceImplLH::getGender(int& gender) {
    if (m_gender == TTS_GENDER_UNKNOWN) {
        m_log.error(L"Unknown gender");
        throw tts_library_exception();
    }
    gender = m_gender;
}

void LanguageTtsServiceImplLH::setGender(const int& gender) {
    m_log.debug(L"LH TTS setting gender to: " + std::to_wstring(gender));
    // A male voice is accepted only for index 0, American English. An unknown language gives -1
    // and is refused as well.
    if (gender == TTS_GENDER_MALE && getLanguage(false) != 0) {
        m_log.error(L"Male speaker is unavailable");
        throw tts_library_exception();
    }
    const int32_t result = engineReady() ? g_engine.selectVoice(m_instance, gender) : LH_ERR_ARGUMENT;
    if (result != LH_OK) {
        m_log.error(L"TTS: Unable to change speaker, Error = " + std::to_wstring(result));
        throw tts_library_exception();
    }
    // Updated only after the engine has accepted the voice, so a refused change leaves getGender
    // reporting the old one.
    m_gender = gender;
}

// A recognized language is cached until shutdown. An unknown one stays -1, so the engine is asked
// again next time. The verbose line is written only when the engine is really asked, not for a
// cached answer.
int LanguageTtsServiceImplLH::getLanguage(bool verbose) {
    if (m_language != -1 || !engineReady() || !g_engine.getVoiceInfo)
        return m_language;
    LH_VOICEINFO info{};
    if (g_engine.getVoiceInfo(m_instance, &info) != LH_OK)
        return -1;
    // Puts a terminator in the last element, because the view below measures the name up to the
    // first zero and must not run past the array.
    info.language[sizeof info.language / sizeof info.language[0] - 1] = 0;
    const std::u16string_view name(info.language);
    if (verbose)
        m_log.info(L"Language is " + OSIL::fromUtf16(name));
    for (size_t i = 0; i < LANGUAGES.size(); ++i)
        if (name == LANGUAGES[i].name) {
            m_language = static_cast<int>(i);
            break;
        }
    return m_language;
}

int LanguageTtsServiceImplLH::getLCID(bool verbose) {
    const int index = getLanguage(verbose);
    if (index < 0 || index >= static_cast<int>(LANGUAGES.size())) {
        m_log.warn(L"Language unknown, cannot determine LCID.");
        m_log.warn(L"Language to LCID mapping not found, defaulting to English US.");
        // 1033 is 1 * 1024 + 9, US English, and is returned instead of an error when the language
        // is unknown.
        return 1033;
    }
    const LcidRow& row = LANGUAGES[index];
    return composeLcid(index, row.primary, row.sub, 0, verbose);
}

// The tag is a comma, the escape character 27, 'p' and the number of tenths: half a second,
// pauseTenths 5, gives four characters ending in "p5".
int LanguageTtsServiceImplLH::getLongPauseString(wchar_t* buffer, unsigned int bufferLength,
                                                 unsigned int pauseTenths) {
    // The text is written only with room for its terminator.
    return EngineAdapterSupport::writeBounded(buffer, bufferLength,
                                              fmt::format(L",{}p{}", wchar_t(27), pauseTenths));
}

// Forgets language and gender, then removes the registry entries of this adapter's language. The
// libraries and the engine instance are left to terminate. Results of the deletions are ignored,
// so an entry that is already gone does not keep the others from being removed.
void LanguageTtsServiceImplLH::shutdown() {
    m_language = -1;
    m_gender = TTS_GENDER_UNKNOWN;
    const LanguageRow* row = rowOf(m_languageId);
    if (!row)
        return;
    OSIL::RegKey engines;
    if (OSIL::regOpenKey(OSIL::HKEY_LOCAL_MACHINE, withoutLeadingSeparator(ENGINES_KEY), engines,
                         OSIL::KEY_ALL_ACCESS) == 0) {
        // The Engines key is shared by the languages, each with its own value, so only this
        // language's value is removed and the key stays.
        OSIL::regDeleteValue(engines, row->engineValue);
        OSIL::regCloseKey(engines);
    }
    const std::wstring code = row->code;
    for (const std::wstring& key :
         {L"\\SOFTWARE\\L&H\\TTS_CE\\TPP\\" + code, L"\\SOFTWARE\\L&H\\G2P_CE\\" + code,
          L"\\SOFTWARE\\L&H\\TTS_CE\\Voice\\" + code})
        OSIL::regDeleteKey(OSIL::HKEY_LOCAL_MACHINE, withoutLeadingSeparator(key));
    for (const wchar_t* classId : row->classIds)
        OSIL::regDeleteKey(OSIL::HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + classId);
}

// The values are volume, speed and pitch, in that order. The two voices differ only in pitch, 5
// for female and 2 for male.
void LanguageTtsServiceImplLH::getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults,
                                                     TTS_VOICE_PARAMS& maleDefaults) {
    femaleDefaults = TTS_VOICE_PARAMS{9, 6, 5};
    maleDefaults = TTS_VOICE_PARAMS{9, 6, 2};
}

// Building the adapter already imports the registry entries and checks the audio buffer, so this
// function can throw tts_library_exception. The engine libraries are loaded later, in initialize.
BRONTHEIM_REGISTER_TTS_ADAPTER(ADAPTER_LH, [](const EngineAdapterArgs& args) {
    return std::make_unique<LanguageTtsServiceImplLH>(args.logger, args.dataDirectory, args.languageId,
                                                      args.audioBuffer);
})

} // namespace DidaruzuDovodoro::Language
