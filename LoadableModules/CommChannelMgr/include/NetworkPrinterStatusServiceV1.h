// Service "NetworkPrinterStatusServiceV1": whether the configured network printer is reachable and
// what kind it is, with listeners told every status change.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <memory>

namespace DidaruzuDovodoro {

// Status values.
inline constexpr int NETWORK_PRINTER_STATUS_UNKNOWN = 0;
inline constexpr int NETWORK_PRINTER_STATUS_REACHABLE = 1;
inline constexpr int NETWORK_PRINTER_STATUS_UNREACHABLE = 2;

// Printer type values.
inline constexpr int NETWORK_PRINTER_TYPE_UNDETECTED = 0;
inline constexpr int NETWORK_PRINTER_TYPE_ZEBRA = 1;
inline constexpr int NETWORK_PRINTER_TYPE_KELVARON_LABEL = 2;
inline constexpr int NETWORK_PRINTER_TYPE_NOT_CHECKED = 3;

// Called on the thread that changed the status (a printing or configuring thread) with the
// service's lock held: it must be quick and must not call back into the service.
class NetworkPrinterStatusListenerV1 {
public:
    virtual ~NetworkPrinterStatusListenerV1() = default;
    virtual void onStatusChanged(int status) = 0;
};

class NetworkPrinterStatusServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"NetworkPrinterStatusServiceV1";

    virtual int getStatus() = 0;
    virtual int getPrinterType() = 0;
    // A listener already registered stays once; expired listeners leave at the next change.
    virtual void registerListener(std::weak_ptr<NetworkPrinterStatusListenerV1> listener) = 0;
    virtual void unregisterListener(std::weak_ptr<NetworkPrinterStatusListenerV1> listener) = 0;
    // Connects and probes the printer on the calling thread (may take several seconds), then
    // returns the printer type.
    virtual int checkPrinter() = 0;

    // Other spelling of getStatus used by some callers.
    int getPrinterStatus() { return getStatus(); }
};

} // namespace DidaruzuDovodoro
