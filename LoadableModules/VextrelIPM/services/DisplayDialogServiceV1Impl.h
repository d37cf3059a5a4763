// The display dialog service over the terminal library's COMM_displayDialog.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/include/DisplayDialogServiceV1.h"

#include <memory>

namespace VextrelApplication {

class DisplayDialogServiceV1Impl : public DisplayDialogServiceV1 {
public:
    explicit DisplayDialogServiceV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    DisplayDialogServiceV1Impl(const DisplayDialogServiceV1Impl&) = delete;
    DisplayDialogServiceV1Impl& operator=(const DisplayDialogServiceV1Impl&) = delete;

    // COMM_displayDialog's result, unchanged; no lock, no log.
    uint32_t showDialog(const std::wstring& text, uint32_t dialogType) override;

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

} // namespace VextrelApplication
