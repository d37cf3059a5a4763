// AppenderBase: the unclosed-destruction report.
#include "DidaruzuDovodoro/Logging/AppenderBase.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

namespace DidaruzuDovodoro {

// Can only report a missing close: the derived part that implements close is already destroyed
// here.
AppenderBase::~AppenderBase() {
    if (!m_bClosed) {
        OSIL::OSIL_Assert("m_bClosed", "Logging\\AppenderBase", __LINE__);
    }
}

} // namespace DidaruzuDovodoro
