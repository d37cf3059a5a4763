// A load-operator action item as it reaches the dialogue: the operator to load and the load status
// code the dialogue reports back for the server's action queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Vextrel {

class OperatorLoadActionItem {
public:
    OperatorLoadActionItem(std::string operatorName, int32_t operatorPk)
        : m_operatorName(std::move(operatorName)), m_operatorPk(operatorPk) {}

    // UTF-8.
    std::string getOperatorName() const { return m_operatorName; }
    int32_t getOperatorPk() const { return m_operatorPk; }

    // The dialogue's load status code (7 in progress, 8 completed, 56 canceled, 65 holding, any
    // other failed); -1 until one is reported. Set on the dialogue's thread, read on the service's.
    void setStatus(int32_t status) { m_loadStatus.store(status); }
    int32_t getLoadStatus() const { return m_loadStatus.load(); }

private:
    const std::string m_operatorName;
    const int32_t m_operatorPk;
    std::atomic<int32_t> m_loadStatus{-1};
};

} // namespace Vextrel
