// Raw and wave recording file writers.
#include "LoadableModules/AudioPathController/AudioFileWriter.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace DidaruzuDovodoro::Audio {

namespace {

const char* const WRITE_ERROR = "error writing to file";

int openWith(const std::wstring& path, const AudioFileOpener& opener) {
    return opener ? opener(path) : openAudioFileForWriting(path);
}

} // namespace

int openAudioFileForWriting(const std::wstring& path) {
    const std::string native = OSIL::nativePath(path);
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw OSIL::FileCreationError("", OSIL::lastOsError(), OSIL::narrow(path));
    return fd;
}

RawAudioFileWriter::RawAudioFileWriter(const std::wstring& path, const AudioFileOpener& opener)
    : m_fd(openWith(path, opener)) {}

RawAudioFileWriter::~RawAudioFileWriter() {
    ::close(m_fd);
}

void RawAudioFileWriter::write(const void* data, int32_t length) {
    const char* bytes = static_cast<const char*>(data);
    size_t left = length > 0 ? static_cast<size_t>(length) : 0;
    while (left > 0) {
        const ssize_t written = ::write(m_fd, bytes, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw OSIL::FilesystemError(WRITE_ERROR,
                                        written < 0 ? OSIL::lastOsError() : OSIL::OS_ERROR_HANDLE_DISK_FULL);
        bytes += written;
        left -= static_cast<size_t>(written);
    }
}

WaveAudioFileWriter::WaveAudioFileWriter(const std::wstring& path, uint32_t channels, uint32_t bitsPerSample,
                                         uint32_t sampleRate, const AudioFileOpener& opener)
    : m_file(nullptr), m_dataStart(0) {
    const int fd = openWith(path, opener);
    m_file = ::fdopen(fd, "wb");
    if (!m_file) {
        const uint32_t error = OSIL::lastOsError();
        ::close(fd);
        throw OSIL::FileCreationError("", error, OSIL::narrow(path));
    }
    try {
        writeBytes("RIFF", 4);
        writeU32(0);
        writeBytes("WAVE", 4);
        writeBytes("fmt ", 4);
        writeU32(16);
        writeU16(1);
        writeU16(static_cast<uint16_t>(channels));
        writeU32(sampleRate);
        writeU32((channels * bitsPerSample * sampleRate) / 8);
        writeU16(static_cast<uint16_t>((channels * bitsPerSample) / 8));
        writeU16(static_cast<uint16_t>(bitsPerSample));
        writeBytes("data", 4);
        writeU32(0);
    } catch (...) {
        std::fclose(m_file);
        throw;
    }
    m_dataStart = static_cast<int32_t>(std::ftell(m_file));
}

WaveAudioFileWriter::~WaveAudioFileWriter() {
    try {
        const long end = std::ftell(m_file);
        if (end >= m_dataStart && std::fseek(m_file, 4, SEEK_SET) == 0) {
            writeU32(static_cast<uint32_t>(end - 8));
            if (std::fseek(m_file, m_dataStart - 4, SEEK_SET) == 0)
                writeU32(static_cast<uint32_t>(end - m_dataStart));
        }
    } catch (...) {
    }
    std::fclose(m_file);
}

void WaveAudioFileWriter::write(const void* data, int32_t length) {
    if (length > 0)
        writeBytes(data, static_cast<size_t>(length));
}

void WaveAudioFileWriter::writeBytes(const void* data, size_t length) {
    if (std::fwrite(data, 1, length, m_file) < length)
        throw std::runtime_error(WRITE_ERROR);
}

void WaveAudioFileWriter::writeU32(uint32_t value) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 24)};
    writeBytes(bytes, 4);
}

void WaveAudioFileWriter::writeU16(uint16_t value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value),
                                    static_cast<unsigned char>(value >> 8)};
    writeBytes(bytes, 2);
}

std::wstring audioFileExtension(const std::wstring& path, bool* hasDot) {
    const size_t slash = path.find_last_of(L"/\\");
    const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    const size_t dot = path.rfind(L'.');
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
    if (!hasDot || extension == L"raw")
        return std::make_unique<RawAudioFileWriter>(path, opener);
    if (extension == L"wav")
        return std::make_unique<WaveAudioFileWriter>(path, channels, bitsPerSample, sampleRate, opener);
    throw UnknownFileTypeError(path);
}

} // namespace DidaruzuDovodoro::Audio
