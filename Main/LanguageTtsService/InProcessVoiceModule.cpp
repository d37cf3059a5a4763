// The built-in voice module: the text-to-speech facade's owner and the language's publisher.
#include "Main/LanguageTtsService/InProcessVoiceModule.h"

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "Main/LanguageTtsService/VSpeakSubstitutionView.h"

#include <stdexcept>

namespace DidaruzuDovodoro {

namespace {

constexpr int32_t TTS_SUBSTITUTION_SOURCE = 1;

} // namespace

InProcessVoiceModule::InProcessVoiceModule(std::shared_ptr<Logger> logger,
                                           std::shared_ptr<ServiceDirectoryV1> directory) {
    InProcessModule::setLogger(logger);
    m_ttsService = std::make_shared<Language::LanguageTtsServiceImplProxy>(logger, directory);
    if (directory) {
        directory->registerService(Language::TtsServiceV2::REGISTRATION_NAME, m_ttsService);
    } else
        BRONTHEIM_LOG(logger, error, L"Service directory is null, not registering the TTS service");
}

InProcessVoiceModule::~InProcessVoiceModule() = default;

void InProcessVoiceModule::setupEnvironment(std::shared_ptr<EnvironmentConfigServiceV1>& environment) {
    m_environment = environment;
}

void InProcessVoiceModule::configure(const std::map<std::wstring, std::wstring>& configItems) {
    BRONTHEIM_LOG(getLogger(), debug, L"In VoiceModule::configure()");
    const std::shared_ptr<EnvironmentConfigServiceV1> environment = m_environment.lock();
    if (!environment) {
        BRONTHEIM_LOG(getLogger(), error, L"Unable to acquire shared pointer to environment config service");
        throw std::runtime_error("Unable to acquire shared pointer to environment config service");
    }
    const auto item = configItems.find(L"LanguageID");
    if (item == configItems.end()) {
        BRONTHEIM_LOG(getLogger(), debug, L"In VoiceModule::configure(), no LanguageID found in config");
        throw std::runtime_error("In VoiceModule::configure(), no LanguageID found in config");
    }
    const std::wstring languageId = item->second;
    BRONTHEIM_LOG(getLogger(), debug,
                  L"In VoiceModule::configure(), found LanguageID in config '" + languageId + L"'");
    environment->addStaticValue(L"SwVersion.LangID", languageId);
    m_locale = languageId.substr(0, 5);
    environment->addStaticValue(L"SwVersion.Locale", m_locale);

    try {
        const std::wstring unpackDir = getModuleUnpackDir();
        m_ttsService->loadTTS(languageId.c_str(), unpackDir.c_str());
    } catch (...) {
        if (m_initialized)
            throw;
        BRONTHEIM_LOG(getLogger(), error,
                      L"Exception thrown while loading the TTS, suppressing the exception to allow "
                      L"the terminal to startup");
    }

    environment->addStaticValue(L"DidaruzuDovodoro::Language::IntelligentSubstitutionDefaultBehavior",
                                m_ttsService->intelligentSubstitutionDefaultBehavior() ? L"true" : L"false");
    const std::wstring frequency = std::to_wstring(m_ttsService->getSamplingFrequency());
    environment->addStaticValue(L"TTS_SAMPLING_FREQUENCY", frequency);
    BRONTHEIM_LOG(getLogger(), info, L"Setting TTS Sampling frequency: " + frequency);
}

void InProcessVoiceModule::initialize() {
    const std::shared_ptr<ServiceDirectoryV1>& directory = getServiceDirectory();
    std::shared_ptr<LanguageSystringServiceV2> systrings;
    if (directory)
        systrings = lookupService<LanguageSystringServiceV2>(*directory,
                                                             LanguageSystringServiceV2::REGISTRATION_NAME);
    if (!systrings) {
        BRONTHEIM_LOG(getLogger(), error, L"Cannot function without systring service");
        throw std::runtime_error("Cannot function without systring service");
    }
    const std::wstring systringPath = getModuleUnpackDir() + L"systring.vtx";
    systrings->loadSystringFile(systringPath.c_str());

    std::shared_ptr<Language::VSpeakSubstitutionView> speak;
    if (directory)
        speak = std::dynamic_pointer_cast<Language::VSpeakSubstitutionView>(
            directory->lookupService(Language::VSpeakSubstitutionView::SERVICE_NAME).lock());
    if (speak) {
        speak->setSubstitutionLocale(m_locale);
        const std::vector<Language::PhoneticSubstitution> substitutions =
            m_ttsService->getTtsPhoneticSubstitutionList();
        speak->eraseSubstitutionSource(TTS_SUBSTITUTION_SOURCE);
        for (const Language::PhoneticSubstitution& entry : substitutions)
            speak->insertSubstitution(m_locale, TTS_SUBSTITUTION_SOURCE, entry.first, entry.second,
                                      entry.third);
    } else {
        // The voice client's speech-output service is not part of every configuration; the
        // voice's phonetic substitutions then stay unused.
        BRONTHEIM_LOG(getLogger(), warn,
                      L"No speak service found, the voice's phonetic substitutions are not installed");
    }
    m_initialized = true;
}

void InProcessVoiceModule::shutdown() {
    if (m_ttsService)
        m_ttsService->unloadTTS();
}

void InProcessVoiceModule::releaseTts() {
    if (m_ttsService)
        m_ttsService->releaseAll();
}

} // namespace DidaruzuDovodoro
