// The numbered files of the ring-buffer service: "<directory><prefix><index>.logfile", index
// with leading zeros to the width of the highest index.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

// Files appear whole or not at all: each is written as an IncomingFile and put at its numbered
// name without replacing a file that holds it, so a crash never leaves a half-written numbered
// file and two callers never share an index; a manager's start sweeps what dead writers left.
class RingBufferFileManager {
public:
    // Throws std::invalid_argument "illegal range for maximum index" (0 or above 9999) and
    // "illegal range for maximum string length" (0 or 4294967295).
    RingBufferFileManager(std::wstring directory, std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                          uint32_t maxFileIndex, uint32_t maxMessageLength);

    // Writes the messages into the first free numbered file; its index.
    unsigned int createFile(const std::wstring& prefix, const std::list<std::wstring>& messages);
    // Copies the source file to the first free numbered name; its index.
    unsigned int addFile(const std::wstring& sourcePath, const std::wstring& prefix);
    int listFiles(const std::wstring& prefix, std::list<std::wstring>& list);
    bool removeFile(const std::wstring& path);

    // The numbered name of a prefix and index.
    std::wstring fileName(const std::wstring& prefix, uint32_t index) const;
    // The bytes one message adds to a file.
    std::string encodeLine(const std::wstring& message) const;

    uint32_t getMaxFileIndex() const { return m_maxFileIndex; }
    uint32_t getMaxMessageLength() const { return m_maxMessageLength; }

private:
    // Puts a complete file at the first free numbered name; its index. The temporary file is
    // gone afterwards, whatever the outcome.
    unsigned int publish(DidaruzuDovodoro::OSIL::IncomingFile& file, const std::wstring& prefix);
    DidaruzuDovodoro::OSIL::IncomingFile makeTemporary(const std::wstring& prefix);

    const uint32_t m_maxFileIndex;
    const uint32_t m_maxMessageLength;
    const std::wstring m_directory;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_spLogger;
    std::mutex m_mutex;
};
