// The SS3000 engine adapter.
#include "Main/LanguageTtsService/Adapters/SS3000/LanguageTtsServiceImplSS3000.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/EngineFactory.h"

#include <fmt/xchar.h>

#include <cstring>

namespace DidaruzuDovodoro::Language {

namespace {

// Entry points, process-wide: "lhspapi.dll" gives start-up, lists and error texts,
// "lhttsapi.dll" the speech functions.
struct EntryPoints {
    const EngineLibrary* ttsEngineDll = nullptr;  // lhttsapi
    const EngineLibrary* ttsEngineDll2 = nullptr; // lhspapi
    lhs_Initialize_t initialize = nullptr;
    lhs_GetEngineList_t getEngineList = nullptr;
    lhs_ttsOpen_t open = nullptr;
    lhs_GetLanguageList_t getLanguageList = nullptr;
    lhs_ttsGetVoiceList_t getVoiceList = nullptr;
    lhs_ttsGetPPList_t getPPList = nullptr;
    lhs_ttsSetParamList_t setParamList = nullptr;
    lhs_ttsSetOutDevice_t setOutDevice = nullptr;
    lhs_ttsSetInDevice_t setInDevice = nullptr;
    lhs_ttsClose_t close = nullptr;
    lhs_UnInitialize_t unInitialize = nullptr;
    lhs_ttsProcess_t process = nullptr;
    lhs_ttsGetParamList_t getParamList = nullptr;
    lhs_ErrorGetString_t errorGetString = nullptr;
    lhs_ttsStop_t stop = nullptr;
};

// Shared by all adapters of this class in the process. loadLanguageDlls replaces it as a whole and
// unloading clears it, so code that may run outside that span tests the pointer it needs before
// calling through it.
EntryPoints g_engine;

// loadLanguageDlls finds the two libraries with entry points by name, not by position in this
// list.
const std::vector<std::wstring> LIBRARIES = {
    L"lhcommon.dll",  L"lhspapi.dll",  L"lhdctapi.dll",  L"lhttsapi.dll", L"lhxlitwin1252.dll",
    L"lhxlitsws.dll", L"lhg2psws.dll", L"lhppemsws.dll", L"lhppsws.dll",  L"lhvfc3sws11f.dll",
};

// Must match the name the engine reports exactly, including case, because getLanguage compares
// with strcmp.
constexpr const char* LANGUAGE_NAME = "Swedish";
constexpr int LANGUAGE_CODE = 12;
// In the Windows layout the sublanguage sits above the low 10 bits, so 1 and 0x1D stand for 0x41D,
// Swedish in Sweden.
constexpr int PRIMARY_LANGUAGE = 0x1D;
constexpr int SUB_LANGUAGE = 1;

// The engine's number field is 16 bits wide, so only the low 16 bits of the value are kept.
LHS_PARAM numberParam(uint32_t id, int value) {
    LHS_PARAM p{};
    p.id = id;
    p.value.number = static_cast<uint16_t>(value);
    return p;
}

// Text longer than the field is cut to leave one byte for the terminator.
LHS_PARAM textParam(uint32_t id, const char* text) {
    LHS_PARAM p{};
    p.id = id;
    const size_t length = strnlen(text, sizeof p.value.text - 1);
    std::memcpy(p.value.text, text, length); // the record is zeroed, so the text stays terminated
    return p;
}

// An 8-bit record name (bounded by its field) as wide text, read as UTF-8.
template <size_t N> std::wstring nameOf(const char (&field)[N]) {
    // strnlen stops at the end of the field, so a name that fills it without a terminator is still
    // read within bounds.
    return OSIL::widen(std::string(field, strnlen(field, N)));
}

} // namespace

std::vector<RegistryKeyScope> LanguageTtsServiceImplSS3000::ownRegistryKeys() {
    return {{OSIL::HKEY_LOCAL_MACHINE, L"SOFTWARE\\L&H\\SS3000"}};
}

// Gets memory and registry settings ready but does not touch the engine; the libraries are loaded
// and the instance is opened in initialize.
LanguageTtsServiceImplSS3000::LanguageTtsServiceImplSS3000(std::shared_ptr<Logger> logger,
                                                           const std::wstring& moduleFolder,
                                                           const std::wstring& languageId,
                                                           std::vector<unsigned char>& outputBuffer)
    : LanguageTtsServiceImplBase(logger, moduleFolder, EngineTraits{.samplingFrequency = SAMPLING_FREQUENCY}),
      m_log(logger), m_moduleFolder(moduleFolder), m_languageId(languageId), m_outputBuffer(outputBuffer) {
    allocateBuffers();
}

// Clears the shared table only when it points into a library held here, so entry points bound from
// another adapter's libraries are left alone.
LanguageTtsServiceImplSS3000::~LanguageTtsServiceImplSS3000() {
    // The entry points must not outlive the libraries this object holds.
    for (const auto& library : m_libraryHandles)
        if (g_engine.ttsEngineDll == library.get() || g_engine.ttsEngineDll2 == library.get())
            g_engine = EntryPoints{};
}

// Runs from the constructor, so an exception here means that no adapter is created. The voice
// module's registry keys are imported before the buffer check.
void LanguageTtsServiceImplSS3000::allocateBuffers() {
    importVoiceModuleReg(ownRegistryKeys());
    // A buffer request hands the engine room for 11025 samples.
    if (m_outputBuffer.size() < REQUEST_BYTES) {
        m_log.error(L"Audio output buffer passed to TTS service is too small");
        throw tts_library_exception();
    }
    try {
        // The same 16 entries are given to the engine as the capacity in initialize; change both
        // together.
        m_languageList.resize(16);
    } catch (const std::bad_alloc&) {
        m_log.error(L"Failed to allocate memory for the TTS language buffer");
        throw tts_library_out_of_memory_exception();
    }
    try {
        // Serves short prompts without a new allocation; say allocates a separate buffer for
        // longer ones.
        m_textBuffer.resize(256);
    } catch (const std::bad_alloc&) {
        m_log.error(L"Failed to allocate memory for the TTS text buffer");
        throw tts_library_out_of_memory_exception();
    }
}

// Callers pass text that ends in an open bracket, which is closed here: "Open Failed, error ("
// with status 5 is logged as "Open Failed, error (5) = " and the engine's own text. Without the
// error text entry point that last part is empty. It ends in a throw, so callers do their cleanup
// before calling it.
void LanguageTtsServiceImplSS3000::fail(const std::wstring& text, LHS_STATUS status) {
    const char* engineText = g_engine.errorGetString ? g_engine.errorGetString(status) : nullptr;
    m_log.error(text + std::to_wstring(status) + L") = " +
                (engineText ? OSIL::widen(engineText) : std::wstring()));
    throw tts_library_exception();
}

// Loads the libraries and binds the entry points into local variables first, and publishes them
// only when all have been resolved. After a failure m_libraryNames is still empty, so a later call
// tries the whole load again.
void LanguageTtsServiceImplSS3000::loadLanguageDlls(const std::wstring& folder) {
    if (!m_libraryNames.empty())
        return;
    EngineAdapterSupport::Libraries loaded;
    try {
        loaded = EngineAdapterSupport::loadLibraries(m_log, folder, LIBRARIES, L"QXLD Loading DLL:", true);
    } catch (const tts_library_exception&) {
        g_engine = EntryPoints{};
        throw;
    }
    const EngineLibrary* tts = loaded[EngineAdapterSupport::findLibrary(LIBRARIES, L"lhttsapi.dll")].get();
    const EngineLibrary* sp = loaded[EngineAdapterSupport::findLibrary(LIBRARIES, L"lhspapi.dll")].get();
    if (!tts)
        OSIL::OSIL_Assert("0 != m_ttsEngineDll", "LanguageTtsService\\LanguageTtsServiceImplSS3000",
                          __LINE__);
    if (!sp)
        OSIL::OSIL_Assert("0 != m_ttsEngineDll2", "LanguageTtsService\\LanguageTtsServiceImplSS3000",
                          __LINE__);
    EntryPoints bound;
    try {
        EngineAdapterSupport::resolveAll(m_log, tts, [&](const EngineLibrary& t) {
            if (!sp)
                throw std::runtime_error("getProcAddress failed: the engine library lhspapi is not loaded");
            const EngineLibrary& s = *sp;
// One name gives both the function type and the symbol to look up: RESOLVE(t, open, lhs_ttsOpen)
// fills bound.open using lhs_ttsOpen_t and the string "lhs_ttsOpen".
#define RESOLVE(library, field, name)                                                                        \
    bound.field = library.resolveAs<std::remove_pointer_t<name##_t>>(L## #name)
            RESOLVE(s, initialize, lhs_Initialize);
            RESOLVE(s, getEngineList, lhs_GetEngineList);
            RESOLVE(t, open, lhs_ttsOpen);
            RESOLVE(s, getLanguageList, lhs_GetLanguageList);
            RESOLVE(t, getVoiceList, lhs_ttsGetVoiceList);
            RESOLVE(t, getPPList, lhs_ttsGetPPList);
            RESOLVE(t, setParamList, lhs_ttsSetParamList);
            RESOLVE(t, setOutDevice, lhs_ttsSetOutDevice);
            RESOLVE(t, setInDevice, lhs_ttsSetInDevice);
            RESOLVE(t, close, lhs_ttsClose);
            RESOLVE(s, unInitialize, lhs_UnInitialize);
            RESOLVE(t, process, lhs_ttsProcess);
            RESOLVE(t, getParamList, lhs_ttsGetParamList);
            RESOLVE(s, errorGetString, lhs_ErrorGetString);
            RESOLVE(t, stop, lhs_ttsStop);
#undef RESOLVE
        });
    } catch (const tts_library_exception&) {
        // The shared table is cleared before the libraries are released, so it holds no pointer
        // into code that is about to go.
        g_engine = EntryPoints{};
        EngineAdapterSupport::releaseLoaded(m_log, loaded);
        throw;
    }
    bound.ttsEngineDll = tts;
    bound.ttsEngineDll2 = sp;
    g_engine = bound;
    m_libraryNames = LIBRARIES;
    // Moving the vector keeps the library objects where they are, so the raw pointers just stored
    // in g_engine remain valid.
    m_libraryHandles = std::move(loaded);
}

void LanguageTtsServiceImplSS3000::unloadLanguageDlls() {
    // Must come before the unload, or the table would still point into libraries that are gone.
    g_engine = EntryPoints{};
    EngineAdapterSupport::unloadLibraries(m_log, m_libraryHandles);
}

// The open flag alone is not enough: g_engine is shared, and an unload by another adapter clears
// the process pointer.
bool LanguageTtsServiceImplSS3000::engineReady() const {
    return m_instanceOpen && !m_libraryHandles.empty() && g_engine.process;
}

// Opens the engine in a fixed order, as each step needs the handles or records of the one before:
// libraries, class, engine list, instance, language, voice and preprocessor lists, parameters,
// then the two devices. A failing step throws and leaves the earlier ones open; terminate closes
// them by the flags.
void LanguageTtsServiceImplSS3000::initialize() {
    loadLanguageDlls(m_moduleFolder);
    LHS_STATUS status = g_engine.initialize(0, &m_classHandle);
    if (status != LHS_OK)
        fail(L"TTS Initialization Failed, error (", status);
    // Set as soon as the class exists, so terminate releases it even if a later step throws.
    m_classOpen = true;
    // Passed by address together with the list, so it is set again to the capacity of the array
    // before each list call.
    uint16_t count = 1;
    status = g_engine.getEngineList(m_classHandle, &m_engine, &count);
    if (status != LHS_OK)
        fail(L"Get Engine List Failed, error (", status);
    // The callback entries cast their last argument back to this class, so the object must stay at
    // this address while the instance is open.
    status = g_engine.open(m_classHandle, &m_engine, &m_instanceHandle, this);
    if (status != LHS_OK)
        fail(L"Open Failed, error (", status);
    m_instanceOpen = true;
    count = 16;
    status = g_engine.getLanguageList(m_classHandle, &m_engine, m_languageList.data(), &count);
    if (status != LHS_OK)
        fail(L"Get Language List Failed, error (", status);
    std::vector<LHS_VOICE> voices(2);
    count = 2;
    // The first language in the list is the one used; its voices and preprocessors are asked for
    // here and below.
    status = g_engine.getVoiceList(m_classHandle, &m_engine, &m_languageList[0], voices.data(), &count);
    if (status != LHS_OK)
        fail(L"Get Voice List Failed, error (", status);
    std::vector<LHS_PP> preprocessors(3);
    count = 3;
    status = g_engine.getPPList(m_classHandle, &m_engine, &m_languageList[0], preprocessors.data(), &count);
    if (status != LHS_OK)
        fail(L"Get Preprocessor List Failed, error (", status);

    // Ends the three names inside their fields, since strcmp below reads up to a terminator.
    m_languageList[0].name[sizeof m_languageList[0].name - 1] = 0;
    voices[0].name[sizeof voices[0].name - 1] = 0;
    preprocessors[0].name[sizeof preprocessors[0].name - 1] = 0;
    const LHS_PARAM params[5] = {
        numberParam(LHS_PARAM_MSGMODE, 255), textParam(LHS_PARAM_LANGUAGE, m_languageList[0].name),
        textParam(LHS_PARAM_PREPROCESSOR, preprocessors[0].name), textParam(LHS_PARAM_VOICE, voices[0].name),
        numberParam(LHS_PARAM_FREQUENCY, 11)};
    m_log.info(L"TTS Language = " + nameOf(m_languageList[0].name));
    m_log.info(L"TTS Voice = " + nameOf(voices[0].name));
    m_log.info(L"TTS Voice Type = " + nameOf(voices[0].type));
    // Voices are told apart by name only; another name leaves m_gender as it was.
    if (std::strcmp(voices[0].name, "Moa") == 0) {
        m_log.info(L"TTS Gender is female");
        m_gender = TTS_GENDER_FEMALE;
    }
    status = g_engine.setParamList(m_instanceHandle, params, 5);
    if (status != LHS_OK)
        fail(L"Set Parameter List Failed, error (", status);
    // The device records are members, so the addresses given to the engine remain valid after this
    // method returns.
    m_outputDeviceData = LHS_OUTDEVDATA{m_outputBuffer.data(), m_instanceHandle};
    m_outputDevice = LHS_OUTDEVICE{&m_outputDeviceData, &LanguageTtsServiceImplSS3000::engineCallbackEntry};
    status = g_engine.setOutDevice(m_instanceHandle, &m_outputDevice);
    if (status != LHS_OK)
        fail(L"Set Output Device Failed, error (", status);
    m_inputDevice = LHS_INDEVICE{&m_textRecord, &LanguageTtsServiceImplSS3000::textCallbackEntry};
    // There is no text between prompts; say fills the record just before processing.
    m_textRecord.text = nullptr;
    status = g_engine.setInDevice(m_instanceHandle, &m_inputDevice);
    if (status != LHS_OK)
        fail(L"Set Input Device Failed, error (", status);
}

// Closes the instance before the class, and both before the libraries that contain the close
// functions are unloaded. The flags and pointer tests let it run after a partly failed initialize
// or a second time.
void LanguageTtsServiceImplSS3000::terminate() {
    if (g_engine.close && m_instanceOpen)
        g_engine.close(m_instanceHandle);
    if (g_engine.unInitialize && m_classOpen)
        g_engine.unInitialize(m_classHandle);
    m_instanceOpen = m_classOpen = false;
    m_languageCode = -1;
    unloadLanguageDlls();
}

// Speaks one prompt within a single process call, during which the engine fetches the text through
// textCallback and delivers audio through engineCallback. Null text is treated as an empty prompt.
// Returns false when the engine is not ready and true when the prompt is completed or the listener
// aborts it; an engine error throws.
bool LanguageTtsServiceImplSS3000::say(const wchar_t* text, unsigned int flags) {
    const std::wstring prompt = text ? text : L"";
    if (!engineReady()) {
        m_log.error(L"say() called before the TTS engine was initialized");
        // The listener gets a start and an abort even here, so a prompt it was told about is also
        // ended.
        notifySpeechStarted(prompt.c_str(), flags);
        endPromptAborted();
        return false;
    }
    // Both flags belong to one prompt; without the reset, an earlier abort would silence this one.
    m_aborted = false;
    m_audioNotified = false;
    const std::string bytes = EngineAdapterSupport::toCodePage(prompt, "CP1252");
    const size_t n = bytes.size() + 1; // with the terminator
    std::vector<char> allocated;
    char* buffer = m_textBuffer.data();
    // The shared buffer of 256 takes up to 253 text bytes: n is then 254 and n + 1 is 255. With
    // 254 bytes n + 1 reaches 256 and a separate buffer is allocated.
    if (n + 1 >= m_textBuffer.size()) {
        try {
            allocated.resize(n + 1);
        } catch (const std::bad_alloc&) {
            m_log.error(L"Cannot allocate memory to copy text");
            // Thrown before the start notification, so the listener hears nothing of this prompt.
            throw tts_library_out_of_memory_exception();
        }
        buffer = allocated.data();
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = 0;
    // The record points at the local or shared buffer and does not own it, so it is valid only
    // until process returns.
    m_textRecord = LHS_TEXT{0, static_cast<uint32_t>(n), buffer};
    // Allows textCallback to hand out the text once for this prompt.
    m_textPending = true;

    openDiagAudioFile();
    notifySpeechStarted(prompt.c_str(), flags);
    LHS_STATUS status = LHS_OK;
    try {
        status = g_engine.process(m_instanceHandle, 0);
    } catch (...) {
        closeDiagAudioFile();
        m_textRecord.text = nullptr;
        // Tells the listener that the prompt has ended before the exception leaves, as the start
        // was already announced.
        endPromptAborted();
        throw;
    }
    m_textRecord.text = nullptr; // the prompt's buffer ends here
    closeDiagAudioFile();
    // Tested before the status, so whatever process returns after a requested stop is not reported
    // as an engine failure.
    if (m_aborted) {
        endPromptAborted();
        return true;
    }
    if (status != LHS_OK) {
        // Has to come first because fail does not return.
        endPromptAborted();
        fail(L"Process Failed, error (", status);
    }
    endPromptCompleted();
    return true;
}

// Plain function for the engine that forwards to the object; a null adapter is ignored and the
// engine gets 0 in both cases.
LHS_STATUS LanguageTtsServiceImplSS3000::engineCallbackEntry(LHS_HANDLE instance, LHS_OUTDEVDATA* deviceData,
                                                             LHS_MESSAGE* message, void* adapter) {
    if (adapter)
        static_cast<LanguageTtsServiceImplSS3000*>(adapter)->engineCallback(instance, deviceData, message);
    return 0;
}

LHS_STATUS LanguageTtsServiceImplSS3000::textCallbackEntry(LHS_HANDLE, LHS_TEXT*, LHS_MESSAGE* message,
                                                           void* adapter) {
    return adapter ? static_cast<LanguageTtsServiceImplSS3000*>(adapter)->textCallback(message) : 0;
}

// Handles the two audio messages: a request is answered with the output buffer, and a finished
// buffer is passed on to the listener. It works on the buffer in place, so the audio must be
// consumed before the engine asks to fill it again.
void LanguageTtsServiceImplSS3000::engineCallback(LHS_HANDLE instance, LHS_OUTDEVDATA* deviceData,
                                                  LHS_MESSAGE* message) {
    if (!message || !message->data)
        return;
    auto* data = static_cast<LHS_OUTDATA*>(message->data);
    switch (message->type) {
    case LHS_MSG_BUFFER_REQUEST:
        data->size = REQUEST_SAMPLES;
        data->buffer = deviceData ? deviceData->pcmBuffer : m_outputBuffer.data();
        data->word12 = 0;
        data->word16 = 0;
        break;
    case LHS_MSG_BUFFER_DONE: {
        // Buffers that still arrive after the listener has aborted are dropped.
        if (m_aborted)
            break;
        // The first finished buffer of a prompt is announced once, before its data is sent.
        if (!m_audioNotified) {
            m_audioNotified = true;
            notifyFirstAudioBuffer();
        }
        // The engine counts 16-bit samples, at most one request's worth.
        const uint32_t samples = data->size > REQUEST_SAMPLES ? REQUEST_SAMPLES : data->size;
        const uint32_t bytes = samples * 2;
        writeDiagAudio(data->buffer, bytes);
        if (!sendBuffer(data->buffer, bytes, SAMPLING_FREQUENCY)) {
            // Set before the stop call, so a buffer delivered while the engine is stopping is
            // already ignored.
            m_aborted = true;
            g_engine.stop(instance);
        }
        break;
    }
    default:
        break;
    }
}

// Gives the engine the prompt on its first text request and TEXT_ALREADY_FETCHED on later ones,
// which is how it learns that no more text follows. Other messages are answered with 0.
LHS_STATUS LanguageTtsServiceImplSS3000::textCallback(LHS_MESSAGE* message) {
    if (!message || message->type != LHS_MSG_TEXT_REQUEST)
        return 0;
    if (!m_textPending)
        return TEXT_ALREADY_FETCHED;
    m_textPending = false;
    if (message->data)
        *static_cast<LHS_TEXT*>(message->data) = m_textRecord;
    return 0;
}

// Common path for the setters: values go straight to the open instance and are not kept here, so
// calling before initialize throws.
void LanguageTtsServiceImplSS3000::setParams(const LHS_PARAM* params, uint16_t count) {
    if (!m_instanceOpen || !g_engine.setParamList) {
        m_log.error(L"Set Parameter List Failed, the TTS engine is not initialized");
        throw tts_library_exception();
    }
    const LHS_STATUS status = g_engine.setParamList(m_instanceHandle, params, count);
    if (status != LHS_OK)
        fail(L"Set Parameter List Failed, error (", status);
}

void LanguageTtsServiceImplSS3000::getVoiceParams(TTS_VOICE_PARAMS& params) {
    if (!m_instanceOpen || !g_engine.getParamList) {
        m_log.error(L"Get Parameter List Failed, the TTS engine is not initialized");
        throw tts_library_exception();
    }
    // The ids tell the engine which values to fill in. The order is volume, pitch, speed, so speed
    // is read from index 2 and pitch from index 1.
    LHS_PARAM records[3] = {numberParam(LHS_PARAM_VOLUME, 0), numberParam(LHS_PARAM_PITCH, 0),
                            numberParam(LHS_PARAM_SPEED, 0)};
    const LHS_STATUS status = g_engine.getParamList(m_instanceHandle, records, 3);
    if (status != LHS_OK)
        fail(L"Get Parameter List Failed, error (", status);
    params.volume = records[0].value.number;
    params.speed = records[2].value.number;
    params.pitch = records[1].value.number;
}

void LanguageTtsServiceImplSS3000::setVoiceParams(const TTS_VOICE_PARAMS& params) {
    const LHS_PARAM records[3] = {numberParam(LHS_PARAM_VOLUME, params.volume),
                                  numberParam(LHS_PARAM_PITCH, params.pitch),
                                  numberParam(LHS_PARAM_SPEED, params.speed)};
    setParams(records, 3);
}

void LanguageTtsServiceImplSS3000::setSpeed(int speed) {
    const LHS_PARAM record = numberParam(LHS_PARAM_SPEED, speed);
    setParams(&record, 1);
}

void LanguageTtsServiceImplSS3000::setPitch(int pitch) {
    const LHS_PARAM record = numberParam(LHS_PARAM_PITCH, pitch);
    setParams(&record, 1);
}

// Throws while no gender is known, leaving the caller's variable untouched.
void LanguageTtsServiceImplSS3000::getGender(int& gender) {
    if (m_gender == TTS_GENDER_UNKNOWN) {
        m_log.error(L"Unknown gender");
        throw tts_library_exception();
    }
    gender = m_gender;
}

// Only stores the value and sends nothing to the engine; a request for a male voice is refused
// with an exception.
void LanguageTtsServiceImplSS3000::setGender(const int& gender) {
    if (gender == TTS_GENDER_MALE) {
        m_log.error(L"Male speaker is unavailable");
        throw tts_library_exception();
    }
    m_gender = gender;
}

int LanguageTtsServiceImplSS3000::getLanguage(bool verbose) {
    // A match is remembered until shutdown or terminate; without one the code stays -1 and the
    // list is looked at again on the next call.
    if (m_languageCode == -1) {
        const LHS_LANGUAGE& first = m_languageList[0];
        // The length test comes first so that strcmp sees only a name that ends within its field.
        if (strnlen(first.name, sizeof first.name) < sizeof first.name &&
            std::strcmp(first.name, LANGUAGE_NAME) == 0) {
            m_languageCode = LANGUAGE_CODE;
            if (verbose)
                m_log.info(L"Language is Swedish");
        }
    }
    return m_languageCode;
}

// An unknown language is not an error: it is logged even when verbose is false, and 0x409 is
// returned.
int LanguageTtsServiceImplSS3000::getLCID(bool verbose) {
    const int code = getLanguage(verbose);
    if (code == LANGUAGE_CODE) {
        return composeLcid(code, PRIMARY_LANGUAGE, SUB_LANGUAGE, 0, verbose);
    }
    m_log.info(L"Language unknown, cannot determine LCID");
    m_log.warn(L"Language to LCID mapping not found, defaulting to English US.");
    return 0x409;
}

// Writes a comma, the escape character (27) and P with the number: for 5 tenths of a second that
// is a comma, escape and P5.
int LanguageTtsServiceImplSS3000::getLongPauseString(wchar_t* buffer, unsigned int bufferLength,
                                                     unsigned int pauseTenths) {
    return EngineAdapterSupport::writeBounded(buffer, bufferLength,
                                              fmt::format(L",{}P{}", wchar_t(27), pauseTenths));
}

// Forgets the cached language and gender but leaves the engine open; terminate closes it. Until a
// gender is set again, getGender throws.
void LanguageTtsServiceImplSS3000::shutdown() {
    m_languageCode = -1;
    m_gender = TTS_GENDER_UNKNOWN;
}

// The two sets differ only in pitch, 5 for female and 2 for male.
void LanguageTtsServiceImplSS3000::getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults,
                                                         TTS_VOICE_PARAMS& maleDefaults) {
    femaleDefaults = TTS_VOICE_PARAMS{9, 6, 5};
    maleDefaults = TTS_VOICE_PARAMS{9, 6, 2};
}

// Registers a factory for this adapter; it only constructs the object, so the caller still has to
// call initialize before say.
BRONTHEIM_REGISTER_TTS_ADAPTER(ADAPTER_SS3000, [](const EngineAdapterArgs& args) {
    return std::make_unique<LanguageTtsServiceImplSS3000>(args.logger, args.dataDirectory, args.languageId,
                                                          args.audioBuffer);
})

} // namespace DidaruzuDovodoro::Language
