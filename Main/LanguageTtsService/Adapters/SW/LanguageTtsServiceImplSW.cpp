// The SW engine adapter: construction, start-up, prompts, language and shutdown.
#include "Main/LanguageTtsService/Adapters/SW/LanguageTtsServiceImplSW.h"
#include "Main/LanguageTtsService/Adapters/SW/SWEntryPoints.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/LanguageTtsService/EngineFactory.h"

#include <fmt/xchar.h>

#include <array>
#include <chrono>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <thread>

namespace DidaruzuDovodoro::Language {

using SWEngine::entryPoints;

namespace {

// Drives the SW engine through its table of eci entry points. say() converts the prompt, queues
// it, appends an index mark, starts synthesis and polls until the engine is quiet; meanwhile
// engineCallback() passes the audio on and signals the mark's arrival. The calls belong in the
// order construction, initialize(), prompts, terminate(), shutdown(). Entry points, timings and
// the completion event exist once per process and are shared by the adapter instances, while
// m_stop and the engine handle belong to one object.
std::mutex g_timingsMutex;
SWTimings g_timings;

// Signalled by the index reply at the end of a prompt, by the stop path and by releaseAll.
OSIL::Event& promptCompletion() {
    // Created on first use and then kept, so the callback and the waiting say() refer to the same
    // event.
    static OSIL::Event event(false, false);
    return event;
}

// dialect is the engine's code, number the one getLanguage() returns; primary and sub are the two
// halves of a Windows LCID.
struct LanguageRow {
    int dialect;
    const wchar_t* name;
    int number;
    int primary;
    int sub;
};

// German, for example: dialect 0x40000 gives number 4, and primary 7 with sublanguage 1
// corresponds to LCID 0x407. Keep the array size equal to the number of rows: a larger size would
// add zeroed rows with a null name that match dialect 0.
constexpr std::array<LanguageRow, 8> LANGUAGES = {{
    {0x40000, L"eciStandardGerman", 4, 7, 1},
    {0x10001, L"eciBritishEnglish", 5, 9, 2},
    {0x30001, L"eciCanadianFrench", 6, 12, 3},
    {0x50000, L"eciStandardItalian", 7, 16, 1},
    {0x70000, L"eciBrazilianPortuguese", 8, 22, 1},
    {0x90000, L"eciStandardFinnish", 9, 11, 1},
    {0x20001, L"eciMexicanSpanish", 10, 10, 2},
    {0x80000, L"eciStandardJapanese", 11, 17, 1},
}};

void sleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool isJapanese(const std::wstring& languageId) {
    return OSIL::equalsNoCase(languageId, L"ja_JP_2");
}

} // namespace

void LanguageTtsServiceImplSW::setTimings(const SWTimings& timings) {
    std::lock_guard<std::mutex> lock(g_timingsMutex);
    g_timings = timings;
}

// Returns a copy, so the caller can use the values without holding the lock.
SWTimings LanguageTtsServiceImplSW::timings() {
    std::lock_guard<std::mutex> lock(g_timingsMutex);
    return g_timings;
}

// The numbers in the keys follow the dialect code, upper half first: British English is 0x10001,
// hence ECIINI\1.1 and SynEngines\1\1. A new language needs a row here as well as in LANGUAGES.
std::vector<std::wstring> LanguageTtsServiceImplSW::registryKeysOf(const std::wstring& languageId) {
    static const std::vector<std::pair<const wchar_t*, std::vector<std::wstring>>> KEYS = {
        {L"de_DE_2", {L"ECIINI\\4.0", L"SAPIstandardVoices", L"SynEngines\\4\\0"}},
        {L"en_GB_2", {L"ECIINI\\1.1", L"SAPIstandardVoices", L"SynEngines\\1\\1"}},
        {L"fr_CA_2", {L"ECIINI\\3.1", L"SAPIstandardVoices", L"SynEngines\\3\\1"}},
        {L"fi_FI_2", {L"ECIINI\\9.0", L"SAPIstandardVoices", L"SynEngines\\9\\0"}},
        {L"it_IT_2", {L"ECIINI\\5.0", L"SAPIstandardVoices", L"SynEngines\\5\\0"}},
        {L"pt_BR_2", {L"ECIINI\\7.0", L"SAPIstandardVoices", L"SynEngines\\7\\0"}},
        {L"es_MX_2", {L"ECIINI\\2.1", L"SAPIstandardVoices", L"SynEngines\\2\\1"}},
        {L"ja_JP_2", {L"ECIINI\\8.0", L"Romanizers\\8\\0", L"SAPIstandardVoices", L"SynEngines\\8\\0"}},
    };
    for (const auto& [id, keys] : KEYS)
        if (OSIL::equalsNoCase(languageId, id))
            return keys;
    // An unknown language id yields no keys, and shutdown() then deletes nothing.
    return {};
}

LanguageTtsServiceImplSW::LanguageTtsServiceImplSW(std::shared_ptr<Logger> logger,
                                                   const std::wstring& moduleFolder,
                                                   const std::wstring& languageId,
                                                   std::vector<unsigned char>& outputBuffer)
    : LanguageTtsServiceImplBase(
          logger, moduleFolder,
          EngineTraits{.samplingFrequency = SAMPLING_FREQUENCY, .speakerChangeable = true}),
      m_log(logger), m_logger(logger), m_moduleFolder(moduleFolder), m_languageId(languageId),
      m_outputBuffer(outputBuffer) {
    startManagementThread();
    // A constructor that throws gets no destructor call, so the thread started above has to be
    // stopped here by hand.
    try {
        // The engine's registry entries come from the voice module, limited to its own subtree.
        importVoiceModuleReg({{OSIL::HKEY_LOCAL_MACHINE, REGISTRY_ROOT}});
        // The engine writes 16-bit samples straight into this buffer, so it must hold
        // OUTPUT_SAMPLES times two bytes; the clamp in engineCallback() relies on this.
        if (m_outputBuffer.size() < static_cast<size_t>(OUTPUT_SAMPLES) * 2) {
            m_log.error(L"Audio output buffer passed to TTS service is too small");
            throw tts_library_exception();
        }
    } catch (...) {
        stopManagementThread(); // the thread must not outlive the object that failed to construct
        throw;
    }
}

LanguageTtsServiceImplSW::~LanguageTtsServiceImplSW() {
    // shutdown() may already have stopped the thread.
    if (managementThreadRunning())
        stopManagementThread();
    // Resets the shared table only if it still points into a library held by this object; a table
    // filled from another library stays as it is. This must happen before the handles are released
    // along with the members.
    for (const auto& library : m_libraryHandles)
        if (entryPoints().ttsEngineDll == library.get())
            entryPoints() = SWEngine::EntryPoints{};
}

// Both checks are needed: the handle belongs to this object, whereas the entry points are shared
// and can be reset independently of it.
bool LanguageTtsServiceImplSW::engineReady() const {
    return m_engineHandle.load() != nullptr && entryPoints().eciSynthesize != nullptr;
}

// The libraries come first because the later steps go through their entry points, and the engine
// handle must exist before it can be configured. A failure throws without undoing the earlier
// steps; terminate() does that.
void LanguageTtsServiceImplSW::initialize() {
    loadLanguageDlls(m_moduleFolder);
    requestEngineCreation();
    const SWEngine::EntryPoints& eci = entryPoints();
    ECIHand handle = m_engineHandle.load();
    eci.eciRegisterCallback(handle, &LanguageTtsServiceImplSW::engineCallbackEntry, this);
    // The size is given in samples, not bytes. The engine keeps writing to this address, so the
    // vector must not be resized or reallocated while the engine exists.
    if (!eci.eciSetOutputBuffer(handle, OUTPUT_SAMPLES, reinterpret_cast<int16_t*>(m_outputBuffer.data()))) {
        m_log.error(L"Could not set output buffer");
        throw tts_library_exception();
    }
    // Success is reported differently from call to call: eciSetParam fails with a negative value,
    // eciSetOutputBuffer and eciAddText with zero, eciSetDict and eciLoadDict with anything but
    // zero.
    if (eci.eciSetParam(handle, ECI_PARAM_INPUT_TYPE, 1) < 0) {
        m_log.error(L"Could not set InputType");
        throw tts_library_exception();
    }
    if (eci.eciSetParam(handle, ECI_PARAM_NUMBER_MODE, 0) < 0) {
        m_log.error(L"Could not set number mode");
        throw tts_library_exception();
    }
    m_gender = eci.eciGetVoiceParam(handle, ECI_VOICE_ACTIVE, ECI_VOICE_GENDER);
    m_languageNumber = getLanguage(true);
    buildVoiceTables();
    if (isJapanese(m_languageId)) {
        // Japanese text goes to the engine as UTF-16, the annotation too.
        const std::u16string annotation = u" `l8.0.8 ";
        if (!eci.eciAddText(handle, annotation.c_str())) {
            m_log.error(L"Failed to add text to input buffer");
            throw tts_library_exception();
        }
    }
    if (OSIL::equalsNoCase(m_languageId, L"pt_BR_2")) {
        // Kept in a member at once, so that terminate() can delete the dictionary even if a later
        // step here throws.
        m_dictionaryHandle = eci.eciNewDict(handle);
        if (!m_dictionaryHandle) {
            m_log.error(L"Failed to create dictionary.");
            throw tts_library_exception();
        }
        if (eci.eciSetDict(handle, m_dictionaryHandle) != 0) {
            m_log.error(L"Failed to set dictionary.");
            throw tts_library_exception();
        }
        // The file name is appended directly, so the module folder must end with a path separator.
        const std::string path = OSIL::narrow(m_moduleFolder) + "ptbmain.dic";
        if (eci.eciLoadDict(handle, m_dictionaryHandle, 0, path.c_str()) != 0) {
            m_log.error(L"Failed to load dictionary.");
            throw tts_library_exception();
        }
        m_log.info(L"Loaded ptbMain dictionary.");
    }
}

// Order matters: deleting the dictionary needs a live engine handle, and both it and the engine's
// destruction need the libraries, which therefore go last. Without a handle only the unloading
// remains, so the call also works after a failed start.
void LanguageTtsServiceImplSW::terminate() {
    const ECIHand handle = m_engineHandle.load();
    if (!handle) {
        m_log.info(L"No _2 TTS to destroy");
    } else {
        if (m_dictionaryHandle && entryPoints().eciDeleteDict) {
            entryPoints().eciDeleteDict(handle, m_dictionaryHandle);
            m_dictionaryHandle = nullptr;
        }
        requestEngineDestruction();
    }
    unloadLanguageDlls();
}

// The text is untyped because Japanese prompts arrive as UTF-16 and the others as code page 1252
// bytes; both must be zero-terminated.
bool LanguageTtsServiceImplSW::addTextWithRetry(const void* text) {
    const SWEngine::EntryPoints& eci = entryPoints();
    const ECIHand handle = m_engineHandle.load();
    for (int failures = 0; !eci.eciAddText(handle, text);) {
        char message[1024] = {};
        eci.eciErrorMessage(handle, message);
        // Guarantees a terminator even if the engine fills the whole array.
        message[sizeof message - 1] = 0;
        m_log.debug(L"m_eciAddText failed with errorMessage: " + OSIL::widen(message) + L", retrying");
        // The message has to be read before this call clears the error state for the next attempt.
        eci.eciClearErrors(handle);
        // The sixth failure gives up, so there are at most six attempts with five pauses between
        // them.
        if (++failures >= 6) {
            m_log.error(L"m_eciAddText failed too many times");
            OSIL::OSIL_Assert("0", __FILE__, __LINE__);
            return false;
        }
        sleepMs(timings().textRetryMs);
    }
    return true;
}

bool LanguageTtsServiceImplSW::synthesizeWithRetry() {
    const SWEngine::EntryPoints& eci = entryPoints();
    const ECIHand handle = m_engineHandle.load();
    for (int failures = 0; !eci.eciSynthesize(handle);) {
        char message[1024] = {};
        eci.eciErrorMessage(handle, message);
        message[sizeof message - 1] = 0;
        m_log.error(L"m_eciSynthesize failed with errorMessage: " + OSIL::widen(message) + L", retrying");
        eci.eciClearErrors(handle);
        if (++failures >= 6) {
            m_log.error(L"m_eciSynthesize failed too many times");
            OSIL::OSIL_Assert("0", __FILE__, __LINE__);
            // Unlike a failed eciAddText, this leaves text and an index already queued, so the
            // engine is stopped before giving up.
            eci.eciStop(handle);
            return false;
        }
        sleepMs(timings().textRetryMs);
    }
    return true;
}

// Blocks until the prompt has ended. A stopped prompt still returns true, having been reported as
// aborted; false means that the engine was not ready or that a step failed. Null text is treated
// as an empty prompt.
bool LanguageTtsServiceImplSW::say(const wchar_t* text, unsigned int flags) {
    const std::wstring prompt = text ? text : L"";
    if (!engineReady()) {
        m_log.error(L"say() called before the TTS engine was initialized");
        return false;
    }
    const SWEngine::EntryPoints& eci = entryPoints();
    const ECIHand handle = m_engineHandle.load();
    // A stop left over from the previous prompt would make the callback drop this one's audio.
    m_stop = false;

    bool added = false;
    if (isJapanese(m_languageId)) {
        std::wstring copy = prompt;
        // Replaces the whitespace after a digit with a comma: "12 34" becomes "12,34". The
        // increment also steps over the comma just written, and testing i + 1 against the size
        // keeps an empty prompt out of the loop.
        for (size_t i = 0; i + 1 < copy.size(); ++i)
            if (std::iswdigit(static_cast<wint_t>(copy[i])) &&
                std::iswspace(static_cast<wint_t>(copy[i + 1])))
                copy[++i] = L',';
        const std::u16string wide = OSIL::toUtf16(copy);
        added = addTextWithRetry(wide.c_str());
    } else {
        const std::string bytes = EngineAdapterSupport::toCodePage(prompt, "CP1252");
        // An empty result counts as a failure only if there was text to convert; an empty prompt
        // carries on.
        if (bytes.empty() && !prompt.empty()) {
            m_log.error(L"Failed to convert text to code page 1252");
            return false;
        }
        char local[256];
        std::vector<char> allocated;
        char* target = local;
        // The terminator is counted: 254 characters need 255 bytes and use the local array, while
        // 255 characters reach 256 and go to the heap.
        if (prompt.size() + 1 >= sizeof local) {
            try {
                allocated.resize(bytes.size() + 1);
            } catch (const std::bad_alloc&) {
                m_log.error(L"Cannot allocate memory to copy text");
                return false;
            }
            target = allocated.data();
        }
        std::memcpy(target, bytes.data(), bytes.size());
        target[bytes.size()] = 0;
        added = addTextWithRetry(target);
    }
    // Returning without an end notification is right here, because the start has not been
    // announced yet.
    if (!added)
        return false;
    // Queued behind the text, so its reply tells that the engine has worked through the whole
    // prompt.
    eci.eciInsertIndex(handle, 1);
    // False means that no audio has arrived yet; the first waveform message sets it and notifies
    // the listener once.
    m_firstBuffer = false;
    openDiagAudioFile();
    // Announced before synthesis starts, so that no audio can precede it. From here on, each way
    // out must report the prompt as completed or aborted.
    notifySpeechStarted(prompt.c_str(), flags);
    if (!synthesizeWithRetry()) {
        closeDiagAudioFile();
        endPromptAborted();
        return false;
    }
    // One copy serves the rest of the prompt, so a concurrent setTimings() cannot change its poll
    // interval or final wait.
    const SWTimings t = timings();
    while (eci.eciSpeaking(handle)) {
        sleepMs(t.speakingPollMs);
        if (m_stop) {
            eci.eciStop(handle);
            // A stopped engine may never send its index reply; setting the event keeps the wait
            // below from running to its time limit.
            promptCompletion().set();
            break;
        }
    }
    closeDiagAudioFile();
    // Speech has ended: the index reply is due now, so the wait is bounded.
    const bool completed = promptCompletion().waitForSingle(t.indexWaitMs);
    eci.eciStop(handle);
    // Tested before the wait's result, because the stop path sets the same event and would
    // otherwise pass for a completed prompt.
    if (m_stop) {
        endPromptAborted();
        return true;
    }
    if (!completed) {
        m_log.error(L"The TTS engine ended the prompt without its index reply");
        endPromptAborted();
        return false;
    }
    endPromptCompleted();
    return true;
}

// The last argument is the object that initialize() registered. The result is 1 whatever the
// message was, even for audio dropped after a stop.
int LanguageTtsServiceImplSW::engineCallbackEntry(ECIHand, int message, long value, void* adapter) {
    if (!adapter)
        return 0;
    static_cast<LanguageTtsServiceImplSW*>(adapter)->engineCallback(message, value);
    return 1;
}

void LanguageTtsServiceImplSW::engineCallback(int message, long value) {
    switch (message) {
    case ECI_MSG_WAVEFORM: {
        if (m_stop)
            return;
        // Only a warning: an empty buffer still counts as the first one and is passed on with zero
        // bytes.
        if (value == 0)
            m_log.warn(L"Zero Length TTS audio buffer");
        if (!m_firstBuffer) {
            m_firstBuffer = true;
            notifyFirstAudioBuffer();
        }
        // Keeps the count within the buffer: negative values become 0 and larger ones
        // OUTPUT_SAMPLES. A value of 500 thus sends 1000 bytes.
        const long samples = value < 0 ? 0 : (value > OUTPUT_SAMPLES ? OUTPUT_SAMPLES : value);
        const uint32_t bytes = static_cast<uint32_t>(samples) * 2;
        writeDiagAudio(m_outputBuffer.data(), bytes);
        if (!sendBuffer(m_outputBuffer.data(), bytes, SAMPLING_FREQUENCY))
            m_stop = true; // the prompt ends aborted, once, in say()
        return;
    }
    case ECI_MSG_INDEX:
        // The index value is not looked at, since say() inserts just one mark per prompt.
        promptCompletion().set();
        return;
    // Expected but unused messages, listed so that they do not fill the log through the default
    // case.
    case ECI_MSG_PHONEME:
    case ECI_MSG_PHONEME_INDEX:
    case ECI_MSG_WORD_INDEX:
        return;
    default:
        m_log.info(L"callback got unexpected message " + std::to_wstring(message));
        return;
    }
}

// Wakes only the final wait in say(). It does not set m_stop, so the polling loop before that wait
// runs on.
void LanguageTtsServiceImplSW::releaseAll() {
    promptCompletion().set();
}

int LanguageTtsServiceImplSW::getLanguage(bool verbose) {
    // Once determined, the number is returned without asking the engine, and nothing more is
    // logged, until shutdown() resets it.
    if (m_languageNumber != -1)
        return m_languageNumber;
    const auto available = entryPoints().eciGetAvailableLanguages;
    if (!available)
        return -1;
    int dialects[8] = {};
    // Passes in the capacity of the array and receives the number of entries; only the first
    // dialect is used.
    int count = 8;
    if (available(dialects, &count) == ECI_LANGUAGES_FAILED || count < 1)
        return -1;
    for (const LanguageRow& row : LANGUAGES)
        if (row.dialect == dialects[0]) {
            if (verbose)
                m_log.info(std::wstring(L"Language is ") + row.name);
            m_languageNumber = row.number;
            break;
        }
    // Still -1 for a dialect without a row, so the next call asks the engine again.
    return m_languageNumber;
}

// Always returns a usable LCID: an unknown language, or a zero from composeLcid(), ends in the
// warning and 0x0409.
int LanguageTtsServiceImplSW::getLCID(bool verbose) {
    const int n = getLanguage(verbose);
    if (n == -1) {
        m_log.info(L"Language unknown, cannot determine LCID");
    } else {
        for (const LanguageRow& row : LANGUAGES)
            if (row.number == n) {
                const int lcid = composeLcid(n, row.primary, row.sub, 0, verbose);
                if (lcid != 0)
                    return lcid;
            }
    }
    m_log.warn(L"Language to LCID mapping not found, defaulting to English US.");
    return 0x0409;
}

int LanguageTtsServiceImplSW::getLongPauseString(wchar_t* buffer, unsigned int bufferLength,
                                                 unsigned int pauseTenths) {
    // Converts tenths of a second to milliseconds: 15 becomes 1500 and the string " `p1500,".
    return EngineAdapterSupport::writeBounded(buffer, bufferLength,
                                              fmt::format(L" `p{},", pauseTenths * 100));
}

// Forgets the cached language and gender, then removes the keys listed for this voice's language.
// A key that cannot be deleted is logged and does not keep the others from being tried or the
// thread from being stopped.
void LanguageTtsServiceImplSW::shutdown() {
    m_languageNumber = -1;
    m_gender = -1;
    m_log.info(L"Removing tts specific entries from the registry");
    for (const std::wstring& key : registryKeysOf(m_languageId)) {
        const std::wstring path = std::wstring(REGISTRY_ROOT) + key;
        if (OSIL::regDeleteKey(OSIL::HKEY_LOCAL_MACHINE, path) != 0)
            m_log.warn(L"Unable to delete the HKEY_LOCAL_MACHINE\\" + path + L" key from the registry");
    }
    stopManagementThread();
}

// Registers the creating function under ADAPTER_SW. The adapter keeps a reference to
// args.audioBuffer, so that buffer must outlive the service returned here.
BRONTHEIM_REGISTER_TTS_ADAPTER(ADAPTER_SW, [](const EngineAdapterArgs& args) {
    return std::make_unique<LanguageTtsServiceImplSW>(args.logger, args.dataDirectory, args.languageId,
                                                      args.audioBuffer);
})

} // namespace DidaruzuDovodoro::Language
