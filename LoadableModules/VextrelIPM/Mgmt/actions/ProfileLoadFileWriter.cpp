// Profile download writer: the mapped buffer of the base and progress codes 200 to 299.
#include "LoadableModules/VextrelIPM/Mgmt/actions/ProfileLoadFileWriter.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadFirmwareActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"

#include <cstring>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

constexpr uint32_t MEMORY_SLACK = 2048;

} // namespace

ProfileLoadFileWriter::ProfileLoadFileWriter(uint32_t expectedSize,
                                             std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                             LoadFirmwareActionItem* item)
    : MemoryMappedFileWriter(expectedSize, std::move(logger)), m_item(item) {}

void ProfileLoadFileWriter::beginAttempt() {
    if (m_view && m_bytesWritten > 0)
        std::memset(m_view, 0, static_cast<size_t>(m_bytesWritten));
    MemoryMappedFileWriter::beginAttempt();
    m_calls = 0;
}

size_t ProfileLoadFileWriter::write(const void* data, size_t length) {
    const size_t accepted = MemoryMappedFileWriter::write(data, length);
    if (!m_item || ++m_calls < CALLS_PER_REPORT)
        return accepted;
    m_calls = 0;
    // 64-bit: bytes times 100 overflows 32 bits past 21 MB. An empty profile has no percentage.
    const int64_t expected = m_capacity > MEMORY_SLACK ? static_cast<int64_t>(m_capacity - MEMORY_SLACK) : 0;
    if (expected > 0) {
        const int64_t percentage = static_cast<int64_t>(m_bytesWritten) * 100 / expected;
        if (percentage < 100)
            m_item->setStatus(CODE_PROFILE_PROGRESS_FIRST + static_cast<int32_t>(percentage));
    }
    log(m_logger, Level::Info, "[load profile]: Received ", m_bytesWritten, " from Harbor Staple");
    return accepted;
}

} // namespace Vextrel
