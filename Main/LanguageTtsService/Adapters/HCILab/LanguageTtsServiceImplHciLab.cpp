// The HCILab engine adapter: library loading, engine start-up, prompts through the engine thread
// and its status callback, voice parameters.
#include "Main/LanguageTtsService/Adapters/HCILab/LanguageTtsServiceImplHciLab.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/Adapters/EngineAdapterSupport.h"
#include "Main/LanguageTtsService/Adapters/HCILab/CodePageText.h"
#include "Main/LanguageTtsService/EngineFactory.h"
#include "Main/LanguageTtsService/EngineLibrary.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

namespace DidaruzuDovodoro::Language {

namespace {

// Lookup order of the engine's exports; the first 14 are the ones the adapter calls.
const wchar_t* const ENTRY_POINT_NAMES[] = {
    L"PTTS_Initialize",       L"PTTS_UnInitialize",   L"PTTS_LoadEngine",      L"PTTS_UnLoadEngine",
    L"PTTS_CreateThread",     L"PTTS_DeleteThread",   L"PTTS_TextToSpeech",    L"PTTS_TextToPcmBuf",
    L"PTTS_StopTextToSpeech", L"PTTS_ChangeAttr",     L"PTTS_GetPitchDefault", L"PTTS_GetVolumeDefault",
    L"PTTS_GetSpeedDefault",  L"PTTS_ChangeSpeaker",  L"PTTS_GetEngineInfo",   L"PTTS_SetSpeed",
    L"PTTS_SetVolume",        L"PTTS_SetPitch",       L"PTTS_GetChannelInfo",  L"PTTS_GetDBInfo",
    L"PTTS_GetError",         L"PTTS_TextToFile",     L"PTTS_SetTextFormat",   L"PTTS_SetCharSet",
    L"PTTS_SetLipSync",       L"PTTS_SetHighLight",   L"PTTS_SetByteSwap",     L"PTTS_SetReadGwalho",
    L"PTTS_SetPinyinMode",    L"PTTS_LoadUserDict",   L"PTTS_UnLoadUserDict",  L"PTTS_ChangeUserDict",
    L"PTTS_RegisterUserDict", L"PTTS_DeleteUserDict", L"PTTS_UNICODEtoGB2312", L"PTTS_UNICODEtoSHIFTJIS",
    L"PTTS_UNICODEtoKSC5601"};
// resolveEngineEntryPoints() picks its functions by fixed position in this list. The assertion
// notices a name added or removed, but not two names swapped, which would put a function behind
// the wrong type.
constexpr size_t ENTRY_POINT_COUNT = sizeof ENTRY_POINT_NAMES / sizeof ENTRY_POINT_NAMES[0];
static_assert(ENTRY_POINT_COUNT == 37);

struct EntryPoints {
    PTTS_Initialize_t* initialize = nullptr;
    PTTS_UnInitialize_t* unInitialize = nullptr;
    PTTS_LoadEngine_t* loadEngine = nullptr;
    PTTS_UnLoadEngine_t* unLoadEngine = nullptr;
    PTTS_CreateThread_t* createThread = nullptr;
    PTTS_DeleteThread_t* deleteThread = nullptr;
    PTTS_TextToPcmBuf_t* textToPcmBuf = nullptr;
    PTTS_StopTextToSpeech_t* stopTextToSpeech = nullptr;
    PTTS_GetEngineInfo_t* getEngineInfo = nullptr;
    PTTS_SetSpeed_t* setSpeed = nullptr;
    PTTS_SetVolume_t* setVolume = nullptr;
    PTTS_SetPitch_t* setPitch = nullptr;
    PTTS_GetDBInfo_t* getDbInfo = nullptr;
    PTTS_GetError_t* getError = nullptr;
    void* all[ENTRY_POINT_COUNT] = {};
};

// Process-wide: one engine library, its entry points and data path for every adapter of this class.
EngineLibrary m_ttsEngineDll;
EntryPoints g_pt;
// Tells that the pointers in g_pt may be called: set only after a complete lookup and cleared
// together with them before the library is released. Being process-wide, it speaks for the
// library, not for one adapter.
bool g_ptLoaded = false;
char g_engineDataPath[LanguageTtsServiceImplHciLab::ENGINE_DATA_PATH_BYTES] = {};

const wchar_t* const ENGINE_LIBRARY = L"PowerTTS_M.dll";
const char* const ENGINE_LANGUAGE = "Korean";

template <typename Function> Function* as(void* address) {
    return reinterpret_cast<Function*>(address);
}

// The length is capped at the field size, so a field filled to its last byte without a terminator
// is not read past its end.
std::wstring fieldText(const char* field, size_t size) {
    return OSIL::widen(std::string(field, strnlen(field, size)));
}

} // namespace

LanguageTtsServiceImplHciLab::LanguageTtsServiceImplHciLab(std::shared_ptr<Logger> logger,
                                                           const std::wstring& dataDirectory,
                                                           const std::wstring& languageId,
                                                           std::vector<unsigned char>& facadeBuffer)
    : LanguageTtsServiceImplBase(logger, dataDirectory,
                                 EngineTraits{.samplingFrequency = SAMPLING_FREQUENCY}),
      m_dataDirectory(dataDirectory), m_facadeBuffer(facadeBuffer) {
    (void)languageId;
    // Besides the buffer this sets the engine index, speaker and gender that initialize() works
    // with. The library is not loaded before initialize().
    allocateTextBuffer();
}

// Releases the library for an adapter that was not terminated; after terminate() m_ownsLibrary is
// false and nothing happens here. The pointers are dropped first so that none leads into unloaded
// code.
LanguageTtsServiceImplHciLab::~LanguageTtsServiceImplHciLab() {
    if (m_ownsLibrary && m_ttsEngineDll.isLoaded()) {
        g_pt = EntryPoints{};
        g_ptLoaded = false;
        m_ttsEngineDll.unload();
    }
}

bool LanguageTtsServiceImplHciLab::engineLoaded() {
    return g_ptLoaded;
}

void LanguageTtsServiceImplHciLab::allocateTextBuffer() {
    m_engineIndex = 0;
    m_speakerIndex = 6;
    m_gender = TTS_GENDER_FEMALE;
    m_textBuffer.reset(new (std::nothrow) char[TEXT_BUFFER_BYTES]);
    if (!m_textBuffer) {
        BRONTHEIM_LOG(logger(), error, L"Failed to allocate memory for the TTS text buffer");
        throw tts_library_out_of_memory_exception();
    }
}

// Looks up all 37 names and turns the 14 in use into typed pointers. A single missing export fails
// the start-up, even one the adapter does not call.
void LanguageTtsServiceImplHciLab::resolveEngineEntryPoints() {
    if (!m_ttsEngineDll.isLoaded())
        OSIL::OSIL_Assert("0 != m_ttsEngineDll", "LanguageTtsService\\LanguageTtsServiceImplHcilab", 783);
    // Filled locally and published at the end, so a lookup that fails halfway leaves g_pt and
    // g_ptLoaded as they were.
    EntryPoints e;
    try {
        for (size_t i = 0; i < ENTRY_POINT_COUNT; ++i)
            e.all[i] = m_ttsEngineDll.resolve(ENTRY_POINT_NAMES[i]);
    } catch (const std::runtime_error& ex) {
        // The lookup's own error leaves initialize(); the library stays until terminate or destruction.
        BRONTHEIM_LOG(logger(), error,
                      OSIL::widen(ex.what()) + L" in the tts engine dll, hModule = " +
                          fmt::format(L"{}", m_ttsEngineDll.handle()));
        throw;
    }
    // The numbers are positions in ENTRY_POINT_NAMES, for example 7 for PTTS_TextToPcmBuf and 20
    // for PTTS_GetError; 6, 9 to 13 and 18 are skipped. Moving a name there means changing them
    // too.
    e.initialize = as<PTTS_Initialize_t>(e.all[0]);
    e.unInitialize = as<PTTS_UnInitialize_t>(e.all[1]);
    e.loadEngine = as<PTTS_LoadEngine_t>(e.all[2]);
    e.unLoadEngine = as<PTTS_UnLoadEngine_t>(e.all[3]);
    e.createThread = as<PTTS_CreateThread_t>(e.all[4]);
    e.deleteThread = as<PTTS_DeleteThread_t>(e.all[5]);
    e.textToPcmBuf = as<PTTS_TextToPcmBuf_t>(e.all[7]);
    e.stopTextToSpeech = as<PTTS_StopTextToSpeech_t>(e.all[8]);
    e.getEngineInfo = as<PTTS_GetEngineInfo_t>(e.all[14]);
    e.setSpeed = as<PTTS_SetSpeed_t>(e.all[15]);
    e.setVolume = as<PTTS_SetVolume_t>(e.all[16]);
    e.setPitch = as<PTTS_SetPitch_t>(e.all[17]);
    e.getDbInfo = as<PTTS_GetDBInfo_t>(e.all[19]);
    e.getError = as<PTTS_GetError_t>(e.all[20]);
    g_pt = e;
    g_ptLoaded = true;
}

// Loads the engine library once per adapter. The name list doubles as the marker for that, and it
// is filled only after the lookup succeeded, so a start-up that failed earlier may try again.
void LanguageTtsServiceImplHciLab::preloadDependentDlls(const std::wstring& directory) {
    if (!m_dependentDllNames.empty())
        return;
    const std::wstring path = directory + ENGINE_LIBRARY;
    try {
        BRONTHEIM_LOG(logger(), debug, L"QXLD Loading DLL:" + path);
        if (!m_ttsEngineDll.load(directory, ENGINE_LIBRARY)) {
            BRONTHEIM_LOG(logger(), fatal,
                          L"Failed to load Language dependent DLL '" + path + L"'; error was " +
                              m_ttsEngineDll.errorText());
            throw tts_library_exception();
        }
    } catch (const tts_library_exception&) {
        g_pt = EntryPoints{};
        g_ptLoaded = false;
        EngineAdapterSupport::releaseLibrary(EngineAdapterSupport::AdapterLog(logger()), m_ttsEngineDll);
        throw;
    }
    // Set before the lookup, so that the destructor still releases a library whose exports are
    // incomplete.
    m_ownsLibrary = true;
    resolveEngineEntryPoints();
    m_dependentDllNames.push_back(ENGINE_LIBRARY);
    m_dependentDllCount = 1;
}

// Clears the pointers before the library goes. Ownership and count are handed over and reset in
// one step, so a second call passes 0 and false. m_dependentDllNames is left filled, which keeps
// preloadDependentDlls() from loading again.
void LanguageTtsServiceImplHciLab::unloadDependentDlls() {
    g_pt = EntryPoints{};
    g_ptLoaded = false;
    // Not held any more, freed or not: the destructor has nothing left to free.
    const size_t count = std::exchange(m_dependentDllCount, 0);
    EngineAdapterSupport::unloadEngineLibrary(EngineAdapterSupport::AdapterLog(logger()), m_ttsEngineDll,
                                              count, std::exchange(m_ownsLibrary, false));
}

// Adds the engine's own error code to the message and throws, so it does not return and callers
// need no exit of their own. The code is read from the engine here, so no other engine call should
// come between the failure and this one.
void LanguageTtsServiceImplHciLab::failEngineCall(const wchar_t* text) {
    const int32_t code = g_ptLoaded ? g_pt.getError() : 0;
    BRONTHEIM_LOG(logger(), error, fmt::format(L"{}{}", text, code));
    throw tts_library_exception();
}

// Starts up in a fixed order: path, library, PTTS_Initialize, PTTS_LoadEngine, engine thread,
// voice parameters. The path is checked first, so a bad one fails before anything is loaded. A
// later step that fails throws without undoing the earlier ones.
void LanguageTtsServiceImplHciLab::initialize() {
    // The engine reads its data path as 8-bit text in its own code page.
    const std::optional<std::string> path = toCodePage(m_dataDirectory, "CP949");
    // A length equal to the buffer size is refused too, because one byte is needed for the
    // terminator.
    if (!path || path->size() >= ENGINE_DATA_PATH_BYTES) {
        BRONTHEIM_LOG(logger(), error,
                      L"TTS data install path cannot be handed to the engine: " + m_dataDirectory);
        throw tts_library_exception();
    }
    preloadDependentDlls(m_dataDirectory);
    if (!g_ptLoaded) {
        // A terminated adapter keeps its library names and does not load the engine again.
        BRONTHEIM_LOG(logger(), error, L"TTS engine library is not loaded, cannot initialize");
        throw tts_library_exception();
    }
    std::fill(std::begin(g_engineDataPath), std::end(g_engineDataPath), '\0');
    std::copy(path->begin(), path->end(), g_engineDataPath);
    BRONTHEIM_LOG(logger(), debug, L"TTS data install path: " + m_dataDirectory);

    // Here 0 means success, as it does for loadEngine(); for the engine's speed, pitch and volume
    // calls 0 means failure.
    if (g_pt.initialize() != 0)
        failEngineCall(L"TTS Initialization Failed, Initialize of TTS failed, code = ");
    BRONTHEIM_LOG(logger(), info, L"TTS Initialization Successful");
    if (g_pt.loadEngine(m_engineIndex, g_engineDataPath, 0) != 0)
        failEngineCall(L"TTS Initialization Failed, Loading of Engine failed, Error = ");
    BRONTHEIM_LOG(logger(), info, L"TTS Load Engine Successful");

    PttsEngineInfo engineInfo{};
    g_pt.getEngineInfo(m_engineIndex, &engineInfo);
    BRONTHEIM_LOG(logger(), info,
                  L"TTS Engine Product Name = " +
                      fieldText(engineInfo.productName, sizeof engineInfo.productName));
    BRONTHEIM_LOG(logger(), info,
                  L"TTS Engine Version = " + fieldText(engineInfo.version, sizeof engineInfo.version));
    BRONTHEIM_LOG(logger(), info,
                  L"TTS Engine Language = " + fieldText(engineInfo.language, sizeof engineInfo.language));
    BRONTHEIM_LOG(logger(), info, L"TTS Engine DB Kind = " + fieldText(&engineInfo.dbKind, 1));
    BRONTHEIM_LOG(logger(), info,
                  L"TTS Engine API Version = " +
                      fieldText(engineInfo.apiVersion, sizeof engineInfo.apiVersion));
    PttsDbInfo dbInfo{};
    g_pt.getDbInfo(m_engineIndex, m_speakerIndex, &dbInfo);
    BRONTHEIM_LOG(logger(), info, fmt::format(L"TTS DB Speaker ID = {}", dbInfo.speakerId));
    BRONTHEIM_LOG(logger(), info,
                  L"TTS DB Speaker Name = " + fieldText(dbInfo.speakerName, sizeof dbInfo.speakerName));
    BRONTHEIM_LOG(logger(), info, L"TTS DB Language = " + fieldText(dbInfo.language, sizeof dbInfo.language));
    BRONTHEIM_LOG(logger(), info, fmt::format(L"TTS DB Sample Rate = {}", dbInfo.sampleRate));
    // The engine gets this object's address, and synthesisCallback() casts it back, so the adapter
    // must stay alive and in place while the thread exists.
    m_engineThread = g_pt.createThread(this, &synthesisCallback, m_engineIndex, m_speakerIndex);
    if (!m_engineThread)
        failEngineCall(L"TTS Initialization Failed, Error Creating TTS Thread, Error = ");
    BRONTHEIM_LOG(logger(), info, L"TTS CreateThead Successful");
    // Has to follow createThread(): without an engine thread the setters only log a warning. They
    // send the stored steps, so the engine and the members agree from the start.
    setPitch(m_pitch);
    setVolume(m_volume);
    setSpeed(m_speed);
}

// Undoes start-up in reverse: thread, engine, then the library itself, because the calls before
// need its code. Once the library is released the engine calls are skipped, so a second call does
// not reach the engine. The adapter cannot be initialised again afterwards.
void LanguageTtsServiceImplHciLab::terminate() {
    if (g_ptLoaded) {
        if (m_engineThread) {
            g_pt.deleteThread(m_engineThread);
            BRONTHEIM_LOG(logger(), info, L"TTS Thread Deleted");
        }
        g_pt.unLoadEngine(m_engineIndex);
        BRONTHEIM_LOG(logger(), info, L"TTS Engine unloaded");
        g_pt.unInitialize();
        BRONTHEIM_LOG(logger(), info, L"TTS Uninitialized");
    }
    m_engineThread = nullptr;
    m_language = -1;
    unloadDependentDlls();
}

// Only forgets language and gender. getLanguage() can find the language again, but the gender is
// set only during construction, so getGender() throws from here on.
void LanguageTtsServiceImplHciLab::shutdown() {
    m_language = -1;
    m_gender = TTS_GENDER_UNKNOWN;
}

// Speaks one prompt and treats it as over when textToPcmBuf() returns. Audio arrives through
// onSynthesisStatus(), which leaves m_started, m_aborted and m_listenerError for this method to
// judge the outcome, so they are reset first. A prompt stopped by a listener still counts as
// completed and gives true; false means that there was no engine thread.
bool LanguageTtsServiceImplHciLab::say(const wchar_t* text, unsigned int flags) {
    m_aborted = false;
    m_started = false;
    m_listenerError = nullptr;
    if (!text) {
        BRONTHEIM_LOG(logger(), error, L"Provided NULL ptr to say");
        throw std::runtime_error("Provided NULL ptr to say");
    }
    if (!g_ptLoaded || !m_engineThread) {
        BRONTHEIM_LOG(logger(), error, L"No active TTS thread... cannot speak");
        // Listeners are told of a start and an abort even though nothing was spoken, so the prompt
        // does not vanish silently.
        notifySpeechStarted(text, flags);
        endPromptAborted();
        return false;
    }
    const std::optional<std::string> converted = toCodePage(text, "CP949");
    // Counted in bytes, not characters: three Hangul syllables take two bytes each, so n is 7.
    // Empty text still gives 1, so 0 can only mean a failed conversion.
    const size_t n = converted ? converted->size() + 1 : 0; // with the terminator
    if (n == 0) {
        BRONTHEIM_LOG(logger(), error, L"Unable to convert from wide char to multi byte");
        throw tts_library_exception();
    }
    std::unique_ptr<char[]> own;
    char* prompt = m_textBuffer.get();
    // The shared buffer serves while n is at most TEXT_BUFFER_BYTES - 2, which leaves a byte to
    // spare; longer prompts get a block of their own for this call.
    if (n + 1 >= TEXT_BUFFER_BYTES) {
        own.reset(new (std::nothrow) char[n + 1]);
        if (!own) {
            BRONTHEIM_LOG(logger(), error, L"Cannot allocate memory to copy text");
            throw tts_library_out_of_memory_exception();
        }
        prompt = own.get();
    }
    openDiagAudioFile();
    notifySpeechStarted(text, flags);
    std::memcpy(prompt, converted->c_str(), n);
    const bool tagged = std::strstr(prompt, "<pause=") != nullptr;
    if (tagged)
        BRONTHEIM_LOG(logger(), info, L"TTS: Text contains the pause tag");

    const int32_t result = g_pt.textToPcmBuf(m_engineThread, prompt, tagged ? 1 : 0, PIECE_BYTES);
    own.reset();
    // Checked before the result, since a listener that threw also had the engine stopped. The
    // exchange empties the member before the exception goes on.
    if (m_listenerError) {
        closeDiagAudioFile();
        std::rethrow_exception(std::exchange(m_listenerError, nullptr));
    }
    if (result == PTTS_RESULT_FAILED) {
        BRONTHEIM_LOG(logger(), error, fmt::format(L"TTS: Process Failed, error {:#x}", result));
        closeDiagAudioFile();
        // Listeners still see the end of the prompt before the failure is reported.
        if (!m_aborted)
            endPromptAborted();
        throw tts_library_exception();
    }
    // A stopped result is expected only if a listener asked for it. Anything else is logged, and
    // the prompt still ends in the normal way.
    if (!(result == PTTS_RESULT_COMPLETE || (result == PTTS_RESULT_STOPPED && m_aborted)))
        BRONTHEIM_LOG(logger(), error, L"TTS: Unexpected status returned from text processing");
    closeDiagAudioFile();
    // A prompt stopped by a listener already had its end marker and speechAborted.
    if (!m_aborted)
        sendEndMarker();
    // Also reached after a listener's stop, so this notification follows speechAborted for the
    // same prompt.
    notifySpeechCompleted();
    return true;
}

// Turns the engine's plain function call into a method call on the adapter given to
// createThread(). It answers 0 in every case; stopping goes through stopTextToSpeech() instead.
int LanguageTtsServiceImplHciLab::synthesisCallback(void* user, PttsSynthesisStatus* status) {
    if (user && status)
        static_cast<LanguageTtsServiceImplHciLab*>(user)->onSynthesisStatus(status);
    return 0;
}

// Passes one piece of audio on. Once a prompt is aborted, pieces that still arrive are dropped,
// and a piece without bytes reaches no listener, though its status is still checked.
void LanguageTtsServiceImplHciLab::onSynthesisStatus(PttsSynthesisStatus* status) {
    if (status->byteCount > 0 && !m_aborted) {
        // Listener exceptions must not unwind through the engine's thread: kept and rethrown by say().
        try {
            if (!m_started) {
                m_started = true;
                notifyFirstAudioBuffer();
            }
            writeDiagAudio(status->pcm, status->byteCount);
            if (!sendBuffer(status->pcm, status->byteCount, SAMPLING_FREQUENCY)) {
                sendEndMarker();
                // Set before the engine is told to stop, so that pieces delivered meanwhile are
                // ignored. The end marker has gone out already, and this flag keeps say() from
                // sending another.
                m_aborted = true;
                g_pt.stopTextToSpeech(m_engineThread);
                notifySpeechAborted();
            }
        } catch (...) {
            m_listenerError = std::current_exception();
            m_aborted = true;
            g_pt.stopTextToSpeech(m_engineThread);
        }
    }
    if (status->status < 0 || status->status > 3)
        BRONTHEIM_LOG(logger(), info, L"TTS: (PowerTTS (HCI Labs)), Error unknown status ");
}

// Guards the index into the value tables, which the setters use right after: 9 passes, 10 and -1
// throw.
void LanguageTtsServiceImplHciLab::checkStep(const wchar_t* what, int step) const {
    if (step >= 0 && step <= 9)
        return;
    BRONTHEIM_LOG(logger(), error,
                  fmt::format(L"LanguageTtsServiceImplHciLab::{} step out of range: {}", what, step));
    throw tts_library_exception();
}

// Without an engine thread the step is dropped, not kept for later, and its range is not checked.
// m_speed changes only after the engine has accepted the value, so a refused step leaves the old
// one in place.
void LanguageTtsServiceImplHciLab::setSpeed(int step) {
    OSIL::Guard guard(m_mutex);
    if (!m_engineThread || !g_ptLoaded) {
        BRONTHEIM_LOG(logger(), warn, L"No active TTS thread... cannot set speed");
        return;
    }
    checkStep(L"setSpeed", step);
    BRONTHEIM_LOG(logger(), info, fmt::format(L"LanguageTtsServiceImplHciLab::setSpeed to: {}", step));
    if (g_pt.setSpeed(m_engineThread, SPEED_VALUES[static_cast<size_t>(step)]) == 0) {
        BRONTHEIM_LOG(logger(), error, fmt::format(L"Call to setSpeed Failed, error {:#x}", g_pt.getError()));
        throw tts_library_exception();
    }
    m_speed = step;
}

void LanguageTtsServiceImplHciLab::setPitch(int step) {
    OSIL::Guard guard(m_mutex);
    if (!m_engineThread || !g_ptLoaded) {
        BRONTHEIM_LOG(logger(), warn, L"No active TTS thread... cannot set pitch");
        return;
    }
    checkStep(L"setPitch", step);
    BRONTHEIM_LOG(logger(), info, fmt::format(L"LanguageTtsServiceImplHciLab::setPitch to: {}", step));
    if (g_pt.setPitch(m_engineThread, PITCH_VALUES[static_cast<size_t>(step)]) == 0) {
        BRONTHEIM_LOG(logger(), error, fmt::format(L"Call to setPitch Failed, error {:#x}", g_pt.getError()));
        throw tts_library_exception();
    }
    m_pitch = step;
}

void LanguageTtsServiceImplHciLab::setVolume(int step) {
    OSIL::Guard guard(m_mutex);
    if (!m_engineThread || !g_ptLoaded) {
        BRONTHEIM_LOG(logger(), warn, L"No active TTS instance... cannot set volume");
        return;
    }
    checkStep(L"setVolume", step);
    BRONTHEIM_LOG(logger(), info, fmt::format(L"LanguageTtsServiceImplHciLab::setVolume to: {}", step));
    if (g_pt.setVolume(m_engineThread, VOLUME_VALUES[static_cast<size_t>(step)]) == 0) {
        BRONTHEIM_LOG(logger(), error,
                      fmt::format(L"Call to setVolume Failed, error {:#x}", g_pt.getError()));
        throw tts_library_exception();
    }
    m_volume = step;
}

// The setters take m_mutex again, so it has to allow repeated locking by its owner. The outer lock
// keeps the three values together, but they are applied one by one: if the pitch is refused, the
// new speed stays.
void LanguageTtsServiceImplHciLab::setVoiceParams(const TTS_VOICE_PARAMS& params) {
    OSIL::Guard guard(m_mutex);
    setSpeed(params.speed);
    setPitch(params.pitch);
    setVolume(params.volume);
}

// Gives the stored steps, not what the engine reports; the lock keeps it from reading between two
// steps of setVoiceParams().
void LanguageTtsServiceImplHciLab::getVoiceParams(TTS_VOICE_PARAMS& params) {
    OSIL::Guard guard(m_mutex);
    params.volume = m_volume;
    params.speed = m_speed;
    params.pitch = m_pitch;
}

// The two sets differ only in the last value, 5 against 2. Male defaults are given although
// setGender() offers no switch to a male voice.
void LanguageTtsServiceImplHciLab::getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults,
                                                         TTS_VOICE_PARAMS& maleDefaults) {
    femaleDefaults = TTS_VOICE_PARAMS{9, 6, 5};
    maleDefaults = TTS_VOICE_PARAMS{9, 6, 2};
}

void LanguageTtsServiceImplHciLab::getGender(int& gender) {
    if (m_gender == TTS_GENDER_UNKNOWN) {
        BRONTHEIM_LOG(logger(), error, L"Unknown gender");
        throw tts_library_exception();
    }
    gender = m_gender;
}

// There is no second voice to switch to, so asking for the current gender is the only request that
// succeeds. A value that is neither female nor male throws without a log line.
void LanguageTtsServiceImplHciLab::setGender(const int& gender) {
    if (gender == m_gender)
        return;
    if (gender == TTS_GENDER_FEMALE) {
        BRONTHEIM_LOG(logger(), error, L"Female speaker is unavailable");
    } else if (gender == TTS_GENDER_MALE) {
        BRONTHEIM_LOG(logger(), error, L"Male speaker is unavailable");
    }
    throw tts_library_exception();
}

// Returns -1 until the engine has named its language as Korean, and only that match is remembered.
// A call before initialize() therefore does not spoil a later one.
int LanguageTtsServiceImplHciLab::getLanguage(bool verbose) {
    PttsEngineInfo engineInfo{};
    if (g_ptLoaded)
        g_pt.getEngineInfo(m_engineIndex, &engineInfo);
    if (m_language != -1)
        return m_language;
    if (g_ptLoaded && std::strncmp(engineInfo.language, ENGINE_LANGUAGE, sizeof engineInfo.language) == 0) {
        if (verbose)
            BRONTHEIM_LOG(logger(), info, L"Language is " + OSIL::widen(ENGINE_LANGUAGE));
        m_language = LANGUAGE_INDEX;
    }
    return m_language;
}

int LanguageTtsServiceImplHciLab::getLCID(bool verbose) {
    const int index = getLanguage(verbose);
    if (index == -1) {
        BRONTHEIM_LOG(logger(), info, L"Language unknown, cannot determine LCID");
    } else if (index == LANGUAGE_INDEX) {
        return composeLcid(index, 18, 1, 0, verbose);
    }
    BRONTHEIM_LOG(logger(), warn, L"Language to LCID mapping not found, defaulting to English US.");
    return 1033;
}

int LanguageTtsServiceImplHciLab::getLongPauseString(wchar_t* buffer, unsigned int bufferLength,
                                                     unsigned int pauseTenths) {
    // Tenths are multiplied by 100, so 15 puts 1500 into the tag. The wider type keeps the product
    // from wrapping, as 50000000 tenths would in 32 bits.
    const std::wstring text =
        fmt::format(L"<pause=\"{}\">", static_cast<unsigned long long>(pauseTenths) * 100);
    // The tag for 1500 has 14 characters and needs a buffer of 15. If it does not fit, the caller
    // gets -1 and, where there is room, an empty string, not a cut-off tag.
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

BRONTHEIM_REGISTER_TTS_ADAPTER(
    DidaruzuDovodoro::Language::ADAPTER_HCILAB,
    [](const DidaruzuDovodoro::Language::EngineAdapterArgs& args) {
        return std::make_unique<DidaruzuDovodoro::Language::LanguageTtsServiceImplHciLab>(
            args.logger, args.dataDirectory, args.languageId, args.audioBuffer);
    })
