// The reader of a voice-application archive (".vad"): whether a file is one, its task-compatibility
// version, its application.xml, its VAF resource, and its scripts, plain or enciphered, handed to
// the task's interpreter.
#pragma once

#include "LoadableModules/TaskRunner/Archive/VoiceApplicationReader.h"
#include "LoadableModules/TaskRunner/Vad/VadApplication.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tonewright {

class VadArchiveReader : public VoiceApplicationReader {
public:
    class FailedToGetVersion : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    VadArchiveReader();
    ~VadArchiveReader() override;
    VadArchiveReader(const VadArchiveReader&) = delete;
    VadArchiveReader& operator=(const VadArchiveReader&) = delete;

    // Stores the path (a relative one resolved against the current folder) and answers whether
    // it is a ZIP archive holding "application.xml"; the archive is closed again. Only a failure
    // to learn the current folder throws.
    bool open(const std::wstring& path);
    // The first token after "TaskCompatibilityVersions=" in "VersionInformation.txt".
    std::string readTaskCompatibilityVersion();
    // Parses "application.xml" into application and keeps its CRC-32, the script key. A parse
    // error passes out unchanged and leaves application as it was.
    void readApplicationDescriptor(VadApplication& application);
    // The first non-empty "resources<folder>/<name>.vaf" entry; empty when there is none.
    void readVafResource(std::vector<uint8_t>& bytes);
    // The first non-empty "resources<folder>/<name>" entry ending in suffix (ignoring case).
    void readResourceFile(const std::string& suffix, std::vector<uint8_t>& bytes);
    // Hands the scripts to the interpreter: its import path, the start module imported first and
    // then the others in byte order; an enciphered archive is attached only while they import.
    // Enciphered scripts need readApplicationDescriptor to have run on this reader.
    void read(std::shared_ptr<ScriptInterpreter> interpreter, const std::string& startModule) override;
    void close();

    // The token rule of the version file's contents; throws FailedToGetVersion.
    static std::string parseTaskCompatibilityVersion(const std::string& contents);

    // The uncompressed bytes an entry read whole (a resource, the script archive, the version
    // file) may claim before anything is allocated for it.
    void setMaxEntryBytes(uint32_t maxEntryBytes) { m_maxEntryBytes = maxEntryBytes; }

    const std::wstring& getArchivePath() const { return m_archivePath; }
    uint32_t getDescriptorChecksum() const { return m_descriptorChecksum; }

private:
    void openArchive();

    std::wstring m_archivePath;
    void* m_zip = nullptr; // unzFile
    std::string m_descriptorName = "application.xml";
    uint32_t m_descriptorChecksum = 0;
    uint32_t m_maxEntryBytes;
};

} // namespace Tonewright
