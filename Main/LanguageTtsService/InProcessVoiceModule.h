// InProcessVoiceModule: the host's one module object for voice modules. It owns the
// text-to-speech facade, registered as "DidaruzuDovodoro::Language::TtsServiceV2", and makes the
// configured voice module's language current.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"

#include <map>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {

class EnvironmentConfigServiceV1;

// Driven by the module loader on one thread; no lock. A voice-module swap configures and
// initializes the same object again for the new language.
class InProcessVoiceModule : public InProcessModule {
public:
    InProcessVoiceModule(std::shared_ptr<Logger> logger, std::shared_ptr<ServiceDirectoryV1> directory);
    ~InProcessVoiceModule() override;

    void setupEnvironment(std::shared_ptr<EnvironmentConfigServiceV1>& environment) override;
    // Publishes "SwVersion.LangID", "SwVersion.Locale", the substitution default and
    // "TTS_SAMPLING_FREQUENCY", and loads the engine of the "LanguageID" item. A failed load at
    // the first start is logged and suppressed so the terminal starts without speech.
    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    // Loads the module's "systring.vtx" and hands the voice's phonetic substitutions to the
    // voice client's speech-output service (skipped, with a warning, while that is absent).
    void initialize() override;
    void shutdown() override;

    // Drops every text-to-speech listener; called by the host at teardown.
    void releaseTts();

    const std::shared_ptr<Language::LanguageTtsServiceImplProxy>& getTtsService() const {
        return m_ttsService;
    }
    const std::wstring& getLocale() const { return m_locale; }

private:
    std::weak_ptr<EnvironmentConfigServiceV1> m_environment;
    std::shared_ptr<Language::LanguageTtsServiceImplProxy> m_ttsService;
    bool m_initialized = false;
    std::wstring m_locale;
};

} // namespace DidaruzuDovodoro
