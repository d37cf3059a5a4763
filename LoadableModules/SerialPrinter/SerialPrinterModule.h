// The module object of NUVOM_SerialPrinter: offers "PrintInterfaceServiceV1".
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "LoadableModules/SerialPrinter/SerialPrintServiceImplV1.h"

#include <map>
#include <memory>
#include <string>

namespace SerialPrinter {

// The module configuration must give "Baud", "Parity", "WordLen" and "StopBits".
class SerialPrinterModule : public DidaruzuDovodoro::InProcessModule {
public:
    SerialPrinterModule() = default;
    ~SerialPrinterModule() override = default;

    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void initialize() override;
    void shutdown() override;

private:
    std::shared_ptr<SerialPrintServiceImplV1> m_service;
};

} // namespace SerialPrinter
