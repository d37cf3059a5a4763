// The ring-buffer service over the ring-buffer appender and the numbered-file manager.
#pragma once

#include "LoadableModules/RingBufferModule/RingBufferAppender.h"
#include "LoadableModules/RingBufferModule/RingBufferFileManager.h"
#include "LoadableModules/RingBufferModule/include/RingBufferServiceV2.h"

#include <memory>

// Offers the ring's lines and the numbered files through one service interface. The appender is
// shared with whoever passed it in, while the file manager is created by the constructor. Both are
// held for the service's whole life.
class RingBufferServiceV2Impl : public RingBufferServiceV2 {
public:
    // maxFileIndex -1: 99; maxMessageLength -1: 512.
    RingBufferServiceV2Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                            const std::wstring& persistentDir, std::shared_ptr<RingBufferAppender> appender,
                            int64_t maxFileIndex, int64_t maxMessageLength);
    ~RingBufferServiceV2Impl() override;

    int readMessage(wchar_t* buffer, int length, uint32_t& position) override;
    int getNewMessages(std::list<std::wstring>& list) override;
    unsigned int persistNewMessages(const std::wstring& prefix) override;
    unsigned int addFile(const std::wstring& sourcePath, const std::wstring& prefix) override;
    int listFiles(const std::wstring& prefix, std::list<std::wstring>& list) override;
    bool removeFile(const std::wstring& path) override;

    const std::shared_ptr<RingBufferFileManager>& getFileManager() const { return m_spFileManager; }

private:
    // Must stay declared before m_spLogger: members are initialized in this order, and the file
    // manager's sub-logger is taken from the constructor's logger before that is moved away.
    std::shared_ptr<RingBufferFileManager> m_spFileManager;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_spLogger;
    // Dereferenced without a test, so the constructor must be given a non-null appender.
    std::shared_ptr<RingBufferAppender> m_spAppender;
};
