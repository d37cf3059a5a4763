// The VAutoV5 engine adapter.
#include "Main/LanguageTtsService/Adapters/VAutoV5/LanguageTtsServiceImplVAutoV5.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/EngineFactory.h"

#include <fmt/xchar.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace DidaruzuDovodoro::Language {

using EngineAdapterSupport::hex;
using VAutoV5Family::fromU16;
using VAutoV5Family::numberParam;
using VAutoV5Family::textParam;

namespace {

// Process-wide binding of "vautov5.dll".
struct EntryPoints {
    // Identifies the library the pointers below came from, so the destructor can tell whether the
    // shared table belongs to the object being destroyed.
    const EngineLibrary* library = nullptr;
    vauto_ttsInitialize_t initialize = nullptr;
    vauto_ttsUnInitialize_t unInitialize = nullptr;
    vauto_ttsOpen_t open = nullptr;
    vauto_ttsClose_t close = nullptr;
    vauto_ttsSetOutDevice_t setOutDevice = nullptr;
    vauto_ttsProcessText2Speech_t process = nullptr;
    vauto_ttsStop_t stop = nullptr;
    vauto_ttsPause_t pause = nullptr;
    vauto_ttsResume_t resume = nullptr;
    vauto_ttsSetParamList_t setParamList = nullptr;
    vauto_ttsGetParamList_t getParamList = nullptr;
    vauto_ttsResourceLoad_t resourceLoad = nullptr;
    vauto_ttsResourceUnload_t resourceUnload = nullptr;
    vauto_ttsGetLanguageList_t getLanguageList = nullptr;
    vauto_ttsGetVoiceList_t getVoiceList = nullptr;
    vauto_ttsGetSpeechDBList_t getSpeechDbList = nullptr;
    vauto_ttsGetFileList_t getFileList = nullptr;
    vauto_ttsGetLipSyncInfo_t getLipSyncInfo = nullptr;
};

// Shared by every adapter object in the process, so a load or unload through one object changes
// what the others would call. A null member means that the entry point is not bound; say and
// canPitchBeAdjusted test for that before calling.
EntryPoints g_engine;
// Kept at namespace scope because initialize hands its address to the data interface, and a local
// string would vanish when that method returned.
std::wstring g_installPath;

// Ties the engine's own language code and name to the program's language code and to a primary/sub
// pair. In the Windows layout, sub shifted left by 10 and combined with primary gives the language
// identifier, so 0x9 with 0x1 is 0x409.
struct LanguageRow {
    uint16_t engineCode;
    const char16_t* name;
    int languageCode;
    int primary;
    int sub;
};

// Row order has no effect because the engine codes are all different. The size must match the
// rows: a larger number would leave zero-filled rows with a null name, and a smaller one would not
// compile.
constexpr std::array<LanguageRow, 35> LANGUAGES = {{
    {1, u"British English", 5, 0x9, 0x2},
    {2, u"French", 2, 0xc, 0x1},
    {3, u"German", 4, 0x7, 0x1},
    {4, u"Spanish", 1, 0xa, 0x1},
    {5, u"Italian", 7, 0x10, 0x1},
    {6, u"Swedish", 12, 0x1d, 0x1},
    {7, u"Danish", 13, 0x6, 0x1},
    {8, u"Norwegian", 15, 0x14, 0x1},
    {9, u"Finnish", 9, 0xb, 0x1},
    {10, u"American English", 0, 0x9, 0x1},
    {13, u"Portuguese", 16, 0x16, 0x2},
    {14, u"Turkish", 25, 0x1f, 0x1},
    {16, u"Russian", 22, 0x19, 0x1},
    {17, u"Hungarian", 29, 0xe, 0x1},
    {18, u"Dutch", 14, 0x13, 0x1},
    {19, u"Belgian Dutch", 3, 0x13, 0x2},
    {20, u"Australian English", 17, 0x9, 0x3},
    {25, u"Czech", 21, 0x5, 0x1},
    {26, u"Slovak", 32, 0x1b, 0x1},
    {27, u"Polish", 18, 0x15, 0x1},
    {29, u"Taiwanese Mandarin", 24, 0x4, 0x1},
    {30, u"Hong Kong Cantonese", 34, 0x4, 0x3},
    {31, u"Chinese Mandarin", 20, 0x4, 0x2},
    {32, u"Japanese", 11, 0x11, 0x1},
    {33, u"Thai", 33, 0x1e, 0x1},
    {37, u"Arabic", 37, 0x1, 0x1},
    {1025, u"Indian English", 26, 0x9, 0x1},
    {51, u"Canadian French", 6, 0xc, 0x3},
    {54, u"Greek", 19, 0x8, 0x1},
    {58, u"Hindi", 27, 0x39, 0x1},
    {59, u"Indonesian", 30, 0x21, 0x1},
    {65, u"Korean", 23, 0x12, 0x1},
    {76, u"Brazilian Portuguese", 8, 0x16, 0x1},
    {78, u"Romanian", 31, 0x18, 0x1},
    {83, u"Mexican Spanish", 10, 0xa, 0x2},
}};

// Indexed directly by step. Entry 0 only fills the slot below the first valid step. Values rise by
// 10 up to step 8 (150), then by 30 up to step 15 (360), and end at 400 for step 16.
constexpr int SPEED_TABLE[17] = {0,   80,  90,  100, 110, 120, 130, 140, 150,
                                 180, 210, 240, 270, 300, 330, 360, 400};
// The two pitch tables share the same steps but not the same spread: step 5 is 60 here and 58 in
// the male table, while step 9 is 80 here and 66 there.
constexpr int PITCH_FEMALE[10] = {0, 40, 45, 50, 55, 60, 65, 70, 75, 80};
constexpr int PITCH_MALE[10] = {0, 50, 52, 54, 56, 58, 60, 62, 64, 66};
// Steps 8 and 9 both give 70, so the engine receives the same number for either, although
// setVolume still stores the step itself.
constexpr int VOLUME_TABLE[10] = {0, 1, 10, 20, 30, 40, 50, 60, 70, 70};

} // namespace

// A step outside 1 to 16 yields 0 instead of reading past the table. The bounds are literals, so
// they must be changed together with the table size.
int LanguageTtsServiceImplVAutoV5::speedValue(int step) {
    return step >= 1 && step <= 16 ? SPEED_TABLE[step] : 0;
}
int LanguageTtsServiceImplVAutoV5::pitchValue(int step, bool male) {
    return step >= 1 && step <= 9 ? (male ? PITCH_MALE[step] : PITCH_FEMALE[step]) : 0;
}
int LanguageTtsServiceImplVAutoV5::volumeValue(int step) {
    return step >= 1 && step <= 9 ? VOLUME_TABLE[step] : 0;
}

// The unnamed third parameter is ignored: the language comes later from the list the engine
// reports. The output buffer is taken by reference and belongs to the caller.
LanguageTtsServiceImplVAutoV5::LanguageTtsServiceImplVAutoV5(std::shared_ptr<Logger> logger,
                                                             const std::wstring& moduleDirectory,
                                                             const std::wstring&,
                                                             std::vector<unsigned char>& outputBuffer)
    : VAutoV5FamilyAdapter(L"LanguageTtsServiceImplVAutoV5",
                           {SAMPLING_FREQUENCY, REQUEST_BYTES, REQUEST_BYTES}, MAX_SPEED, logger,
                           moduleDirectory, outputBuffer, 22050) {}

LanguageTtsServiceImplVAutoV5::~LanguageTtsServiceImplVAutoV5() {
    // initialize registers this object as the current log sink. Clearing that first means no later
    // engine message can reach an object that is being destroyed.
    VAutoV5::setCurrentLogSink(nullptr);
    if (!m_dependentDlls.empty()) {
        // Not terminated: forget the entry points before the library goes.
        if (g_engine.library && g_engine.library == m_dependentDlls.front().get())
            g_engine = EntryPoints{};
        releasePlatform();
    }
}

// Routes messages from the engine side into this adapter's log at the matching severity. A level
// other than these three would be dropped without a trace.
void LanguageTtsServiceImplVAutoV5::engineLog(Level level, const std::wstring& text) {
    switch (level) {
    case Level::Debug:
        m_log.debug(text);
        break;
    case Level::Info:
        m_log.info(text);
        break;
    case Level::Error:
        m_log.error(text);
        break;
    }
}

void LanguageTtsServiceImplVAutoV5::preloadDependentDlls(const std::wstring& folder) {
    // The recorded names mark the loading as done. They are stored near the end of this method, so
    // an attempt cut short by an exception is not mistaken for a finished one.
    if (!m_dependentDllNames.empty())
        return;
    const std::vector<std::wstring> names = {L"vautov5.dll"};
    EngineAdapterSupport::Libraries loaded =
        EngineAdapterSupport::loadLibraries(m_log, folder, names, L"Loading DLL:");
    const int engineIndex = EngineAdapterSupport::findLibrary(names, L"vautov5.dll");
    // The index found in names is used on loaded, so the two must keep the same order.
    const EngineLibrary* engine = engineIndex >= 0 ? loaded[engineIndex].get() : nullptr;
    if (!engine)
        OSIL::OSIL_Assert("0 != m_ttsEngineDll", __FILE__, __LINE__);
    // Pointers are collected in a local table and published in one assignment further down. An
    // exception on the way therefore leaves the shared table as it was.
    EntryPoints bound;
    // The vauto types are pointers to functions while resolveAs expects the function type itself,
    // hence remove_pointer_t on each. A new entry point needs both a member in EntryPoints and an
    // assignment here.
    EngineAdapterSupport::resolveAll(m_log, loaded, engine, [&](const EngineLibrary& library) {
        bound.initialize =
            library.resolveAs<std::remove_pointer_t<vauto_ttsInitialize_t>>(L"vauto_ttsInitialize");
        bound.unInitialize =
            library.resolveAs<std::remove_pointer_t<vauto_ttsUnInitialize_t>>(L"vauto_ttsUnInitialize");
        bound.open = library.resolveAs<std::remove_pointer_t<vauto_ttsOpen_t>>(L"vauto_ttsOpen");
        bound.close = library.resolveAs<std::remove_pointer_t<vauto_ttsClose_t>>(L"vauto_ttsClose");
        bound.setOutDevice =
            library.resolveAs<std::remove_pointer_t<vauto_ttsSetOutDevice_t>>(L"vauto_ttsSetOutDevice");
        bound.process = library.resolveAs<std::remove_pointer_t<vauto_ttsProcessText2Speech_t>>(
            L"vauto_ttsProcessText2Speech");
        bound.stop = library.resolveAs<std::remove_pointer_t<vauto_ttsStop_t>>(L"vauto_ttsStop");
        bound.pause = library.resolveAs<std::remove_pointer_t<vauto_ttsPause_t>>(L"vauto_ttsPause");
        bound.resume = library.resolveAs<std::remove_pointer_t<vauto_ttsResume_t>>(L"vauto_ttsResume");
        bound.setParamList =
            library.resolveAs<std::remove_pointer_t<vauto_ttsSetParamList_t>>(L"vauto_ttsSetParamList");
        bound.getParamList =
            library.resolveAs<std::remove_pointer_t<vauto_ttsGetParamList_t>>(L"vauto_ttsGetParamList");
        bound.resourceLoad =
            library.resolveAs<std::remove_pointer_t<vauto_ttsResourceLoad_t>>(L"vauto_ttsResourceLoad");
        bound.resourceUnload =
            library.resolveAs<std::remove_pointer_t<vauto_ttsResourceUnload_t>>(L"vauto_ttsResourceUnload");
        bound.getLanguageList =
            library.resolveAs<std::remove_pointer_t<vauto_ttsGetLanguageList_t>>(L"vauto_ttsGetLanguageList");
        bound.getVoiceList =
            library.resolveAs<std::remove_pointer_t<vauto_ttsGetVoiceList_t>>(L"vauto_ttsGetVoiceList");
        bound.getSpeechDbList =
            library.resolveAs<std::remove_pointer_t<vauto_ttsGetSpeechDBList_t>>(L"vauto_ttsGetSpeechDBList");
        bound.getFileList =
            library.resolveAs<std::remove_pointer_t<vauto_ttsGetFileList_t>>(L"vauto_ttsGetFileList");
        bound.getLipSyncInfo =
            library.resolveAs<std::remove_pointer_t<vauto_ttsGetLipSyncInfo_t>>(L"vauto_ttsGetLipSyncInfo");
    });
    bound.library = engine;
    g_engine = bound;
    m_dependentDllNames = names;
    // Moving the container hands over the owning pointers and not the library objects, so the raw
    // pointer already stored in g_engine.library stays valid.
    m_dependentDlls = std::move(loaded);
}

void LanguageTtsServiceImplVAutoV5::unloadDependentDlls() {
    // The table is emptied before the library goes, because its pointers lead into that library's
    // code.
    g_engine = EntryPoints{};
    EngineAdapterSupport::unloadLibraries(m_log, m_dependentDlls);
}

// Releases the data class first and the heap last, the reverse of the order in which initialize
// obtained them. The final reset leaves blank fields, so a repeated call does not pass on handles
// that were already released.
void LanguageTtsServiceImplVAutoV5::releasePlatform() {
    VAutoV5::releaseDataClass(m_install.dataClass);
    VAutoV5::destroyHeap(m_install.heapHandle);
    m_install = VAUTO_INSTALL{};
}

// Brings up one voice in two stages: the engine fills in a speech class from m_install, then opens
// an instance on that class. The heap and log handles must already be in m_install.
void LanguageTtsServiceImplVAutoV5::startVoice(size_t index) {
    Voice& voice = m_voices[index];
    VAUTO_STATUS status = g_engine.initialize(&m_install, &voice.speechClass);
    if (status != VAUTO_OK)
        fail(L"TTS Initialization Failed, error ", status);
    // Each stage sets its own flag only after its status check, so a voice whose open failed can
    // be told apart from one that was never initialized.
    voice.initialized = true;
    status =
        g_engine.open(voice.speechClass, m_install.heapHandle, m_install.logHandle, &voice.instance, this);
    if (status != VAUTO_OK)
        fail(L"TTS open failed, error ", status);
    voice.opened = true;
}

// Runs in a fixed order: library, platform interfaces, voices, voice parameters, output devices,
// then the stored pitch, volume and speed. Each stage uses handles or lists filled by the one
// before it.
void LanguageTtsServiceImplVAutoV5::initialize() {
    // Cuts the path to at most 256 characters; a longer folder name is shortened without an error.
    g_installPath = m_folder.substr(0, 256);
    preloadDependentDlls(m_folder);
    m_log.debug(L"TTS data install path: " + g_installPath);
    VAutoV5::setCurrentLogSink(this);

    // Drops whatever an earlier initialize left behind. It must come before formatVersion is set,
    // since it resets the whole structure.
    releasePlatform();
    m_install.formatVersion = VAUTO_INSTALL_VERSION;
    VAUTO_STATUS status =
        VAutoV5::vautov5_heap_GetInterface(nullptr, nullptr, &m_install.heapInterface, &m_install.heapHandle);
    if (status != VAUTO_OK)
        fail(L"TTS Initialization Failed (vautov5_heap_GetInterface), error ", status);
    status = VAutoV5::vautov5_critsec_GetInterface(&m_install.critsecInterface, &m_install.critsecHandle);
    if (status != VAUTO_OK)
        fail(L"TTS Initialization Failed, (vautov5_critsec_GetInterface), error ", status);
    status = VAutoV5::vautov5_log_GetInterface(this, &m_install.logInterface, &m_install.logHandle);
    if (status != VAUTO_OK)
        fail(L"TTS Initialization Failed, (vautov5_log_GetInterface) error ", status);
    m_install.brokerInfo = nullptr;
    status =
        VAutoV5::vautov5_data_GetInterface(1, &g_installPath, &m_install.brokerInfo, &m_install.dataInterface,
                                           &m_install.dataHandle, &m_install.dataClass, this);
    if (status != VAUTO_OK)
        fail(L"TTS Initialization Failed, (vautov5_data_GetInterface) error ", status);

    // The first voice has to be started before any list is requested, because the list calls work
    // on its speech class.
    startVoice(0);
    uint16_t languageCount = 16;
    status = g_engine.getLanguageList(m_voices[0].speechClass, m_languageList.data(), &languageCount);
    if (status != VAUTO_OK)
        fail(L"TTS get language list failed, error ", status);
    // Goes in as 3 and comes back as the number of voices found, which decides below whether a
    // second voice is set up.
    m_voiceCount = 3;
    status = g_engine.getVoiceList(m_voices[0].speechClass, m_languageList[0].language, 0, m_voiceList.data(),
                                   &m_voiceCount);
    if (status != VAUTO_OK)
        fail(L"TTS get voice list failed, error ", status);
    m_log.info(L"TTS Number of Voices = " + std::to_wstring(m_voiceCount));
    // At most two voices are started, even when the engine reports three.
    if (m_voiceCount >= 2)
        startVoice(1);

    uint16_t dbCount = 432;
    status = g_engine.getSpeechDbList(m_voices[0].speechClass, m_languageList[0].language, 0,
                                      m_voiceList[0].voiceName, m_speechDbList.data(), &dbCount);
    if (status != VAUTO_OK)
        fail(L"TTS get Speech DB List Failed, error ", status);
    adoptFirstVoice();
    // The language, voice and operating point come from the first entries of the lists just read,
    // so the lists must be filled before this array is built.
    const VAUTO_PARAM params0[4] = {textParam(VAUTO_PARAM_LANGUAGE, m_languageList[0].language),
                                    textParam(VAUTO_PARAM_VOICE, m_voiceList[0].voiceName),
                                    numberParam(VAUTO_PARAM_FREQUENCY, 22),
                                    textParam(VAUTO_PARAM_OPERATING_POINT, m_speechDbList[0].operatingPoint)};
    status = g_engine.setParamList(m_voices[0].instance, params0, 4);
    if (status != VAUTO_OK)
        fail(L"TTS set parameter list failed, error ", status);

    if (m_voiceCount >= 2) {
        std::vector<VAUTO_SPEECHDB> secondDb(432);
        // The earlier call may have overwritten the count, so it is set again before the next
        // query.
        dbCount = 432;
        status = g_engine.getSpeechDbList(m_voices[1].speechClass, m_languageList[0].language,
                                          m_languageList[0].languageCode, m_voiceList[1].voiceName,
                                          secondDb.data(), &dbCount);
        if (status != VAUTO_OK)
            fail(L"TTS get speech DB list failed, error ", status);
        logVoice(1);
        const VAUTO_PARAM params1[4] = {
            textParam(VAUTO_PARAM_LANGUAGE, m_languageList[0].language),
            textParam(VAUTO_PARAM_VOICE, m_voiceList[1].voiceName), numberParam(VAUTO_PARAM_FREQUENCY, 22),
            textParam(VAUTO_PARAM_OPERATING_POINT, m_speechDbList[0].operatingPoint)};
        status = g_engine.setParamList(m_voices[1].instance, params1, 4);
        if (status != VAUTO_OK)
            fail(L"TTS set parameter list failed, error ", status);
    }

    // Uses the same condition as the start of the second voice, so an instance that was never
    // opened gets no output device.
    for (size_t i = 0; i < (m_voiceCount >= 2 ? 2u : 1u); ++i) {
        Voice& voice = m_voices[i];
        // The user record and device live in the Voice, so the addresses given out here outlast
        // this loop. The record holds a raw pointer to the buffer's data: resizing the buffer so
        // that it reallocates would leave that pointer dangling.
        voice.user = VAUTO_OUTDEV_USER{m_outputBuffer.data(), voice.instance};
        voice.device = VAUTO_OUTDEVICE{&voice.user, &LanguageTtsServiceImplVAutoV5::outputCallback};
        status = g_engine.setOutDevice(voice.instance, &voice.device);
        if (status != VAUTO_OK)
            fail(L"TTS set output device failed, error ", status);
    }

    // Must be set before the three setters run, as they do nothing without an active instance.
    // They then send the stored steps to the newly opened engine.
    m_activeInstance = &m_voices[0];
    setPitch(m_pitch);
    setVolume(m_volume);
    setSpeed(m_speed);
    // Comes after the language list is filled, because it looks up the language to decide whether
    // the setting applies.
    readSpeakNaturalNumber();
}

// Clearing the active instance first makes say refuse new text. The voices are then closed while
// the entry points are still bound and the heap they were opened with still exists. Resetting the
// language code forces a new lookup, and the library is unloaded last.
void LanguageTtsServiceImplVAutoV5::terminate() {
    m_activeInstance = nullptr;
    releaseVoices(g_engine);
    releasePlatform();
    m_languageCode = -1;
    unloadDependentDlls();
}

// Static bridge from the engine's C-style callback to onOutput. Without an adapter pointer there
// is nobody to take the audio, so it tells the engine to stop. The pointer must be of exactly this
// class, as the cast from void cannot check it.
VAUTO_STATUS LanguageTtsServiceImplVAutoV5::outputCallback(VAUTO_HANDLE, void* userRecord,
                                                           VAUTO_CALLBACK_MESSAGE* message, void* adapter) {
    if (!adapter)
        return VAUTO_STOP;
    return static_cast<LanguageTtsServiceImplVAutoV5*>(adapter)->onOutput(
        message, static_cast<VAUTO_OUTDEV_USER*>(userRecord));
}

bool LanguageTtsServiceImplVAutoV5::say(const wchar_t* text, unsigned int flags) {
    resetPrompt();
    // A null pointer is treated as empty text. The original wording is kept apart from the spoken
    // form, which may carry number markup, and both are passed to speak.
    const std::wstring original = text ? text : L"";
    if (!m_activeInstance || !g_engine.process)
        return refuseUninitialized(original, flags);
    const std::u16string spoken =
        OSIL::toUtf16(m_speakNaturalNumber ? applySpeakNaturalNumber(original) : original);
    return speak(g_engine.process, original, spoken, flags);
}

void LanguageTtsServiceImplVAutoV5::setSpeed(int speed) {
    OSIL::Guard guard(m_paramMutex);
    if (!hasActiveInstance(L"speed"))
        return;
    // The step returned by loggedStep, not the caller's raw argument, is both looked up and
    // stored. A step of 9, for example, sends 180 to the engine and leaves 9 in m_speed.
    speed = loggedStep(L"setSpeed", speed, MAX_SPEED);
    const VAUTO_STATUS status = sendNumber(g_engine.setParamList, VAUTO_PARAM_SPEED, speedValue(speed));
    if (status != VAUTO_OK)
        fail(L"Call to setSpeed Failed, error ", status);
    m_speed = speed;
}

void LanguageTtsServiceImplVAutoV5::setPitch(int pitch) {
    OSIL::Guard guard(m_paramMutex);
    if (!hasActiveInstance(L"pitch"))
        return;
    // Returns without storing the new step when the voice has a fixed pitch. The check takes no
    // lock itself, so calling it with m_paramMutex held does not deadlock.
    if (!canPitchBeAdjusted())
        return;
    pitch = loggedStep(L"setPitch", pitch, 9);
    // Any gender other than male uses the female table. Step 5 is thus sent as 58 for a male voice
    // and 60 otherwise.
    const VAUTO_STATUS status =
        sendNumber(g_engine.setParamList, VAUTO_PARAM_PITCH, pitchValue(pitch, m_gender == TTS_GENDER_MALE));
    if (status != VAUTO_OK)
        fail(L"Call to setPitch Failed, error ", status);
    m_pitch = pitch;
}

// Works like the other setters but logs the attempted step and throws directly. On failure
// m_volume keeps its previous value, since it is assigned only after the check.
void LanguageTtsServiceImplVAutoV5::setVolume(int volume) {
    OSIL::Guard guard(m_paramMutex);
    if (!hasActiveInstance(L"volume"))
        return;
    volume = loggedStep(L"setVolume", volume, 9);
    const VAUTO_STATUS status = sendNumber(g_engine.setParamList, VAUTO_PARAM_VOLUME, volumeValue(volume));
    if (status != VAUTO_OK) {
        m_log.error(L"Call to setVolume to: " + std::to_wstring(volume) + L" failed, error " + hex(status));
        throw tts_library_exception();
    }
    m_volume = volume;
}

// Asks the engine for the active operating point and accepts pitch changes only for "bet2". A
// failed query is logged as a warning and counts as not adjustable, so setPitch returns quietly
// instead of failing.
bool LanguageTtsServiceImplVAutoV5::canPitchBeAdjusted() {
    if (!m_activeInstance || !g_engine.getParamList)
        return false;
    VAUTO_PARAM param{};
    param.id = VAUTO_PARAM_OPERATING_POINT;
    const VAUTO_STATUS status = g_engine.getParamList(m_activeInstance->instance, &param, 1);
    if (status != VAUTO_OK) {
        m_log.warn(L"Call to determine if pitch is changeable failed. Err: " + std::to_wstring(status));
        return false;
    }
    // Forces a terminator into the last slot, so the length scan in the comparison below cannot
    // run beyond the array.
    param.value.text[127] = 0;
    if (std::u16string_view(param.value.text) == u"bet2") {
        m_log.info(L"LanguageTtsServiceImplVAutoV5::canPitchBeAdjusted - TTS supports changing of pitch");
        return true;
    }
    m_log.info(L"LanguageTtsServiceImplVAutoV5::canPitchBeAdjusted - TTS does not support changing of pitch");
    return false;
}

// Finds the program's language code for the first language the engine listed and caches it. A miss
// returns -1 without changing the cache, so the next call searches again. The name is logged only
// when a lookup succeeds, not when the cached code is returned.
int LanguageTtsServiceImplVAutoV5::getLanguage(bool verbose) {
    if (m_languageCode != -1)
        return m_languageCode;
    const VAUTO_LANGUAGE& first = m_languageList[0];
    for (const LanguageRow& row : LANGUAGES) {
        // Code and name must both match: engine code 32 with the name "Japanese" gives 11, but
        // code 32 with another name finds nothing.
        if (row.engineCode == first.languageCode && std::u16string_view(first.language) == row.name) {
            if (verbose)
                m_log.info(L"Language is " + fromU16(row.name));
            m_languageCode = row.languageCode;
            return m_languageCode;
        }
    }
    return -1;
}

int LanguageTtsServiceImplVAutoV5::getLCID(bool verbose) {
    return lcidOf(LANGUAGES, getLanguage(verbose), verbose);
}

// The two sets differ only when the language code is 9, Finnish in the table, where the last male
// value is 6 instead of 5. The cached code is read directly, so before a successful getLanguage
// call it is -1 and gives 5.
void LanguageTtsServiceImplVAutoV5::getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults,
                                                          TTS_VOICE_PARAMS& maleDefaults) {
    femaleDefaults = TTS_VOICE_PARAMS{9, 6, 5};
    maleDefaults = TTS_VOICE_PARAMS{9, 6, m_languageCode == 9 ? 6 : 5};
}

void LanguageTtsServiceImplVAutoV5::readSpeakNaturalNumber() {
    const int code = getLanguage(false);
    // Only Taiwanese Mandarin (24), Chinese Mandarin (20) and Hong Kong Cantonese (34) go on to
    // read the setting.
    if (code != 24 && code != 20 && code != 34)
        return;
    OSIL::RegKey key;
    std::wstring text;
    if (OSIL::regOpenKey(OSIL::HKEY_LOCAL_MACHINE, L"Brontheim\\CONFIG_PARAMS\\DIAG_FILE", key,
                         OSIL::KEY_READ) == 0) {
        // At most 9 bytes: four characters and the terminator.
        char16_t raw[5] = {};
        uint32_t rawSize = 9;
        uint32_t type = 0;
        if (OSIL::regQueryValue(key, L"SpeakNaturalNumber", &type, raw, &rawSize) == 0 &&
            (type == OSIL::REG_SZ || type == OSIL::REG_EXPAND_SZ)) {
            // Turns the byte count into characters, at most four, and cuts at the first null. A
            // stored "1" with its terminator takes 4 bytes, giving two characters that are trimmed
            // to "1".
            std::u16string_view value(raw, std::min<size_t>(rawSize / 2, 4));
            text = OSIL::fromUtf16(value.substr(0, value.find(u'\0')));
        }
        OSIL::regCloseKey(key);
    }
    // A missing key, a value of another type and any number but 1 all end in the same branch,
    // which leaves the flag unchanged.
    if (!text.empty() && std::wcstol(text.c_str(), nullptr, 10) == 1) {
        m_log.info(L"Got SpeakNaturalNumber Config Param: " + text);
        m_speakNaturalNumber = true;
    } else {
        m_log.info(L"Couldn't get SpeakNaturalNumber Config Param");
    }
}

std::wstring LanguageTtsServiceImplVAutoV5::applySpeakNaturalNumber(const std::wstring& text) const {
    std::wstring result;
    size_t start = 0;
    while (true) {
        // Only the plain space separates words. Two spaces in a row produce an empty token, which
        // keeps the original spacing in the result.
        const size_t end = text.find(L' ', start);
        const std::wstring token =
            text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        bool number = false;
        // Single characters are never wrapped, so "7" passes through unchanged while "42" is
        // marked.
        if (token.size() > 1) {
            wchar_t* rest = nullptr;
            std::wcstod(token.c_str(), &rest);
            // The whole token must be consumed by the conversion: "-12" and "1e5" count as
            // numbers, while "42," does not because the comma is left over.
            number = rest && *rest == 0 && rest != token.c_str();
        }
        if (number)
            result +=
                std::wstring(1, wchar_t(27)) + L"\\tn=number\\" + token + wchar_t(27) + L"\\tn=normal\\";
        else
            result += token;
        if (end == std::wstring::npos)
            break;
        // The space is put back only when another token follows, so no trailing blank is added to
        // the text.
        result += L' ';
        start = end + 1;
    }
    m_log.info(L"SpeakNaturalNumber final string result: " + result);
    return result;
}

// Registers a factory under ADAPTER_VAUTOV5. The data directory becomes the constructor's module
// directory, and the audio buffer is passed by reference, so it has to outlive the adapter created
// here.
BRONTHEIM_REGISTER_TTS_ADAPTER(ADAPTER_VAUTOV5, [](const EngineAdapterArgs& args) {
    return std::make_unique<LanguageTtsServiceImplVAutoV5>(args.logger, args.dataDirectory, args.languageId,
                                                           args.audioBuffer);
})

} // namespace DidaruzuDovodoro::Language
