// Layer-internal: backend options and factories, and the threaded device engine the file, null
// and ALSA backends share (a sink or source per open device, driven by one thread).
#pragma once

#include "Platform/WaveAudio/WaveAudio.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace DidaruzuDovodoro::Platform::WaveAudio {

enum class AtEnd { Silence, Stop, Loop };

// An output file named by a ".wav" path keeps this much of the latest audio by default: a terminal
// without a sound card plays into one for hours.
inline constexpr std::uint32_t DEFAULT_WAV_KEEP_SECONDS = 300;
inline constexpr std::uint32_t MAX_KEEP_SECONDS = 86400;

struct FileOptions {
    std::string inPath;
    std::string outPath;
    bool fastPace = false;
    AtEnd atEnd = AtEnd::Silence;
    // Seconds of the latest audio an output file keeps (0: all of it); unset, the output's own
    // default: DEFAULT_WAV_KEEP_SECONDS for a named WAV file, all for the other forms.
    std::optional<std::uint32_t> keepSeconds;
};

struct AlsaOptions {
    std::string outPcm = "default";
    std::string inPcm = "default";
    std::string mixerDevice; // empty: derived from the capture PCM
    std::string element;     // empty: "Capture", then "Mic", then the first with capture volume
};

std::shared_ptr<WaveDriver> makeNullWaveDriver();
std::shared_ptr<WaveDriver> makeFileWaveDriver(const FileOptions& options, const std::string& deviceString);
std::shared_ptr<WaveDriver> makeAlsaWaveDriver(const AlsaOptions& options, const std::string& deviceString);

class DiagnosticRing;

// The open paths of the backends: an open starts with clearOpenFailure; the reason of a failure
// goes to the ring (for the log) and becomes the calling thread's WaveDriver::openFailure().
void clearOpenFailure();
void reportOpenFailure(DiagnosticRing& ring, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where played bytes go. Called on the device thread only.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Plays whole samples; may block for a bounded time and should return early once `abort`
    // is set. A failure is reported to the ring; the buffer still completes.
    virtual void play(const char* bytes, std::size_t length, const std::atomic<bool>& abort) = 0;
    // After a reset: drop what the device still holds.
    virtual void discardPending() {}
    // The device thread is about to end.
    virtual void finish() {}
};

// Where captured bytes come from. read/startCapture/stopCapture run on the device thread.
class InputSource {
public:
    enum class Status { Data, Wait, End };
    virtual ~InputSource() = default;
    // Up to `length` bytes (even). Wait: nothing within a short bounded wait; End: no more data.
    virtual std::size_t read(char* bytes, std::size_t length, Status& status) = 0;
    virtual void startCapture() {}
    virtual void stopCapture() {}
    // Any thread: makes a blocked read return soon.
    virtual void wake() {}
    // True for live sources (ALSA), read and dropped while no buffer is queued.
    virtual bool dropsWhenIdle() const { return false; }
};

// Devices driven by a thread; `realTimePace` waits on the audio clock after each chunk
// (for sinks and sources that do not block by themselves).
WaveOut* startThreadedWaveOut(std::shared_ptr<WaveDriver> driver, std::unique_ptr<OutputSink> sink,
                              const WaveFormat& format, bool realTimePace, WaveCallback callback,
                              std::uintptr_t instance, const char* threadName);
WaveIn* startThreadedWaveIn(std::shared_ptr<WaveDriver> driver, std::unique_ptr<InputSource> source,
                            const WaveFormat& format, bool realTimePace, WaveCallback callback,
                            std::uintptr_t instance, const char* threadName);

// 16-bit mono PCM with consistent block alignment and byte rate.
bool isPcm16Mono(const WaveFormat& format);

// Header flag rules of the devices, applied under the device's lock. Preparing and unpreparing
// are refused while the header is queued; only a prepared header that is not queued is queued.
WaveResult markPrepared(WaveHeader& header);
WaveResult markUnprepared(WaveHeader& header);
WaveResult markQueued(WaveHeader& header);
// A header leaving the device.
inline void markDone(WaveHeader& header) {
    header.flags = (header.flags & ~WHDR_INQUEUE) | WHDR_DONE;
}

} // namespace DidaruzuDovodoro::Platform::WaveAudio
