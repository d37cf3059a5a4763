// The ProtTTS engine adapters: library loading by decorated names, start-up, the chunk loop of a
// prompt, the level tables and the language detection.
#include "Main/LanguageTtsService/Adapters/ProtTTS/LanguageTtsServiceImplProtTts.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/LanguageTtsService/Adapters/EngineAdapterSupport.h"
#include "Main/LanguageTtsService/EngineFactory.h"
#include "Main/LanguageTtsService/EngineLibrary.h"
#include "Platform/SpeechEngines/ProtTTS/DecoratedNames.h"
#include "Platform/SpeechEngines/ProtTTS/ProtTtsEngine.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace DidaruzuDovodoro::Language {

namespace {

namespace ProtTts = Platform::SpeechEngines::ProtTts;

struct EntryPoints {
    ProtTts::InitText_t* initText = nullptr;
    ProtTts::InitUShort_t* initUShort = nullptr; // AlphaNumMobile
    ProtTts::InitWChar_t* initWChar = nullptr;   // Alpineon
    ProtTts::Deinit_t* deinit = nullptr;
    ProtTts::SetInt_t* setVolume = nullptr;
    ProtTts::SetInt_t* setPitch = nullptr;
    ProtTts::SetInt_t* setRate = nullptr;
    ProtTts::SynthesizeText_t* synthesizeText = nullptr;
    ProtTts::SynthesizeUShort_t* synthesizeUShort = nullptr; // AlphaNumMobile
    ProtTts::SynthesizeWChar_t* synthesizeWChar = nullptr;   // Alpineon
    ProtTts::SynthesizeDump_t* synthesizeDump = nullptr;     // Alpineon
    ProtTts::StopWithChunk_t* stopWithChunk = nullptr;       // AlphaNumMobile
    ProtTts::Stop_t* stop = nullptr;                         // Alpineon
    ProtTts::SetOutputFormat_t* setOutputFormat = nullptr;
};

// Class-wide state: one engine library, entry points and data path per adapter class.
struct ClassState {
    EngineLibrary m_ttsEngineDll;
    EntryPoints entryPoints;
    bool loaded = false;
    char16_t dataPath[ProtTtsAdapter::MAX_DATA_PATH + 1] = {};
};

ClassState& classState(ProtTtsAdapter::Variant variant) {
    static ClassState alphaNumMobile;
    static ClassState alpineon;
    return variant == ProtTtsAdapter::Variant::AlphaNumMobile ? alphaNumMobile : alpineon;
}

const wchar_t* engineLibraryName(ProtTtsAdapter::Variant variant) {
    return variant == ProtTtsAdapter::Variant::AlphaNumMobile ? L"wince_sint.dll" : L"wince_proteus.dll";
}

// The export under its decorated name, else under its mapped C name; the error names the former.
template <typename Function> Function* resolveDecorated(const EngineLibrary& library, const char* name) {
    try {
        return library.resolveAs<Function>(OSIL::widen(name));
    } catch (const std::runtime_error&) {
        try {
            return library.resolveAs<Function>(OSIL::widen(Platform::SpeechEngines::mapDecoratedName(name)));
        } catch (const std::runtime_error&) {
        }
        throw;
    }
}

struct LocaleRow {
    int32_t code;
    uint16_t primary;
    uint16_t sub;
    uint16_t sort;
};

// Serbian gets its own locale id (Serbian, Latin script: 0x081A), not the Croatian one.
constexpr LocaleRow ALPHANUMMOBILE_ROWS[] = {{LanguageTtsServiceImplAlphaNumMobile::CROATIAN, 0x1A, 1, 0},
                                             {LanguageTtsServiceImplAlphaNumMobile::SERBIAN, 0x1A, 2, 0}};
constexpr LocaleRow ALPINEON_ROWS[] = {{LanguageTtsServiceImplAlpineon::SLOVENIAN, 0x24, 1, 0}};

size_t levelIndex(int level) {
    return static_cast<size_t>(std::clamp(level, 0, 9));
}

} // namespace

ProtTtsAdapter::ProtTtsAdapter(Variant variant, std::shared_ptr<Logger> logger,
                               const std::wstring& dataDirectory)
    : LanguageTtsServiceImplBase(logger, dataDirectory,
                                 EngineTraits{.samplingFrequency = SAMPLING_FREQUENCY}),
      m_variant(variant), m_dataDirectory(dataDirectory) {}

ProtTtsAdapter::~ProtTtsAdapter() {
    ClassState& state = classState(m_variant);
    if (m_dependentDllCount > 0 && state.m_ttsEngineDll.isLoaded()) {
        state.entryPoints = EntryPoints{};
        state.loaded = false;
        state.m_ttsEngineDll.unload();
    }
}

bool ProtTtsAdapter::engineLoaded(Variant variant) {
    return classState(variant).loaded;
}

const wchar_t* ProtTtsAdapter::className() const {
    return m_variant == Variant::AlphaNumMobile ? L"LanguageTtsServiceImplAlphaNumMobile"
                                                : L"LanguageTtsServiceImplAlpineon";
}

void ProtTtsAdapter::resolveEngineEntryPoints() {
    ClassState& state = classState(m_variant);
    EngineLibrary& dll = state.m_ttsEngineDll;
    if (!dll.isLoaded())
        OSIL::OSIL_Assert("0 != m_ttsEngineDll", "LanguageTtsService\\LanguageTtsServiceImplProtTts",
                          __LINE__);
    try {
        using namespace ProtTts;
        EntryPoints e;
        const bool anm = m_variant == Variant::AlphaNumMobile;
        e.initText = resolveDecorated<InitText_t>(dll, INIT_TEXT);
        if (anm)
            e.initUShort = resolveDecorated<InitUShort_t>(dll, INIT_USHORT);
        else
            e.initWChar = resolveDecorated<InitWChar_t>(dll, INIT_WCHAR);
        e.deinit = resolveDecorated<Deinit_t>(dll, DEINIT);
        e.setVolume = resolveDecorated<SetInt_t>(dll, SET_VOLUME);
        e.setPitch = resolveDecorated<SetInt_t>(dll, SET_PITCH);
        e.setRate = resolveDecorated<SetInt_t>(dll, SET_RATE);
        e.synthesizeText = resolveDecorated<SynthesizeText_t>(dll, SYNTHESIZE_TEXT);
        if (anm) {
            e.synthesizeUShort = resolveDecorated<SynthesizeUShort_t>(dll, SYNTHESIZE_UTEXT_USHORT);
            e.stopWithChunk = resolveDecorated<StopWithChunk_t>(dll, STOP_WITH_CHUNK);
        } else {
            e.synthesizeWChar = resolveDecorated<SynthesizeWChar_t>(dll, SYNTHESIZE_UTEXT_WCHAR);
            e.synthesizeDump = resolveDecorated<SynthesizeDump_t>(dll, SYNTHESIZE_DUMP);
            e.stop = resolveDecorated<Stop_t>(dll, STOP);
        }
        e.setOutputFormat = resolveDecorated<SetOutputFormat_t>(dll, SET_OUTPUT_FORMAT);
        state.entryPoints = e;
        state.loaded = true;
    } catch (const std::runtime_error& ex) {
        BRONTHEIM_LOG(logger(), error,
                      OSIL::widen(ex.what()) + L" in the tts engine dll, hModule = " +
                          fmt::format(L"{}", dll.handle()));
        throw tts_library_exception();
    }
}

void ProtTtsAdapter::preloadDependentDlls(const std::wstring& directory) {
    if (!m_dependentDllNames.empty())
        return;
    ClassState& state = classState(m_variant);
    const wchar_t* name = engineLibraryName(m_variant);
    const std::wstring path = directory + name;
    try {
        BRONTHEIM_LOG(logger(), debug, L"QXLD Loading DLL:" + path);
        if (!state.m_ttsEngineDll.load(directory, name)) {
            BRONTHEIM_LOG(logger(), fatal,
                          L"Failed to load Language dependent DLL '" + path + L"'; error was " +
                              state.m_ttsEngineDll.errorText());
            throw tts_library_exception();
        }
        resolveEngineEntryPoints();
    } catch (const tts_library_exception&) {
        state.entryPoints = EntryPoints{};
        state.loaded = false;
        EngineAdapterSupport::releaseLibrary(EngineAdapterSupport::AdapterLog(logger()),
                                             state.m_ttsEngineDll);
        throw;
    }
    m_dependentDllNames.push_back(name);
    m_dependentDllCount = 1;
}

void ProtTtsAdapter::unloadDependentDlls() {
    ClassState& state = classState(m_variant);
    state.entryPoints = EntryPoints{};
    state.loaded = false;
    const size_t count = std::exchange(m_dependentDllCount, 0);
    EngineAdapterSupport::unloadEngineLibrary(EngineAdapterSupport::AdapterLog(logger()),
                                              state.m_ttsEngineDll, count, count > 0);
}

void ProtTtsAdapter::initialize() {
    ClassState& state = classState(m_variant);
    if (m_dataDirectory.size() > MAX_DATA_PATH) {
        BRONTHEIM_LOG(logger(), error, L"TTS data install path is too long: " + m_dataDirectory);
        throw tts_library_exception();
    }
    const std::u16string path = OSIL::toUtf16(m_dataDirectory);
    if (path.size() > MAX_DATA_PATH) {
        BRONTHEIM_LOG(logger(), error, L"TTS data install path is too long: " + m_dataDirectory);
        throw tts_library_exception();
    }
    std::fill(std::begin(state.dataPath), std::end(state.dataPath), u'\0');
    std::copy(path.begin(), path.end(), state.dataPath);

    preloadDependentDlls(m_dataDirectory);
    if (!state.loaded) {
        // A terminated adapter keeps its library names and does not load the engine again.
        BRONTHEIM_LOG(logger(), error, L"TTS engine library is not loaded, cannot initialize");
        throw tts_library_exception();
    }
    BRONTHEIM_LOG(logger(), debug, L"TTS data install path: " + m_dataDirectory);
    const EntryPoints& e = state.entryPoints;
    const bool initialized = m_variant == Variant::AlphaNumMobile
                                 ? e.initUShort(reinterpret_cast<unsigned short*>(state.dataPath))
                                 : e.initWChar(state.dataPath);
    if (!initialized) {
        BRONTHEIM_LOG(logger(), error, L"TTS Initialization Failed");
        throw tts_library_exception();
    }
    if (!e.setOutputFormat(ProtTts::VOICE_ENCODING_PCM16, ProtTts::SAMPLING_FREQUENCY_11025)) {
        BRONTHEIM_LOG(logger(), error, L"TTS Initialization Failed, error calling setOutputFormat API");
        throw tts_library_exception();
    }
    m_language = languageCodeAtStart();
    setPitch(m_pitch);
    setVolume(m_volume);
    setSpeed(m_speed);
}

void ProtTtsAdapter::terminate() {
    ClassState& state = classState(m_variant);
    bool ok = true;
    if (state.loaded)
        ok = state.entryPoints.deinit();
    BRONTHEIM_LOG(logger(), info, L"TTS Terminating TTS");
    if (!ok)
        BRONTHEIM_LOG(logger(), error, L"TTS Uninitialization Failed");
    m_language = -1;
    unloadDependentDlls();
}

int ProtTtsAdapter::synthesize(const std::u16string* text, char*& chunk, int& length) {
    const EntryPoints& e = classState(m_variant).entryPoints;
    if (m_variant == Variant::AlphaNumMobile)
        return e.synthesizeUShort(text ? reinterpret_cast<const unsigned short*>(text->c_str()) : nullptr,
                                  chunk, length);
    return e.synthesizeWChar(text ? text->c_str() : nullptr, chunk, length);
}

void ProtTtsAdapter::logSuccess(int status) {
    if (m_variant == Variant::AlphaNumMobile)
        BRONTHEIM_LOG(logger(), info,
                      fmt::format(L"TTS: Synthesization successfully finished, ttsStatus = {}", status));
    else
        BRONTHEIM_LOG(logger(), info, L"TTS: Synthesization successfully finished");
}

bool ProtTtsAdapter::say(const wchar_t* text, unsigned int flags) {
    m_firstBuffer = false;
    if (!text) {
        BRONTHEIM_LOG(logger(), error, L"Provided NULL ptr to say");
        throw std::runtime_error("Provided NULL ptr to say");
    }
    ClassState& state = classState(m_variant);
    if (!state.loaded) {
        BRONTHEIM_LOG(logger(), error, L"TTS engine is not loaded... cannot speak");
        notifySpeechStarted(text, flags);
        endPromptAborted();
        return false;
    }
    openDiagAudioFile();
    notifySpeechStarted(text, flags);
    const std::u16string units = OSIL::toUtf16(text);
    char* chunk = nullptr;
    int length = 0;
    int status = synthesize(&units, chunk, length);
    bool stopped = false;
    while (status > 0) {
        const bool deliver = m_variant == Variant::Alpineon || length > 0;
        if (deliver) {
            if (!m_firstBuffer) {
                m_firstBuffer = true;
                notifyFirstAudioBuffer();
                BRONTHEIM_LOG(logger(), info, L"TTS: First Audio Buffer received from TTS Engine");
            }
            const uint32_t bytes = static_cast<uint32_t>(std::max(length, 0));
            writeDiagAudio(chunk, bytes);
            if (!sendBuffer(chunk, bytes, SAMPLING_FREQUENCY)) {
                stopped = true;
                break;
            }
        }
        status = synthesize(nullptr, chunk, length);
    }
    if (stopped) {
        BRONTHEIM_LOG(logger(), info, L"TTS: aborting speech, normal condition");
        const bool ok = m_variant == Variant::AlphaNumMobile ? state.entryPoints.stopWithChunk(chunk)
                                                             : state.entryPoints.stop();
        if (!ok)
            BRONTHEIM_LOG(logger(), error, L"TTS: Error, stopping TTS");
        notifySpeechAborted();
        logSuccess(0);
    } else if (status < 0) {
        BRONTHEIM_LOG(logger(), error,
                      fmt::format(L"TTS: Synthesization finished with error, ttsStatus = {}", status));
        // The listeners learn that the prompt did not run to its end.
        notifySpeechAborted();
    } else {
        logSuccess(status);
    }
    closeDiagAudioFile();
    sendEndMarker();
    notifySpeechCompleted();
    return true;
}

void ProtTtsAdapter::setSpeed(int level) {
    OSIL::Guard guard(m_mutex);
    const size_t index = levelIndex(level);
    BRONTHEIM_LOG(logger(), info,
                  fmt::format(L"{}::setSpeed to: {}  ({})", className(), level, SPEED_VALUES[index]));
    if (classState(m_variant).loaded)
        classState(m_variant).entryPoints.setRate(SPEED_VALUES[index]);
    else
        BRONTHEIM_LOG(logger(), warn, L"TTS engine is not loaded, the speed is applied at initialization");
    m_speed = static_cast<int32_t>(index);
}

void ProtTtsAdapter::setPitch(int level) {
    OSIL::Guard guard(m_mutex);
    const size_t index = levelIndex(level);
    BRONTHEIM_LOG(logger(), info,
                  fmt::format(L"{}::setPitch to: {}  ({})", className(), level, PITCH_VALUES[index]));
    if (classState(m_variant).loaded)
        classState(m_variant).entryPoints.setPitch(PITCH_VALUES[index]);
    else
        BRONTHEIM_LOG(logger(), warn, L"TTS engine is not loaded, the pitch is applied at initialization");
    m_pitch = static_cast<int32_t>(index);
}

void ProtTtsAdapter::setVolume(int level) {
    OSIL::Guard guard(m_mutex);
    const size_t index = levelIndex(level);
    BRONTHEIM_LOG(logger(), info, fmt::format(L"{}::setVolume to: {}", className(), level));
    if (classState(m_variant).loaded)
        classState(m_variant).entryPoints.setVolume(VOLUME_VALUES[index]);
    else
        BRONTHEIM_LOG(logger(), warn, L"TTS engine is not loaded, the volume is applied at initialization");
    m_volume = static_cast<int32_t>(index);
}

void ProtTtsAdapter::setVoiceParams(const TTS_VOICE_PARAMS& params) {
    OSIL::Guard guard(m_mutex);
    setSpeed(params.speed);
    setPitch(params.pitch);
    setVolume(params.volume);
}

void ProtTtsAdapter::getVoiceParams(TTS_VOICE_PARAMS& params) {
    OSIL::Guard guard(m_mutex);
    params.volume = m_volume;
    params.speed = m_speed;
    params.pitch = m_pitch;
}

void ProtTtsAdapter::getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults, TTS_VOICE_PARAMS& maleDefaults) {
    femaleDefaults = TTS_VOICE_PARAMS{9, 5, 5};
    maleDefaults = TTS_VOICE_PARAMS{9, 5, 5};
}

void ProtTtsAdapter::getGender(int& gender) {
    if (m_gender == TTS_GENDER_UNKNOWN) {
        BRONTHEIM_LOG(logger(), error, L"Unknown gender");
        throw tts_library_exception();
    }
    gender = m_gender;
}

void ProtTtsAdapter::setGender(const int& gender) {
    if (gender == m_gender)
        return;
    if (gender == TTS_GENDER_FEMALE) {
        BRONTHEIM_LOG(logger(), error, L"Female speaker is unavailable");
    } else if (gender == TTS_GENDER_MALE) {
        BRONTHEIM_LOG(logger(), error, L"Male speaker is unavailable");
    }
    throw tts_library_exception();
}

int ProtTtsAdapter::getLCID(bool verbose) {
    const int code = getLanguage(verbose);
    if (code == -1) {
        BRONTHEIM_LOG(logger(), info, L"Language unknown, cannot determine LCID");
    } else {
        const LocaleRow* begin = m_variant == Variant::AlphaNumMobile ? std::begin(ALPHANUMMOBILE_ROWS)
                                                                      : std::begin(ALPINEON_ROWS);
        const LocaleRow* end =
            m_variant == Variant::AlphaNumMobile ? std::end(ALPHANUMMOBILE_ROWS) : std::end(ALPINEON_ROWS);
        for (const LocaleRow* row = begin; row != end; ++row) {
            if (row->code != code)
                continue;
            return composeLcid(code, row->primary, row->sub, row->sort, verbose);
        }
    }
    BRONTHEIM_LOG(logger(), warn, L"Language to LCID mapping not found, defaulting to English US.");
    return 1033;
}

int ProtTtsAdapter::getLongPauseString(wchar_t* buffer, unsigned int bufferLength, unsigned int) {
    if (buffer && bufferLength > 0)
        buffer[0] = L'\0';
    return 0;
}

void ProtTtsAdapter::shutdown() {
    m_language = -1;
    m_gender = TTS_GENDER_UNKNOWN;
}

LanguageTtsServiceImplAlphaNumMobile::LanguageTtsServiceImplAlphaNumMobile(
    std::shared_ptr<Logger> logger, std::shared_ptr<ServiceDirectoryV1> serviceDirectory,
    const std::wstring& dataDirectory, const std::wstring& languageId,
    std::vector<unsigned char>& audioBuffer)
    : ProtTtsAdapter(Variant::AlphaNumMobile, std::move(logger), dataDirectory),
      m_serviceDirectory(std::move(serviceDirectory)) {
    (void)languageId;
    (void)audioBuffer;
}

int LanguageTtsServiceImplAlphaNumMobile::getLanguage(bool) {
    if (m_language == -1)
        m_language = detectLanguage();
    BRONTHEIM_LOG(logger(), info, fmt::format(L"TTS getLanguage() Language Code = {}", m_language));
    return m_language;
}

int32_t LanguageTtsServiceImplAlphaNumMobile::detectLanguage() {
    std::shared_ptr<EnvironmentServiceV1> environment;
    if (m_serviceDirectory)
        environment =
            lookupService<EnvironmentServiceV1>(*m_serviceDirectory, EnvironmentServiceV1::REGISTRATION_NAME);
    if (!environment) {
        BRONTHEIM_LOG(logger(), warn, L"TTS - Environment service not available, cannot detect the language");
        return -1;
    }
    std::wstring value;
    if (!environment->getValue(L"SwVersion.LangID", value))
        value.clear();
    if (value == L"hr_HR_10") {
        BRONTHEIM_LOG(logger(), info, L"TTS - Loaded language is Croatian");
        return CROATIAN;
    }
    if (value == L"sr_RS_10") {
        BRONTHEIM_LOG(logger(), info, L"TTS - Loaded language is Serbian");
        return SERBIAN;
    }
    return -1;
}

LanguageTtsServiceImplAlpineon::LanguageTtsServiceImplAlpineon(std::shared_ptr<Logger> logger,
                                                               const std::wstring& dataDirectory,
                                                               const std::wstring& languageId,
                                                               std::vector<unsigned char>& audioBuffer)
    : ProtTtsAdapter(Variant::Alpineon, std::move(logger), dataDirectory) {
    (void)languageId;
    (void)audioBuffer;
}

} // namespace DidaruzuDovodoro::Language

BRONTHEIM_REGISTER_TTS_ADAPTER(
    DidaruzuDovodoro::Language::ADAPTER_ALPHANUMMOBILE,
    [](const DidaruzuDovodoro::Language::EngineAdapterArgs& args) {
        return std::make_unique<DidaruzuDovodoro::Language::LanguageTtsServiceImplAlphaNumMobile>(
            args.logger, args.serviceDirectory, args.dataDirectory, args.languageId, args.audioBuffer);
    })
BRONTHEIM_REGISTER_TTS_ADAPTER(
    DidaruzuDovodoro::Language::ADAPTER_ALPINEON,
    [](const DidaruzuDovodoro::Language::EngineAdapterArgs& args) {
        return std::make_unique<DidaruzuDovodoro::Language::LanguageTtsServiceImplAlpineon>(
            args.logger, args.dataDirectory, args.languageId, args.audioBuffer);
    })
