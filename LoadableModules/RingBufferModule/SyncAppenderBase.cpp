// The synchronous appender base: threshold and closed checks before append.
#include "LoadableModules/RingBufferModule/SyncAppenderBase.h"

namespace DidaruzuDovodoro {

void SyncAppenderBase::doAppend(const LoggingEvent& event) {
    if (m_bClosed)
        return;
    if (event.getLevel() >= getThreshold())
        append(event);
}

} // namespace DidaruzuDovodoro
