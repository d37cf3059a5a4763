// Test helpers: a logger registry handing out one logger; the capturing logger and the temporary
// folder come from the shared test support.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/Files.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace DidaruzuDovodoro::servicedirectorytest {

using testsupport::CapturingLogger;
using testsupport::LogLine;
using testsupport::TempDir;

class FakeLoggerRegistry : public LoggerRegistryServiceV1 {
public:
    explicit FakeLoggerRegistry(std::shared_ptr<Logger> logger) : m_logger(std::move(logger)) {}

    std::shared_ptr<Logger> getLogger(const std::wstring& name) override {
        requestedNames.push_back(name);
        return m_logger;
    }

    std::vector<std::wstring> requestedNames;

private:
    std::shared_ptr<Logger> m_logger;
};

} // namespace DidaruzuDovodoro::servicedirectorytest
