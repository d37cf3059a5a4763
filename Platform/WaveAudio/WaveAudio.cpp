// Driver base: result names, the diagnostic ring, device-string parsing and the default driver.
#include "Platform/WaveAudio/WaveAudio.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Platform/WaveAudio/Backends.h"
#include "Platform/WaveAudio/DiagnosticRing.h"
#include "Platform/WaveAudio/FakeWaveDriver.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace DidaruzuDovodoro::Platform::WaveAudio {

// Gives the wave drivers their shared base: result names, buffered diagnostics, open-failure
// texts, and the choice of a backend from a device string. Device threads push short messages into
// a fixed ring without waiting; a later drain() on another path copies them out and passes them to
// the logger. The reason for a failed open is kept per thread, so it has to be read on the thread
// that tried to open. Device strings take the form backend:options, and bad ones throw
// std::invalid_argument. The default driver is created on first use and shared by later callers.
const char* resultName(WaveResult result) {
    switch (result) {
    case WAVE_OK:
        return "WAVE_OK";
    case WAVE_ERROR:
        return "WAVE_ERROR";
    case WAVE_BAD_DEVICE_ID:
        return "WAVE_BAD_DEVICE_ID";
    case WAVE_INVALID_HANDLE:
        return "WAVE_INVALID_HANDLE";
    case WAVE_NO_DRIVER:
        return "WAVE_NO_DRIVER";
    case WAVE_NO_MEM:
        return "WAVE_NO_MEM";
    case WAVE_NOT_SUPPORTED:
        return "WAVE_NOT_SUPPORTED";
    case WAVE_INVALID_FLAG:
        return "WAVE_INVALID_FLAG";
    case WAVE_INVALID_PARAM:
        return "WAVE_INVALID_PARAM";
    case WAVE_BAD_FORMAT:
        return "WAVE_BAD_FORMAT";
    case WAVE_STILL_PLAYING:
        return "WAVE_STILL_PLAYING";
    case WAVE_UNPREPARED:
        return "WAVE_UNPREPARED";
    default:
        return "WAVE_UNKNOWN";
    }
}

// --- diagnostics ---------------------------------------------------------------------------------

void DiagnosticRing::push(const char* text) noexcept {
    // A try-lock: if another thread is using the ring, the message is counted as dropped, so a
    // device thread never waits here.
    if (busy_.test_and_set(std::memory_order_acquire)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const std::size_t count = count_.load(std::memory_order_relaxed);
    // When the ring is full the new message is lost and the older ones stay, so the first signs of
    // a problem survive.
    if (count == kSlots) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
    } else {
        auto& slot = slots_[(first_ + count) % kSlots];
        std::strncpy(slot.data(), text, kTextSize - 1);
        // strncpy writes no terminator when the text fills the space; longer texts are cut to
        // kTextSize - 1 characters.
        slot[kTextSize - 1] = '\0';
        count_.store(count + 1, std::memory_order_release);
    }
    busy_.clear(std::memory_order_release);
}

void DiagnosticRing::pushf(const char* format, ...) noexcept {
    // Formatted on the stack at the slot size, so no string is allocated; what does not fit is cut
    // off.
    char text[kTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    push(text);
}

void DiagnosticRing::setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    std::lock_guard lock(loggerMutex_);
    logger_ = std::move(logger);
}

void DiagnosticRing::drain() {
    if (empty())
        return;
    std::vector<std::string> texts;
    // Unlike push(), this waits for the flag, because giving up would leave the messages unlogged.
    while (busy_.test_and_set(std::memory_order_acquire)) {
        // Held only for a copy by a device thread.
    }
    const std::size_t count = count_.load(std::memory_order_relaxed);
    texts.reserve(count);
    // Reads oldest first and wraps around: with first_ at the last slot and two messages, it takes
    // that slot and then slot 0, and first_ ends at 1.
    for (std::size_t i = 0; i < count; ++i)
        texts.emplace_back(slots_[(first_ + i) % kSlots].data());
    first_ = (first_ + count) % kSlots;
    count_.store(0, std::memory_order_release);
    // Released before any logging, so messages pushed while the logger works are not dropped on
    // its account.
    busy_.clear(std::memory_order_release);

    std::shared_ptr<DidaruzuDovodoro::Logger> logger;
    {
        std::lock_guard lock(loggerMutex_);
        // The copied pointer keeps the logger alive if setLogger() replaces it during the loop
        // below.
        logger = logger_;
    }
    // Without a logger the messages are already out of the ring and are discarded.
    if (!logger)
        return;
    for (const auto& text : texts)
        logger->warn(L"WaveAudio: " + DidaruzuDovodoro::OSIL::widen(text));
}

namespace {
// One per thread, so opens running in parallel do not overwrite each other's reason.
thread_local std::string t_openFailure;
} // namespace

void clearOpenFailure() {
    // Has to run before a new open attempt, or an earlier failure on this thread would be reported
    // as its reason.
    t_openFailure.clear();
}

void reportOpenFailure(DiagnosticRing& ring, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring call uses up its argument list, so the second call needs one of its own.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The size passed includes the terminator, which lands on the string's own closing null. If
    // formatting fails, the text stays empty.
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    // The ring may cut the text; the per-thread string keeps it whole.
    ring.push(text.c_str());
    t_openFailure = std::move(text);
}

std::string WaveDriver::openFailure() {
    return t_openFailure;
}

std::string openFailureText(const WaveDriver& driver, WaveResult result) {
    const std::string reason = WaveDriver::openFailure();
    // Falls back to the result's name, as in "file: WAVE_BAD_FORMAT", when this thread has
    // recorded no reason.
    return driver.deviceString() + ": " + (reason.empty() ? std::string(resultName(result)) : reason);
}

WaveDriver::WaveDriver() : diagnostics_(std::make_unique<DiagnosticRing>()) {}
WaveDriver::~WaveDriver() = default;

void WaveDriver::setDiagnosticLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    diagnostics_->setLogger(std::move(logger));
}
void WaveDriver::drainDiagnostics() {
    diagnostics_->drain();
}
std::uint64_t WaveDriver::diagnosticsDropped() const {
    return diagnostics_->dropped();
}
std::uint64_t WaveDriver::xrunCount() const {
    return diagnostics_->xruns();
}

// --- device strings ------------------------------------------------------------------------------

namespace {

std::vector<std::pair<std::string, std::string>> splitOptions(std::string_view text, char separator,
                                                              std::string_view backend) {
    std::vector<std::pair<std::string, std::string>> options;
    // Empty items are skipped, so "in=a.wav,,pace=fast" gives two options. Repeated keys are all
    // kept in order, which lets the last one win in the parsers.
    while (!text.empty()) {
        const auto end = text.find(separator);
        const std::string_view item = text.substr(0, end);
        if (!item.empty()) {
            const auto eq = item.find('=');
            // Rejects "pace" and "=fast" but accepts "in=" with an empty value. Only the first
            // equals sign splits, so a value may contain more.
            if (eq == std::string_view::npos || eq == 0)
                throw std::invalid_argument("wave device \"" + std::string(backend) +
                                            "\": option without value: " + std::string(item));
            options.emplace_back(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
        }
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return options;
}

[[noreturn]] void badOption(std::string_view backend, const std::string& key, const std::string& value) {
    throw std::invalid_argument("wave device \"" + std::string(backend) + "\": bad option " + key + "=" +
                                value);
}

FileOptions parseFileOptions(std::string_view text) {
    FileOptions options;
    for (auto& [key, value] : splitOptions(text, ',', "file")) {
        if (key == "in") {
            options.inPath = value;
        } else if (key == "out") {
            options.outPath = value;
        } else if (key == "pace") {
            if (value == "real")
                options.fastPace = false;
            else if (value == "fast")
                options.fastPace = true;
            else
                badOption("file", key, value);
        } else if (key == "keep") {
            std::uint32_t seconds = 0;
            // The whole value must be a number from 1 to MAX_KEEP_SECONDS: "10s" stops early and
            // "0" is below the range, so both are refused. Zero is used internally for "all".
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (value == "all")
                options.keepSeconds = 0;
            else if (error == std::errc{} && end == value.data() + value.size() && seconds >= 1 &&
                     seconds <= MAX_KEEP_SECONDS)
                options.keepSeconds = seconds;
            else
                badOption("file", key, value);
        } else if (key == "at_end") {
            if (value == "silence")
                options.atEnd = AtEnd::Silence;
            else if (value == "stop")
                options.atEnd = AtEnd::Stop;
            else if (value == "loop")
                options.atEnd = AtEnd::Loop;
            else
                badOption("file", key, value);
        } else {
            badOption("file", key, value);
        }
    }
    return options;
}

AlsaOptions parseAlsaOptions(std::string_view text) {
    AlsaOptions options;
    // Only the beginning decides. An ALSA name such as "plughw:CARD=PCH,DEV=0" contains an equals
    // sign itself, so looking for one would not tell the two forms apart.
    const bool keyed = text.starts_with("out=") || text.starts_with("in=") || text.starts_with("mixer=") ||
                       text.starts_with("element=");
    if (!keyed) {
        // A bare name serves both directions: "alsa:hw:1,0" plays to and records from "hw:1,0". An
        // empty text keeps the defaults.
        if (!text.empty())
            options.outPcm = options.inPcm = std::string(text);
        return options;
    }
    // Split at semicolons, since ALSA names contain commas.
    for (auto& [key, value] : splitOptions(text, ';', "alsa")) {
        if (key == "out")
            options.outPcm = value;
        else if (key == "in")
            options.inPcm = value;
        else if (key == "mixer")
            options.mixerDevice = value;
        else if (key == "element")
            options.element = value;
        else
            badOption("alsa", key, value);
    }
    return options;
}

} // namespace

std::shared_ptr<WaveDriver> WaveDriver::create(std::string_view deviceString) {
    const std::string text(deviceString);
    // Only the first colon separates, so later ones stay in the options. Without a colon the whole
    // string is the backend name.
    const auto colon = deviceString.find(':');
    const std::string_view backend = deviceString.substr(0, colon);
    const std::string_view rest =
        colon == std::string_view::npos ? std::string_view{} : deviceString.substr(colon + 1);
    // "null" and "null:" both match; anything after the colon falls through to the exception.
    if (backend == "null" && rest.empty())
        return makeNullWaveDriver();
    if (backend == "file")
        return makeFileWaveDriver(parseFileOptions(rest), text);
    if (backend == "alsa")
        return makeAlsaWaveDriver(parseAlsaOptions(rest), text);
    if (backend == "fake" && rest.empty())
        return std::make_shared<FakeWaveDriver>();
    throw std::invalid_argument("unknown wave device: " + text);
}

namespace {
std::mutex defaultMutex;
std::shared_ptr<WaveDriver> defaultDriver;
} // namespace

std::shared_ptr<WaveDriver> WaveDriver::getDefault() {
    // Held while the driver is created, so two first callers get the same one. If create() throws,
    // nothing is stored and the next call tries again.
    std::lock_guard lock(defaultMutex);
    if (!defaultDriver) {
        const char* configured = std::getenv("BRONTHEIM_WAVE_DEVICE");
        // A variable that is set but empty counts as unset.
        defaultDriver = create(configured && *configured ? configured : "file");
    }
    return defaultDriver;
}

void WaveDriver::setDefault(std::shared_ptr<WaveDriver> driver) {
    std::lock_guard lock(defaultMutex);
    // Callers that already hold the previous driver keep it. Passing null makes the next
    // getDefault() read the environment again.
    defaultDriver = std::move(driver);
}

} // namespace DidaruzuDovodoro::Platform::WaveAudio
