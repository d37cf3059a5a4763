// Service "RingBufferServiceV2": the log ring of the ring-buffer module, read back and kept in
// numbered files "<persistent dir><prefix><index>.logfile".
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <cstdint>
#include <list>
#include <string>

// Any thread may call it. Failures are thrown as std::runtime_error (std::invalid_argument
// for bad construction values); removeFile answers false instead.
class __attribute__((visibility("default"))) RingBufferServiceV2 : public DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"RingBufferServiceV2";

    // The message at position (see StringRingBuffer::readMessage).
    virtual int readMessage(wchar_t* buffer, int length, uint32_t& position) = 0;
    // Lines not handed out before; each at most 511 characters.
    virtual int getNewMessages(std::list<std::wstring>& list) = 0;
    // Writes the lines not handed out before into the first free numbered file of the prefix;
    // its index. The lines count as handed out only once the file is complete.
    virtual unsigned int persistNewMessages(const std::wstring& prefix) = 0;
    // Copies a file to the first free numbered name of the prefix; its index.
    virtual unsigned int addFile(const std::wstring& sourcePath, const std::wstring& prefix) = 0;
    // Full paths of the files "<prefix>*.logfile", ascending.
    virtual int listFiles(const std::wstring& prefix, std::list<std::wstring>& list) = 0;
    // True when the file was deleted.
    virtual bool removeFile(const std::wstring& path) = 0;

protected:
    RingBufferServiceV2() = default;
    RingBufferServiceV2(const RingBufferServiceV2&) = default;
    RingBufferServiceV2& operator=(const RingBufferServiceV2&) = default;
    ~RingBufferServiceV2() override = default;
};
