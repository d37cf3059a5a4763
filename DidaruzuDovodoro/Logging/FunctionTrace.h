// Scope tracer: logs "> name" at DEBUG on entry and "< name" on every way out.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro {

class FunctionTrace {
public:
    FunctionTrace(std::shared_ptr<Logger> logger, const std::wstring& name)
        : m_logger(std::move(logger)), m_name(name) {
        trace(L"> ");
    }
    ~FunctionTrace() {
        trace(L"< ");
        m_logger.reset();
    }
    FunctionTrace(const FunctionTrace&) = delete;
    FunctionTrace& operator=(const FunctionTrace&) = delete;

private:
    // Tracing never throws into the traced scope.
    void trace(const wchar_t* prefix) noexcept {
        try {
            BRONTHEIM_LOG(m_logger, debug, prefix + m_name);
        } catch (...) {
        }
    }

    std::shared_ptr<Logger> m_logger;
    std::wstring m_name;
};

} // namespace DidaruzuDovodoro
