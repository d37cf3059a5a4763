// LanguageSystringServiceV2Impl: the language-string service over one SystringFileReader.
#pragma once

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2.h"
#include "DidaruzuDovodoro/Language/SystringFileReader.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"

#include <memory>
#include <set>

namespace DidaruzuDovodoro {

// Every operation holds the service's lock (then the reader's).
class LanguageSystringServiceV2Impl : public LanguageSystringServiceV2 {
public:
    // Starts with the texts of the platform's default file, or none.
    explicit LanguageSystringServiceV2Impl(const std::shared_ptr<Logger>& logger);
    ~LanguageSystringServiceV2Impl() override;

    const wchar_t* getSystring(int32_t id) override;
    void loadSystringFile(const wchar_t* path) override;
    void registerListener(const std::shared_ptr<LanguageSystringListenerV1>& listener) override;
    void unregisterListener(const std::shared_ptr<LanguageSystringListenerV1>& listener) override;

private:
    using ListenerSet = std::set<std::weak_ptr<LanguageSystringListenerV1>,
                                 std::owner_less<std::weak_ptr<LanguageSystringListenerV1>>>;

    bool loggingEnabled();

    OSIL::Mutex m_lock;
    std::shared_ptr<Logger> m_logger;
    std::shared_ptr<SystringFileReader> m_reader;
    ListenerSet m_listeners;
};

} // namespace DidaruzuDovodoro
