// The SW adapter's engine binding (libraries per language, the 22 entry points) and its
// management thread "TTS _2 Management", which alone creates and deletes the engine instance.
#include "Main/LanguageTtsService/Adapters/SW/LanguageTtsServiceImplSW.h"
#include "Main/LanguageTtsService/Adapters/SW/SWEntryPoints.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <chrono>

namespace DidaruzuDovodoro::Language {

using EngineAdapterSupport::hexPointer;
using SWEngine::entryPoints;

SWEngine::EntryPoints& SWEngine::entryPoints() {
    static EntryPoints table;
    return table;
}

std::vector<std::wstring> LanguageTtsServiceImplSW::libraryListOf(const std::wstring& languageId) {
    static const std::vector<std::pair<const wchar_t*, std::vector<std::wstring>>> MODULES = {
        {L"de_DE_2", {L"deu.syn"}}, {L"en_GB_2", {L"eng.syn"}},
        {L"fr_CA_2", {L"frc.syn"}}, {L"fi_FI_2", {L"fin.syn"}},
        {L"it_IT_2", {L"ita.syn"}}, {L"pt_BR_2", {L"ptb.syn"}},
        {L"es_MX_2", {L"esm.syn"}}, {L"ja_JP_2", {L"jpn.syn", L"jpnrom.dll"}},
    };
    std::vector<std::wstring> names = {L"eci.dll"};
    for (const auto& [id, modules] : MODULES)
        if (OSIL::equalsNoCase(languageId, id))
            names.insert(names.end(), modules.begin(), modules.end());
    return names;
}

void LanguageTtsServiceImplSW::loadLanguageDlls(const std::wstring& folder) {
    if (!m_libraryNames.empty())
        return;
    const std::vector<std::wstring> names = libraryListOf(m_languageId);
    EngineAdapterSupport::Libraries loaded;
    try {
        loaded = EngineAdapterSupport::loadLibraries(m_log, folder, names, L"QXLD Loading DLL:", true);
        const int engine = EngineAdapterSupport::findLibrary(names, L"eci.dll");
        resolveEngineFunctions(engine < 0 ? nullptr : loaded[engine].get());
    } catch (...) {
        entryPoints() = SWEngine::EntryPoints{};
        EngineAdapterSupport::releaseLoaded(m_log, loaded);
        throw;
    }
    m_libraryNames = names;
    m_libraryHandles = std::move(loaded);
}

void LanguageTtsServiceImplSW::resolveEngineFunctions(const EngineLibrary* engine) {
    if (!engine)
        OSIL::OSIL_Assert("0 != m_ttsEngineDll", "LanguageTtsService\\LanguageTtsServiceImplSW", __LINE__);
    SWEngine::EntryPoints bound;
    try {
        if (!engine)
            throw std::runtime_error("");
        bound.eciNew = engine->resolveAs<std::remove_pointer_t<eciNew_t>>(L"eciNew");
    } catch (const std::runtime_error&) {
        m_log.error(
            L"Cannot find the TTS instance creation entry point eciNew in the tts engine dll, hModule = " +
            hexPointer(engine ? engine->handle() : nullptr));
        throw tts_library_exception();
    }
    EngineAdapterSupport::resolveAll(m_log, engine, [&](const EngineLibrary& l) {
#define RESOLVE(name) bound.name = l.resolveAs<std::remove_pointer_t<name##_t>>(L## #name)
        RESOLVE(eciRegisterCallback);
        RESOLVE(eciSetOutputBuffer);
        RESOLVE(eciSetParam);
        RESOLVE(eciGetVoiceParam);
        RESOLVE(eciSetVoiceParam);
        RESOLVE(eciAddText);
        RESOLVE(eciDelete);
        RESOLVE(eciSynthesize);
        RESOLVE(eciSynchronize);
        RESOLVE(eciSpeaking);
        RESOLVE(eciStop);
        RESOLVE(eciClearErrors);
        RESOLVE(eciCopyVoice);
        RESOLVE(eciProgStatus);
        RESOLVE(eciGetAvailableLanguages);
        RESOLVE(eciNewDict);
        RESOLVE(eciSetDict);
        RESOLVE(eciLoadDict);
        RESOLVE(eciDeleteDict);
        RESOLVE(eciErrorMessage);
        RESOLVE(eciInsertIndex);
#undef RESOLVE
    });
    bound.ttsEngineDll = engine;
    entryPoints() = bound;
}

void LanguageTtsServiceImplSW::unloadLanguageDlls() {
    entryPoints() = SWEngine::EntryPoints{};
    EngineAdapterSupport::unloadLibraries(m_log, m_libraryHandles);
}

void LanguageTtsServiceImplSW::publishEngine(ECIHand handle) {
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        m_engineHandle = handle;
    }
    m_handleChanged.notify_all();
}

void LanguageTtsServiceImplSW::waitForEngine(bool created) {
    const uint32_t poll = timings().creationPollMs;
    const auto done = [&] { return (m_engineHandle.load() != nullptr) == created; };
    std::unique_lock<std::mutex> lock(m_handleMutex);
    uint32_t waited = 0;
    while (!done()) {
        m_handleChanged.wait_for(lock, std::chrono::milliseconds(poll), done);
        m_log.info(created ? L"Waiting for TTS _2 creation" : L"Waiting for TTS _2 destruction");
        waited += poll;
        if (done())
            return;
        if (waited > 5 * poll) {
            m_log.error(created ? L"Failure creating TTS" : L"Failure destroying TTS");
            throw tts_library_exception();
        }
    }
}

void LanguageTtsServiceImplSW::requestEngineCreation() {
    OSIL::Guard guard(m_requestMutex);
    m_log.info(L"Signaling _2 TTS thread to create TTS");
    m_createEvent.set();
    waitForEngine(true);
}

void LanguageTtsServiceImplSW::requestEngineDestruction() {
    OSIL::Guard guard(m_requestMutex);
    m_log.info(L"Signaling _2 TTS thread to destroy TTS");
    m_destroyEvent.set();
    waitForEngine(false);
}

uint32_t LanguageTtsServiceImplSW::managementThreadMain() {
    const std::vector<OSIL::OSHandle> events = {m_exitEvent.getHandle(), m_createEvent.getHandle(),
                                                m_destroyEvent.getHandle()};
    for (;;) {
        unsigned index = 0;
        if (!OSIL::WaitableObject::waitForMultipleObjects(events, index)) {
            m_log.warn(L"TTS _2 Management thread - unknown event! ");
            continue;
        }
        switch (index) {
        case 0:
            m_exitEvent.reset();
            return 0;
        case 1: {
            m_log.info(L"TTS _2 Management thread - about to create eci ");
            const auto create = entryPoints().eciNew;
            ECIHand handle = create ? create() : nullptr;
            if (!handle) {
                m_log.error(L"TTS _2 Management thread - Cannot create TTS instance");
                throw tts_library_exception();
            }
            m_createEvent.reset();
            m_log.info(L"TTS _2 Management thread - eci created! "); // before the requester goes on
            publishEngine(handle);
            break;
        }
        case 2: {
            m_log.info(L"TTS _2 Management thread - about to destroy eci");
            const ECIHand handle = m_engineHandle.load();
            if (handle && entryPoints().eciDelete)
                entryPoints().eciDelete(handle);
            m_destroyEvent.reset();
            m_log.info(L"TTS _2 Management thread - eci destroyed! ");
            publishEngine(nullptr);
            break;
        }
        default:
            m_log.warn(L"TTS _2 Management thread - unknown event! ");
            break;
        }
    }
}

void LanguageTtsServiceImplSW::startManagementThread() {
    m_managementThread = std::make_shared<OSIL::ThreadedMethod<LanguageTtsServiceImplSW>>(
        this, &LanguageTtsServiceImplSW::managementThreadMain, m_logger, L"TTS _2 Management",
        OSIL::Thread::NORMAL);
    m_managementThread->resume();
}

bool LanguageTtsServiceImplSW::managementThreadRunning() const {
    return m_managementThread && m_managementThread->isRunning();
}

void LanguageTtsServiceImplSW::stopManagementThread() {
    try {
        m_exitEvent.set();
        if (!m_managementThread) {
            m_log.debug(L"TTS _2 Management thread is gone");
        } else if (!m_managementThread->isRunning()) {
            m_log.debug(L"TTS _2 Management thread isn't running");
        } else if (!m_managementThread->join(timings().threadStopMs)) {
            m_log.debug(L"Killing TTS _2 Management thread");
            m_managementThread.reset();
        }
    } catch (...) {
        m_log.debug(L"Exception trying to shutdown TTS _2 Management thread");
    }
}

} // namespace DidaruzuDovodoro::Language
