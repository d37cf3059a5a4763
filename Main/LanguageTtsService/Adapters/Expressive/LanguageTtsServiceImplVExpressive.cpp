// The Expressive engine adapter: library loading, engine start-up, prompts and voice parameters.
#include "Main/LanguageTtsService/Adapters/Expressive/LanguageTtsServiceImplVExpressive.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/Adapters/EngineAdapterSupport.h"
#include "Main/LanguageTtsService/EngineFactory.h"
#include "Main/LanguageTtsService/EngineLibrary.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace DidaruzuDovodoro::Language {

namespace {

// Brings up the speech engine, speaks prompts through it and passes its audio on to the base
// class. initialize() resolves the library's functions into g_ve, fills m_installInfo with the
// platform services, opens an instance per voice and picks the first as m_activeInstance. say()
// hands a text to that instance, and the audio comes back through engineOutputCallback() into
// onEngineOutput(), which leaves its outcome in members that say() reads afterwards. The parameter
// setters need an active instance too. terminate() takes everything down in reverse. The library
// and g_ve are shared by the process, while the handles belong to each adapter.
struct VeEntryPoints {
    ve_ttsInitialize_t* initialize = nullptr;
    ve_ttsUnInitialize_t* unInitialize = nullptr;
    ve_ttsOpen_t* open = nullptr;
    ve_ttsClose_t* close = nullptr;
    ve_ttsSetOutDevice_t* setOutDevice = nullptr;
    ve_ttsProcessText2Speech_t* processText2Speech = nullptr;
    ve_ttsStop_t* stop = nullptr;
    ve_ttsPause_t* pause = nullptr;
    ve_ttsResume_t* resume = nullptr;
    ve_ttsSetParamList_t* setParamList = nullptr;
    ve_ttsGetParamList_t* getParamList = nullptr;
    ve_ttsResourceLoad_t* resourceLoad = nullptr;
    ve_ttsResourceUnload_t* resourceUnload = nullptr;
    ve_ttsGetLanguageList_t* getLanguageList = nullptr;
    ve_ttsGetVoiceList_t* getVoiceList = nullptr;
    ve_ttsGetSpeechDBList_t* getSpeechDBList = nullptr;
    ve_ttsGetLipSyncInfo_t* getLipSyncInfo = nullptr;
};

// Process-wide: one engine library and one set of entry points for every adapter of this class.
EngineLibrary m_ttsEngineDll;
VeEntryPoints g_ve;
// Set after g_ve has been filled and cleared together with it, so true means that the pointers in
// g_ve may be called.
bool g_veLoaded = false;
// Holds MAX_DATA_PATH characters plus the terminator. Being process-wide, it is overwritten by
// each initialize() that passes the length check.
wchar_t g_dataPathCopy[LanguageTtsServiceImplVExpressive::MAX_DATA_PATH + 1];

const wchar_t* const ENGINE_LIBRARY = L"ve.dll";

std::wstring hex(uint32_t code) {
    return fmt::format(L"0x{:x}", code);
}

// Cuts the text to capacity - 1 bytes and always terminates it: with a capacity of 4, "Female"
// becomes "Fem". The capacity must be at least 1, because the subtraction is unsigned.
void copyText(char* out, size_t capacity, const char* text) {
    const size_t length = strnlen(text, capacity - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// Entry points are stored only when every one was found.
void resolveEngineEntryPoints(const std::shared_ptr<Logger>& logger) {
    // The lookups below need a loaded module, so preloadDependentDlls() calls this only after
    // load() has succeeded.
    if (!m_ttsEngineDll.isLoaded())
        OSIL::OSIL_Assert("0 != m_ttsEngineDll", "LanguageTtsService\\LanguageTtsServiceImplVExpressive",
                          __LINE__);
    try {
        VeEntryPoints e;
        e.initialize = m_ttsEngineDll.resolveAs<ve_ttsInitialize_t>(L"ve_ttsInitialize");
        e.unInitialize = m_ttsEngineDll.resolveAs<ve_ttsUnInitialize_t>(L"ve_ttsUnInitialize");
        e.open = m_ttsEngineDll.resolveAs<ve_ttsOpen_t>(L"ve_ttsOpen");
        e.close = m_ttsEngineDll.resolveAs<ve_ttsClose_t>(L"ve_ttsClose");
        e.setOutDevice = m_ttsEngineDll.resolveAs<ve_ttsSetOutDevice_t>(L"ve_ttsSetOutDevice");
        e.processText2Speech =
            m_ttsEngineDll.resolveAs<ve_ttsProcessText2Speech_t>(L"ve_ttsProcessText2Speech");
        e.stop = m_ttsEngineDll.resolveAs<ve_ttsStop_t>(L"ve_ttsStop");
        e.pause = m_ttsEngineDll.resolveAs<ve_ttsPause_t>(L"ve_ttsPause");
        e.resume = m_ttsEngineDll.resolveAs<ve_ttsResume_t>(L"ve_ttsResume");
        e.setParamList = m_ttsEngineDll.resolveAs<ve_ttsSetParamList_t>(L"ve_ttsSetParamList");
        e.getParamList = m_ttsEngineDll.resolveAs<ve_ttsGetParamList_t>(L"ve_ttsGetParamList");
        e.resourceLoad = m_ttsEngineDll.resolveAs<ve_ttsResourceLoad_t>(L"ve_ttsResourceLoad");
        e.resourceUnload = m_ttsEngineDll.resolveAs<ve_ttsResourceUnload_t>(L"ve_ttsResourceUnload");
        e.getLanguageList = m_ttsEngineDll.resolveAs<ve_ttsGetLanguageList_t>(L"ve_ttsGetLanguageList");
        e.getVoiceList = m_ttsEngineDll.resolveAs<ve_ttsGetVoiceList_t>(L"ve_ttsGetVoiceList");
        e.getSpeechDBList = m_ttsEngineDll.resolveAs<ve_ttsGetSpeechDBList_t>(L"ve_ttsGetSpeechDBList");
        e.getLipSyncInfo = m_ttsEngineDll.resolveAs<ve_ttsGetLipSyncInfo_t>(L"ve_ttsGetLipSyncInfo");
        g_ve = e;
        g_veLoaded = true;
    } catch (const std::exception& ex) {
        BRONTHEIM_LOG(logger, error,
                      OSIL::widen(ex.what()) + L" in the tts engine dll, hModule = " +
                          fmt::format(L"{}", m_ttsEngineDll.handle()));
        // The lookup error becomes the adapter's own exception type. preloadDependentDlls()
        // catches it on the way, releases the library and throws it on.
        throw tts_library_exception();
    }
}

// Must run before the library is unloaded, since the pointers lead into its code. Resetting the
// flag as well makes say() and the setters refuse work instead of calling through null.
void clearEntryPoints() {
    g_ve = VeEntryPoints{};
    g_veLoaded = false;
}

} // namespace

// Allocates the list buffers whose sizes (16 languages, 3 voices, 432 speech databases)
// initialize() later passes to the engine as counts, so both places must change together.
// facadeBuffer is kept as a reference: the vector must outlive the adapter, and must not
// reallocate after initialize(), which stores its data pointer in the output contexts.
LanguageTtsServiceImplVExpressive::LanguageTtsServiceImplVExpressive(std::shared_ptr<Logger> logger,
                                                                     const std::wstring& dataDirectory,
                                                                     const std::wstring& languageId,
                                                                     std::vector<unsigned char>& facadeBuffer)
    : LanguageTtsServiceImplBase(logger, dataDirectory,
                                 EngineTraits{.samplingFrequency = SAMPLING_FREQUENCY, .maxSpeechRate = 16}),
      m_dataDirectory(dataDirectory), m_facadeBuffer(facadeBuffer) {
    (void)languageId;
    // The non-throwing new lets a failed allocation be logged and reported as the adapter's own
    // out-of-memory exception instead of std::bad_alloc.
    m_languages.reset(new (std::nothrow) VeLanguageInfo[16]);
    if (!m_languages) {
        BRONTHEIM_LOG(this->logger(), error, L"Failed to allocate memory for the TTS language buffer");
        throw tts_library_out_of_memory_exception();
    }
    m_voices.reset(new (std::nothrow) VeVoiceInfo[3]);
    if (!m_voices) {
        BRONTHEIM_LOG(this->logger(), error, L"Failed to allocate memory for the TTS voices buffer");
        throw tts_library_out_of_memory_exception();
    }
    m_speechDbs.reset(new (std::nothrow) VeSpeechDbInfo[432]);
    if (!m_speechDbs) {
        BRONTHEIM_LOG(this->logger(), error, L"Failed to allocate memory for the TTS speech database buffer");
        throw tts_library_out_of_memory_exception();
    }
    // The engine is offered only the first ENGINE_BUFFER_BYTES (5292) of this buffer, so the 22050
    // required here leaves ample room.
    if (m_facadeBuffer.size() < 22050) {
        BRONTHEIM_LOG(this->logger(), error, L"Audio output buffer passed to TTS service is too small");
        throw tts_library_exception();
    }
    std::memset(m_languages.get(), 0, sizeof(VeLanguageInfo) * 16);
    std::memset(m_voices.get(), 0, sizeof(VeVoiceInfo) * 3);
}

// Cleans up for an adapter that was not terminated. The count is above 0 only while this adapter
// holds the library it loaded itself; terminate() sets it to 0, so the library is not unloaded a
// second time here.
LanguageTtsServiceImplVExpressive::~LanguageTtsServiceImplVExpressive() {
    if (m_ttsEngineDll.isLoaded() && m_dependentDllCount > 0) {
        clearEntryPoints();
        m_ttsEngineDll.unload();
    }
    if (m_installInfo.heapHandle || m_installInfo.dataClass)
        Expressive::releasePlatformInterfaces(m_installInfo);
}

bool LanguageTtsServiceImplVExpressive::engineLoaded() {
    return g_veLoaded;
}

// Logs the text with the code in hex, such as "TTS open failed, error 0x80000004", and throws. It
// never returns, so callers carry on below the check only when the code was 0.
void LanguageTtsServiceImplVExpressive::failEngineCall(const wchar_t* text, uint32_t code) {
    BRONTHEIM_LOG(logger(), error, text + hex(code));
    throw tts_library_exception();
}

// Loads the library and its entry points once per adapter. The name is recorded only after both
// steps succeed, so a failed attempt can be repeated, whereas a later call returns at once.
// unloadDependentDlls() leaves the name in place, which is why a terminated adapter does not load
// again.
void LanguageTtsServiceImplVExpressive::preloadDependentDlls() {
    if (!m_dependentDllNames.empty())
        return;
    const std::wstring path = m_dataDirectory + ENGINE_LIBRARY;
    try {
        BRONTHEIM_LOG(logger(), debug, L"Loading DLL:" + path);
        if (!m_ttsEngineDll.load(m_dataDirectory, ENGINE_LIBRARY)) {
            BRONTHEIM_LOG(logger(), fatal,
                          L"Failed to load Language dependent DLL '" + path + L"'; error was " +
                              m_ttsEngineDll.errorText());
            throw tts_library_exception();
        }
        resolveEngineEntryPoints(logger());
    } catch (...) {
        // Reached both when the library does not load and when an entry point is missing. The
        // pointers go first, then the library they point into, and the original exception travels
        // on to the caller of initialize().
        clearEntryPoints();
        EngineAdapterSupport::releaseLibrary(EngineAdapterSupport::AdapterLog(logger()), m_ttsEngineDll);
        throw;
    }
    m_dependentDllNames.push_back(ENGINE_LIBRARY);
    m_dependentDllCount = 1;
}

void LanguageTtsServiceImplVExpressive::unloadDependentDlls() {
    clearEntryPoints();
    // This engine's walk counts from 0.
    const size_t count = std::exchange(m_dependentDllCount, 0);
    EngineAdapterSupport::unloadEngineLibrary(EngineAdapterSupport::AdapterLog(logger()), m_ttsEngineDll,
                                              count, count > 0, 0);
}

// Fills the four start-up parameters of one instance: language, voice, frequency and voice model.
// It reads m_languages[0], so the language list must have been fetched before.
void LanguageTtsServiceImplVExpressive::buildParams(std::array<VeParam, 4>& params, const VeVoiceInfo& voice,
                                                    const VeSpeechDbInfo& db) const {
    // Each entry sets only its id and one form of its value, so the array is cleared first to
    // leave no stale bytes, notably when it is reused for the second voice.
    std::memset(params.data(), 0, sizeof(VeParam) * params.size());
    params[0].id = VE_PARAM_LANGUAGE;
    copyText(params[0].value.text, sizeof params[0].value.text, m_languages[0].name);
    params[1].id = VE_PARAM_VOICE;
    copyText(params[1].value.text, sizeof params[1].value.text, voice.name);
    params[2].id = VE_PARAM_FREQUENCY;
    params[2].value.number = 22;
    params[3].id = VE_PARAM_VOICE_MODEL;
    copyText(params[3].value.text, sizeof params[3].value.text, db.voiceModel);
    BRONTHEIM_LOG(logger(), info, L"TTS Language = " + OSIL::widen(m_languages[0].name));
    BRONTHEIM_LOG(logger(), info, L"TTS Voice = " + OSIL::widen(voice.name));
    BRONTHEIM_LOG(logger(), info, L"TTS Voice Type = " + OSIL::widen(voice.type));
}

// Runs the whole start-up and throws at the first step that fails. Handles obtained up to then
// stay in the members, and terminate() closes those whose data is not null.
void LanguageTtsServiceImplVExpressive::initialize() {
    // A path of exactly 256 characters still fits, because g_dataPathCopy has 257 elements and the
    // fill below leaves the last one as terminator.
    if (m_dataDirectory.size() > MAX_DATA_PATH) {
        BRONTHEIM_LOG(logger(), error, L"TTS data install path is too long: " + m_dataDirectory);
        throw tts_library_exception();
    }
    std::fill(std::begin(g_dataPathCopy), std::end(g_dataPathCopy), L'\0');
    std::copy(m_dataDirectory.begin(), m_dataDirectory.end(), g_dataPathCopy);

    preloadDependentDlls();
    if (!g_veLoaded) {
        // A terminated adapter keeps its library names and does not load the engine again.
        BRONTHEIM_LOG(logger(), error, L"TTS engine library is not loaded, cannot initialize");
        throw tts_library_exception();
    }
    BRONTHEIM_LOG(logger(), debug, L"TTS data install path: " + m_dataDirectory);
    Expressive::setStreamErrorLogger(logger());

    // Interfaces left over from an earlier start must be released here, because the reset below
    // would overwrite the only handles to them.
    if (m_installInfo.heapHandle || m_installInfo.dataClass)
        Expressive::releasePlatformInterfaces(m_installInfo);
    m_installInfo = VeInstallInfo{};
    m_installInfo.formatVersion = VE_INSTALL_FORMAT_VERSION;
    // The heap comes first, and its handle is also passed to open() further down. The lock, log
    // and data services follow in the order their declarations ask for.
    uint32_t rc = Expressive::ve_heap_GetInterface(nullptr, nullptr, &m_installInfo.heapInterface,
                                                   &m_installInfo.heapHandle);
    if (rc)
        failEngineCall(L"TTS Initialization Failed (ve_heap_GetInterface), error ", rc);
    rc = Expressive::ve_critsec_GetInterface(&m_installInfo.critsecInterface, &m_installInfo.critsecHandle);
    if (rc)
        failEngineCall(L"TTS Initialization Failed, (ve_critsec_GetInterface), error ", rc);
    // The conversion to EngineLogTarget happens in this call, so the log handle refers to that
    // base part of the adapter. The log callbacks reach the logger and the language index through
    // it.
    rc = Expressive::ve_log_GetInterface(this, &m_installInfo.logInterface, &m_installInfo.logHandle);
    if (rc)
        failEngineCall(L"TTS Initialization Failed, (ve_log_GetInterface) error ", rc);
    const wchar_t* directories[] = {g_dataPathCopy};
    void* dataHandle = nullptr;
    rc = Expressive::ve_data_GetInterface(
        1, directories, m_installInfo.brokerText ? nullptr : &m_installInfo.brokerText,
        &m_installInfo.dataInterface, &dataHandle, &m_installInfo.dataClass);
    if (rc)
        failEngineCall(L"TTS Initialization Failed, (ve_data_GetInterface) error ", rc);

    if ((rc = g_ve.initialize(&m_installInfo, &m_speechClass)))
        failEngineCall(L"TTS Initialization Failed, error ", rc);
    // The last argument is the adapter itself. engineOutputCallback() casts its adapter pointer
    // back to exactly this class, so it must be passed as this class and not as one of its bases.
    if ((rc = g_ve.open(m_speechClass.data, m_speechClass.check, m_installInfo.heapHandle,
                        m_installInfo.logHandle, &m_instance, this)))
        failEngineCall(L"TTS open failed, error ", rc);
    uint32_t languageCount = 16;
    if ((rc = g_ve.getLanguageList(m_speechClass.data, m_speechClass.check, m_languages.get(),
                                   &languageCount)))
        failEngineCall(L"TTS get language list failed, error ", rc);
    m_voiceCount = 3;
    if ((rc = g_ve.getVoiceList(m_speechClass.data, m_speechClass.check, m_languages[0].name, 0,
                                m_voices.get(), &m_voiceCount)))
        failEngineCall(L"TTS get voice list failed, error ", rc);
    // Keeps later indexing inside the three entries of m_voices: a reported count of 5 becomes 3.
    // Only the first two voices get an instance.
    m_voiceCount = std::min<uint16_t>(m_voiceCount, 3);
    BRONTHEIM_LOG(logger(), info, fmt::format(L"TTS Number of Voices = {}", m_voiceCount));
    // The second voice gets its own speech class and instance, so setGender() can switch voices by
    // moving a pointer instead of setting up the engine again.
    if (m_voiceCount > 1) {
        if ((rc = g_ve.initialize(&m_installInfo, &m_speechClass2)))
            failEngineCall(L"TTS Initialization Failed, error ", rc);
        if ((rc = g_ve.open(m_speechClass2.data, m_speechClass2.check, m_installInfo.heapHandle,
                            m_installInfo.logHandle, &m_instance2, this)))
            failEngineCall(L"TTS open failed, error ", rc);
    }
    if (!m_speechDbs) {
        BRONTHEIM_LOG(logger(), error, L"TTS failed to allocate memory for the TTS speech DB info buffer");
        throw tts_library_out_of_memory_exception();
    }
    uint32_t dbCount = 432;
    if ((rc = g_ve.getSpeechDBList(m_speechClass.data, m_speechClass.check, m_languages[0].name, 0,
                                   m_voices[0].name, m_speechDbs.get(), &dbCount)))
        failEngineCall(L"TTS get Speech DB List Failed, error ", rc);
    std::array<VeParam, 4> params;
    // Only the first database of the list is used, and its voice model goes into the parameters.
    buildParams(params, m_voices[0], m_speechDbs[0]);
    // The comparison is exact and case-sensitive. A voice type that is neither "Female" nor "Male"
    // leaves m_gender at its previous value, which is -1 on a new adapter.
    if (std::strcmp(m_voices[0].type, "Female") == 0) {
        BRONTHEIM_LOG(logger(), info, L"TTS Gender is female");
        m_gender = TTS_GENDER_FEMALE;
    } else if (std::strcmp(m_voices[0].type, "Male") == 0) {
        BRONTHEIM_LOG(logger(), info, L"TTS Gender is male");
        m_gender = TTS_GENDER_MALE;
    }
    if ((rc = g_ve.setParamList(m_instance.data, m_instance.check, params.data(), 4)))
        failEngineCall(L"TTS set parameter list failed, error ", rc);
    // The second voice reuses both m_speechDbs and params, so the first instance must have
    // received its parameters before this block overwrites them.
    if (m_voiceCount > 1) {
        if ((rc = g_ve.getSpeechDBList(m_speechClass2.data, m_speechClass2.check, m_languages[0].name,
                                       m_languages[0].value, m_voices[1].name, m_speechDbs.get(), &dbCount)))
            failEngineCall(L"TTS get speech DB list failed, error ", rc);
        buildParams(params, m_voices[1], m_speechDbs[0]);
        if ((rc = g_ve.setParamList(m_instance2.data, m_instance2.check, params.data(), 4)))
            failEngineCall(L"TTS set parameter list failed, error ", rc);
    }
    // The engine gets the address of the device, which in turn points at the context. Both are
    // members and not locals, so they are still there when audio arrives during say().
    m_outputContext = VeOutputContext{m_facadeBuffer.data(), m_instance};
    m_outputDevice = VeOutputDevice{&m_outputContext, &engineOutputCallback};
    if ((rc = g_ve.setOutDevice(m_instance.data, m_instance.check, &m_outputDevice)))
        failEngineCall(L"TTS set output device failed, error ", rc);
    if (m_voiceCount > 1) {
        // Both contexts point at the same facade buffer, so the two instances must not synthesize
        // at the same time. say() runs only the active one.
        m_outputContext2 = VeOutputContext{m_facadeBuffer.data(), m_instance2};
        m_outputDevice2 = VeOutputDevice{&m_outputContext2, &engineOutputCallback};
        if ((rc = g_ve.setOutDevice(m_instance2.data, m_instance2.check, &m_outputDevice2)))
            failEngineCall(L"TTS set output device failed, error ", rc);
    }
    // Must be set before the three setters below, which only log a warning and return while it is
    // null. They send the remembered steps: on a new adapter, volume 9 goes out as 70 and speed 6
    // as 130.
    m_activeInstance = &m_instance;
    m_language = LANGUAGE_INDEX;
    setPitch(m_pitch);
    setVolume(m_volume);
    setSpeed(m_speed);
}

// Each instance is closed before its speech class, and both before the platform services and the
// library are released, because those calls run library code and the engine was opened on the
// private heap. Result codes are ignored so that the remaining steps still run.
void LanguageTtsServiceImplVExpressive::terminate() {
    if (g_veLoaded) {
        if (m_instance.data)
            g_ve.close(m_instance.data, m_instance.check);
        if (m_speechClass.data)
            g_ve.unInitialize(m_speechClass.data, m_speechClass.check);
        // m_voiceCount starts at 3, so this branch is also entered after an early start-up
        // failure. The null checks then skip the handles that were never opened.
        if (m_voiceCount > 1) {
            if (m_instance2.data)
                g_ve.close(m_instance2.data, m_instance2.check);
            if (m_speechClass2.data)
                g_ve.unInitialize(m_speechClass2.data, m_speechClass2.check);
        }
    }
    // Cleared handles make a second terminate() skip the close calls, and the null active instance
    // makes say() and the setters refuse from here on.
    m_instance = m_instance2 = m_speechClass = m_speechClass2 = VeEngineHandle{};
    m_activeInstance = nullptr;
    Expressive::releasePlatformInterfaces(m_installInfo);
    m_language = -1;
    unloadDependentDlls();
}

// Only forgets the language and gender; the engine stays open until terminate(). Afterwards
// getLanguage() returns -1 and getLCID() falls back to 1033.
void LanguageTtsServiceImplVExpressive::shutdown() {
    m_language = -1;
    m_gender = -1;
}

// Returns false when there is no active instance, and true when the prompt ended, including one
// that a listener stopped. An engine failure throws, and so does an exception a listener raised
// during the prompt.
bool LanguageTtsServiceImplVExpressive::say(const wchar_t* text, unsigned int flags) {
    // onEngineOutput() reads and changes these four while the engine runs, so leftovers of the
    // previous prompt must be gone before processText2Speech.
    m_aborted = false;
    m_started = false;
    m_bytesDelivered = 0;
    m_listenerError = nullptr;
    const wchar_t* prompt = text ? text : L"";
    if (!m_activeInstance || !g_veLoaded) {
        BRONTHEIM_LOG(logger(), error, L"No active TTS instance... cannot speak");
        // A prompt that cannot be spoken still gets its start and its aborted end, so listeners
        // are not left waiting on it.
        notifySpeechStarted(prompt, flags);
        endPromptAborted();
        return false;
    }
    m_text = OSIL::toUtf16(prompt);
    // The size is in bytes and includes the terminator: "Hi" gives (2 + 1) * 2 = 6. The input
    // points into m_text, so that member must not change until the engine call returns.
    m_textInput = VeTextInput{0, static_cast<uint32_t>((m_text.size() + 1) * 2), m_text.c_str()};
    openDiagAudioFile();
    notifySpeechStarted(prompt, flags);
    const uint32_t rc =
        g_ve.processText2Speech(m_activeInstance->data, m_activeInstance->check, &m_textInput);
    // Closed before any of the exits below, so the file does not stay open when an exception
    // leaves this method.
    closeDiagAudioFile();
    // Checked before the engine's result, because a listener exception also stops the engine and
    // its cause matters more than the code that follows from it. The exchange leaves the member
    // null.
    if (m_listenerError)
        std::rethrow_exception(std::exchange(m_listenerError, nullptr));
    // After a listener stop, a nonzero code is the outcome of VE_OUTPUT_STOP and not a failure,
    // hence the second condition.
    if (rc != 0 && !m_aborted) {
        BRONTHEIM_LOG(logger(), error, L"Process Failed, error " + hex(rc));
        // Listeners still see the end of the prompt before the failure is reported.
        endPromptAborted();
        throw tts_library_exception();
    }
    // A prompt stopped by a listener already had its end marker and speechAborted.
    if (!m_aborted)
        sendEndMarker();
    // Also runs for a prompt stopped by a listener, so speechCompleted then comes after
    // speechAborted.
    notifySpeechCompleted();
    return true;
}

// A static function, because the engine takes a plain function pointer. It finds its object
// through the adapter argument and stops the output when that is null.
uint32_t LanguageTtsServiceImplVExpressive::engineOutputCallback(void*, uint32_t, VeOutputContext* context,
                                                                 VeOutputMessage* message, void* adapter) {
    if (!adapter)
        return VE_OUTPUT_STOP;
    return static_cast<LanguageTtsServiceImplVExpressive*>(adapter)->onEngineOutput(context, message);
}

// Serves the engine's buffer cycle: a request is answered with the facade buffer, and a later
// message reports it filled, whereupon the audio is passed on at once, since the next request
// offers the same memory again. Returning 0 lets the engine continue, VE_OUTPUT_STOP ends the
// prompt.
uint32_t LanguageTtsServiceImplVExpressive::onEngineOutput(VeOutputContext* context,
                                                           VeOutputMessage* message) {
    if (!message)
        return 0;
    switch (message->type) {
    case VE_MSG_BUFFER_REQUEST:
        if (message->block && context) {
            message->block->data = context->buffer;
            message->block->byteCount = ENGINE_BUFFER_BYTES;
            message->block->word3 = 0;
            message->block->word4 = 0;
        }
        return 0;
    case VE_MSG_BUFFER_DONE: {
        // Once a prompt is aborted, buffers still arriving are dropped, so nothing follows the end
        // marker already sent.
        if (m_aborted || !message->block)
            return 0;
        // Listener exceptions must not unwind through the engine: kept and rethrown by say().
        try {
            // No more than the offered size is passed on: a block reporting 6000 bytes is cut to
            // 5292.
            const uint32_t count = std::min(message->block->byteCount, ENGINE_BUFFER_BYTES);
            if (!m_started) {
                m_started = true;
                notifyFirstAudioBuffer();
            }
            m_bytesDelivered += count;
            writeDiagAudio(message->block->data, count);
            // A false result means that the audio is no longer wanted. The end marker goes out
            // first, then m_aborted is set, which keeps say() from sending a second marker.
            if (!sendBuffer(message->block->data, count, SAMPLING_FREQUENCY)) {
                BRONTHEIM_LOG(
                    logger(), info,
                    fmt::format(L"sendBuffer failed, samp freq: {} speed: {}", SAMPLING_FREQUENCY, m_speed));
                sendEndMarker();
                m_aborted = true;
                notifySpeechAborted();
                return VE_OUTPUT_STOP;
            }
        } catch (...) {
            m_listenerError = std::current_exception();
            m_aborted = true;
            return VE_OUTPUT_STOP;
        }
        return 0;
    }
    case VE_MSG_END_OF_PROMPT:
        // An empty prompt only causes a warning, and say() still completes normally.
        if (m_bytesDelivered == 0)
            BRONTHEIM_LOG(logger(), warn, L"Received a zero length TTS audio buffer from the TTS engine");
        return 0;
    default:
        return 0;
    }
}

// Sends one numeric parameter to the active instance and returns the engine's code. It checks
// nothing itself, so callers must first make sure that m_activeInstance is set and the entry
// points are loaded.
uint32_t LanguageTtsServiceImplVExpressive::setParam(uint32_t id, uint16_t value) {
    VeParam param{};
    param.id = id;
    param.value.number = value;
    return g_ve.setParamList(m_activeInstance->data, m_activeInstance->check, &param, 1);
}

// Maps the step to an engine value through SPEED_VALUES after limiting it to 0..16: step 6 sends
// 130, and step 20 sends 400. m_speed keeps the step as given, and only once the engine has
// accepted it, so a failure leaves the old one.
void LanguageTtsServiceImplVExpressive::setSpeed(int speed) {
    OSIL::Guard guard(m_mutex);
    if (!m_activeInstance || !g_veLoaded) {
        BRONTHEIM_LOG(logger(), warn, L"No active TTS instance... cannot set speed");
        return;
    }
    BRONTHEIM_LOG(logger(), info, fmt::format(L"LanguageTtsServiceImplVExpressive::setSpeed to: {}", speed));
    const int step = std::clamp(speed, 0, static_cast<int>(SPEED_VALUES.size()) - 1);
    if (const uint32_t rc = setParam(VE_PARAM_RATE, SPEED_VALUES[static_cast<size_t>(step)]))
        failEngineCall(L"Call to setSpeed Failed, error ", rc);
    m_speed = speed;
}

void LanguageTtsServiceImplVExpressive::setPitch(int pitch) {
    OSIL::Guard guard(m_mutex);
    if (!m_activeInstance || !g_veLoaded) {
        BRONTHEIM_LOG(logger(), warn, L"No active TTS instance... cannot set pitch");
        return;
    }
    // A voice model without adjustable pitch makes this a silent no-op that leaves m_pitch
    // unchanged. This is also why initialize() can call it for any voice.
    if (!canPitchBeAdjusted())
        return;
    BRONTHEIM_LOG(logger(), info, fmt::format(L"LanguageTtsServiceImplVExpressive::setPitch to: {}", pitch));
    const size_t step = static_cast<size_t>(std::clamp(pitch, 0, 9));
    // A gender other than male, including an unknown one, uses the female table. Step 3 sends 90
    // there, while the male table gives 0 for each step.
    const uint16_t value = m_gender == TTS_GENDER_MALE ? MALE_PITCH_VALUES[step] : FEMALE_PITCH_VALUES[step];
    if (const uint32_t rc = setParam(VE_PARAM_PITCH, value))
        failEngineCall(L"Call to setPitch Failed, error ", rc);
    m_pitch = pitch;
}

void LanguageTtsServiceImplVExpressive::setVolume(int volume) {
    OSIL::Guard guard(m_mutex);
    if (!m_activeInstance || !g_veLoaded) {
        BRONTHEIM_LOG(logger(), warn, L"No active TTS instance... cannot set volume");
        return;
    }
    BRONTHEIM_LOG(logger(), info,
                  fmt::format(L"LanguageTtsServiceImplVExpressive::setVolume to: {}", volume));
    // Steps outside 0..9 are limited first: 12 becomes 9 and sends 70, while m_volume still
    // records 12.
    const size_t step = static_cast<size_t>(std::clamp(volume, 0, 9));
    if (const uint32_t rc = setParam(VE_PARAM_VOLUME, VOLUME_VALUES[step])) {
        BRONTHEIM_LOG(logger(), error,
                      fmt::format(L"Call to setVolume to: {} failed, error 0x{:x}", volume, rc));
        throw tts_library_exception();
    }
    m_volume = volume;
}

// Holds the lock across all three setters so that no other setter call comes in between. Each of
// them locks m_mutex again, so it must allow repeated locking by the same thread. If one throws,
// the earlier values stay applied and the later ones are not sent.
void LanguageTtsServiceImplVExpressive::setVoiceParams(const TTS_VOICE_PARAMS& params) {
    OSIL::Guard guard(m_mutex);
    setSpeed(params.speed);
    setPitch(params.pitch);
    setVolume(params.volume);
}

// Hands back the remembered steps and not the engine values, under the lock, so a set of three is
// not read while setVoiceParams() is halfway.
void LanguageTtsServiceImplVExpressive::getVoiceParams(TTS_VOICE_PARAMS& params) {
    OSIL::Guard guard(m_mutex);
    params.volume = m_volume;
    params.speed = m_speed;
    params.pitch = m_pitch;
}

void LanguageTtsServiceImplVExpressive::getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults,
                                                              TTS_VOICE_PARAMS& maleDefaults) {
    femaleDefaults = TTS_VOICE_PARAMS{9, 6, 5};
    maleDefaults = TTS_VOICE_PARAMS{9, 6, m_language == 9 ? 6 : 5};
}

// Asks the engine for the voice model of the active instance, so the answer can change after
// setGender(). Only "bet3" counts as adjustable; a failed query is logged and treated as not
// adjustable.
bool LanguageTtsServiceImplVExpressive::canPitchBeAdjusted() {
    if (!m_activeInstance || !g_veLoaded)
        return false;
    VeParam param{};
    param.id = VE_PARAM_VOICE_MODEL;
    const uint32_t rc = g_ve.getParamList(m_activeInstance->data, m_activeInstance->check, &param, 1);
    if (rc) {
        BRONTHEIM_LOG(logger(), warn,
                      fmt::format(L"Call to determine if pitch is changeable failed. Err: {}", rc));
        return false;
    }
    // strcmp needs a terminator, and this guarantees one even if the engine fills the whole field.
    param.value.text[sizeof param.value.text - 1] = '\0';
    if (std::strcmp(param.value.text, "bet3") == 0) {
        BRONTHEIM_LOG(
            logger(), info,
            L"LanguageTtsServiceImplVExpressive::canPitchBeAdjusted - TTS supports changing of pitch");
        return true;
    }
    BRONTHEIM_LOG(logger(), info,
                  L"LanguageTtsServiceImplVExpressive::canPitchBeAdjusted - TTS does not support "
                  L"changing of pitch");
    return false;
}

// Looks for a voice of the wanted type and makes its instance active. With a female first and a
// male second voice, asking for male selects m_instance2. An invalid gender throws even when the
// engine is not started; if no voice matches, the current voice and m_gender stay as they are.
void LanguageTtsServiceImplVExpressive::setGender(const int& gender) {
    BRONTHEIM_LOG(logger(), info,
                  fmt::format(L"LanguageTtsServiceImplVExpressive::setGender to: {}", gender));
    const char* wanted = nullptr;
    if (gender == TTS_GENDER_MALE)
        wanted = "Male";
    else if (gender == TTS_GENDER_FEMALE)
        wanted = "Female";
    else {
        BRONTHEIM_LOG(logger(), error, L"Invalid gender");
        throw tts_library_exception();
    }
    if (!m_activeInstance)
        return;
    VeEngineHandle* instances[] = {&m_instance, &m_instance2};
    // Up to three voices can be listed but only two have instances, so the search must not go past
    // the second.
    const uint16_t open = std::min<uint16_t>(m_voiceCount, 2);
    for (uint16_t i = 0; i < open; ++i) {
        if (std::strcmp(m_voices[i].type, wanted) == 0) {
            m_activeInstance = instances[i];
            m_gender = gender;
            return;
        }
    }
}

void LanguageTtsServiceImplVExpressive::getGender(int& gender) {
    // Written before the check, so the caller's variable holds the unknown value even when this
    // throws.
    gender = m_gender;
    if (m_gender == TTS_GENDER_UNKNOWN) {
        BRONTHEIM_LOG(logger(), error, L"Unknown gender");
        throw tts_library_exception();
    }
}

// Composes the LCID only for LANGUAGE_INDEX, the value set by a successful initialize(). Any other
// index, including -1 before the start or after terminate(), ends in the warning and 1033.
int LanguageTtsServiceImplVExpressive::getLCID(bool verbose) {
    const int index = getLanguage(verbose);
    if (index == -1) {
        BRONTHEIM_LOG(logger(), info, L"Language unknown, cannot determine LCID");
    } else if (index == LANGUAGE_INDEX) {
        return composeLcid(index, 2, 1, 0, verbose);
    }
    BRONTHEIM_LOG(logger(), warn, L"Language to LCID mapping not found, defaulting to English US.");
    return 1033;
}

int LanguageTtsServiceImplVExpressive::getLongPauseString(wchar_t* buffer, unsigned int bufferLength,
                                                          unsigned int pauseTenths) {
    const std::wstring text = fmt::format(L",{}\\pause={}\\", wchar_t(0x1B), pauseTenths * 100);
    // Room for the terminator is required, so callers always get a terminated text.
    if (!buffer || text.size() + 1 > bufferLength) {
        if (buffer && bufferLength > 0)
            buffer[0] = L'\0';
        return -1;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return static_cast<int>(text.size());
}

} // namespace DidaruzuDovodoro::Language

// The adapter keeps args.audioBuffer as a reference, so that buffer must live longer than the
// adapter created here. Construction only allocates memory; the engine library is loaded in
// initialize().
BRONTHEIM_REGISTER_TTS_ADAPTER(
    DidaruzuDovodoro::Language::ADAPTER_VEXPRESSIVE,
    [](const DidaruzuDovodoro::Language::EngineAdapterArgs& args) {
        return std::make_unique<DidaruzuDovodoro::Language::LanguageTtsServiceImplVExpressive>(
            args.logger, args.dataDirectory, args.languageId, args.audioBuffer);
    })
