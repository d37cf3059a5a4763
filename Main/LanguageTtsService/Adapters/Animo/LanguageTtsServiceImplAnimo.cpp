// The Animo engine adapter: library loading by ordinal, dictionaries, prompts and voice steps.
#include "Main/LanguageTtsService/Adapters/Animo/LanguageTtsServiceImplAnimo.h"

#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/Adapters/EngineAdapterSupport.h"
#include "Main/LanguageTtsService/Adapters/HCILab/CodePageText.h"
#include "Main/LanguageTtsService/EngineFactory.h"
#include "Main/LanguageTtsService/EngineLibrary.h"
#include "Platform/SpeechEngines/Animo/AnimoEngine.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

namespace DidaruzuDovodoro::Language {

namespace {

struct EntryPoints {
    AnimoOpen_t* open = nullptr;                     // 101
    AnimoClose_t* close = nullptr;                   // 102
    AnimoLoadDictionary_t* loadDictionary = nullptr; // 201
    AnimoDescribeDictionary_t* describe = nullptr;   // 204
    AnimoUnused_t* unused401 = nullptr;
    AnimoPrepare_t* prepare = nullptr; // 501
    AnimoUnused_t* unused601 = nullptr;
    AnimoNextChunk_t* nextChunk = nullptr; // 502
    AnimoEndText_t* endText = nullptr;     // 503
    AnimoGetParam_t* getParam = nullptr;   // 901
    AnimoSetParam_t* setParam = nullptr;   // 902
};

// Process-wide: one engine library and one set of entry points; the chosen wave dictionary.
EngineLibrary m_ttsEngineDll;
EntryPoints g_animo;
bool g_animoLoaded = false;
const wchar_t* g_waveDictionary = nullptr;

const wchar_t* const ENGINE_LIBRARY = L"AFSMAT1.DLL";
const wchar_t* const LINGUISTIC_DICTIONARY = L"\\windows\\f5bklg6.dic";

struct Voice {
    const wchar_t* waveDictionary;
    int gender;
};
const Voice VOICES[] = {{L"\\windows\\keiko16S.vsd", TTS_GENDER_FEMALE},
                        {L"\\windows\\takashi16S.vsd", TTS_GENDER_MALE}};

} // namespace

std::wstring mapDrivePath(const std::wstring& windowsPath) {
    std::wstring path = windowsPath;
    std::replace(path.begin(), path.end(), L'\\', L'/');
    if (path.empty() || path.front() != L'/')
        return path;
    const char* env = std::getenv("BRONTHEIM_DRIVE_ROOT");
    std::wstring root = env && *env ? OSIL::widen(env) : OSIL::getDataRoot();
    while (!root.empty() && root.back() == L'/')
        root.pop_back();
    return root + path;
}

LanguageTtsServiceImplAnimo::LanguageTtsServiceImplAnimo(std::shared_ptr<Logger> logger,
                                                         const std::wstring& dataDirectory,
                                                         const std::wstring& languageId,
                                                         std::vector<unsigned char>& facadeBuffer)
    : LanguageTtsServiceImplBase(logger, dataDirectory,
                                 EngineTraits{.samplingFrequency = SAMPLING_FREQUENCY}),
      m_dataDirectory(dataDirectory), m_languageId(languageId), m_facadeBuffer(facadeBuffer) {
    prepareEngineResources();
}

LanguageTtsServiceImplAnimo::~LanguageTtsServiceImplAnimo() {
    // The facade terminates before it destroys; a library still loaded by this object is released.
    if (m_dependentDllCount > 0 && m_ttsEngineDll.isLoaded()) {
        g_animo = EntryPoints{};
        g_animoLoaded = false;
        m_ttsEngineDll.unload();
    }
}

bool LanguageTtsServiceImplAnimo::engineLoaded() {
    return g_animoLoaded;
}

void LanguageTtsServiceImplAnimo::prepareEngineResources() {
    if (m_facadeBuffer.size() < CHUNK_BYTES) {
        BRONTHEIM_LOG(logger(), error, L"Audio output buffer passed to TTS service is too small");
        throw tts_library_exception();
    }
    m_textBuffer.reset(new (std::nothrow) char[TEXT_BUFFER_BYTES]);
    if (!m_textBuffer) {
        BRONTHEIM_LOG(logger(), error, L"Failed to allocate memory for the TTS text buffer");
        throw tts_library_out_of_memory_exception();
    }
    g_waveDictionary = nullptr;
    m_gender = TTS_GENDER_UNKNOWN;
    for (const Voice& voice : VOICES) {
        if (OSIL::fileExists(mapDrivePath(voice.waveDictionary))) {
            g_waveDictionary = voice.waveDictionary;
            m_gender = voice.gender;
            break;
        }
    }
    if (!g_waveDictionary) {
        BRONTHEIM_LOG(logger(), error, L"No wave dictionaries (voices) found");
        throw tts_library_exception();
    }
}

void LanguageTtsServiceImplAnimo::resolveEngineEntryPoints() {
    if (!m_ttsEngineDll.isLoaded())
        OSIL::OSIL_Assert("0 != m_ttsEngineDll", "LanguageTtsService\\LanguageTtsServiceImplAnimo", __LINE__);
    try {
        EntryPoints e;
        e.open = m_ttsEngineDll.resolveAs<AnimoOpen_t>(101u);
        e.close = m_ttsEngineDll.resolveAs<AnimoClose_t>(102u);
        e.loadDictionary = m_ttsEngineDll.resolveAs<AnimoLoadDictionary_t>(201u);
        e.describe = m_ttsEngineDll.resolveAs<AnimoDescribeDictionary_t>(204u);
        e.unused401 = m_ttsEngineDll.resolveAs<AnimoUnused_t>(401u);
        e.prepare = m_ttsEngineDll.resolveAs<AnimoPrepare_t>(501u);
        e.unused601 = m_ttsEngineDll.resolveAs<AnimoUnused_t>(601u);
        e.nextChunk = m_ttsEngineDll.resolveAs<AnimoNextChunk_t>(502u);
        e.endText = m_ttsEngineDll.resolveAs<AnimoEndText_t>(503u);
        e.getParam = m_ttsEngineDll.resolveAs<AnimoGetParam_t>(901u);
        e.setParam = m_ttsEngineDll.resolveAs<AnimoSetParam_t>(902u);
        g_animo = e;
        g_animoLoaded = true;
    } catch (const std::runtime_error& ex) {
        BRONTHEIM_LOG(logger(), error,
                      OSIL::widen(ex.what()) + L" in the tts engine dll, hModule = " +
                          fmt::format(L"{}", m_ttsEngineDll.handle()));
        throw tts_library_exception();
    }
}

void LanguageTtsServiceImplAnimo::preloadDependentDlls(const std::wstring& directory) {
    FunctionTrace trace(logger(), L"LanguageModule::preloadDependentDlls()");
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
        resolveEngineEntryPoints();
    } catch (const tts_library_exception&) {
        g_animo = EntryPoints{};
        g_animoLoaded = false;
        EngineAdapterSupport::releaseLibrary(EngineAdapterSupport::AdapterLog(logger()), m_ttsEngineDll);
        throw;
    }
    m_dependentDllNames.push_back(ENGINE_LIBRARY);
    m_dependentDllCount = 1;
}

void LanguageTtsServiceImplAnimo::unloadDependentDlls() {
    FunctionTrace trace(logger(), L"LanguageModule::unloadDependentDlls()");
    g_animo = EntryPoints{};
    g_animoLoaded = false;
    const size_t count = std::exchange(m_dependentDllCount, 0);
    EngineAdapterSupport::unloadEngineLibrary(EngineAdapterSupport::AdapterLog(logger()), m_ttsEngineDll,
                                              count, count > 0);
}

void LanguageTtsServiceImplAnimo::initialize() {
    preloadDependentDlls(m_dataDirectory);
    if (!g_animoLoaded) {
        // A terminated adapter keeps its library names and does not load the engine again.
        BRONTHEIM_LOG(logger(), error, L"TTS engine library is not loaded, cannot initialize");
        throw tts_library_exception();
    }
    auto fail = [this](const wchar_t* text, int32_t code) {
        BRONTHEIM_LOG(logger(), error, fmt::format(L"{}{}", text, code));
        throw tts_library_exception();
    };
    if (const int32_t rc = g_animo.open(&m_instance))
        fail(L"Cannot initialize TTS instance, return value is ", rc);
    const std::u16string linguistic = OSIL::toUtf16(mapDrivePath(LINGUISTIC_DICTIONARY));
    if (const int32_t rc =
            g_animo.loadDictionary(m_instance, ANIMO_DICTIONARY_LINGUISTIC, linguistic.c_str(), 0))
        fail(L"Cannot load the linguistic dictionary, return value is ", rc);
    const std::u16string wave = OSIL::toUtf16(mapDrivePath(g_waveDictionary));
    if (const int32_t rc = g_animo.loadDictionary(m_instance, ANIMO_DICTIONARY_WAVE, wave.c_str(), 0))
        fail(L"Cannot load the wave database, return value is ", rc);
    AnimoDictionaryInfo info{};
    if (const int32_t rc = g_animo.describe(ANIMO_DICTIONARY_WAVE, wave.c_str(), &info))
        fail(L"Cannot get the dictionary info, return value is ", rc);
    int gender = TTS_GENDER_UNKNOWN;
    if (info.genderCode == 2) {
        gender = TTS_GENDER_FEMALE;
        BRONTHEIM_LOG(logger(), info, L"TTS Gender is female");
    } else if (info.genderCode == 1) {
        gender = TTS_GENDER_MALE;
        BRONTHEIM_LOG(logger(), info, L"TTS Gender is male");
    }
    if (info.samplingFrequency != SAMPLING_FREQUENCY) {
        BRONTHEIM_LOG(logger(), error,
                      fmt::format(L"TTS sampling frequency of {} does not match expected frequency of {}",
                                  info.samplingFrequency, SAMPLING_FREQUENCY));
        throw tts_library_exception();
    }
    if (gender != m_gender) {
        BRONTHEIM_LOG(logger(), error, L"TTS voice gender does not match the expected gender for this voice");
        throw tts_library_exception();
    }
    m_language = LANGUAGE_INDEX;
    readSpeechParameters();
}

void LanguageTtsServiceImplAnimo::readSpeechParameters() {
    OSIL::Guard guard(m_mutex);
    double low = 0, high = 0, volume = 0, speed = 0, pitch = 0;
    if (const int32_t rc = g_animo.getParam(m_instance, ANIMO_PARAM_VOLUME, &low, &high, &volume)) {
        BRONTHEIM_LOG(logger(), error, fmt::format(L"Can't retrieve speech volume, Error = {}", rc));
        throw tts_library_exception();
    }
    if (const int32_t rc = g_animo.getParam(m_instance, ANIMO_PARAM_SPEED, &low, &high, &speed)) {
        BRONTHEIM_LOG(logger(), error, fmt::format(L"Can't retrieve speech speed, Error = {}", rc));
        throw tts_library_exception();
    }
    if (const int32_t rc = g_animo.getParam(m_instance, ANIMO_PARAM_PITCH, &low, &high, &pitch)) {
        BRONTHEIM_LOG(logger(), error, fmt::format(L"Can't retrieve speech pitch, Error = {}", rc));
        throw tts_library_exception();
    }
    m_volume = static_cast<int32_t>(volume);
    m_speed = static_cast<int32_t>(speed);
    m_pitch = fromEnginePitch(static_cast<int>(pitch), m_pitch);
}

void LanguageTtsServiceImplAnimo::applySpeechParameters() {
    OSIL::Guard guard(m_mutex);
    if (!m_parametersChanged)
        return;
    if (const int32_t rc = g_animo.setParam(m_instance, ANIMO_PARAM_VOLUME, m_volume)) {
        BRONTHEIM_LOG(logger(), error,
                      fmt::format(L"Failed to set tts volume to {}, error = {}", m_volume, rc));
        throw tts_library_exception();
    }
    if (const int32_t rc = g_animo.setParam(m_instance, ANIMO_PARAM_SPEED, m_speed)) {
        BRONTHEIM_LOG(logger(), error,
                      fmt::format(L"Failed to set tts speed to {}, error = {}", m_speed, rc));
        throw tts_library_exception();
    }
    const int enginePitch = toEnginePitch(m_pitch);
    if (const int32_t rc = g_animo.setParam(m_instance, ANIMO_PARAM_PITCH, enginePitch)) {
        BRONTHEIM_LOG(logger(), error,
                      fmt::format(L"Failed to set tts pitch to {}, error = {}", enginePitch, rc));
        throw tts_library_exception();
    }
    m_parametersChanged = false;
}

int LanguageTtsServiceImplAnimo::toEnginePitch(int step) {
    return (std::clamp(step, 1, 9) + 1) / 2;
}

int LanguageTtsServiceImplAnimo::fromEnginePitch(int enginePitch, int currentStep) {
    const int step = (currentStep + 1) / 2 == enginePitch ? currentStep : 2 * enginePitch - 1;
    return std::clamp(step, 1, 9);
}

bool LanguageTtsServiceImplAnimo::say(const wchar_t* text, unsigned int flags) {
    if (!text) {
        BRONTHEIM_LOG(logger(), error, L"Provided NULL ptr to say");
        throw std::runtime_error("Provided NULL ptr to say");
    }
    if (!g_animoLoaded || m_instance == 0) {
        BRONTHEIM_LOG(logger(), error, L"No active TTS instance... cannot speak");
        notifySpeechStarted(text, flags);
        endPromptAborted();
        return false;
    }
    applySpeechParameters();
    const std::optional<std::string> converted = toCodePage(text, "CP932");
    const size_t n = converted ? converted->size() + 1 : 0; // with the terminator
    std::unique_ptr<char[]> own;
    char* prompt = m_textBuffer.get();
    if (n + 1 >= TEXT_BUFFER_BYTES) {
        own.reset(new (std::nothrow) char[n + 1]);
        if (!own) {
            BRONTHEIM_LOG(logger(), error, L"Cannot allocate memory to copy text");
            throw tts_library_out_of_memory_exception();
        }
        prompt = own.get();
    } else if (n == 0) {
        BRONTHEIM_LOG(logger(), error,
                      L"Returned error, unable to convert from wide char to multi byte when calculating "
                      L"length, error = 0");
        throw tts_library_exception();
    } else {
        BRONTHEIM_LOG(
            logger(), info,
            L"Animo say, size for dest. buffer less than default buffer size, getting buffer pointer");
    }
    std::memcpy(prompt, converted->c_str(), n);
    if (const int32_t rc = g_animo.prepare(m_instance, 1, prompt, 0, 0)) {
        BRONTHEIM_LOG(logger(), error, fmt::format(L"Prepare Failed, result = {}", rc));
        throw tts_library_exception();
    }
    openDiagAudioFile();
    notifySpeechStarted(text, flags);
    bool keepGoing = true;
    bool first = true;
    int32_t result = 0;
    do {
        int32_t byteCount = 0;
        result = g_animo.nextChunk(m_instance, m_facadeBuffer.data(), static_cast<int32_t>(CHUNK_BYTES),
                                   &byteCount, 0);
        if (byteCount == 0)
            BRONTHEIM_LOG(logger(), warn, L"Received a zero length TTS audio buffer from the TTS engine");
        if (result >= 0 && result <= 2) {
            if (first) {
                notifyFirstAudioBuffer();
                first = false;
            }
            const uint32_t bytes = static_cast<uint32_t>(std::clamp<int32_t>(byteCount, 0, CHUNK_BYTES));
            writeDiagAudio(m_facadeBuffer.data(), bytes);
            keepGoing = sendBuffer(m_facadeBuffer.data(), bytes, SAMPLING_FREQUENCY);
        } else {
            BRONTHEIM_LOG(logger(), error,
                          fmt::format(L"TTS is broken, cannot generate sample buffer, Error = {}", result));
            keepGoing = false;
        }
    } while (result != 0 && keepGoing);
    if (const int32_t rc = g_animo.endText(m_instance); rc != 0)
        BRONTHEIM_LOG(logger(), error, fmt::format(L"Stop Failed, result = {}", rc));
    own.reset();
    closeDiagAudioFile();
    if (keepGoing)
        endPromptCompleted();
    else
        endPromptAborted();
    return keepGoing;
}

void LanguageTtsServiceImplAnimo::setSpeed(int step) {
    OSIL::Guard guard(m_mutex);
    m_speed = step;
    m_parametersChanged = true;
}

void LanguageTtsServiceImplAnimo::setPitch(int step) {
    OSIL::Guard guard(m_mutex);
    m_pitch = step;
    m_parametersChanged = true;
}

void LanguageTtsServiceImplAnimo::setVoiceParams(const TTS_VOICE_PARAMS& params) {
    OSIL::Guard guard(m_mutex);
    m_volume = params.volume;
    m_speed = params.speed;
    m_pitch = params.pitch;
    m_parametersChanged = true;
}

void LanguageTtsServiceImplAnimo::getVoiceParams(TTS_VOICE_PARAMS& params) {
    OSIL::Guard guard(m_mutex);
    params.volume = m_volume;
    params.speed = m_speed;
    params.pitch = m_pitch;
}

void LanguageTtsServiceImplAnimo::getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults,
                                                        TTS_VOICE_PARAMS& maleDefaults) {
    femaleDefaults = TTS_VOICE_PARAMS{9, 6, 5};
    maleDefaults = TTS_VOICE_PARAMS{9, 6, 4};
}

void LanguageTtsServiceImplAnimo::getGender(int& gender) {
    if (m_gender == TTS_GENDER_UNKNOWN)
        BRONTHEIM_LOG(logger(), warn, L"Gender is unknown");
    gender = m_gender;
}

void LanguageTtsServiceImplAnimo::setGender(const int& gender) {
    if (gender == m_gender)
        return;
    if (gender == TTS_GENDER_FEMALE) {
        BRONTHEIM_LOG(logger(), error, L"Female speaker is unavailable");
    } else if (gender == TTS_GENDER_MALE) {
        BRONTHEIM_LOG(logger(), error, L"Male speaker is unavailable");
    }
    throw tts_library_exception();
}

int LanguageTtsServiceImplAnimo::getLCID(bool verbose) {
    const int index = getLanguage(verbose);
    if (index == -1) {
        BRONTHEIM_LOG(logger(), warn, L"Language unknown, cannot determine LCID.");
    } else if (index == LANGUAGE_INDEX) {
        return composeLcid(index, 17, 1, 0, verbose);
    }
    BRONTHEIM_LOG(logger(), warn, L"Language to LCID mapping not found, defaulting to English US.");
    return 1033;
}

int LanguageTtsServiceImplAnimo::getLongPauseString(wchar_t* buffer, unsigned int bufferLength,
                                                    unsigned int pauseTenths) {
    if (!buffer || bufferLength == 0)
        return 0;
    const unsigned long long needed = 2ull * pauseTenths;
    if (pauseTenths > 0 && needed < bufferLength) {
        unsigned int at = 0;
        for (unsigned int i = 0; i < pauseTenths; ++i) {
            if (i > 0)
                buffer[at++] = L' ';
            buffer[at++] = L',';
        }
        buffer[at] = L'\0';
        return 0;
    }
    if (pauseTenths > 0)
        BRONTHEIM_LOG(
            logger(), warn,
            fmt::format(L"Unable to create the requested long pause string, required buffer size is {} "
                        L"bytes, available buffer size is {} bytes",
                        needed, bufferLength));
    buffer[0] = L'\0';
    return 0;
}

void LanguageTtsServiceImplAnimo::terminate() {
    if (m_instance != 0 && g_animoLoaded)
        g_animo.close(m_instance);
    m_instance = 0;
    unloadDependentDlls();
}

void LanguageTtsServiceImplAnimo::shutdown() {
    m_language = -1;
    m_gender = TTS_GENDER_UNKNOWN;
}

} // namespace DidaruzuDovodoro::Language

BRONTHEIM_REGISTER_TTS_ADAPTER(
    DidaruzuDovodoro::Language::ADAPTER_ANIMO, [](const DidaruzuDovodoro::Language::EngineAdapterArgs& args) {
        return std::make_unique<DidaruzuDovodoro::Language::LanguageTtsServiceImplAnimo>(
            args.logger, args.dataDirectory, args.languageId, args.audioBuffer);
    })
