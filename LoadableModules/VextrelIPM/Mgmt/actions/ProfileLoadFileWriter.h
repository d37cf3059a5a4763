// The memory writer of a profile download: the base's mapped buffer, and the download's progress
// reported through the profile-load item every 2000 blocks.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"

#include <cstdint>
#include <memory>

namespace Vextrel {

class LoadFirmwareActionItem;

class ProfileLoadFileWriter : public MemoryMappedFileWriter {
public:
    static constexpr int32_t CALLS_PER_REPORT = 2000;

    // item may be null (no progress is reported); it outlives the writer.
    ProfileLoadFileWriter(uint32_t expectedSize, std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                          LoadFirmwareActionItem* item);

    size_t write(const void* data, size_t length) override;
    // Every attempt starts from an empty, zero-filled buffer: a retried download never keeps an
    // earlier attempt's bytes, not even behind a shorter body.
    void beginAttempt() override;

private:
    LoadFirmwareActionItem* m_item;
    int32_t m_calls = 0;
};

} // namespace Vextrel
