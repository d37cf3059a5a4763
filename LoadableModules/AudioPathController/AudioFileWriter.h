// Recording file writers: headerless PCM ("raw" or no extension) and PCM RIFF/WAVE ("wav"),
// chosen by the extension of the file name. A recording is written beside its name and takes it
// only when finished, so that a kill leaves the earlier recording of that name whole.
#pragma once

#include "DidaruzuDovodoro/SystemInterfaceLayer/IncomingFile.h"
#include "LoadableModules/AudioPathController/include/AudioRecordingServiceV1.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace DidaruzuDovodoro::Audio {

// Owned by the recorder. Destroying a writer that was not finished removes what it wrote; the
// file of the path, if any, stays as it was.
class AudioFileWriter {
public:
    virtual ~AudioFileWriter() = default;
    // A short or failed write (a full disk) throws OSIL::FilesystemError "error writing to file",
    // the OS's reason kept as the thread's; the file stays open.
    virtual void write(const void* data, int32_t length) = 0;
    // Completes the file and puts it in place of the path's. A failure throws
    // OSIL::FilesystemError "error writing to file" (the OS's reason kept as the thread's) and
    // leaves the path's file as it was. Once only.
    virtual void finish() = 0;
};

// Opens the file that will take the path's name once finished, or throws.
using AudioFileOpener = std::function<OSIL::IncomingFile(const std::wstring& path)>;

// The default opener: the path as given. Failure throws OSIL::FileCreationError (empty message,
// the OS error, path in UTF-8).
OSIL::IncomingFile openAudioFileForWriting(const std::wstring& path);

class RawAudioFileWriter : public AudioFileWriter {
public:
    explicit RawAudioFileWriter(const std::wstring& path, const AudioFileOpener& opener = {});
    RawAudioFileWriter(const RawAudioFileWriter&) = delete;
    RawAudioFileWriter& operator=(const RawAudioFileWriter&) = delete;

    void write(const void* data, int32_t length) override;
    void finish() override;

private:
    OSIL::IncomingFile m_file;
};

class WaveAudioFileWriter : public AudioFileWriter {
public:
    WaveAudioFileWriter(const std::wstring& path, uint32_t channels, uint32_t bitsPerSample,
                        uint32_t sampleRate, const AudioFileOpener& opener = {});
    WaveAudioFileWriter(const WaveAudioFileWriter&) = delete;
    WaveAudioFileWriter& operator=(const WaveAudioFileWriter&) = delete;

    void write(const void* data, int32_t length) override;
    // Writes the RIFF and data sizes (0 until then), then puts the file in place.
    void finish() override;

private:
    OSIL::IncomingFile m_file;
    uint64_t m_dataBytes = 0;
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
