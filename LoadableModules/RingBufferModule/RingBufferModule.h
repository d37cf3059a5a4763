// The module of NUVOM_RBLA: the ring-buffer appender in the logging framework and the service
// "RingBufferServiceV2" over it.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "LoadableModules/RingBufferModule/RingBufferAppender.h"
#include "LoadableModules/RingBufferModule/RingBufferServiceV2Impl.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Items: "ringBufferSize" (characters), "maxPersistMsg" (bytes per persisted line),
// "maxFileIndex" (1 to 9999), "threshold" (level name). Parameters: "HCLoggingThreshold",
// "RemoveTimeFromHCMessages".
class RingBufferModule : public DidaruzuDovodoro::InProcessModule {
public:
    RingBufferModule() = default;
    ~RingBufferModule() override;

    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void initialize() override;
    void shutdown() override;

    const std::shared_ptr<RingBufferAppender>& getAppender() const { return m_spRingBufferAppender; }
    const std::shared_ptr<RingBufferServiceV2Impl>& getService() const { return m_spRingBufferService; }

    // The leading unsigned decimal number of an item value as the C library reads it (blanks
    // and a sign allowed, the rest ignored, negatives wrap); UINT32_MAX for a value out of range.
    static uint32_t parseUnsigned(const std::wstring& text);

private:
    void info(const std::wstring& text) const;
    void warn(const std::wstring& text) const;

    std::shared_ptr<RingBufferServiceV2Impl> m_spRingBufferService;
    std::shared_ptr<RingBufferAppender> m_spRingBufferAppender;
};
