// Switching the live log upload on and off with its interval.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vextrel {

class DataLoggingSetupActionItem : public ActionItemContent {
public:
    // The upload period's bounds in seconds: the longest fits 32-bit milliseconds.
    static constexpr int32_t MIN_INTERVAL_SECONDS = 1;
    static constexpr int32_t MAX_INTERVAL_SECONDS = 4294967;

    // "logPK", "timeInterval" (seconds, read as atoi reads it; 15 without it) and "url".
    explicit DataLoggingSetupActionItem(const tinyxml2::XMLElement& element);

    // The content table's entry for "loggingSetup".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    // An item the queue does not hold is queued (one the server believes running is run again);
    // for a queued one only a cancel request of the running item counts: it cancels it.
    void mergeItemWithMasterQueue(MasterQueue& queue,
                                  const std::shared_ptr<TerminalCommand>& command) override;
    // A new item switches the upload on (its period clamped to the bounds) and stays in progress.
    void execute() override;
    // Canceling the item that switched the upload on switches it off.
    void determineTerminalStatus(int32_t& status, int32_t& code) override;

    const std::string& getLogPK() const { return m_logPK; }
    int32_t getTimeInterval() const { return m_timeInterval; }
    const std::string& getUrl() const { return m_url; }

private:
    bool isEnabler() const;

    std::string m_logPK;
    int32_t m_timeInterval = 15;
    std::string m_url;
};

} // namespace Vextrel
