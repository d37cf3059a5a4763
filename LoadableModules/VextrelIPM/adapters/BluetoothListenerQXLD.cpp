#include "LoadableModules/VextrelIPM/adapters/BluetoothListenerQXLD.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommPorts.h"

#include <fmt/format.h>

namespace VextrelApplication {

namespace OSIL = DidaruzuDovodoro::OSIL;

void BluetoothListenerQXLD::setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logger = std::move(logger);
}

void BluetoothListenerQXLD::setCallback(QXLD_BluetoothCallback callback) {
    m_callback.set(callback);
}

void BluetoothListenerQXLD::onBluetoothEvent(const std::wstring& channel, const std::wstring& event,
                                             const std::wstring& detail) {
    const std::wstring kind = QXLD_btKindToClient(channel);
    ChannelStatus report{event, detail, std::nullopt};
    if (event == L"Connected")
        report.connectionTime = OSIL::getSystemLocalTime();
    bool changed = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto [stored, inserted] = m_table.try_emplace(kind, report);
        if (!inserted) {
            changed = !OSIL::equalsNoCase(stored->second.status, event) ||
                      !OSIL::equalsNoCase(stored->second.detail, detail);
            if (changed)
                stored->second = std::move(report);
        }
    }
    if (changed)
        m_callback.call(OSIL::narrow(kind).c_str(), OSIL::narrow(event).c_str());
}

bool BluetoothListenerQXLD::getChannelStatus(const std::wstring& channelKind, std::wstring& status,
                                             std::wstring& connectionTime, std::wstring& detail) {
    std::lock_guard<std::mutex> lock(m_mutex);
    status = L"Disconnected";
    connectionTime.clear();
    const auto found = m_table.find(channelKind);
    if (found == m_table.end())
        return false;
    status = found->second.status;
    detail = found->second.detail;
    if (const auto& time = found->second.connectionTime)
        connectionTime =
            OSIL::widen(fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", time->year, time->month,
                                    time->day, time->hour, time->minute, time->second));
    return true;
}

void BluetoothListenerQXLD::removeChannelStatus(const std::wstring& channelKind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_table.erase(channelKind);
}

} // namespace VextrelApplication
