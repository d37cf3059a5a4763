// The file and null backends: capture from a WAV or raw file or a FIFO, playback into WAV or raw
// files that keep their latest audio, paced by the audio clock or as fast as the other side goes.
#include "Platform/WaveAudio/Backends.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "Platform/WaveAudio/DiagnosticRing.h"
#include "Platform/WaveAudio/SoftwareMixer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace DidaruzuDovodoro::Platform::WaveAudio {
namespace {

namespace OSIL = DidaruzuDovodoro::OSIL;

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

constexpr std::size_t WAV_HEADER_BYTES = 44;
// The most PCM bytes a WAV file's 32-bit sizes can count.
constexpr std::uint64_t MAX_WAV_DATA_BYTES = 0xFFFFFFFFull - 36;

void makeWavHeader(unsigned char (&h)[WAV_HEADER_BYTES], std::uint32_t rate, std::uint64_t dataBytes) {
    const auto data = static_cast<std::uint32_t>(std::min(dataBytes, MAX_WAV_DATA_BYTES));
    std::memcpy(h, "RIFF", 4);
    putLe32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);
    putLe16(h + 20, WAVE_FORMAT_PCM);
    putLe16(h + 22, 1);
    putLe32(h + 24, rate);
    putLe32(h + 28, rate * 2);
    putLe16(h + 32, 2);
    putLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putLe32(h + 40, data);
}

bool writeWavHeader(int fd, std::uint32_t rate, std::uint64_t dataBytes) {
    unsigned char h[WAV_HEADER_BYTES];
    makeWavHeader(h, rate, dataBytes);
    // One write at the start: a reader or a cut never finds the two sizes disagreeing.
    return ::pwrite(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
}

// A new file beside `target` under a temporary name of the OS layer, so that a reader of the
// target's name only ever finds a complete file and a later writer into the folder removes it if
// this process dies before it is placed. Permissions as a new file gets them.
int openPartBeside(const std::string& target, std::string& partPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        partPath = OSIL::tempPathBeside(target);
        const int fd = ::open(partPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// How an output file takes its audio: a WAV file's header counts the samples after it; raw PCM
// is appended after what the file held.
struct OutputFile {
    enum Form { NUMBERED, NAMED, RAW } form = RAW;
    int fd = -1;
    std::string path;
    std::uint64_t dataBytes = 0; // bytes of samples in the file (raw output appends to them)

    bool wav() const { return form != RAW; }
    off_t headerBytes() const { return wav() ? static_cast<off_t>(WAV_HEADER_BYTES) : 0; }
};

// Raw PCM appended, or a WAV file whose header is rewritten after every buffer. With a bound, the
// file keeps the latest keepBytes: once it holds a quarter more, those are copied into a new file
// put in its place by a rename, so a reader always finds a whole file and a cut at any moment
// leaves one (the old or the new).
class FileSink final : public OutputSink {
public:
    FileSink(OutputFile file, std::uint32_t rate, std::uint64_t keepBytes, DiagnosticRing& ring)
        : file_(std::move(file)), rate_(rate), keepBytes_(keepBytes), trimAt_(keepBytes_ + slack()),
          ring_(ring) {}
    ~FileSink() override { ::close(file_.fd); }

    void play(const char* bytes, std::size_t length, const std::atomic<bool>&) override {
        // Samples first, then the header that counts them: a reader between the two finds the
        // file as it was.
        if (!writeAll(file_.fd, bytes, length)) {
            ring_.pushf("write to output file failed: %s", std::strerror(errno));
            // A part written (a full disk) is dropped, so the samples counted end the file.
            if (::ftruncate(file_.fd, file_.headerBytes() + static_cast<off_t>(file_.dataBytes)) != 0 ||
                ::lseek(file_.fd, 0, SEEK_END) < 0)
                ring_.pushf("cutting a part write from output file failed: %s", std::strerror(errno));
            return;
        }
        file_.dataBytes += length;
        if (keepBytes_ > 0 && file_.dataBytes >= trimAt_ && !trim())
            trimAt_ = file_.dataBytes + slack(); // tried again a stretch later
        if (file_.wav() && !writeWavHeader(file_.fd, rate_, file_.dataBytes))
            ring_.pushf("updating WAV sizes failed: %s", std::strerror(errno));
    }

private:
    // The file replaced by one holding its latest keepBytes; false (reported) when it stays.
    bool trim() {
        std::string partPath;
        const int part = openPartBeside(file_.path, partPath);
        if (part < 0) {
            ring_.pushf("cannot cut %s to its latest audio: %s", file_.path.c_str(), std::strerror(errno));
            return false;
        }
        const char* failed = nullptr;
        struct stat st {};
        if (::fstat(file_.fd, &st) != 0 || ::fchmod(part, st.st_mode & 07777) != 0)
            failed = "permissions";
        else if (file_.wav() && !writeWavHeader(part, rate_, keepBytes_))
            failed = "header";
        else if (!copyTail(part))
            failed = "copy";
        else if (::lseek(part, 0, SEEK_END) < 0 || ::rename(partPath.c_str(), file_.path.c_str()) != 0)
            failed = "rename";
        if (failed) {
            ring_.pushf("cannot cut %s to its latest audio (%s): %s", file_.path.c_str(), failed,
                        std::strerror(errno));
            ::close(part);
            ::unlink(partPath.c_str());
            return false;
        }
        ::close(file_.fd);
        file_.fd = part;
        file_.dataBytes = keepBytes_;
        trimAt_ = keepBytes_ + slack();
        return true;
    }

    // What the file may hold beyond the bound before it is cut back: a quarter, whole samples.
    std::uint64_t slack() const { return keepBytes_ / 4 & ~std::uint64_t{1}; }

    // The latest keepBytes of samples into `part`, after its header.
    bool copyTail(int part) {
        const off_t header = file_.headerBytes();
        off_t from = header + static_cast<off_t>(file_.dataBytes - keepBytes_);
        off_t to = header;
        copyBuffer_.resize(64 * 1024);
        for (std::uint64_t left = keepBytes_; left > 0;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, copyBuffer_.size()));
            const ssize_t got = ::pread(file_.fd, copyBuffer_.data(), want, from);
            if (got <= 0) {
                if (got < 0 && errno == EINTR)
                    continue;
                if (got == 0)
                    errno = EIO;
                return false;
            }
            for (ssize_t done = 0; done < got;) {
                const ssize_t n = ::pwrite(part, copyBuffer_.data() + done,
                                           static_cast<std::size_t>(got - done), to + done);
                if (n == 0)
                    errno = EIO;
                if (n == 0 || (n < 0 && errno != EINTR))
                    return false;
                done += n > 0 ? n : 0;
            }
            from += got;
            to += got;
            left -= static_cast<std::uint64_t>(got);
        }
        return true;
    }

    OutputFile file_;
    const std::uint32_t rate_;
    const std::uint64_t keepBytes_; // 0: every sample kept
    std::uint64_t trimAt_;
    std::vector<char> copyBuffer_;
    DiagnosticRing& ring_;
};

// A WAV file holding its header and no samples yet, put at `path` only once complete, so that a
// reader never finds it without its header: in place of what is there (keeping its permissions),
// or, with `claim`, only where nothing is (EEXIST otherwise). Where no file can be made beside it
// (a folder that is not writable) or linked (a file system without links), it is made in place.
int createWavFile(const std::string& path, std::uint32_t rate, bool claim) {
    std::string partPath;
    int fd = openPartBeside(path, partPath);
    if (fd >= 0) {
        struct stat st {};
        bool ready = writeWavHeader(fd, rate, 0) && ::lseek(fd, 0, SEEK_END) >= 0;
        if (ready && !claim && ::stat(path.c_str(), &st) == 0)
            ready = ::fchmod(fd, st.st_mode & 07777) == 0;
        const bool placed = ready && (claim ? ::link(partPath.c_str(), path.c_str()) == 0
                                            : ::rename(partPath.c_str(), path.c_str()) == 0);
        const int saved = errno;
        if (claim || !placed)
            ::unlink(partPath.c_str());
        if (placed)
            return fd;
        ::close(fd);
        if (!ready || saved == EEXIST || !claim) {
            errno = saved;
            return -1;
        }
    } else if (errno != EACCES && errno != EPERM && errno != EROFS) {
        return -1;
    }
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (claim ? O_EXCL : O_TRUNC), 0644);
    if (fd >= 0 && (!writeWavHeader(fd, rate, 0) || ::lseek(fd, 0, SEEK_END) < 0)) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Opens the output for one device: a numbered WAV in a directory, a named WAV, or raw appended.
WaveResult openOutputFile(const std::string& path, std::uint32_t rate, OutputFile& file,
                          DiagnosticRing& ring) {
    struct stat st {};
    file.path = path;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        file.form = OutputFile::NUMBERED;
        for (unsigned n = 1; n < 100000; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "/waveout-%04u.wav", n);
            file.path = path + name;
            file.fd = createWavFile(file.path, rate, true);
            if (file.fd >= 0 || errno != EEXIST)
                break;
        }
    } else if (endsWith(path, ".wav")) {
        file.form = OutputFile::NAMED;
        file.fd = createWavFile(path, rate, false);
    } else {
        file.form = OutputFile::RAW;
        file.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (file.fd >= 0 && ::fstat(file.fd, &st) == 0)
            file.dataBytes = static_cast<std::uint64_t>(st.st_size);
    }
    if (file.fd < 0) {
        reportOpenFailure(ring, "cannot open output %s: %s", file.path.c_str(), std::strerror(errno));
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
        reportOpenFailure(ring, "%s is not a WAV file", path.c_str());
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
                reportOpenFailure(
                    ring, "%s: need 16-bit mono PCM at %u Hz (has format %u, %u channels, %u Hz, %u bits)",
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
    reportOpenFailure(ring, "%s: no usable fmt/data chunks", path.c_str());
    return WAVE_BAD_FORMAT;
}

WaveResult openInputSource(const FileOptions& options, std::uint32_t rate,
                           std::unique_ptr<InputSource>& source, DiagnosticRing& ring) {
    if (options.inPath.empty()) {
        source = std::make_unique<SilenceSource>();
        return WAVE_OK;
    }
    // A socket fails the open itself (ENXIO); a folder or a device opens, but is no input.
    const int fd = ::open(options.inPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reportOpenFailure(ring, "cannot open input %s: %s", options.inPath.c_str(), std::strerror(errno));
        return WAVE_ERROR;
    }
    struct stat st {};
    const char* refused = nullptr;
    if (::fstat(fd, &st) != 0)
        refused = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        refused = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        refused = "not a regular file or FIFO";
    if (refused) {
        reportOpenFailure(ring, "cannot open input %s: %s", options.inPath.c_str(), refused);
        ::close(fd);
        return WAVE_ERROR;
    }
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
        clearOpenFailure();
        drainDiagnostics();
        if (!isPcm16Mono(format))
            return WAVE_BAD_FORMAT;
        std::unique_ptr<OutputSink> sink;
        if (options_.outPath.empty()) {
            sink = std::make_unique<DiscardSink>();
        } else {
            OutputFile file;
            const WaveResult result =
                openOutputFile(options_.outPath, format.sampleRate, file, diagnosticRing());
            if (result != WAVE_OK) {
                drainDiagnostics();
                return result;
            }
            const std::uint32_t keepSeconds =
                options_.keepSeconds.value_or(file.form == OutputFile::NAMED ? DEFAULT_WAV_KEEP_SECONDS : 0);
            std::uint64_t keepBytes = std::uint64_t{keepSeconds} * format.averageBytesPerSecond;
            if (file.wav()) // with its quarter more, within what the header can count
                keepBytes = std::min(keepBytes, MAX_WAV_DATA_BYTES / 5 * 4 & ~std::uint64_t{1});
            sink =
                std::make_unique<FileSink>(std::move(file), format.sampleRate, keepBytes, diagnosticRing());
        }
        device = startThreadedWaveOut(shared_from_this(), std::move(sink), format, !fast(), callback,
                                      instance, null_ ? "WaveOut null" : "WaveOut file");
        return WAVE_OK;
    }

    WaveResult openIn(WaveIn*& device, const WaveFormat& format, WaveCallback callback,
                      std::uintptr_t instance) override {
        device = nullptr;
        clearOpenFailure();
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
