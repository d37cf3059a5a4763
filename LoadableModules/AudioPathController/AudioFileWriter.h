// Recording file writers: headerless PCM ("raw" or no extension) and PCM RIFF/WAVE ("wav"),
// chosen by the extension of the file name.
#pragma once

#include "LoadableModules/AudioPathController/include/AudioRecordingServiceV1.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace DidaruzuDovodoro::Audio {

// Owned by the recorder; destroying it closes the file.
class AudioFileWriter {
public:
    virtual ~AudioFileWriter() = default;
    // Failures throw std::runtime_error "error writing to file" (the file stays open).
    virtual void write(const void* data, int32_t length) = 0;
};

// Opens (creates or truncates) the file for writing and returns its descriptor, or throws.
using AudioFileOpener = std::function<int(const std::wstring& path)>;

// The default opener: the path as given, never through a symbolic link as its last component.
// Failure throws OSIL::FileCreationError (empty message, last OS error, path in UTF-8).
int openAudioFileForWriting(const std::wstring& path);

class RawAudioFileWriter : public AudioFileWriter {
public:
    explicit RawAudioFileWriter(const std::wstring& path, const AudioFileOpener& opener = {});
    ~RawAudioFileWriter() override;
    RawAudioFileWriter(const RawAudioFileWriter&) = delete;
    RawAudioFileWriter& operator=(const RawAudioFileWriter&) = delete;

    // A short or failed write (a full disk) throws OSIL::FilesystemError "error writing to file".
    void write(const void* data, int32_t length) override;

private:
    int m_fd;
};

class WaveAudioFileWriter : public AudioFileWriter {
public:
    WaveAudioFileWriter(const std::wstring& path, uint32_t channels, uint32_t bitsPerSample,
                        uint32_t sampleRate, const AudioFileOpener& opener = {});
    // Writes the final RIFF and data sizes, then closes the file; errors are ignored.
    ~WaveAudioFileWriter() override;
    WaveAudioFileWriter(const WaveAudioFileWriter&) = delete;
    WaveAudioFileWriter& operator=(const WaveAudioFileWriter&) = delete;

    void write(const void* data, int32_t length) override;

private:
    void writeBytes(const void* data, size_t length);
    void writeU32(uint32_t value);
    void writeU16(uint16_t value);

    std::FILE* m_file;
    int32_t m_dataStart;
};

// The extension of the file name (text after its last '.'); the folders of the path do not
// count. hasDot tells a name ending in '.' from a name without any.
std::wstring audioFileExtension(const std::wstring& path, bool* hasDot = nullptr);

// No extension or "raw": RawAudioFileWriter; "wav": WaveAudioFileWriter (exact case); anything
// else throws UnknownFileTypeError before any file is touched.
std::unique_ptr<AudioFileWriter> createAudioFileWriter(const std::wstring& path, uint32_t channels,
                                                       uint32_t bitsPerSample, uint32_t sampleRate,
                                                       const AudioFileOpener& opener = {});

} // namespace DidaruzuDovodoro::Audio
