// Bluetooth adapter: the latest status of each Bluetooth channel kind (with the time of its last
// connection), and each real change passed to the terminal library's Bluetooth callback.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothEventListenerV1.h"
#include "LoadableModules/VextrelIPM/adapters/CallbackSlot.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace VextrelApplication {

// Called on the Bluetooth services' threads; the queries come from terminal-library threads.
class BluetoothListenerQXLD : public BluetoothEventListenerV1 {
public:
    struct ChannelStatus {
        std::wstring status;
        std::wstring detail;
        // Local time of the report, present only when status is exactly "Connected".
        std::optional<DidaruzuDovodoro::OSIL::SystemTime> connectionTime;
    };

    BluetoothListenerQXLD() = default;

    void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void setCallback(QXLD_BluetoothCallback callback);

    // The channel kind of the port ("bt_print" Printer, "bt_scan" Barcode, "bt_headset" Headset,
    // any other ""). A report that differs from the stored one (status or detail, compared
    // without case) replaces it and reaches the callback as (kind, status) in UTF-8.
    void onBluetoothEvent(const std::wstring& channel, const std::wstring& event,
                          const std::wstring& detail) override;

    // Status "Disconnected" and an empty time unless the kind is stored; then its status, detail
    // and, after a connection, the time as "YYYY-MM-DD hh:mm:ss". False when not stored (detail
    // left as passed).
    bool getChannelStatus(const std::wstring& channelKind, std::wstring& status, std::wstring& connectionTime,
                          std::wstring& detail);
    void removeChannelStatus(const std::wstring& channelKind);

private:
    CallbackSlot<QXLD_BluetoothCallback> m_callback;
    std::mutex m_mutex; // guards m_table and m_logger
    std::map<std::wstring, ChannelStatus> m_table;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace VextrelApplication
