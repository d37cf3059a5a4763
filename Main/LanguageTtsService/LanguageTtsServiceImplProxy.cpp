// The text-to-speech facade: lazy settings, cached engine facts, engine choice and hand-over.
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"

#include "DidaruzuDovodoro/Logging/FunctionTrace.h"
#include "Main/LanguageTtsService/EngineChoice.h"
#include "Main/LanguageTtsService/EngineFactory.h"

namespace DidaruzuDovodoro::Language {

namespace {

// Stands between callers and the one loaded adapter. loadTTS picks and starts the adapter, then
// copies its facts into members that most queries read without asking the engine. Setters change
// only the stored settings and raise a pending flag; the next say() sends them to the adapter and
// then speaks with the state lock released. unloadTTS marks the settings for carry-over, so the
// next loadTTS gives them to the new engine instead of taking that engine's own.
std::wstring traceName(const wchar_t* operation) {
    return std::wstring(L"LanguageTtsServiceImplProxy::") + operation + L"()";
}

} // namespace

// No adapter exists until loadTTS. The buffer is allocated once here and offered to each adapter
// that is created.
LanguageTtsServiceImplProxy::LanguageTtsServiceImplProxy(std::shared_ptr<Logger> logger,
                                                         std::shared_ptr<ServiceDirectoryV1> serviceDirectory)
    : m_logger(std::move(logger)), m_serviceDirectory(std::move(serviceDirectory)),
      m_audioBuffer(AUDIO_BUFFER_BYTES, 0) {}

// An exception leaving a destructor would end the process, so both the clean-up and the logging of
// its failure are caught. If terminate() throws while stopping the engine, unloadTTS has already
// dropped the adapter.
LanguageTtsServiceImplProxy::~LanguageTtsServiceImplProxy() {
    try {
        BRONTHEIM_LOG(m_logger, info, L"In LanguageTtsServiceImplProxy::~LanguageTtsServiceImplProxy()");
        terminate();
        shutdown();
    } catch (...) {
        try {
            BRONTHEIM_LOG(m_logger, warn,
                          L"Caught an unexpected exception in the LanguageTtsServiceImplProxy destructor");
        } catch (...) {
        }
    }
}

// Returns an owning copy: a caller without the engine lock can finish its call on the adapter even
// if another thread unloads it meanwhile.
std::shared_ptr<LanguageTtsServiceImplBase> LanguageTtsServiceImplProxy::currentAdapter() const {
    std::lock_guard<std::mutex> lock(m_adapterPointerMutex);
    return m_adapter;
}

// The callers hold the engine lock, which is why code under that lock may read m_adapter directly.
// The pointer mutex is not recursive, so an adapter destructor that led back to currentAdapter()
// would deadlock if it ran inside the block.
void LanguageTtsServiceImplProxy::setAdapter(std::shared_ptr<LanguageTtsServiceImplBase> adapter) {
    std::shared_ptr<LanguageTtsServiceImplBase> old;
    {
        std::lock_guard<std::mutex> lock(m_adapterPointerMutex);
        old = std::move(m_adapter);
        m_adapter = std::move(adapter);
    }
    // old is destroyed here, outside the pointer lock.
}

// Starts no engine; that happens in loadTTS, once the language is known.
void LanguageTtsServiceImplProxy::initialize() {
    FunctionTrace trace(m_logger, traceName(L"initialize"));
}

void LanguageTtsServiceImplProxy::terminate() {
    FunctionTrace trace(m_logger, traceName(L"terminate"));
    OSIL::Guard engine(m_engineMutex);
    unloadTTS();
}

// The caller must already hold the engine lock. Taking it again below is then a recursive entry
// that cannot block; without it the order would be state before engine, the reverse of the
// documented one. With no engine loaded the flags stay raised.
bool LanguageTtsServiceImplProxy::prepareEngineForPrompt() {
    OSIL::Guard state(m_stateMutex);
    if (m_ttsLoaded) {
        OSIL::Guard engine(m_engineMutex);
        if (m_genderPending) {
            m_adapter->setGender(m_gender);
            // The voice parameters are sent again after a change of speaker, so the gender has to
            // go first.
            m_voiceParamsPending = true;
            // Cleared only after the adapter took the value: if setGender throws, the next prompt
            // tries again.
            m_genderPending = false;
        }
        if (m_voiceParamsPending) {
            m_adapter->setVoiceParams(m_voiceParams);
            m_voiceParamsPending = false;
        }
    }
    return m_ttsLoaded;
}

// False means either that the adapter did not complete the prompt or that there was no engine. In
// the second case the listeners still get a start and an end, so one waiting for the end of speech
// is not left hanging.
bool LanguageTtsServiceImplProxy::speak(const wchar_t* text, unsigned int flags, bool loaded) {
    // Only the engine lock is held from here on: the listeners are told under it, and a listener
    // that waits for another thread's query, setting or listener change must not hold that up.
    if (loaded)
        return m_adapter->say(text, flags);
    BRONTHEIM_LOG(m_logger, info, L"say() called when no TTS is loaded, discarding prompt");
    const std::wstring prompt = text ? text : L"";
    syncNotifyListeners([&](TtsEventHandler& listener) { listener.speechStarted(prompt, flags); });
    syncNotifyListeners([](TtsEventHandler& listener) { listener.speechAborted(); });
    return false;
}

bool LanguageTtsServiceImplProxy::say(const wchar_t* text, unsigned int flags) {
    OSIL::Guard engine(m_engineMutex);
    // The argument is evaluated first, so prepareEngineForPrompt has released its state lock
    // before speak() begins.
    return speak(text, flags, prepareEngineForPrompt());
}

bool LanguageTtsServiceImplProxy::say(const wchar_t* text, unsigned int flags,
                                      const TTS_VOICE_PARAMS* params) {
    OSIL::Guard engine(m_engineMutex);
    bool loaded = false;
    {
        // Held across both steps, so the stored settings cannot change between applying them and
        // filling the gaps of this prompt's parameters.
        OSIL::Guard state(m_stateMutex);
        loaded = prepareEngineForPrompt();
        if (loaded && params) {
            // A zero field means "keep the setting": with settings {9, 6, 5}, a request of {0, 7,
            // 0} speaks with {9, 7, 5}. m_voiceParams itself stays unchanged.
            const TTS_VOICE_PARAMS prompt{params->volume ? params->volume : m_voiceParams.volume,
                                          params->speed ? params->speed : m_voiceParams.speed,
                                          params->pitch ? params->pitch : m_voiceParams.pitch};
            m_adapter->setVoiceParams(prompt);
        }
    }
    // The engine holds this prompt's parameters even when the prompt fails: restore before the next.
    struct RestoreAfterPrompt {
        LanguageTtsServiceImplProxy& proxy;
        // Runs on return and on an exception alike, and before the engine lock is released because
        // it was declared later. The next prompt therefore finds the flag raised and sends
        // m_voiceParams again.
        ~RestoreAfterPrompt() {
            OSIL::Guard state(proxy.m_stateMutex);
            proxy.m_voiceParamsPending = true;
        }
    } restore{*this};
    return speak(text, flags, loaded);
}

void LanguageTtsServiceImplProxy::getVoiceParams(TTS_VOICE_PARAMS& params) {
    FunctionTrace trace(m_logger, traceName(L"getVoiceParams"));
    OSIL::Guard state(m_stateMutex);
    params = m_voiceParams;
}

// Only stores the values; prepareEngineForPrompt sends them, so a prompt already in progress keeps
// its voice. Equal values raise no flag and cost no engine call.
void LanguageTtsServiceImplProxy::setVoiceParams(const TTS_VOICE_PARAMS& params) {
    FunctionTrace trace(m_logger, traceName(L"setVoiceParams"));
    OSIL::Guard state(m_stateMutex);
    if (!(params == m_voiceParams)) {
        m_voiceParams = params;
        m_voiceParamsPending = true;
    }
}

void LanguageTtsServiceImplProxy::getGender(int& gender) {
    FunctionTrace trace(m_logger, traceName(L"getGender"));
    OSIL::Guard state(m_stateMutex);
    gender = m_gender;
}

void LanguageTtsServiceImplProxy::setGender(const int& gender) {
    OSIL::Guard state(m_stateMutex);
    if (gender != m_gender) {
        // Asking for the current gender passes even with a fixed speaker; only a real change
        // throws, and then nothing is stored. Before the first load the flag is false, so a change
        // throws then as well.
        if (!m_speakerChangeable) {
            BRONTHEIM_LOG(m_logger, error, L"Unable to change speaker");
            throw tts_library_exception();
        }
        m_gender = gender;
        // Kept apart from m_gender, which loadTTS overwrites with the engine's own gender when the
        // speaker is fixed. The wish survives such an engine and is used again with the next one
        // that can change speaker.
        m_requestedGender = gender;
        m_genderPending = true;
    }
    BRONTHEIM_LOG(m_logger, debug, L"TtsProxy setGender to: " + std::to_wstring(gender));
}

// The adapter is asked outside the state lock, kept alive by the local copy. While no engine is
// loaded the cached value answers, even if an adapter object already exists.
int LanguageTtsServiceImplProxy::getMaxSpeechRate() {
    const std::shared_ptr<LanguageTtsServiceImplBase> adapter = currentAdapter();
    {
        OSIL::Guard state(m_stateMutex);
        if (!adapter || !m_ttsLoaded)
            return m_maxSpeechRate;
    }
    return adapter->getMaxSpeechRate();
}

void LanguageTtsServiceImplProxy::setSpeed(int speed) {
    OSIL::Guard state(m_stateMutex);
    if (speed != m_voiceParams.speed) {
        m_voiceParams.speed = speed;
        m_voiceParamsPending = true;
    }
    BRONTHEIM_LOG(m_logger, debug, L"TtsProxy setSpeed to: " + std::to_wstring(speed));
}

void LanguageTtsServiceImplProxy::setPitch(int pitch) {
    OSIL::Guard state(m_stateMutex);
    if (pitch != m_voiceParams.pitch) {
        // With a stored pitch of 5, setting 5 is accepted on a fixed-pitch engine, while 6 throws
        // and leaves the settings as they were.
        if (!m_pitchChangeable) {
            BRONTHEIM_LOG(m_logger, error, L"Pitch is not changeable with this TTS");
            throw tts_library_exception();
        }
        m_voiceParams.pitch = pitch;
        m_voiceParamsPending = true;
    }
    BRONTHEIM_LOG(m_logger, debug, L"TtsProxy setPitch to: " + std::to_wstring(pitch));
}

bool LanguageTtsServiceImplProxy::isSpeakerChangeable() {
    FunctionTrace trace(m_logger, traceName(L"isSpeakerChangeable"));
    OSIL::Guard state(m_stateMutex);
    return m_speakerChangeable;
}

bool LanguageTtsServiceImplProxy::isPitchChangeable() {
    FunctionTrace trace(m_logger, traceName(L"isPitchChangeable"));
    OSIL::Guard state(m_stateMutex);
    return m_pitchChangeable;
}

// Answers from the value cached by the last load, which an unload does not reset; -1 before the
// first one. The verbose argument has no effect here.
int LanguageTtsServiceImplProxy::getLanguage(bool) {
    OSIL::Guard state(m_stateMutex);
    return m_language;
}

int LanguageTtsServiceImplProxy::getLCID(bool) {
    FunctionTrace trace(m_logger, traceName(L"getLCID"));
    OSIL::Guard state(m_stateMutex);
    return m_lcid;
}

int LanguageTtsServiceImplProxy::getSpeechOutSpeechInDelay() {
    FunctionTrace trace(m_logger, traceName(L"getSpeechOutSpeechInDelay"));
    OSIL::Guard state(m_stateMutex);
    return m_speechOutSpeechInDelay;
}

int LanguageTtsServiceImplProxy::getLongPauseString(wchar_t* buffer, unsigned int bufferLength,
                                                    unsigned int pauseTenths) {
    FunctionTrace trace(m_logger, traceName(L"getLongPauseString"));
    // Takes neither the engine nor the state lock, so pause markup can be requested while a prompt
    // is speaking.
    const std::shared_ptr<LanguageTtsServiceImplBase> adapter = currentAdapter();
    if (!adapter) {
        BRONTHEIM_LOG(m_logger, error, L"No TTS service object found in the TTS proxy");
        throw tts_library_exception();
    }
    return adapter->getLongPauseString(buffer, bufferLength, pauseTenths);
}

int LanguageTtsServiceImplProxy::getSamplingFrequency() {
    FunctionTrace trace(m_logger, traceName(L"getSamplingFrequency"));
    OSIL::Guard state(m_stateMutex);
    return m_samplingFrequency;
}

bool LanguageTtsServiceImplProxy::intelligentSubstitutionDefaultBehavior() {
    FunctionTrace trace(m_logger, traceName(L"intelligentSubstitutionDefaultBehavior"));
    OSIL::Guard state(m_stateMutex);
    return m_intelligentSubstitution;
}

void LanguageTtsServiceImplProxy::getDefaultVoiceParams(TTS_VOICE_PARAMS& femaleDefaults,
                                                        TTS_VOICE_PARAMS& maleDefaults) {
    FunctionTrace trace(m_logger, traceName(L"getDefaultVoiceParams"));
    OSIL::Guard state(m_stateMutex);
    femaleDefaults = m_femaleDefaults;
    maleDefaults = m_maleDefaults;
}

std::vector<PhoneticSubstitution> LanguageTtsServiceImplProxy::getTtsPhoneticSubstitutionList() {
    FunctionTrace trace(m_logger, traceName(L"getTtsPhoneticSubstitutionList"));
    // unloadTTS holds the state lock throughout, so it cannot stop the adapter while its list is
    // being read.
    OSIL::Guard state(m_stateMutex);
    const std::shared_ptr<LanguageTtsServiceImplBase> adapter = currentAdapter();
    return adapter ? adapter->getTtsPhoneticSubstitutionList() : std::vector<PhoneticSubstitution>();
}

// Drops the adapter without calling its terminate() or shutdown(), which is the work of unloadTTS,
// and does not itself mark the settings for carry-over.
void LanguageTtsServiceImplProxy::shutdown() {
    FunctionTrace trace(m_logger, traceName(L"shutdown"));
    OSIL::Guard engine(m_engineMutex);
    {
        OSIL::Guard state(m_stateMutex);
        // Cleared before the adapter goes, so no query under the state lock sees a loaded engine
        // without an adapter.
        m_ttsLoaded = false;
    }
    setAdapter(nullptr);
}

void LanguageTtsServiceImplProxy::unloadTTS() {
    FunctionTrace trace(m_logger, traceName(L"unloadTTS"));
    OSIL::Guard engine(m_engineMutex);
    OSIL::Guard state(m_stateMutex);
    // Returning here leaves m_carryOverSettings alone: on a first load there was no engine before,
    // and the new engine's own settings are adopted.
    if (!m_adapter)
        return;
    // Comes before the adapter calls, so a throw from either still leaves the facade unloaded.
    m_ttsLoaded = false;
    m_carryOverSettings = true;
    // The adapter goes even when its terminate or shutdown throws.
    struct DropAdapter {
        LanguageTtsServiceImplProxy& proxy;
        // Declared after both guards, so it runs first and the adapter is replaced while both
        // locks are held.
        ~DropAdapter() { proxy.setAdapter(nullptr); }
    } drop{*this};
    m_adapter->terminate();
    m_adapter->shutdown();
}

void LanguageTtsServiceImplProxy::loadTTS(const wchar_t* languageIdText, const wchar_t* dataDirectoryText) {
    FunctionTrace trace(m_logger, traceName(L"loadTTS"));
    OSIL::Guard engine(m_engineMutex);
    // The old engine goes before the new language is even looked up, so two engines never run side
    // by side and every failure below leaves none loaded.
    unloadTTS();

    const std::wstring languageId = languageIdText ? languageIdText : L"";
    const std::wstring dataDirectory = dataDirectoryText ? dataDirectoryText : L"";
    const wchar_t* adapterName = findAdapterForLanguage(languageId);
    if (!adapterName) {
        BRONTHEIM_LOG(m_logger, error, L"Language ID " + languageId + L" does not match any expected TTS ID");
        throw tts_library_exception();
    }
    // The language maps to an adapter name and the name to a create function. The second step can
    // fail on its own, when the name is known but has no factory entry.
    const EngineAdapterCreateFunction create = EngineFactory::find(adapterName);
    if (!create) {
        BRONTHEIM_LOG(m_logger, error,
                      L"No engine adapter " + std::wstring(adapterName) + L" is available for language ID " +
                          languageId);
        throw tts_library_exception();
    }
    // Only the adapter of argument set C takes the service directory.
    const bool takesDirectory = std::wstring(adapterName) == ADAPTER_ALPHANUMMOBILE;
    const EngineAdapterArgs args{m_logger, takesDirectory ? m_serviceDirectory : nullptr, dataDirectory,
                                 languageId, m_audioBuffer};
    // From here currentAdapter() returns the new adapter, but m_ttsLoaded is still false.
    setAdapter(std::shared_ptr<LanguageTtsServiceImplBase>(create(args)));
    if (!m_adapter) {
        BRONTHEIM_LOG(m_logger, error, L"No engine adapter was created for language ID " + languageId);
        throw tts_library_exception();
    }

    // Held to the end, so a query waits and never sees a mix, such as the new language with the
    // old sampling frequency.
    OSIL::Guard state(m_stateMutex);
    // Must precede the queries below, since an adapter may answer from the state of its running
    // engine. If it throws, m_ttsLoaded stays false and the adapter remains until the next unload.
    m_adapter->initialize();
    // Listeners registered while there was no adapter are only in the facade's list; this hands
    // them over before the first prompt.
    updateTtsEventListenersWithService();

    m_speakerChangeable = m_adapter->isSpeakerChangeable();
    m_pitchChangeable = m_adapter->isPitchChangeable();
    m_language = m_adapter->getLanguage(false);
    m_lcid = m_adapter->getLCID(false);
    m_speechOutSpeechInDelay = m_adapter->getSpeechOutSpeechInDelay();
    m_samplingFrequency = m_adapter->getSamplingFrequency();
    m_intelligentSubstitution = m_adapter->intelligentSubstitutionDefaultBehavior();
    m_adapter->getDefaultVoiceParams(m_femaleDefaults, m_maleDefaults);
    m_maxSpeechRate = m_adapter->getMaxSpeechRate();

    // True when an engine was unloaded before this load: the stored settings then win over the
    // engine's own, as far as the engine can follow them.
    if (m_carryOverSettings) {
        int engineGender = TTS_GENDER_UNKNOWN;
        m_adapter->getGender(engineGender);
        // If male was requested and this engine has a fixed female voice, m_gender reports female
        // while m_requestedGender stays male for a later engine.
        m_gender = m_speakerChangeable ? m_requestedGender : engineGender;
        if (m_gender != engineGender)
            m_adapter->setGender(m_gender);
        m_genderPending = false;

        // An adapter that leaves the record as it is (the Null adapter) reports the settings as they are.
        TTS_VOICE_PARAMS engineParams = m_voiceParams;
        m_adapter->getVoiceParams(engineParams);
        // A fixed-pitch engine keeps its own pitch; taking it over makes the settings report what
        // is heard, and a difference in pitch alone sends nothing.
        if (!m_pitchChangeable)
            m_voiceParams.pitch = engineParams.pitch;
        if (!(m_voiceParams == engineParams)) {
            // A stored speed of 12 becomes 9 on an engine whose maximum is 9. The capped value
            // replaces the setting, so a faster engine loaded later does not get the 12 back.
            if (m_voiceParams.speed >= m_maxSpeechRate)
                m_voiceParams.speed = m_maxSpeechRate;
            m_adapter->setVoiceParams(m_voiceParams);
        }
        // The settings were sent directly or already matched, so the next prompt has nothing to
        // apply.
        m_voiceParamsPending = false;
        m_carryOverSettings = false;
    } else {
        // Here the engine's values become the settings. An adapter that leaves the record alone
        // keeps what was stored, initially {9, 6, 5}.
        m_adapter->getVoiceParams(m_voiceParams);
        m_voiceParamsPending = false;
        m_adapter->getGender(m_gender);
        m_genderPending = false;
    }
    // Set last: after an exception anywhere above, prompts are discarded instead of reaching a
    // half-prepared engine.
    m_ttsLoaded = true;
}

void LanguageTtsServiceImplProxy::releaseAll() {
    const std::shared_ptr<LanguageTtsServiceImplBase> adapter = currentAdapter();
    {
        // Both lists are emptied under one lock, so a registration on another thread cannot hand
        // the old list to the adapter in between.
        std::lock_guard<std::mutex> listeners(m_listenerMutex);
        clearListeners();
        // The adapter's copy of the list goes too, so no released listener hears the next prompt.
        if (adapter)
            adapter->clearListeners();
    }
    // Called after the listener lock is released, so a thread that wakes up and registers or
    // removes a listener does not block on it.
    if (adapter)
        adapter->releaseAll();
}

// The listener lock only: a prompt in progress holds the engine lock while its listeners are told,
// and one of them may wait for this thread.
void LanguageTtsServiceImplProxy::registerListener(std::shared_ptr<TtsEventHandler> listener) {
    FunctionTrace trace(m_logger, traceName(L"registerListener"));
    // Covers the list change and the hand-over together; otherwise two registrations could reach
    // the adapter in reverse order and leave it with the older list.
    std::lock_guard<std::mutex> listeners(m_listenerMutex);
    // The qualified name calls the base's version; an unqualified call would enter this override
    // again.
    ListenerMgr<TtsEventHandler>::registerListener(std::move(listener));
    handListenersToAdapter();
}

void LanguageTtsServiceImplProxy::unregisterListener(std::shared_ptr<TtsEventHandler> listener) {
    FunctionTrace trace(m_logger, traceName(L"unregisterListener"));
    std::lock_guard<std::mutex> listeners(m_listenerMutex);
    ListenerMgr<TtsEventHandler>::unregisterListener(std::move(listener));
    handListenersToAdapter();
}

void LanguageTtsServiceImplProxy::updateTtsEventListenersWithService() {
    FunctionTrace trace(m_logger, traceName(L"updateTtsEventListenersWithService"));
    // loadTTS arrives here holding the engine and state locks, which fits the lock order. This
    // mutex is not recursive, so code that already holds it must call handListenersToAdapter
    // instead.
    std::lock_guard<std::mutex> listeners(m_listenerMutex);
    handListenersToAdapter();
}

// Without an adapter nothing happens; the next loadTTS passes the list on.
void LanguageTtsServiceImplProxy::handListenersToAdapter() {
    // The adapter's list has its own lock and tells its listeners outside it, so this goes on
    // while the adapter speaks; its next notification has the new list.
    if (const std::shared_ptr<LanguageTtsServiceImplBase> adapter = currentAdapter())
        adapter->replaceListenersWith(*this);
}

// Waits while loadTTS holds the state lock, so a question asked during engine start gets the
// outcome of the load.
bool LanguageTtsServiceImplProxy::isTtsLoaded() {
    OSIL::Guard state(m_stateMutex);
    return m_ttsLoaded;
}

} // namespace DidaruzuDovodoro::Language
