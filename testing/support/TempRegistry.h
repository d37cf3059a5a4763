// A registry database of its own in a temporary folder while the object lives.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "testing/support/Files.h"

#include <string>

namespace testsupport {

class TempRegistry {
public:
    explicit TempRegistry(const std::string& stem) : m_dir(stem) {
        DidaruzuDovodoro::OSIL::regUseDatabase(m_dir.str() + "/registry.db");
    }
    // Lets go of the database before the folder goes.
    ~TempRegistry() { DidaruzuDovodoro::OSIL::regUseDatabase(m_dir.str() + "/unused.db"); }

    // The folder holding registry.db, without a trailing '/'.
    const std::string& path() const { return m_dir.str(); }

private:
    TempDir m_dir;
};

} // namespace testsupport
