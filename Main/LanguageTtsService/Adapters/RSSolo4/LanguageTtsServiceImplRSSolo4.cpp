// The RSSolo4 engine adapter.
#include "Main/LanguageTtsService/Adapters/RSSolo4/LanguageTtsServiceImplRSSolo4.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/EngineFactory.h"

#include <fmt/xchar.h>

#include <array>
#include <cstring>

namespace DidaruzuDovodoro::Language {

using EngineAdapterSupport::hex;

namespace {

// The resolved functions of the engine library. Null pointers mean that no engine is bound, which
// say() and terminate() check before they call.
struct EntryPoints {
    // The library the pointers came from; the destructor uses it to tell whether the table belongs
    // to its own object.
    const EngineLibrary* library = nullptr;
    ssft_ttsInitialize_t initialize = nullptr;
    ssft_ttsGetEngineList_t getEngineList = nullptr;
    ssft_ttsOpen_t open = nullptr;
    ssft_ttsGetLanguageList_t getLanguageList = nullptr;
    ssft_ttsGetPPList_t getPPList = nullptr;
    ssft_ttsGetVoiceList_t getVoiceList = nullptr;
    ssft_ttsGetSpeechDBList_t getSpeechDbList = nullptr;
    ssft_ttsSetParamList_t setParamList = nullptr;
    ssft_ttsSetOutDevice_t setOutDevice = nullptr;
    ssft_ttsSetInDevice_t setInDevice = nullptr;
    ssft_ttsClose_t close = nullptr;
    ssft_ttsUnInitialize_t unInitialize = nullptr;
    ssft_ttsSetText_t setText = nullptr;
    ssft_ttsProcess_t process = nullptr;
    ssft_ttsGetParamList_t getParamList = nullptr;
    ssft_ttsStop_t stop = nullptr;
    ssft_ttsLoadDictionary_t loadDictionary = nullptr;
    ssft_ttsUnloadDictionary_t unloadDictionary = nullptr;
};

// One table for the whole process, not one for each adapter: loading replaces it, and unloading
// clears it for every user.
EntryPoints g_engine;

// Links the engine's language name to the adapter's code and to the two parts of the Windows
// locale id, sub * 1024 + primary. German, with 0x07 and 1, gives 0x0407.
struct LanguageRow {
    const char16_t* name;
    int code;
    int primary;
    int sub;
};

// Names and codes are both unique, so the order of the rows does not matter. Code 0 is a real
// language, American English, which is why unknown is -1. Languages that share a primary value
// differ in sub: Brazilian Portuguese gives 0x0416 and Portuguese 0x0816.
constexpr std::array<LanguageRow, 19> LANGUAGES = {{
    {u"Danish", 13, 0x06, 1},
    {u"Dutch", 14, 0x13, 1},
    {u"Norwegian", 15, 0x14, 1},
    {u"Portuguese", 16, 0x16, 2},
    {u"Australian English", 17, 0x09, 3},
    {u"American English", 0, 0x09, 1},
    {u"Swedish", 12, 0x1D, 1},
    {u"Polish", 18, 0x15, 1},
    {u"British English", 5, 0x09, 2},
    {u"Greek", 19, 0x08, 1},
    {u"Mandarin Chinese", 20, 0x04, 2},
    {u"Japanese", 11, 0x11, 1},
    {u"Brazilian Portuguese", 8, 0x16, 1},
    {u"Belgian Dutch", 3, 0x13, 2},
    {u"Czech", 21, 0x05, 1},
    {u"Russian", 22, 0x19, 1},
    {u"Korean", 23, 0x12, 1},
    {u"French", 2, 0x0C, 1},
    {u"German", 4, 0x07, 1},
}};

// Steps 0 and 1 send 0 and 1; from step 2 on the value is (step - 1) * 10, so step 9 sends 80.
constexpr int VOLUME_TABLE[10] = {0, 1, 10, 20, 30, 40, 50, 60, 70, 80};
// Evenly spaced, step * 10, unlike the tables for volume and speed.
constexpr int PITCH_TABLE[10] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
constexpr int SPEED_TABLE[10] = {0, 1, 10, 20, 30, 40, 50, 60, 70, 80};

// Keeps a step inside the ten table entries: -3 becomes 0 and 15 becomes 9.
int clampStep(int step) {
    return step < 0 ? 0 : (step > 9 ? 9 : step);
}

// The number is narrowed to 16 bits; the values passed in this file go no higher than 255.
SSFT_PARAM numberParam(uint32_t id, int value) {
    SSFT_PARAM p{};
    p.id = id;
    p.value.number = static_cast<uint16_t>(value);
    return p;
}

SSFT_PARAM textParam(uint32_t id, const char16_t* text) {
    SSFT_PARAM p{};
    p.id = id;
    // Copies at most 127 units and writes no terminator, relying on the record having been cleared
    // above. A longer name is cut.
    for (size_t n = 0; text[n] && n < 127; ++n)
        p.value.text[n] = text[n];
    return p;
}

std::wstring fromU16(const char16_t* text) {
    // Reads up to the terminating zero, so the pointer must not be null.
    return OSIL::fromUtf16(std::u16string_view(text));
}

// The 8-bit code page of the language ids whose engine takes 8-bit text, else null.
const char* codePageOf(const std::wstring& languageId) {
    // The choice made here is used twice: initialize() tells the engine which character type to
    // expect, and say() encodes the prompt to match. Null stands for UTF-16 in both.
    if (OSIL::equalsNoCase(languageId, L"pl_PL_3") || OSIL::equalsNoCase(languageId, L"cs_CZ_3"))
        return "CP1250";
    if (OSIL::equalsNoCase(languageId, L"ru_RU_3"))
        return "CP1251";
    return nullptr;
}

} // namespace

LanguageTtsServiceImplRSSolo4::LanguageTtsServiceImplRSSolo4(std::shared_ptr<Logger> logger,
                                                             const std::wstring& moduleFolder,
                                                             const std::wstring& languageId,
                                                             std::vector<unsigned char>& outputBuffer)
    : LanguageTtsServiceImplBase(logger, moduleFolder,
                                 EngineTraits{.samplingFrequency = SAMPLING_FREQUENCY,
                                              .pitchChangeable = false,
                                              .intelligentSubstitutionByDefault = true}),
      m_log(logger), m_moduleFolder(moduleFolder), m_languageId(languageId), m_outputBuffer(outputBuffer) {
    // The size matches the count of 16 passed to getLanguageList(). It also lets getLanguage()
    // read entry 0 before initialize() has filled the list.
    m_languageList.resize(16);
    // A request asks the engine for 22050 bytes at a time.
    if (m_outputBuffer.size() < REQUEST_BYTES) {
        m_log.error(L"Audio output buffer passed to TTS service is too small");
        throw tts_library_exception();
    }
    // Room for the usual prompt without an allocation; say() allocates for longer ones.
    m_textBuffer.resize(512);
}

LanguageTtsServiceImplRSSolo4::~LanguageTtsServiceImplRSSolo4() {
    if (!m_libraryHandles.empty()) {
        // Applies only when terminate() has not run, since that clears the flag.
        if (m_dictionaryLoaded && g_engine.unloadDictionary) {
            m_log.debug(L"Closing RSS Solo 4 TTS dictionary");
            g_engine.unloadDictionary(m_instanceHandle, m_dictionaryHandle);
            m_dictionaryLoaded = false;
        }
        // Clears the shared table only if it was bound from one of this object's libraries, so
        // that another adapter's binding survives. It has to happen while the handles still exist.
        for (const auto& library : m_libraryHandles)
            if (g_engine.library == library.get())
                g_engine = EntryPoints{};
    }
}

// Logs the status in hex and always throws, so in initialize() and sendVoiceSteps() the code after
// a failed call is not reached.
void LanguageTtsServiceImplRSSolo4::fail(const std::wstring& text, uint32_t status) {
    m_log.error(text + hex(status));
    throw tts_library_exception();
}

void LanguageTtsServiceImplRSSolo4::loadLanguageDlls(const std::wstring& folder) {
    if (!m_libraryNames.empty())
        return;
    const std::vector<std::wstring> names = {L"comrsrc.dll", L"combrk.dll", L"rssoloapiu.dll"};
    EngineAdapterSupport::Libraries loaded =
        EngineAdapterSupport::loadLibraries(m_log, folder, names, L"QXLD Loading DLL:", true);
    // Picked by name, not by position in the list.
    const EngineLibrary* engine = loaded[EngineAdapterSupport::findLibrary(names, L"rssoloapiu.dll")].get();
    // Filled as a local and copied to g_engine at the end, so an exception on the way leaves the
    // shared table as it was.
    EntryPoints bound;
    EngineAdapterSupport::resolveAll(m_log, loaded, engine, [&](const EngineLibrary& l) {
// Builds both the pointer type (name plus _t) and the wide export name from one token, so the two
// cannot drift apart.
#define RESOLVE(field, name) bound.field = l.resolveAs<std::remove_pointer_t<name##_t>>(L## #name)
        RESOLVE(initialize, ssft_ttsInitialize);
        RESOLVE(getEngineList, ssft_ttsGetEngineList);
        RESOLVE(open, ssft_ttsOpen);
        RESOLVE(getLanguageList, ssft_ttsGetLanguageList);
        RESOLVE(getPPList, ssft_ttsGetPPList);
        RESOLVE(getVoiceList, ssft_ttsGetVoiceList);
        RESOLVE(getSpeechDbList, ssft_ttsGetSpeechDBList);
        RESOLVE(setParamList, ssft_ttsSetParamList);
        RESOLVE(setOutDevice, ssft_ttsSetOutDevice);
        RESOLVE(setInDevice, ssft_ttsSetInDevice);
        RESOLVE(close, ssft_ttsClose);
        RESOLVE(unInitialize, ssft_ttsUnInitialize);
        RESOLVE(setText, ssft_ttsSetText);
        RESOLVE(process, ssft_ttsProcess);
        RESOLVE(getParamList, ssft_ttsGetParamList);
        RESOLVE(stop, ssft_ttsStop);
        RESOLVE(loadDictionary, ssft_ttsLoadDictionary);
        RESOLVE(unloadDictionary, ssft_ttsUnloadDictionary);
#undef RESOLVE
    });
    bound.library = engine;
    g_engine = bound;
    m_libraryNames = names;
    m_libraryHandles = std::move(loaded);
}

void LanguageTtsServiceImplRSSolo4::unloadLanguageDlls() {
    // Cleared before the libraries go, so that no pointer into an unloaded library is left behind.
    g_engine = EntryPoints{};
    EngineAdapterSupport::unloadLibraries(m_log, m_libraryHandles);
}

// Opens the engine in the order its calls depend on: class, engine, instance, then the lists, each
// asked for with the first entry of an earlier one. The choices are then sent as parameters, and
// the output device and the dictionary follow. Any failure throws except one of the dictionary;
// the open flags record how far it got, so terminate() closes just that much.
void LanguageTtsServiceImplRSSolo4::initialize() {
    loadLanguageDlls(m_moduleFolder);
    const std::u16string folder = OSIL::toUtf16(m_moduleFolder);
    SSFT_STATUS status = g_engine.initialize(folder.c_str(), &m_classHandle);
    if (status != SSFT_OK)
        fail(L"TTS Initialization Failed, error ", status);
    // Set as soon as the class handle exists, so that terminate() releases it even if a later step
    // throws.
    m_classOpen = true;
    uint16_t count = 1;
    status = g_engine.getEngineList(m_classHandle, 1, &m_engine, &count);
    if (status != SSFT_OK)
        fail(L"Get Engine List Failed, error ", status);
    // The last argument is what engineCallbackEntry() casts back to this class, so it must stay a
    // pointer of exactly this type.
    status = g_engine.open(m_classHandle, &m_engine, &m_instanceHandle, this);
    if (status != SSFT_OK)
        fail(L"Open Failed, error ", status);
    m_instanceOpen = true;
    // The count is passed by address and may have been changed by the previous call, so it is set
    // to the size of the array before each one.
    count = 16;
    status = g_engine.getLanguageList(m_classHandle, &m_engine, m_languageList.data(), &count);
    if (status != SSFT_OK)
        fail(L"Get Language List Failed, error ", status);
    std::vector<SSFT_PP> ppList(3);
    count = 3;
    status = g_engine.getPPList(m_classHandle, &m_engine, &m_languageList[0], ppList.data(), &count);
    if (status != SSFT_OK)
        fail(L"Get Preprocessor List Failed, error ", status);
    std::vector<SSFT_VOICE> voices(3);
    count = 3;
    status = g_engine.getVoiceList(m_classHandle, &m_engine, &m_languageList[0], voices.data(), &count);
    if (status != SSFT_OK)
        fail(L"Get Voice List Failed, error ", status);
    std::vector<SSFT_SPEECHDB> speechDb(432);
    count = 432;
    // Depends on the language and the voice chosen above, and its first entry supplies the
    // reduction name sent below.
    status = g_engine.getSpeechDbList(m_classHandle, &m_engine, &m_languageList[0], &voices[0],
                                      speechDb.data(), &count);
    if (status != SSFT_OK)
        fail(L"Get Speech DB List Failed, error ", status);

    m_log.info(L"TTS Language = " + fromU16(m_languageList[0].name));
    m_log.info(L"TTS Voice = " + fromU16(voices[0].name));
    const std::wstring type = fromU16(voices[0].type);
    m_log.info(L"TTS Voice Type = " + type);
    // The gender is not a setting but a property of the installed voice, read from its type text
    // without regard to case. Any other text leaves it unknown, and getGender() then throws.
    if (OSIL::equalsNoCase(type, L"female")) {
        m_gender = TTS_GENDER_FEMALE;
        m_log.info(L"TTS Gender is female");
    } else if (OSIL::equalsNoCase(type, L"male")) {
        m_gender = TTS_GENDER_MALE;
        m_log.info(L"TTS Gender is male");
    } else {
        m_gender = TTS_GENDER_UNKNOWN;
        m_log.warn(L"TTS Gender '" + type + L"' is not recognized");
    }
    m_log.info(L"TTS Reduction = " + fromU16(speechDb[0].reduction));
    // Language, voice and reduction are selected by the names the engine itself listed, all in one
    // call.
    const SSFT_PARAM params[4] = {
        textParam(SSFT_PARAM_LANGUAGE, m_languageList[0].name), textParam(SSFT_PARAM_VOICE, voices[0].name),
        numberParam(SSFT_PARAM_FREQUENCY, 11), textParam(SSFT_PARAM_REDUCTION, speechDb[0].reduction)};
    status = g_engine.setParamList(m_instanceHandle, params, 4);
    if (status != SSFT_OK)
        fail(L"Set Parameter List for TTS Reduction failed, error ", status);
    const SSFT_PARAM msgMode = numberParam(SSFT_PARAM_MSGMODE, 255);
    status = g_engine.setParamList(m_instanceHandle, &msgMode, 1);
    if (status != SSFT_OK)
        fail(L"Set Parameter List for MSGMODE (callbacks) failed, error ", status);
    // 0 announces 8-bit text and 2 announces UTF-16. This must agree with the encoding say()
    // produces for the same language id, or the engine would misread every prompt.
    const SSFT_PARAM charType = numberParam(SSFT_PARAM_CHARTYPE, codePageOf(m_languageId) ? 0 : 2);
    status = g_engine.setParamList(m_instanceHandle, &charType, 1);
    if (status != SSFT_OK)
        fail(L"Set Parameter List for type of char failed, error ", status);
    // Both records are members because the engine is handed their addresses and goes on using them
    // after this method returns.
    m_outputDeviceData = SSFT_OUTDEVDATA{m_outputBuffer.data(), m_instanceHandle};
    m_outputDevice = SSFT_OUTDEVICE{&m_outputDeviceData, &LanguageTtsServiceImplRSSolo4::engineCallbackEntry};
    status = g_engine.setOutDevice(m_instanceHandle, &m_outputDevice);
    if (status != SSFT_OK)
        fail(L"Set Output Device Failed, error ", status);
    m_textRecord.text = nullptr;

    // The file name is appended as is, so the module folder must end in a separator.
    const std::wstring dictionary = m_moduleFolder + L"RsSolo4DictionaryFile.bdc";
    if (!OSIL::fileExists(dictionary)) {
        m_log.info(L"RSSolo4 dict file doesn't exist: " + dictionary + L".");
    } else {
        m_log.info(L"RSSolo4 Opening dict file: " + dictionary + L".");
        const std::u16string path = OSIL::toUtf16(dictionary);
        // The dictionary is optional: a missing file is only noted and a failed load only logged,
        // and start-up goes on without it.
        status = g_engine.loadDictionary(m_instanceHandle, 0, path.c_str(), 0, &m_dictionaryHandle);
        if (status != SSFT_OK)
            m_log.error(L"Warning! Could not load RSSolo4 dictionary file:" + dictionary + L". Error #: " +
                        std::to_wstring(status) + L". Continuing w/out dict");
        m_dictionaryLoaded = status == SSFT_OK;
    }
    // The engine speaks with the steps the adapter reports from the first prompt on.
    sendVoiceSteps();
}

// Sends volume, pitch and speed to the engine if a setter changed them or the last prompt was
// aborted. The values are copied under the lock but sent after it is released, so a setter never
// waits for the engine.
void LanguageTtsServiceImplRSSolo4::sendVoiceSteps() {
    SSFT_PARAM records[3];
    {
        OSIL::Guard guard(m_paramLock);
        // m_aborted still describes the previous prompt here, because say() calls this method
        // before it resets the flag.
        if (!m_aborted && !m_voiceParamsChanged)
            return;
        // Cleared in the same locked section that copies the steps. A setter that runs during
        // sending raises it again, and the next prompt sends the newer values.
        m_voiceParamsChanged = false;
        // With volume 9, pitch 5 and speed 6 the engine gets 80, 50 and 50.
        records[0] = numberParam(SSFT_PARAM_VOLUME, VOLUME_TABLE[clampStep(m_volume)]);
        records[1] = numberParam(SSFT_PARAM_PITCH, PITCH_TABLE[clampStep(m_pitch)]);
        records[2] = numberParam(SSFT_PARAM_SPEED, SPEED_TABLE[clampStep(m_speed)]);
    }
    const wchar_t* texts[3] = {L"Set Parameter List volume Failed, error ",
                               L"Set Parameter List pitch Failed, error ",
                               L"Set Parameter List speed Failed, error "};
    // One call for each parameter, so the log can name the one that failed.
    for (int i = 0; i < 3; ++i) {
        const SSFT_STATUS status = g_engine.setParamList(m_instanceHandle, &records[i], 1);
        if (status != SSFT_OK)
            fail(texts[i], status);
    }
}

// Closes the instance before the class it was opened from. The flags make it fit for a start-up
// that stopped halfway, and a second call skips both closes.
void LanguageTtsServiceImplRSSolo4::terminate() {
    if (g_engine.close && m_instanceOpen)
        g_engine.close(m_instanceHandle);
    if (g_engine.unInitialize && m_classOpen)
        g_engine.unInitialize(m_classHandle);
    m_instanceOpen = m_classOpen = false;
    m_dictionaryLoaded = false; // the engine instance that held it is closed
    m_languageCode = -1;
    unloadLanguageDlls();
}

// Static, because the engine takes a plain function pointer. It returns 0 whatever happens; a stop
// is requested through g_engine.stop() instead of the return value.
SSFT_STATUS LanguageTtsServiceImplRSSolo4::engineCallbackEntry(SSFT_HANDLE instance,
                                                               SSFT_OUTDEVDATA* deviceData,
                                                               SSFT_MESSAGE* message, void* adapter) {
    if (adapter)
        static_cast<LanguageTtsServiceImplRSSolo4*>(adapter)->engineCallback(instance, deviceData, message);
    return 0;
}

// Runs while say() is inside process(). The engine first asks for a buffer, then reports it
// filled, and at the end sends a closing message. The results go back to say() through m_aborted
// and m_promptBytes.
void LanguageTtsServiceImplRSSolo4::engineCallback(SSFT_HANDLE instance, SSFT_OUTDEVDATA* deviceData,
                                                   SSFT_MESSAGE* message) {
    if (!message)
        return;
    SSFT_OUTDATA* data = message->data;
    switch (message->type) {
    case SSFT_MSG_BUFFER_REQUEST:
        if (data) {
            // The constructor made sure that the output buffer holds at least this much.
            data->size = REQUEST_BYTES;
            data->buffer = deviceData ? deviceData->pcmBuffer : m_outputBuffer.data();
            data->word12 = 0;
            data->word16 = 0;
        }
        break;
    case SSFT_MSG_BUFFER_DONE:
        // Once the prompt is aborted, buffers that still arrive are dropped and not passed to the
        // listener.
        if (m_aborted || !data)
            break;
        if (!m_audioNotified) {
            m_audioNotified = true;
            notifyFirstAudioBuffer();
        }
        // Counted so that the end message can tell a prompt that produced no audio at all.
        m_promptBytes += data->size;
        writeDiagAudio(data->buffer, data->size);
        if (!sendBuffer(data->buffer, data->size, SAMPLING_FREQUENCY)) {
            // Set before the stop call, so that anything the engine delivers while stopping is
            // already ignored and say() sees the abort.
            m_aborted = true;
            g_engine.stop(instance);
        }
        break;
    case SSFT_MSG_END:
        if (m_promptBytes == 0)
            m_log.warn(L"Received a zero length TTS audio buffer from the TTS engine");
        break;
    default:
        break;
    }
}

// Speaks one prompt and returns when it is over. True means completed or stopped by the listener,
// false means the engine was not initialized, and an engine error throws. The audio itself passes
// through engineCallback().
bool LanguageTtsServiceImplRSSolo4::say(const wchar_t* text, unsigned int flags) {
    // A null text is treated as an empty prompt.
    const std::wstring prompt = text ? text : L"";
    if (!m_instanceOpen || !g_engine.process) {
        m_log.error(L"say() called before the TTS engine was initialized");
        // Even a refused prompt is announced and then ended as aborted, so the listener does not
        // wait for an end that never comes.
        notifySpeechStarted(prompt.c_str(), flags);
        endPromptAborted();
        return false;
    }
    // Must stay ahead of the reset of m_aborted, which it reads to decide whether the steps have
    // to be sent again.
    sendVoiceSteps();
    m_aborted = false;
    m_audioNotified = false;
    m_promptBytes = 0;

    std::string bytes;
    if (const char* codePage = codePageOf(m_languageId)) {
        // The terminator is as wide as a character, and the size given to the engine includes it:
        // "ab" takes 3 bytes in a code page and 6 in UTF-16.
        bytes = EngineAdapterSupport::toCodePage(prompt, codePage);
        bytes += '\0';
    } else {
        const std::u16string wide = OSIL::toUtf16(prompt);
        bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
        bytes.append(2, '\0');
    }
    // Used only above 512 bytes, that is from 256 UTF-16 units or 512 code page characters on, as
    // the terminator needs room too. It is declared at this level so that the text stays valid
    // until process() has returned.
    std::vector<unsigned char> allocated;
    unsigned char* buffer = m_textBuffer.data();
    if (bytes.size() > m_textBuffer.size()) {
        allocated.resize(bytes.size());
        buffer = allocated.data();
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    m_textRecord = SSFT_TEXT{0, static_cast<uint32_t>(bytes.size()), buffer};
    SSFT_STATUS status = g_engine.setText(m_instanceHandle, &m_textRecord);
    if (status != SSFT_OK) {
        m_log.error(L"Set Text Failed");
        throw tts_library_exception();
    }
    openDiagAudioFile();
    notifySpeechStarted(prompt.c_str(), flags);
    try {
        status = g_engine.process(m_instanceHandle, 0);
    } catch (...) {
        closeDiagAudioFile();
        endPromptAborted();
        throw;
    }
    closeDiagAudioFile();
    // Looked at before the status, because a prompt that was stopped on purpose is not an error,
    // whatever process() returns for it.
    if (m_aborted) {
        endPromptAborted();
        return true;
    }
    if (status != SSFT_OK) {
        m_log.error(L"Process Failed, error " + hex(status));
        endPromptAborted();
        throw tts_library_exception();
    }
    endPromptCompleted();
    return true;
}

// Reports the steps as set, even if they have not been sent to the engine yet.
void LanguageTtsServiceImplRSSolo4::getVoiceParams(TTS_VOICE_PARAMS& params) {
    OSIL::Guard guard(m_paramLock);
    params = TTS_VOICE_PARAMS{m_volume, m_speed, m_pitch};
}

// All three steps change under one lock, so sendVoiceSteps() cannot pick up a mixture of old and
// new. They are clamped before storing, so what is read back is within 0 to 9.
void LanguageTtsServiceImplRSSolo4::setVoiceParams(const TTS_VOICE_PARAMS& params) {
    OSIL::Guard guard(m_paramLock);
    m_volume = clampStep(params.volume);
    m_speed = clampStep(params.speed);
    m_pitch = clampStep(params.pitch);
    m_voiceParamsChanged = true;
}

// Does not touch the engine: the new step is sent at the start of the next prompt, and one being
// spoken keeps its speed.
void LanguageTtsServiceImplRSSolo4::setSpeed(int speed) {
    OSIL::Guard guard(m_paramLock);
    m_speed = clampStep(speed);
    m_voiceParamsChanged = true;
}

void LanguageTtsServiceImplRSSolo4::setPitch(int pitch) {
    OSIL::Guard guard(m_paramLock);
    m_pitch = clampStep(pitch);
    m_voiceParamsChanged = true;
}

// Throws when the voice type was not recognized and also after shutdown().
void LanguageTtsServiceImplRSSolo4::getGender(int& gender) {
    if (m_gender == TTS_GENDER_UNKNOWN) {
        m_log.error(L"Unknown gender");
        throw tts_library_exception();
    }
    gender = m_gender;
}

// Cannot change the voice; it succeeds only if the request matches the gender already in place.
// Every other request throws, and a value that is neither female nor male does so without a log
// line.
void LanguageTtsServiceImplRSSolo4::setGender(const int& gender) {
    if (gender == m_gender)
        return;
    if (gender == TTS_GENDER_FEMALE)
        m_log.error(L"Female speaker is unavailable");
    else if (gender == TTS_GENDER_MALE)
        m_log.error(L"Male speaker is unavailable");
    throw tts_library_exception();
}

// Looks up the engine's first language by exact name and keeps the code. While nothing matches,
// the code stays -1 and each call searches again. After shutdown() the list is still there, so the
// next call finds the code anew.
int LanguageTtsServiceImplRSSolo4::getLanguage(bool verbose) {
    if (m_languageCode == -1) {
        const std::u16string_view name(m_languageList[0].name);
        for (const LanguageRow& row : LANGUAGES)
            if (name == row.name) {
                m_languageCode = row.code;
                // Logged only when the lookup takes place; later calls answer from the stored
                // code.
                if (verbose)
                    m_log.info(L"Language is " + fromU16(row.name));
                break;
            }
    }
    return m_languageCode;
}

int LanguageTtsServiceImplRSSolo4::getLCID(bool verbose) {
    const int code = getLanguage(verbose);
    if (code == -1)
        m_log.info(L"Language unknown, cannot determine LCID");
    for (const LanguageRow& row : LANGUAGES) {
        // The test for -1 is spelled out because 0 is a valid code.
        if (code != -1 && row.code == code) {
            return composeLcid(code, row.primary, row.sub, 0, verbose);
        }
    }
    m_log.warn(L"Language to LCID mapping not found, defaulting to English US.");
    // The same id that American English gets from its row, 1 * 1024 + 9.
    return 0x409;
}

int LanguageTtsServiceImplRSSolo4::getLongPauseString(wchar_t* buffer, unsigned int bufferLength,
                                                      unsigned int pauseTenths) {
    // Tenths of a second become milliseconds: 5 gives pause=500. Character 27 is the escape that
    // introduces the engine command, and the comma goes in front of it.
    return EngineAdapterSupport::writeBounded(
        buffer, bufferLength, fmt::format(L",{}\\pause={}\\", wchar_t(27), pauseTenths * 100));
}

// Only forgets the language code and the gender. The engine and its libraries stay open until
// terminate().
void LanguageTtsServiceImplRSSolo4::shutdown() {
    m_languageCode = -1;
    m_gender = TTS_GENDER_UNKNOWN;
}

void LanguageTtsServiceImplRSSolo4::getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults,
                                                          TTS_VOICE_PARAMS& maleDefaults) {
    femaleDefaults = TTS_VOICE_PARAMS{9, 6, 5};
    // Code 11 is Japanese, the one language with a male pitch of 4. The stored code is read
    // without a lookup, so as long as getLanguage() has not found it the pitch is 2.
    maleDefaults = TTS_VOICE_PARAMS{9, 6, m_languageCode == 11 ? 4 : 2};
}

// Registers the factory for this adapter's id. The data directory of the arguments serves as the
// module folder, where the libraries and the dictionary are looked for.
BRONTHEIM_REGISTER_TTS_ADAPTER(ADAPTER_RSSOLO4, [](const EngineAdapterArgs& args) {
    return std::make_unique<LanguageTtsServiceImplRSSolo4>(args.logger, args.dataDirectory, args.languageId,
                                                           args.audioBuffer);
})

} // namespace DidaruzuDovodoro::Language
