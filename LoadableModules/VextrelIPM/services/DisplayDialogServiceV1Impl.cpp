#include "LoadableModules/VextrelIPM/services/DisplayDialogServiceV1Impl.h"

#include "lib_vextrel/COMM/COMM.h"

#include <utility>

namespace VextrelApplication {

DisplayDialogServiceV1Impl::DisplayDialogServiceV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {}

uint32_t DisplayDialogServiceV1Impl::showDialog(const std::wstring& text, uint32_t dialogType) {
    return COMM_displayDialog(text.c_str(), dialogType);
}

} // namespace VextrelApplication
