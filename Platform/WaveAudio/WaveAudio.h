// Wave audio: 16-bit mono PCM playback (wave-out), capture (wave-in) and the input mixer model,
// behind one driver interface with ALSA, file, null and test-driven backends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace DidaruzuDovodoro {
class Logger;
}

namespace DidaruzuDovodoro::Platform::WaveAudio {

// ---------------------------------------------------------------------------------------------
// Result codes. 0 is success; the numbers are those of the Windows multimedia API (MMSYSERR_*),
// which is what the logged codes show.
using WaveResult = std::uint32_t;
inline constexpr WaveResult WAVE_OK = 0;
inline constexpr WaveResult WAVE_ERROR = 1;          // unspecified failure (device error, I/O)
inline constexpr WaveResult WAVE_BAD_DEVICE_ID = 2;  // no such device / mixer
inline constexpr WaveResult WAVE_INVALID_HANDLE = 5; // null or foreign handle
inline constexpr WaveResult WAVE_NO_DRIVER = 6;      // backend not available (no sound card)
inline constexpr WaveResult WAVE_NO_MEM = 7;
inline constexpr WaveResult WAVE_NOT_SUPPORTED = 8; // operation not offered by this backend
inline constexpr WaveResult WAVE_INVALID_FLAG = 10;
inline constexpr WaveResult WAVE_INVALID_PARAM = 11; // null data, zero length, unknown id
inline constexpr WaveResult WAVE_BAD_FORMAT = 32;    // not 16-bit mono PCM, or a file of another rate
inline constexpr WaveResult WAVE_STILL_PLAYING = 33; // header still queued (unprepare, close)
inline constexpr WaveResult WAVE_UNPREPARED = 34;    // header not prepared (write, add buffer)

// Short text for a result code ("WAVE_BAD_FORMAT"), for log lines.
const char* resultName(WaveResult result);

class WaveDriver;
// A failed open of `driver` on the calling thread, for a message: "<device string>: <reason>",
// the reason being WaveDriver::openFailure(), else the result's name.
std::string openFailureText(const WaveDriver& driver, WaveResult result);

// ---------------------------------------------------------------------------------------------
// PCM format. Only PCM, 1 channel, 16 bits per sample is accepted; blockAlign must be 2 and
// averageBytesPerSecond sampleRate * 2 (zero values are filled in by makePcm16Mono).
inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

struct WaveFormat {
    std::uint16_t formatTag = WAVE_FORMAT_PCM;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 0;
    std::uint32_t averageBytesPerSecond = 0;
    std::uint16_t blockAlign = 2;
    std::uint16_t bitsPerSample = 16;
};

inline WaveFormat makePcm16Mono(std::uint32_t sampleRate) {
    return WaveFormat{WAVE_FORMAT_PCM, 1, sampleRate, sampleRate * 2, 2, 16};
}

// ---------------------------------------------------------------------------------------------
// Buffer header, owned by the caller, which must keep it and its data alive and unmoved from
// prepare to unprepare. The layer links queued headers through `next` (no allocation per buffer).
inline constexpr std::uint32_t WHDR_DONE = 0x01;     // returned by the device
inline constexpr std::uint32_t WHDR_PREPARED = 0x02; // set by prepare, cleared by unprepare
inline constexpr std::uint32_t WHDR_INQUEUE = 0x10;  // queued in the device (write / addBuffer)

struct WaveHeader {
    char* data = nullptr;            // caller's bytes
    std::uint32_t bufferLength = 0;  // bytes to play (wave-out) or capacity (wave-in)
    std::uint32_t bytesRecorded = 0; // wave-in: bytes captured into data when returned
    std::uintptr_t user = 0;         // caller's value, untouched by the layer
    std::uint32_t flags = 0;         // WHDR_*; the caller may clear WHDR_DONE, nothing else
    std::uint32_t loops = 0;         // kept for diagnostics; looping is not supported
    WaveHeader* next = nullptr;      // layer-private
    std::uintptr_t reserved = 0;     // layer-private
};

// ---------------------------------------------------------------------------------------------
// Notifications, numbered as the Windows multimedia messages (MM_WOM_OPEN ...); the numbers
// appear in "unknown message" logs.
enum WaveMessage : std::uint32_t {
    WOM_OPEN = 0x3BB,
    WOM_CLOSE = 0x3BC,
    WOM_DONE = 0x3BD, // header: the played buffer
    WIM_OPEN = 0x3BE,
    WIM_CLOSE = 0x3BF,
    WIM_DATA = 0x3C0, // header: the filled buffer, bytesRecorded = bytes captured (may be 0)
};

class WaveOut;
class WaveIn;
class Mixer;

// Called on the device's own driver thread (for the fake: on the thread that completes a buffer,
// see FakeWaveDriver.h). Order per device: the open notification first, then one DONE / DATA per
// queued header in queue order, the close notification last, delivered before close() returns.
// The callback must not call any operation of this layer (no write, reset, close...): take a
// quick lock, queue the header, return. `device` is the WaveOut* or WaveIn* the message is about.
using WaveCallback = void (*)(void* device, WaveMessage message, std::uintptr_t instance, WaveHeader* header);

// ---------------------------------------------------------------------------------------------
// An open wave-out device. Handles are plain pointers; a successful close() destroys the object,
// after which the pointer must not be used. Operations are thread-safe, except that the caller
// must not race close() against other calls on the same handle.
class WaveOut {
public:
    // Marks the header prepared. Null data or zero length: WAVE_INVALID_PARAM.
    virtual WaveResult prepareHeader(WaveHeader& header) = 0;
    // Clears the prepared flag. Still queued: WAVE_STILL_PLAYING. Not prepared: WAVE_OK.
    virtual WaveResult unprepareHeader(WaveHeader& header) = 0;
    // Queues the header's bufferLength bytes; buffers play in write order, each returned by one
    // WOM_DONE (WHDR_DONE set, WHDR_INQUEUE cleared). Not prepared: WAVE_UNPREPARED; already
    // queued: WAVE_STILL_PLAYING. An odd trailing byte is not played.
    virtual WaveResult write(WaveHeader& header) = 0;
    // Stops at once and returns every queued header (the one playing included) through WOM_DONE,
    // in queue order; all those notifications have been delivered when reset() returns.
    virtual WaveResult reset() = 0;
    // Closes the device: WAVE_STILL_PLAYING while headers are queued (reset first). Success
    // delivers WOM_CLOSE, stops the driver thread and destroys this object.
    virtual WaveResult close() = 0;
    // Volume as 32 bits: low word left, high word right, 0xFFFF full. Each open starts at
    // 0xFFFFFFFF. Applied in software to the mono signal using the mean of both words.
    virtual WaveResult getVolume(std::uint32_t& volume) = 0;
    virtual WaveResult setVolume(std::uint32_t volume) = 0;

    // The format the device was opened with.
    virtual WaveFormat format() const = 0;

protected:
    virtual ~WaveOut() = default;
};

// An open wave-in device. Same handle rules as WaveOut.
class WaveIn {
public:
    virtual WaveResult prepareHeader(WaveHeader& header) = 0;
    virtual WaveResult unprepareHeader(WaveHeader& header) = 0;
    // Queues an empty buffer (bytesRecorded is set to 0). Not prepared: WAVE_UNPREPARED; already
    // queued: WAVE_STILL_PLAYING. May be called while recording, from any thread but the callback.
    virtual WaveResult addBuffer(WaveHeader& header) = 0;
    // Starts (or resumes) recording into the queued buffers, in order. Each full buffer comes back
    // through WIM_DATA with bytesRecorded = bufferLength (rounded down to whole samples). With no
    // buffer queued a sound card drops what it captures (ALSA); file input waits instead.
    virtual WaveResult start() = 0;
    // Stops recording. The buffer being filled, if it holds data, is returned with its partial
    // count; empty queued buffers stay queued. Stopping a stopped device is WAVE_OK.
    virtual WaveResult stop() = 0;
    // Stops recording and returns every queued buffer at once through WIM_DATA, in order: the one
    // being filled with its partial count, the others with 0 bytes. All notifications have been
    // delivered when reset() returns.
    virtual WaveResult reset() = 0;
    // WAVE_STILL_PLAYING while buffers are queued (reset first); success delivers WIM_CLOSE,
    // stops the driver thread and destroys this object.
    virtual WaveResult close() = 0;

    virtual WaveFormat format() const = 0;

protected:
    virtual ~WaveIn() = default;
};

// ---------------------------------------------------------------------------------------------
// Mixer model: the subset of the Windows mixer topology (lines, controls and their type numbers)
// that the input service walks.
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100A;

inline constexpr std::uint32_t MIXERCONTROL_CT_CLASS_MASK = 0xF0000000;
inline constexpr std::uint32_t MIXERCONTROL_CT_CLASS_LIST = 0x70000000;
inline constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
inline constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_LOUDNESS = 0x20010004;
inline constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;
inline constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_MIXER = 0x71010001;

inline constexpr std::uint32_t MIXERCONTROL_CONTROLF_UNIFORM = 0x1;
inline constexpr std::uint32_t MIXERCONTROL_CONTROLF_MULTIPLE = 0x2;

struct MixerLineInfo {
    std::uint32_t destination = 0;   // index of the destination line
    std::uint32_t source = 0;        // index of the source within the destination (sources only)
    std::uint32_t lineId = 0;        // identifier used by getLineInfoById / getLineControls
    std::uint32_t componentType = 0; // MIXERLINE_COMPONENTTYPE_*
    std::uint32_t channels = 1;
    std::uint32_t connections = 0; // destinations: number of sources
    std::uint32_t controls = 0;    // number of controls of this line
    std::wstring name;
};

struct MixerControlInfo {
    std::uint32_t controlId = 0;     // never 0
    std::uint32_t controlType = 0;   // MIXERCONTROL_CONTROLTYPE_*
    std::uint32_t flags = 0;         // MIXERCONTROL_CONTROLF_*
    std::uint32_t multipleItems = 0; // list controls: number of items
    std::uint32_t minimum = 0;       // volume controls: 0..65535
    std::uint32_t maximum = 0;
    std::wstring name;
};

// One item of a list (MUX) control.
struct MixerListItem {
    std::uint32_t param1 = 0; // source line identifier
    std::uint32_t param2 = 0; // source component type
    std::wstring name;
};

// An open mixer. Thread-safe. A successful close() destroys the object.
class Mixer {
public:
    // The first destination line of that component type (MIXERLINE_COMPONENTTYPE_DST_WAVEIN).
    // None: WAVE_INVALID_PARAM.
    virtual WaveResult getLineInfoByComponentType(std::uint32_t componentType, MixerLineInfo& line) = 0;
    // Source `source` of destination `destination`. Out of range: WAVE_INVALID_PARAM.
    virtual WaveResult getSourceLineInfo(std::uint32_t destination, std::uint32_t source,
                                         MixerLineInfo& line) = 0;
    virtual WaveResult getLineInfoById(std::uint32_t lineId, MixerLineInfo& line) = 0;
    // All controls of a line, in order, at most maxControls of them (the line's `controls` count
    // may be larger). Unknown line: WAVE_INVALID_PARAM.
    virtual WaveResult getLineControls(std::uint32_t lineId, std::vector<MixerControlInfo>& controls,
                                       std::size_t maxControls) = 0;
    // List control: `channels` * items entries, channel-major (items of channel 0, then of
    // channel 1 ...). Not a list control: WAVE_INVALID_PARAM.
    virtual WaveResult getListTexts(std::uint32_t controlId, std::uint32_t channels,
                                    std::vector<MixerListItem>& items) = 0;
    virtual WaveResult getListValues(std::uint32_t controlId, std::uint32_t channels,
                                     std::vector<bool>& selected) = 0;
    // One channel, one unsigned value (volume 0..65535, loudness 0 or 1).
    virtual WaveResult getValue(std::uint32_t controlId, std::uint32_t& value) = 0;
    // Values above the control's maximum are clamped to it.
    virtual WaveResult setValue(std::uint32_t controlId, std::uint32_t value) = 0;
    virtual WaveResult close() = 0;

protected:
    virtual ~Mixer() = default;
};

// ---------------------------------------------------------------------------------------------
// A backend. Create one from a device string; the process-wide default is what the audio streams
// use (the counterpart of the Windows default device, WAVE_MAPPER).
//
// Device strings:
//   "null"        accepts and completes everything at once; captures silence as fast as taken;
//                 software mixer model.
//   "file[:OPTIONS]"  OPTIONS is a comma-separated list of key=value (paths cannot hold ','):
//       in=PATH      capture source: a ".wav" file (16-bit mono PCM of the open rate, otherwise
//                    open gives WAVE_BAD_FORMAT), any other file as raw 16-bit LE mono PCM, or a
//                    FIFO carrying raw PCM (opened when recording first starts; EOF = end of
//                    data). The file is read from its start at every open. Anything else (a
//                    folder, a socket, a device) fails the open as a missing file does:
//                    "cannot open input PATH: Is a directory". Absent: silence.
//       out=PATH     playback sink: an existing directory gets one WAV file per open,
//                    "waveout-0001.wav", "waveout-0002.wav"... (first unused number); a path
//                    ending ".wav" is replaced at every open; any other path gets raw PCM
//                    appended. A WAV file's header counts its samples after every write,
//                    and a file appears under its name only with its header, so a reader (or a
//                    cut at any moment) always finds a valid WAV. Absent: output is discarded.
//       keep=SECONDS|all  how much of the latest audio an output file keeps (1 to 86400 s): once
//                    it holds a quarter more, it is replaced by a file of its last SECONDS.
//                    Default: 300 for a path ending ".wav" (the headless terminal's waveout.wav),
//                    all for a directory's files and raw PCM.
//       pace=real|fast  real (default): buffers complete at the audio clock; fast: as fast as the
//                    consumer takes it (tests).
//       at_end=silence|stop|loop  what capture does at the end of the input: silence (default)
//                    continues with zero samples; stop returns the partial buffer and then
//                    records nothing more; loop starts the file again.
//     The file backend has the software mixer model (defaultMixerTopology), values only stored.
//   "alsa[:PCM]"  an ALSA PCM ("default" when absent) for both directions; or
//   "alsa:out=PCM;in=PCM;mixer=CTL;element=NAME"  ';'-separated, as ALSA names hold ','.
//                 S16_LE mono at the open rate, resampling on, ~100 ms latency; xruns recovered.
//                 Mixer: the simple element `element` (default: "Capture", then "Mic", then the
//                 first with a capture volume) of control device `mixer` (default: the card of
//                 the capture PCM, else "default"); no such element: mixerCount() is 0.
//   "fake"        FakeWaveDriver (FakeWaveDriver.h), driven by the test.
class DiagnosticRing;

class WaveDriver : public std::enable_shared_from_this<WaveDriver> {
public:
    virtual ~WaveDriver();

    // Throws std::invalid_argument for an unknown backend or option; ALSA absent at build time
    // gives a driver whose opens answer WAVE_NO_DRIVER.
    static std::shared_ptr<WaveDriver> create(std::string_view deviceString);

    // The process-wide driver: the one set last, else one created from $BRONTHEIM_WAVE_DEVICE,
    // else "file" (silence in, output discarded, real-time pace).
    static std::shared_ptr<WaveDriver> getDefault();
    static void setDefault(std::shared_ptr<WaveDriver> driver);

    // The device string this driver was created from.
    virtual std::string deviceString() const = 0;

    // Opens a device for `format` (16-bit mono PCM only, else WAVE_BAD_FORMAT). The callback
    // (may be null) gets `instance` with each message; WOM_OPEN / WIM_OPEN is delivered before
    // any other notification of the device.
    virtual WaveResult openOut(WaveOut*& device, const WaveFormat& format, WaveCallback callback,
                               std::uintptr_t instance) = 0;
    virtual WaveResult openIn(WaveIn*& device, const WaveFormat& format, WaveCallback callback,
                              std::uintptr_t instance) = 0;
    // Why the last openOut or openIn of the calling thread failed, as the backend saw it
    // ("cannot open input /data/in.wav: No such file or directory"); empty after an open that
    // succeeded or whose backend gave no reason.
    static std::string openFailure();

    // Number of mixers (0 or 1), and opening the one serving an open wave-in device.
    virtual std::uint32_t mixerCount() = 0;
    virtual WaveResult openMixer(Mixer*& mixer, WaveIn* forInput) = 0;

    // Device threads never log (they must not block on it): they queue short diagnostics (xruns,
    // I/O errors) in a fixed ring that is written to this logger, at WARN, from the callers'
    // threads inside later calls (open, write, addBuffer, reset, close), or by drainDiagnostics.
    void setDiagnosticLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void drainDiagnostics();
    // Counters since creation, for tests and benchmarks.
    std::uint64_t diagnosticsDropped() const;
    std::uint64_t xrunCount() const;

    // For backends: the ring their device threads report into (never blocks).
    DiagnosticRing& diagnosticRing() { return *diagnostics_; }

protected:
    WaveDriver();

private:
    std::unique_ptr<DiagnosticRing> diagnostics_;
};

} // namespace DidaruzuDovodoro::Platform::WaveAudio
