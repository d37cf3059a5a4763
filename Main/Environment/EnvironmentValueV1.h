// A dynamic environment value: an object asked for its text each time its key is read.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro {

// Owned by whoever adds it (through a shared pointer of its concrete class); the environment keeps
// only a weak reference. getValue is called on the reader's thread without the environment's lock,
// so it may take a lock of its owner whose holder writes to the environment; keep it short.
class EnvironmentValueV1 {
public:
    virtual ~EnvironmentValueV1() = default;

    // The value's current text, computed now.
    virtual std::wstring getValue() = 0;

    // The environment's logger, given when the value is added; empty before. A value reports its
    // failures through it and works without it.
    void setLogger(std::shared_ptr<Logger> logger) { m_logger = std::move(logger); }
    const std::shared_ptr<Logger>& getLogger() const { return m_logger; }

protected:
    std::shared_ptr<Logger> m_logger;
};

} // namespace DidaruzuDovodoro
