// The file and null backends: capture from a WAV or raw file or a FIFO, playback into WAV or raw
// files, paced by the audio clock or as fast as the other side goes.
#include "Platform/WaveAudio/Backends.h"
#include "Platform/WaveAudio/DiagnosticRing.h"
#include "Platform/WaveAudio/SoftwareMixer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace DidaruzuDovodoro::Platform::WaveAudio {
namespace {

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           strncasecmp(text.c_str() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

void putLe32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}
void putLe16(unsigned char* at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}
std::uint32_t le32(const unsigned char* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
std::uint16_t le16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

bool writeAll(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// --- output ----------------------------------------------------------------------------------------

class DiscardSink final : public OutputSink {
public:
    void play(const char*, std::size_t, const std::atomic<bool>&) override {}
};

// Raw PCM appended, or a WAV file whose sizes are rewritten after every buffer.
class FileSink final : public OutputSink {
public:
    FileSink(int fd, bool wav, DiagnosticRing& ring) : fd_(fd), wav_(wav), ring_(ring) {}
    ~FileSink() override { ::close(fd_); }

    void play(const char* bytes, std::size_t length, const std::atomic<bool>&) override {
        if (!writeAll(fd_, bytes, length)) {
            ring_.pushf("write to output file failed: %s", std::strerror(errno));
            return;
        }
        dataBytes_ += length;
        if (wav_)
            updateSizes();
    }

private:
    void updateSizes() {
        const std::uint32_t data =
            dataBytes_ > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<std::uint32_t>(dataBytes_);
        unsigned char riff[4], size[4];
        putLe32(riff, 36 + data);
        putLe32(size, data);
        if (::pwrite(fd_, riff, 4, 4) != 4 || ::pwrite(fd_, size, 4, 40) != 4)
            ring_.pushf("updating WAV sizes failed: %s", std::strerror(errno));
    }

    int fd_;
    bool wav_;
    DiagnosticRing& ring_;
    std::uint64_t dataBytes_ = 0;
};

bool writeWavHeader(int fd, std::uint32_t rate) {
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    putLe32(h + 4, 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);
    putLe16(h + 20, WAVE_FORMAT_PCM);
    putLe16(h + 22, 1);
    putLe32(h + 24, rate);
    putLe32(h + 28, rate * 2);
    putLe16(h + 32, 2);
    putLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putLe32(h + 40, 0);
    return writeAll(fd, reinterpret_cast<const char*>(h), sizeof h);
}

// Opens the output for one device: a numbered WAV in a directory, a named WAV, or raw appended.
WaveResult openOutputFile(const std::string& path, std::uint32_t rate, int& fd, bool& wav,
                          DiagnosticRing& ring) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        wav = true;
        for (unsigned n = 1; n < 100000; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "/waveout-%04u.wav", n);
            fd = ::open((path + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
    } else if (endsWith(path, ".wav")) {
        wav = true;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } else {
        wav = false;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        ring.pushf("cannot open output %s: %s", path.c_str(), std::strerror(errno));
        return WAVE_ERROR;
    }
    if (wav && !writeWavHeader(fd, rate)) {
        ring.pushf("cannot write WAV header to %s: %s", path.c_str(), std::strerror(errno));
        ::close(fd);
        return WAVE_ERROR;
    }
    return WAVE_OK;
}

// --- input -----------------------------------------------------------------------------------------

class SilenceSource final : public InputSource {
public:
    std::size_t read(char* bytes, std::size_t length, Status& status) override {
        std::memset(bytes, 0, length);
        status = Status::Data;
        return length;
    }
};

// PCM bytes [dataStart, dataEnd) of a regular file.
class RegularFileSource final : public InputSource {
public:
    RegularFileSource(int fd, off_t dataStart, off_t dataEnd, AtEnd atEnd, DiagnosticRing& ring)
        : fd_(fd), start_(dataStart), end_(dataEnd), position_(dataStart), atEnd_(atEnd), ring_(ring) {}
    ~RegularFileSource() override { ::close(fd_); }

    std::size_t read(char* bytes, std::size_t length, Status& status) override {
        status = Status::Data;
        if (position_ >= end_) {
            if (atEnd_ == AtEnd::Loop && end_ > start_) {
                position_ = start_;
            } else if (atEnd_ == AtEnd::Stop) {
                status = Status::End;
                return 0;
            } else {
                std::memset(bytes, 0, length);
                return length;
            }
        }
        const std::size_t want = std::min<std::size_t>(length, static_cast<std::size_t>(end_ - position_));
        const ssize_t n = ::pread(fd_, bytes, want, position_);
        if (n <= 0) {
            if (n < 0)
                ring_.pushf("reading input file failed: %s", std::strerror(errno));
            end_ = position_; // treat the rest as missing
            return 0;
        }
        position_ += n;
        return static_cast<std::size_t>(n);
    }

private:
    int fd_;
    off_t start_, end_, position_;
    AtEnd atEnd_;
    DiagnosticRing& ring_;
};

// Raw PCM from a FIFO. Opened non-blocking so no writer is needed at open; Linux reports a hang-up
// only once a writer has come and gone, which is the end of data.
class FifoSource final : public InputSource {
public:
    FifoSource(std::string path, int fd, AtEnd atEnd, DiagnosticRing& ring)
        : path_(std::move(path)), fd_(fd), atEnd_(atEnd), ring_(ring),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~FifoSource() override {
        if (fd_ >= 0)
            ::close(fd_);
        if (wake_ >= 0)
            ::close(wake_);
    }

    void wake() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    }

    std::size_t read(char* bytes, std::size_t length, Status& status) override {
        status = Status::Data;
        if (ended_) {
            if (atEnd_ == AtEnd::Stop) {
                status = Status::End;
                return 0;
            }
            if (atEnd_ == AtEnd::Silence) {
                std::memset(bytes, 0, length);
                return length;
            }
            // Loop: wait for the next writer.
            ::close(fd_);
            fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ended_ = false;
            if (fd_ < 0) {
                ring_.pushf("reopening FIFO %s failed: %s", path_.c_str(), std::strerror(errno));
                status = Status::End;
                return 0;
            }
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, 100);
        if (fds[1].revents & POLLIN) {
            std::uint64_t value;
            [[maybe_unused]] auto n = ::read(wake_, &value, sizeof value);
        }
        if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            status = Status::Wait;
            return 0;
        }
        const ssize_t n = ::read(fd_, bytes, length);
        if (n > 0)
            return static_cast<std::size_t>(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            status = Status::Wait;
            return 0;
        }
        if (n < 0)
            ring_.pushf("reading FIFO %s failed: %s", path_.c_str(), std::strerror(errno));
        ended_ = true;
        status = Status::Wait;
        return 0;
    }

private:
    std::string path_;
    int fd_;
    AtEnd atEnd_;
    DiagnosticRing& ring_;
    int wake_;
    bool ended_ = false;
};

// Finds the PCM data of a WAV file; WAVE_BAD_FORMAT unless 16-bit mono PCM at `rate`.
WaveResult locateWavData(int fd, std::uint32_t rate, off_t& dataStart, off_t& dataEnd, DiagnosticRing& ring,
                         const std::string& path) {
    struct stat st {};
    ::fstat(fd, &st);
    unsigned char head[12];
    if (::pread(fd, head, 12, 0) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        ring.pushf("%s is not a WAV file", path.c_str());
        return WAVE_BAD_FORMAT;
    }
    bool formatOk = false;
    off_t at = 12;
    while (at + 8 <= st.st_size) {
        unsigned char chunk[8];
        if (::pread(fd, chunk, 8, at) != 8)
            break;
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || ::pread(fd, fmt, 16, at + 8) != 16)
                break;
            formatOk = le16(fmt) == WAVE_FORMAT_PCM && le16(fmt + 2) == 1 && le32(fmt + 4) == rate &&
                       le16(fmt + 14) == 16;
            if (!formatOk) {
                ring.pushf("%s: need 16-bit mono PCM at %u Hz (has format %u, %u channels, %u Hz, %u bits)",
                           path.c_str(), rate, le16(fmt), le16(fmt + 2), le32(fmt + 4), le16(fmt + 14));
                return WAVE_BAD_FORMAT;
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!formatOk)
                break;
            dataStart = at + 8;
            dataEnd = std::min<off_t>(st.st_size, dataStart + static_cast<off_t>(size));
            return WAVE_OK;
        }
        at += 8 + size + (size & 1);
    }
    ring.pushf("%s: no usable fmt/data chunks", path.c_str());
    return WAVE_BAD_FORMAT;
}

WaveResult openInputSource(const FileOptions& options, std::uint32_t rate,
                           std::unique_ptr<InputSource>& source, DiagnosticRing& ring) {
    if (options.inPath.empty()) {
        source = std::make_unique<SilenceSource>();
        return WAVE_OK;
    }
    const int fd = ::open(options.inPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ring.pushf("cannot open input %s: %s", options.inPath.c_str(), std::strerror(errno));
        return WAVE_ERROR;
    }
    struct stat st {};
    ::fstat(fd, &st);
    if (S_ISFIFO(st.st_mode)) {
        source = std::make_unique<FifoSource>(options.inPath, fd, options.atEnd, ring);
        return WAVE_OK;
    }
    off_t start = 0, end = st.st_size;
    if (endsWith(options.inPath, ".wav")) {
        const WaveResult result = locateWavData(fd, rate, start, end, ring, options.inPath);
        if (result != WAVE_OK) {
            ::close(fd);
            return result;
        }
    }
    source = std::make_unique<RegularFileSource>(fd, start, end, options.atEnd, ring);
    return WAVE_OK;
}

// --- drivers ---------------------------------------------------------------------------------------

class FileWaveDriver final : public WaveDriver {
public:
    FileWaveDriver(FileOptions options, std::string deviceString, bool null)
        : options_(std::move(options)), deviceString_(std::move(deviceString)), null_(null),
          mixer_(std::make_shared<MixerModel>(defaultMixerTopology())) {}

    std::string deviceString() const override { return deviceString_; }

    WaveResult openOut(WaveOut*& device, const WaveFormat& format, WaveCallback callback,
                       std::uintptr_t instance) override {
        device = nullptr;
        drainDiagnostics();
        if (!isPcm16Mono(format))
            return WAVE_BAD_FORMAT;
        std::unique_ptr<OutputSink> sink;
        if (options_.outPath.empty()) {
            sink = std::make_unique<DiscardSink>();
        } else {
            int fd = -1;
            bool wav = false;
            const WaveResult result =
                openOutputFile(options_.outPath, format.sampleRate, fd, wav, diagnosticRing());
            if (result != WAVE_OK) {
                drainDiagnostics();
                return result;
            }
            sink = std::make_unique<FileSink>(fd, wav, diagnosticRing());
        }
        device = startThreadedWaveOut(shared_from_this(), std::move(sink), format, !fast(), callback,
                                      instance, null_ ? "WaveOut null" : "WaveOut file");
        return WAVE_OK;
    }

    WaveResult openIn(WaveIn*& device, const WaveFormat& format, WaveCallback callback,
                      std::uintptr_t instance) override {
        device = nullptr;
        drainDiagnostics();
        if (!isPcm16Mono(format))
            return WAVE_BAD_FORMAT;
        std::unique_ptr<InputSource> source;
        const WaveResult result = openInputSource(options_, format.sampleRate, source, diagnosticRing());
        if (result != WAVE_OK) {
            drainDiagnostics();
            return result;
        }
        device = startThreadedWaveIn(shared_from_this(), std::move(source), format, !fast(), callback,
                                     instance, null_ ? "WaveIn null" : "WaveIn file");
        return WAVE_OK;
    }

    std::uint32_t mixerCount() override { return 1; }

    WaveResult openMixer(Mixer*& mixer, WaveIn* forInput) override {
        mixer = nullptr;
        if (!forInput)
            return WAVE_INVALID_HANDLE;
        mixer = openSoftwareMixer(mixer_);
        return WAVE_OK;
    }

private:
    bool fast() const { return null_ || options_.fastPace; }

    const FileOptions options_;
    const std::string deviceString_;
    const bool null_;
    std::shared_ptr<MixerModel> mixer_;
};

} // namespace

std::shared_ptr<WaveDriver> makeNullWaveDriver() {
    return std::make_shared<FileWaveDriver>(FileOptions{}, "null", true);
}

std::shared_ptr<WaveDriver> makeFileWaveDriver(const FileOptions& options, const std::string& deviceString) {
    return std::make_shared<FileWaveDriver>(options, deviceString, false);
}

} // namespace DidaruzuDovodoro::Platform::WaveAudio
