// The language-string service: lookups, loading a language's file, listener notification.
#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2Impl.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>

namespace DidaruzuDovodoro {

namespace {
std::wstring addressOf(const void* object) {
    return OSIL::widen(fmt::format("{}", object));
}
} // namespace

LanguageSystringServiceV2Impl::LanguageSystringServiceV2Impl(const std::shared_ptr<Logger>& logger)
    : m_logger(logger), m_reader(std::make_shared<SystringFileReader>()) {
    m_reader->setLogger(m_logger);
}

LanguageSystringServiceV2Impl::~LanguageSystringServiceV2Impl() = default;

bool LanguageSystringServiceV2Impl::loggingEnabled() {
    return isLoggingOn(m_logger);
}

const wchar_t* LanguageSystringServiceV2Impl::getSystring(int32_t id) {
    OSIL::Guard guard(m_lock);
    return m_reader->getSystring(id);
}

void LanguageSystringServiceV2Impl::loadSystringFile(const wchar_t* path) {
    OSIL::Guard guard(m_lock);
    m_reader->reloadFile(path != nullptr ? std::wstring(path) : std::wstring());
    for (const auto& entry : m_listeners) {
        if (const auto listener = entry.lock()) {
            listener->systringsChanged();
        }
    }
}

void LanguageSystringServiceV2Impl::registerListener(
    const std::shared_ptr<LanguageSystringListenerV1>& listener) {
    OSIL::Guard guard(m_lock);
    const bool added = m_listeners.insert(listener).second;
    if (loggingEnabled()) {
        const std::wstring address = addressOf(listener.get());
        if (added) {
            m_logger->debug(L"Registered listener '" + address + L"'");
        } else {
            m_logger->warn(L"Listener '" + address + L"' already registered");
        }
    }
}

void LanguageSystringServiceV2Impl::unregisterListener(
    const std::shared_ptr<LanguageSystringListenerV1>& listener) {
    OSIL::Guard guard(m_lock);
    const auto it = m_listeners.find(listener);
    const std::wstring address = loggingEnabled() ? addressOf(listener.get()) : std::wstring();
    if (it == m_listeners.end()) {
        BRONTHEIM_LOG(m_logger, warn, L"Listener '" + address + L"' not registered");
        return;
    }
    BRONTHEIM_LOG(m_logger, debug, L"Unegistered listener '" + address + L"'");
    m_listeners.erase(it);
}

} // namespace DidaruzuDovodoro
