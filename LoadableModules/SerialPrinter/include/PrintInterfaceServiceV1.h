// Service "PrintInterfaceServiceV1": print jobs queued for a printer on a byte channel chosen by
// virtual name; the outcome of each job reaches the caller's handler.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <memory>
#include <string>
#include <vector>

class PrintInterfaceServiceV1 : public DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"PrintInterfaceServiceV1";

    // Called on the print worker thread once per job: 0 = written completely, 1 = failed.
    // Callers own their handlers; the service keeps only weak references.
    class PrintEventHandler {
    public:
        virtual void onPrintComplete(int status) = 0;

    protected:
        ~PrintEventHandler() = default;
    };

    // Always empty here.
    virtual std::vector<std::wstring> enumeratePrinters() = 0;
    virtual void setDefaultChannel(const std::wstring& virtualChannelName) = 0;
    // Queues the bytes (unchanged; the code page travels with the job). An empty device name
    // means the default channel.
    virtual void print(const std::string& data, int codePage, const std::weak_ptr<PrintEventHandler>& handler,
                       std::wstring deviceName) = 0;
    virtual void shutdown() = 0;
    // Power of the printer's channel ("PowerEnabled"); an empty name means the default channel.
    virtual void enablePrinter(std::wstring deviceName) = 0;
    virtual void disablePrinter(std::wstring deviceName) = 0;

    // Names some callers use for the two power operations.
    void enablePower(std::wstring deviceName) { enablePrinter(std::move(deviceName)); }
    void disablePower(std::wstring deviceName) { disablePrinter(std::move(deviceName)); }
};
