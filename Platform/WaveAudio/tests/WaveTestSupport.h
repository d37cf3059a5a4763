// Test helpers: byte-vector file helpers over the shared ones, and a recorder of device notifications.
#pragma once

#include "Platform/WaveAudio/WaveAudio.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wavetest {

using namespace DidaruzuDovodoro::Platform::WaveAudio;

using testsupport::TempDir;

inline std::vector<char> readFile(const std::string& path) {
    const std::string bytes = testsupport::readFile(path);
    // Iterator-range construction keeps zero bytes, which PCM is full of.
    return {bytes.begin(), bytes.end()};
}

inline void writeFile(const std::string& path, const std::vector<char>& bytes) {
    testsupport::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// A ramp of samples, distinct per position, as test PCM.
inline std::vector<char> pattern(std::size_t bytes, int seed = 0) {
    std::vector<char> data(bytes);
    // With seed 0 the bytes run 0, 7, 14 and so on modulo 256. The i >> 8 term moves each further
    // block of 256 up by one, so byte 256 is 1 where byte 0 is 0, and data displaced by one block
    // does not compare equal. Seed 1 starts at 13.
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<char>((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return data;
}

// Snapshot of one notification. Count and captured bytes are copied because the caller may reuse
// the buffer afterwards; the header pointer is good only while its owner keeps the header.
struct Note {
    WaveMessage message;
    WaveHeader* header;
    std::uint32_t bytes;
    std::vector<char> data; // wave-in: the recorded bytes
    std::thread::id thread;
    void* device;
};

// Collects notifications; the callback only copies and signals, as the layer requires.
class Recorder {
public:
    // Static because WaveCallback is a plain function pointer. The recorder arrives through
    // instance, so it must outlive the device, whose close still notifies.
    static void callback(void* device, WaveMessage message, std::uintptr_t instance, WaveHeader* header) {
        auto* self = reinterpret_cast<Recorder*>(instance);
        Note note{message, header, header ? header->bytesRecorded : 0, {}, std::this_thread::get_id(),
                  device};
        if (header && message == WIM_DATA)
            note.data.assign(header->data, header->data + header->bytesRecorded);
        // Locked only after the copying above, which keeps the critical section short.
        std::lock_guard lock(self->mutex_);
        self->notes_.push_back(std::move(note));
        self->changed_.notify_all();
    }
    std::uintptr_t instance() { return reinterpret_cast<std::uintptr_t>(this); }

    bool waitCount(WaveMessage message, std::size_t count,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping, so earlier notifications count too. Totals run
        // from construction and are not reset by a wait.
        return changed_.wait_for(lock, timeout, [&] { return countLocked(message) >= count; });
    }
    std::size_t count(WaveMessage message) {
        std::lock_guard lock(mutex_);
        return countLocked(message);
    }
    std::vector<Note> notes() {
        std::lock_guard lock(mutex_);
        return notes_;
    }
    std::vector<Note> of(WaveMessage message) {
        std::lock_guard lock(mutex_);
        std::vector<Note> result;
        for (const auto& n : notes_)
            if (n.message == message)
                result.push_back(n);
        return result;
    }
    // Waits for the next WIM_DATA after `index` data notes have been taken.
    bool waitData(std::size_t index, Note& note,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return countLocked(WIM_DATA) > index; }))
            return false;
        // index is zero-based and nothing is consumed. With notes WIM_OPEN, A, B and index 1, A is
        // compared as 0 and B as 1, so B is copied; seen advances only on WIM_DATA because &&
        // short-circuits.
        std::size_t seen = 0;
        for (const auto& n : notes_)
            if (n.message == WIM_DATA && seen++ == index)
                note = n;
        return true;
    }

private:
    // The caller holds mutex_. It is not recursive, so the wait predicates use this rather than
    // count().
    std::size_t countLocked(WaveMessage message) const {
        std::size_t n = 0;
        for (const auto& note : notes_)
            n += note.message == message;
        return n;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Note> notes_;
};

// Headers with their own storage.
struct Buffers {
    Buffers(std::size_t count, std::size_t size) : storage(count, std::vector<char>(size)), headers(count) {
        for (std::size_t i = 0; i < count; ++i) {
            // Points into the inner vector's own memory. Assigning another vector to storage[i]
            // can change that address, so data must then be set again before prepare.
            headers[i].data = storage[i].data();
            headers[i].bufferLength = static_cast<std::uint32_t>(size);
            headers[i].user = i;
        }
    }
    std::vector<std::vector<char>> storage;
    std::vector<WaveHeader> headers;
};

} // namespace wavetest
