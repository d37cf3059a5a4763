// Raw and wave recording file writers.
#include "LoadableModules/AudioPathController/AudioFileWriter.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace DidaruzuDovodoro::Audio {

namespace {

const char* const WRITE_ERROR = "error writing to file";
// The header's length, where the samples start.
constexpr uint32_t DATA_START = 44;

// The failure of a write or of the finish, from the OS's reason the writer kept.
[[noreturn]] void throwWriteError() {
    // A reason of 0 means the OS named no error, as after a write that came up short, and is
    // reported as a full disk.
    const int err = OSIL::getLastOsReason().err;
    throw OSIL::FilesystemError(WRITE_ERROR,
                                err != 0 ? OSIL::osErrorFromErrno(err) : OSIL::OS_ERROR_HANDLE_DISK_FULL);
}

// An empty opener selects the default one.
OSIL::IncomingFile openWith(const std::wstring& path, const AudioFileOpener& opener) {
    return opener ? opener(path) : openAudioFileForWriting(path);
}

// Appends the low bytes of value, lowest first, whatever the byte order of the machine. 44100 is
// 0xAC44, so four bytes give 44 AC 00 00 and two give 44 AC. bytes must not exceed 4, the width of
// value.
void appendLittleEndian(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Four bytes of value at offset of the open file; false with the OS's reason kept.
bool writeU32At(const OSIL::IncomingFile& file, off_t offset, uint32_t value) {
    std::string bytes;
    appendLittleEndian(bytes, value, 4);
    // pwrite leaves the file position alone, so patching the header does not move the place where
    // samples are appended.
    const ssize_t written = ::pwrite(file.descriptor(), bytes.data(), bytes.size(), offset);
    if (written == static_cast<ssize_t>(bytes.size()))
        return true;
    // A short write sets no errno, so ENOSPC stands in for it.
    OSIL::osErrorFromErrno(written < 0 ? errno : ENOSPC, file.receivingPath());
    return false;
}

} // namespace

OSIL::IncomingFile openAudioFileForWriting(const std::wstring& path) {
    OSIL::IncomingFile file = OSIL::IncomingFile::create(OSIL::nativePath(path));
    if (!file)
        throw OSIL::FileCreationError("", OSIL::osErrorFromErrno(OSIL::getLastOsReason().err),
                                      OSIL::narrow(path));
    return file;
}

RawAudioFileWriter::RawAudioFileWriter(const std::wstring& path, const AudioFileOpener& opener)
    : m_file(openWith(path, opener)) {}

// Zero and negative lengths are ignored, which also keeps a negative one from turning into a huge
// size_t.
void RawAudioFileWriter::write(const void* data, int32_t length) {
    if (length > 0 && !m_file.write(data, static_cast<size_t>(length)))
        throwWriteError();
}

void RawAudioFileWriter::finish() {
    if (!m_file.commit())
        throwWriteError();
}

WaveAudioFileWriter::WaveAudioFileWriter(const std::wstring& path, uint32_t channels, uint32_t bitsPerSample,
                                         uint32_t sampleRate, const AudioFileOpener& opener)
    : m_file(openWith(path, opener)) {
    // Both sizes 0 until the finish.
    std::string header = "RIFF";
    // The fields up to the end of the constructor must add up to DATA_START, because finish()
    // finds the two size fields by their offsets, 4 and 40.
    appendLittleEndian(header, 0, 4);
    header += "WAVEfmt ";
    // The format chunk is 16 bytes long, and the format tag 1 after it means PCM.
    appendLittleEndian(header, 16, 4);
    appendLittleEndian(header, 1, 2);
    appendLittleEndian(header, channels, 2);
    appendLittleEndian(header, sampleRate, 4);
    // Bytes per second, then bytes per frame over all channels: one channel of 16 bits at 16000 Hz
    // gives 32000 and 2.
    appendLittleEndian(header, (channels * bitsPerSample * sampleRate) / 8, 4);
    appendLittleEndian(header, (channels * bitsPerSample) / 8, 2);
    appendLittleEndian(header, bitsPerSample, 2);
    header += "data";
    appendLittleEndian(header, 0, 4);
    if (!m_file.write(header.data(), header.size()))
        throwWriteError();
}

void WaveAudioFileWriter::write(const void* data, int32_t length) {
    if (length <= 0)
        return;
    if (!m_file.write(data, static_cast<size_t>(length)))
        throwWriteError();
    // Counted only after the write succeeded, so the sizes in the header never include samples
    // that were refused.
    m_dataBytes += static_cast<uint64_t>(length);
}

void WaveAudioFileWriter::finish() {
    const uint32_t dataSize = static_cast<uint32_t>(m_dataBytes);
    // Both sizes go in before the commit, so the file never takes its name with zeros in them. The
    // RIFF size leaves out its own first 8 bytes: 32000 bytes of samples give 32036 at offset 4
    // and 32000 at offset 40. The first step that fails skips the rest.
    if (!writeU32At(m_file, 4, DATA_START - 8 + dataSize) || !writeU32At(m_file, DATA_START - 4, dataSize) ||
        !m_file.commit())
        throwWriteError();
}

std::wstring audioFileExtension(const std::wstring& path, bool* hasDot) {
    const size_t slash = path.find_last_of(L"/\\");
    const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    const size_t dot = path.rfind(L'.');
    // A dot before the name start belongs to a folder: "rec.d/take" has no extension, while
    // "take." has an empty one and sets hasDot.
    const bool found = dot != std::wstring::npos && dot >= nameStart;
    if (hasDot)
        *hasDot = found;
    return found ? path.substr(dot + 1) : std::wstring();
}

std::unique_ptr<AudioFileWriter> createAudioFileWriter(const std::wstring& path, uint32_t channels,
                                                       uint32_t bitsPerSample, uint32_t sampleRate,
                                                       const AudioFileOpener& opener) {
    bool hasDot = false;
    const std::wstring extension = audioFileExtension(path, &hasDot);
    // Testing hasDot rather than an empty extension sends "take" to the raw writer and lets
    // "take." fall through to the exception.
    if (!hasDot || extension == L"raw")
        return std::make_unique<RawAudioFileWriter>(path, opener);
    if (extension == L"wav")
        return std::make_unique<WaveAudioFileWriter>(path, channels, bitsPerSample, sampleRate, opener);
    throw UnknownFileTypeError(path);
}

} // namespace DidaruzuDovodoro::Audio
