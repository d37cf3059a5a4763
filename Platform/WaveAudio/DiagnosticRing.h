// Fixed ring of short diagnostic texts that device threads fill without blocking; callers'
// threads later write them to the driver's logger.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace DidaruzuDovodoro {
class Logger;
}

namespace DidaruzuDovodoro::Platform::WaveAudio {

class DiagnosticRing {
public:
    // Device threads: never blocks, never allocates. Text is cut to fit; a full or busy ring drops it.
    void push(const char* text) noexcept;
    // printf-style convenience over push (format strings are the layer's own literals).
    void pushf(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
    void countXrun() noexcept { xruns_.fetch_add(1, std::memory_order_relaxed); }

    void setLogger(std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // Callers' threads: writes queued texts to the logger (drops them without one).
    void drain();

    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::uint64_t xruns() const { return xruns_.load(std::memory_order_relaxed); }
    bool empty() const { return count_.load(std::memory_order_acquire) == 0; }

private:
    static constexpr std::size_t kSlots = 32;
    static constexpr std::size_t kTextSize = 160;

    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    std::array<std::array<char, kTextSize>, kSlots> slots_{};
    std::size_t first_ = 0;
    std::atomic<std::size_t> count_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> xruns_{0};

    std::mutex loggerMutex_;
    std::shared_ptr<DidaruzuDovodoro::Logger> logger_;
};

} // namespace DidaruzuDovodoro::Platform::WaveAudio
