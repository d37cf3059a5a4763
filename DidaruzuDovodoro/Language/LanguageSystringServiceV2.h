// The language-string service interface ("LanguageSystringServiceV2") and its listener.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <memory>

namespace DidaruzuDovodoro {

// Told after a new language-string file has been loaded. Called on the thread that loaded the
// file, with the service's lock held: it may call getSystring, but must not wait for another
// thread that uses the service.
class LanguageSystringListenerV1 {
public:
    virtual ~LanguageSystringListenerV1() = default;
    virtual void systringsChanged() = 0;
};

class LanguageSystringServiceV2 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"LanguageSystringServiceV2";

    ~LanguageSystringServiceV2() override = default;
    // The text of the id, valid until the next successful loadSystringFile; throws
    // SystringIdNotFoundError.
    virtual const wchar_t* getSystring(int32_t id) = 0;
    // Loads a new file and tells the listeners; throws SystringFileError or std::runtime_error.
    virtual void loadSystringFile(const wchar_t* path) = 0;
    // Listeners are held weakly, at most once each.
    virtual void registerListener(const std::shared_ptr<LanguageSystringListenerV1>& listener) = 0;
    virtual void unregisterListener(const std::shared_ptr<LanguageSystringListenerV1>& listener) = 0;
};

} // namespace DidaruzuDovodoro
