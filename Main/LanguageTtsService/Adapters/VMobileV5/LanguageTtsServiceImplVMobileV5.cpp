// The VMobileV5 engine adapter.
#include "Main/LanguageTtsService/Adapters/VMobileV5/LanguageTtsServiceImplVMobileV5.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/EngineFactory.h"

#include <fmt/xchar.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>

namespace DidaruzuDovodoro::Language {

using EngineAdapterSupport::hex;
using VAutoV5Family::fromU16;
using VAutoV5Family::numberParam;
using VAutoV5Family::textParam;

namespace {

// Process-wide binding of "vmobilev5_api.dll".
struct EntryPoints {
    const EngineLibrary* library = nullptr;
    vmobile_ttsInitialize_t initialize = nullptr;
    vmobile_ttsUnInitialize_t unInitialize = nullptr;
    vmobile_ttsOpen_t open = nullptr;
    vmobile_ttsClose_t close = nullptr;
    vmobile_ttsSetOutDevice_t setOutDevice = nullptr;
    vmobile_ttsProcessText2Speech_t process = nullptr;
    vmobile_ttsStop_t stop = nullptr;
    vmobile_ttsPause_t pause = nullptr;
    vmobile_ttsResume_t resume = nullptr;
    vmobile_ttsSetParamList_t setParamList = nullptr;
    vmobile_ttsGetParamList_t getParamList = nullptr;
    vmobile_ttsGetLanguageList_t getLanguageList = nullptr;
    vmobile_ttsGetVoiceList_t getVoiceList = nullptr;
    vmobile_ttsGetSpeechDBList_t getSpeechDbList = nullptr;
    vmobile_ttsGetFileList_t getFileList = nullptr;
    vmobile_ttsGetLipSyncInfo_t getLipSyncInfo = nullptr;
};

EntryPoints g_engine;
std::wstring g_languagePath;
std::wstring g_commonPath;

struct LanguageRow {
    const char16_t* identifier;
    const wchar_t* name;
    int languageCode;
    int primary;
    int sub;
};

constexpr std::array<LanguageRow, 12> LANGUAGES = {{
    {u"1", L"British English", 5, 9, 2},
    {u"2", L"French", 2, 12, 1},
    {u"3", L"German", 4, 7, 1},
    {u"4", L"Spanish", 1, 10, 1},
    {u"5", L"Italian", 7, 16, 1},
    {u"10", L"American English", 0, 9, 1},
    {u"83", L"Mexican Spanish", 10, 10, 2},
    {u"51", L"French Canadian", 6, 12, 3},
    {u"20", L"Australian English", 17, 9, 3},
    {u"29", L"Taiwanese Mandarin", 24, 4, 1},
    {u"25", L"Czech", 21, 5, 1},
    {u"14", L"Turkish", 25, 31, 1},
}};

constexpr int SPEED_TABLE[10] = {0, 80, 90, 100, 110, 120, 130, 140, 150, 155};
constexpr int PITCH_TABLE[10] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
constexpr int VOLUME_TABLE[10] = {0, 1, 10, 20, 30, 40, 50, 60, 70, 80};

} // namespace

int LanguageTtsServiceImplVMobileV5::speedValue(int step) {
    return step >= 1 && step <= 9 ? SPEED_TABLE[step] : 0;
}
int LanguageTtsServiceImplVMobileV5::pitchValue(int step) {
    return step >= 1 && step <= 9 ? PITCH_TABLE[step] : 0;
}
int LanguageTtsServiceImplVMobileV5::volumeValue(int step) {
    return step >= 1 && step <= 9 ? VOLUME_TABLE[step] : 0;
}

LanguageTtsServiceImplVMobileV5::LanguageTtsServiceImplVMobileV5(std::shared_ptr<Logger> logger,
                                                                 const std::wstring& moduleDirectory,
                                                                 const std::wstring&,
                                                                 std::vector<unsigned char>& outputBuffer)
    : VAutoV5FamilyAdapter(L"LanguageTtsServiceImplVMobileV5",
                           {SAMPLING_FREQUENCY, FIRST_REQUEST_BYTES, REQUEST_BYTES}, MAX_SPEED, logger,
                           moduleDirectory,
                           // The engine is asked to fill up to 32000 bytes once audio has started.
                           outputBuffer, REQUEST_BYTES) {}

LanguageTtsServiceImplVMobileV5::~LanguageTtsServiceImplVMobileV5() {
    // Not terminated: forget the entry points before the libraries go.
    for (const auto& library : m_dependentDlls)
        if (g_engine.library == library.get())
            g_engine = EntryPoints{};
}

void LanguageTtsServiceImplVMobileV5::preloadDependentDlls(const std::wstring& folder) {
    if (!m_dependentDllNames.empty())
        return;
    const std::vector<std::wstring> names = {L"vmobilev5_common.dll", L"vmobilev5_api.dll"};
    EngineAdapterSupport::Libraries loaded =
        EngineAdapterSupport::loadLibraries(m_log, folder, names, L"QXLD Loading DLL:", true);
    const int engineIndex = EngineAdapterSupport::findLibrary(names, L"vmobilev5_api.dll");
    const EngineLibrary* engine = engineIndex >= 0 ? loaded[engineIndex].get() : nullptr;
    if (!engine)
        OSIL::OSIL_Assert("0 != m_ttsEngineDll", __FILE__, __LINE__);
    EntryPoints bound;
    EngineAdapterSupport::resolveAll(m_log, loaded, engine, [&](const EngineLibrary& library) {
        bound.initialize =
            library.resolveAs<std::remove_pointer_t<vmobile_ttsInitialize_t>>(L"vmobile_ttsInitialize");
        bound.unInitialize =
            library.resolveAs<std::remove_pointer_t<vmobile_ttsUnInitialize_t>>(L"vmobile_ttsUnInitialize");
        bound.open = library.resolveAs<std::remove_pointer_t<vmobile_ttsOpen_t>>(L"vmobile_ttsOpen");
        bound.close = library.resolveAs<std::remove_pointer_t<vmobile_ttsClose_t>>(L"vmobile_ttsClose");
        bound.setOutDevice =
            library.resolveAs<std::remove_pointer_t<vmobile_ttsSetOutDevice_t>>(L"vmobile_ttsSetOutDevice");
        bound.process = library.resolveAs<std::remove_pointer_t<vmobile_ttsProcessText2Speech_t>>(
            L"vmobile_ttsProcessText2Speech");
        bound.stop = library.resolveAs<std::remove_pointer_t<vmobile_ttsStop_t>>(L"vmobile_ttsStop");
        bound.pause = library.resolveAs<std::remove_pointer_t<vmobile_ttsPause_t>>(L"vmobile_ttsPause");
        bound.resume = library.resolveAs<std::remove_pointer_t<vmobile_ttsResume_t>>(L"vmobile_ttsResume");
        bound.setParamList =
            library.resolveAs<std::remove_pointer_t<vmobile_ttsSetParamList_t>>(L"vmobile_ttsSetParamList");
        bound.getParamList =
            library.resolveAs<std::remove_pointer_t<vmobile_ttsGetParamList_t>>(L"vmobile_ttsGetParamList");
        bound.getLanguageList = library.resolveAs<std::remove_pointer_t<vmobile_ttsGetLanguageList_t>>(
            L"vmobile_ttsGetLanguageList");
        bound.getVoiceList =
            library.resolveAs<std::remove_pointer_t<vmobile_ttsGetVoiceList_t>>(L"vmobile_ttsGetVoiceList");
        bound.getSpeechDbList = library.resolveAs<std::remove_pointer_t<vmobile_ttsGetSpeechDBList_t>>(
            L"vmobile_ttsGetSpeechDBList");
        bound.getFileList =
            library.resolveAs<std::remove_pointer_t<vmobile_ttsGetFileList_t>>(L"vmobile_ttsGetFileList");
        bound.getLipSyncInfo = library.resolveAs<std::remove_pointer_t<vmobile_ttsGetLipSyncInfo_t>>(
            L"vmobile_ttsGetLipSyncInfo");
    });
    bound.library = engine;
    g_engine = bound;
    m_dependentDllNames = names;
    m_dependentDlls = std::move(loaded);
}

void LanguageTtsServiceImplVMobileV5::unloadDependentDlls() {
    g_engine = EntryPoints{};
    EngineAdapterSupport::unloadLibraries(m_log, m_dependentDlls);
}

void LanguageTtsServiceImplVMobileV5::startVoice(size_t index) {
    Voice& voice = m_voices[index];
    VMOBILE_STATUS status = g_engine.initialize(&m_install, &voice.speechClass);
    if (status != VAUTO_OK)
        fail(L"TTS Initialization Failed, error ", status);
    voice.initialized = true;
    status = g_engine.open(voice.speechClass, &voice.instance, this);
    if (status != VAUTO_OK)
        fail(L"Open Failed, error ", status);
    voice.opened = true;
}

void LanguageTtsServiceImplVMobileV5::initialize() {
    preloadDependentDlls(m_folder);
    // The folder carries its trailing separator.
    g_languagePath = (m_folder + L"languages").substr(0, 256);
    g_commonPath = (m_folder + L"common").substr(0, 256);
    m_log.debug(L"TTS lang install path: " + g_languagePath);
    m_log.debug(L"TTS common install path: " + g_commonPath);
    m_languagePath = OSIL::toUtf16(g_languagePath);
    m_commonPath = OSIL::toUtf16(g_commonPath);
    m_languagePaths[0] = m_languagePath.c_str();
    m_install = VMOBILE_INSTALL{VMOBILE_INSTALL_VERSION, m_commonPath.c_str(), m_languagePaths, 0, 0};
    VMOBILE_STATUS status;

    startVoice(0);
    uint16_t languageCount = 16;
    status = g_engine.getLanguageList(m_voices[0].speechClass, m_languageList.data(), &languageCount);
    if (status != VAUTO_OK)
        fail(L"Get Language List Failed, error ", status);
    m_voiceCount = 3;
    status = g_engine.getVoiceList(m_voices[0].speechClass, m_languageList[0].language, 0, m_voiceList.data(),
                                   &m_voiceCount);
    if (status != VAUTO_OK)
        fail(L"Get Voice List Failed, error ", status);
    if (m_voiceCount >= 2)
        startVoice(1);

    uint16_t dbCount = 432;
    status = g_engine.getSpeechDbList(m_voices[0].speechClass, m_languageList[0].language, 0,
                                      m_voiceList[0].voiceName, m_speechDbList.data(), &dbCount);
    if (status != VAUTO_OK)
        fail(L"Get Speech DB List Failed, error ", status);
    adoptFirstVoice();
    const VMOBILE_PARAM params0[4] = {
        textParam(VAUTO_PARAM_LANGUAGE, m_languageList[0].language),
        textParam(VAUTO_PARAM_VOICE, m_voiceList[0].voiceName), numberParam(VAUTO_PARAM_FREQUENCY, 16),
        textParam(VAUTO_PARAM_OPERATING_POINT, m_speechDbList[0].operatingPoint)};
    status = g_engine.setParamList(m_voices[0].instance, params0, 4);
    if (status != VAUTO_OK)
        fail(L"Set Parameter List Failed, error ", status);

    if (m_voiceCount >= 2) {
        std::vector<VMOBILE_SPEECHDB> secondDb(432);
        status = g_engine.getSpeechDbList(m_voices[1].speechClass, m_languageList[0].language, 0,
                                          m_voiceList[1].voiceName, secondDb.data(), &dbCount);
        if (status != VAUTO_OK)
            fail(L"Get Speech DB List Failed, error ", status);
        logVoice(1);
        const VMOBILE_PARAM params1[5] = {
            textParam(VAUTO_PARAM_LANGUAGE, m_languageList[0].language),
            textParam(VAUTO_PARAM_VOICE, m_voiceList[1].voiceName), numberParam(VAUTO_PARAM_FREQUENCY, 16),
            textParam(VAUTO_PARAM_OPERATING_POINT, m_speechDbList[0].operatingPoint),
            numberParam(VAUTO_PARAM_EXTRA18, 50)};
        status = g_engine.setParamList(m_voices[1].instance, params1, 5);
        if (status != VAUTO_OK)
            fail(L"Set Parameter List Failed, error ", status);
    }

    for (size_t i = 0; i < (m_voiceCount >= 2 ? 2u : 1u); ++i) {
        Voice& voice = m_voices[i];
        voice.user = VMOBILE_OUTDEV_USER{m_outputBuffer.data(), voice.instance};
        voice.device = VMOBILE_OUTDEVICE{&voice.user, &LanguageTtsServiceImplVMobileV5::outputCallback};
        status = g_engine.setOutDevice(voice.instance, &voice.device);
        if (status != VAUTO_OK)
            fail(L"Set Output Device Failed, error ", status);
    }

    m_activeInstance = &m_voices[0];
    setPitch(m_pitch);
    setVolume(m_volume);
    setSpeed(m_speed);
}

void LanguageTtsServiceImplVMobileV5::terminate() {
    m_activeInstance = nullptr;
    releaseVoices(g_engine);
    m_languageCode = -1;
    unloadDependentDlls();
}

VMOBILE_STATUS LanguageTtsServiceImplVMobileV5::outputCallback(VMOBILE_HANDLE, void* userRecord,
                                                               VMOBILE_CALLBACK_MESSAGE* message,
                                                               void* adapter) {
    if (!adapter)
        return VAUTO_OK;
    return static_cast<LanguageTtsServiceImplVMobileV5*>(adapter)->onOutput(
        message, static_cast<VMOBILE_OUTDEV_USER*>(userRecord));
}

bool LanguageTtsServiceImplVMobileV5::say(const wchar_t* text, unsigned int flags) {
    resetPrompt();
    if (!text) {
        m_log.error(L"Provided NULL ptr to say");
        throw std::runtime_error("Provided NULL ptr to say");
    }
    const std::wstring original = text;
    if (!m_activeInstance || !g_engine.process)
        return refuseUninitialized(original, flags);
    return speak(g_engine.process, original, OSIL::toUtf16(original), flags);
}

void LanguageTtsServiceImplVMobileV5::setSpeed(int speed) {
    OSIL::Guard guard(m_paramMutex);
    if (!hasActiveInstance(L"speed"))
        return;
    speed = loggedStep(L"setSpeed", speed, MAX_SPEED);
    const VMOBILE_STATUS status = sendNumber(g_engine.setParamList, VAUTO_PARAM_SPEED, speedValue(speed));
    if (status != VAUTO_OK)
        fail(L"Call to setSpeed Failed, error ", status);
    m_speed = speed;
}

void LanguageTtsServiceImplVMobileV5::setPitch(int pitch) {
    OSIL::Guard guard(m_paramMutex);
    if (!hasActiveInstance(L"pitch"))
        return;
    pitch = loggedStep(L"setPitch", pitch, 9);
    const VMOBILE_STATUS status = sendNumber(g_engine.setParamList, VAUTO_PARAM_PITCH, pitchValue(pitch));
    if (status != VAUTO_OK)
        fail(L"Call to setPitch Failed, error ", status);
    m_pitch = pitch;
}

void LanguageTtsServiceImplVMobileV5::setVolume(int volume) {
    OSIL::Guard guard(m_paramMutex);
    if (!hasActiveInstance(L"volume"))
        return;
    volume = loggedStep(L"setVolume", volume, 9);
    const VMOBILE_STATUS status = sendNumber(g_engine.setParamList, VAUTO_PARAM_VOLUME, volumeValue(volume));
    if (status != VAUTO_OK) {
        m_log.error(L"Call to setVolume to: " + std::to_wstring(volume) + L" failed, error " + hex(status));
        throw tts_library_exception();
    }
    m_volume = volume;
}

int LanguageTtsServiceImplVMobileV5::getLanguage(bool verbose) {
    if (m_languageCode != -1)
        return m_languageCode;
    const std::u16string_view identifier(m_languageList[0].language);
    for (const LanguageRow& row : LANGUAGES) {
        if (identifier == row.identifier) {
            if (verbose)
                m_log.info(std::wstring(L"Language is ") + row.name);
            m_languageCode = row.languageCode;
            return m_languageCode;
        }
    }
    return -1;
}

int LanguageTtsServiceImplVMobileV5::getLCID(bool verbose) {
    return lcidOf(LANGUAGES, getLanguage(verbose), verbose);
}

void LanguageTtsServiceImplVMobileV5::getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults,
                                                            TTS_VOICE_PARAMS& maleDefaults) {
    femaleDefaults = TTS_VOICE_PARAMS{9, 6, 5};
    maleDefaults = TTS_VOICE_PARAMS{9, 6, 5};
}

BRONTHEIM_REGISTER_TTS_ADAPTER(ADAPTER_VMOBILEV5, [](const EngineAdapterArgs& args) {
    return std::make_unique<LanguageTtsServiceImplVMobileV5>(args.logger, args.dataDirectory, args.languageId,
                                                             args.audioBuffer);
})

} // namespace DidaruzuDovodoro::Language
