// A fixed pool of packets lent out in tokens; taking blocks while every packet is out.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPacket.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableQueue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace DidaruzuDovodoro::Audio::detail {

// Storage that a pool's tokens are made in and given back to, so that once every packet has been
// out, taking a token allocates nothing. Blocks of another size, or more than the pool keeps, go
// to the global allocator. Each token's storage holds the slots by a shared pointer: tokens may
// outlive their pool.
class TokenSlots {
public:
    explicit TokenSlots(size_t keep) { m_free.reserve(keep); }
    ~TokenSlots() {
        for (void* block : m_free)
            ::operator delete(block);
    }
    TokenSlots(const TokenSlots&) = delete;
    TokenSlots& operator=(const TokenSlots&) = delete;

    void* take(size_t bytes) {
        {
            DidaruzuDovodoro::OSIL::Guard guard(m_mutex);
            if (m_blockSize == 0)
                m_blockSize = bytes;
            if (bytes == m_blockSize && !m_free.empty()) {
                void* block = m_free.back();
                m_free.pop_back();
                return block;
            }
        }
        return ::operator new(bytes);
    }
    void give(void* block, size_t bytes) {
        {
            DidaruzuDovodoro::OSIL::Guard guard(m_mutex);
            if (bytes == m_blockSize && m_free.size() < m_free.capacity()) {
                m_free.push_back(block);
                return;
            }
        }
        ::operator delete(block);
    }

private:
    DidaruzuDovodoro::OSIL::Mutex m_mutex;
    size_t m_blockSize = 0;
    std::vector<void*> m_free;
};

// The allocator that std::allocate_shared makes a token's storage with.
template <class T> struct TokenSlotAllocator {
    using value_type = T;
    explicit TokenSlotAllocator(std::shared_ptr<TokenSlots> slots) : slots(std::move(slots)) {}
    template <class U> TokenSlotAllocator(const TokenSlotAllocator<U>& other) : slots(other.slots) {}
    T* allocate(size_t n) { return static_cast<T*>(slots->take(n * sizeof(T))); }
    void deallocate(T* block, size_t n) { slots->give(block, n * sizeof(T)); }
    template <class U> bool operator==(const TokenSlotAllocator<U>& other) const {
        return slots == other.slots;
    }
    std::shared_ptr<TokenSlots> slots;
};

} // namespace DidaruzuDovodoro::Audio::detail

// Shared by its users through a shared pointer. Tokens hold only a weak reference to the return
// function, so tokens that outlive the pool free their packets instead of returning them.
template <class Record> class AudioPacketFactory {
public:
    using Packet = AudioPacketWithFormatData<Record>;

    AudioPacketFactory(uint32_t packetCount, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
        : m_freePackets(std::make_shared<FreeQueue>()), m_logger(std::move(logger)),
          // A token's storage goes back after its packet: room for a second round of tokens.
          m_tokenSlots(
              std::make_shared<DidaruzuDovodoro::Audio::detail::TokenSlots>(2 * size_t{packetCount})),
          m_packetCount(packetCount) {
        // Bound to the queue, not to this object: safe on any thread, whatever the pool's fate.
        std::weak_ptr<FreeQueue> queue = m_freePackets;
        m_returnFunction =
            std::make_shared<AudioPacketReturnFunction>([queue](std::shared_ptr<AudioPacket> p) {
                if (const auto q = queue.lock())
                    q->push(std::move(p));
            });
        m_packets.reserve(packetCount);
        for (uint32_t i = 0; i < packetCount; ++i) {
            auto packet = std::make_shared<Packet>();
            m_packets.push_back(packet);
            m_freePackets->push(packet);
        }
    }

    AudioPacketFactory(const AudioPacketFactory&) = delete;
    AudioPacketFactory& operator=(const AudioPacketFactory&) = delete;

    // The oldest free packet in a new token; waits without a time limit while none is free.
    std::shared_ptr<AudioPacketToken> getPacketToken() {
        auto token = makeToken(m_freePackets->pop());
        noteInUse();
        return token;
    }

    // As getPacketToken, waiting at most timeoutMs; empty when no packet came free in time.
    std::shared_ptr<AudioPacketToken> getPacketToken(uint32_t timeoutMs) {
        std::shared_ptr<AudioPacket> packet;
        if (!m_freePackets->pop(packet, timeoutMs))
            return {};
        auto token = makeToken(std::move(packet));
        noteInUse();
        return token;
    }

    std::shared_ptr<AudioPacketToken> getPacket() { return getPacketToken(); }

    uint32_t getPacketCount() const { return m_packetCount; }
    uint32_t getNumFreePackets() const { return static_cast<uint32_t>(m_freePackets->size()); }

    // Most packets that were out at once.
    uint32_t getPacketsInUseHighWater() const {
        DidaruzuDovodoro::OSIL::Guard guard(m_highWaterMutex);
        return m_packetsInUseHighWater;
    }

private:
    using FreeQueue = DidaruzuDovodoro::OSIL::waitable_queue<
        std::shared_ptr<AudioPacket>, DidaruzuDovodoro::OSIL::ring_deque<std::shared_ptr<AudioPacket>>>;

    std::shared_ptr<AudioPacketToken> makeToken(std::shared_ptr<AudioPacket> packet) {
        return std::allocate_shared<AudioPacketToken>(
            DidaruzuDovodoro::Audio::detail::TokenSlotAllocator<AudioPacketToken>(m_tokenSlots),
            std::move(packet), m_returnFunction);
    }

    void noteInUse() {
        DidaruzuDovodoro::OSIL::Guard guard(m_highWaterMutex);
        const uint32_t inUse = m_packetCount - static_cast<uint32_t>(m_freePackets->size());
        if (inUse > m_packetsInUseHighWater)
            m_packetsInUseHighWater = inUse;
    }

    std::vector<std::shared_ptr<AudioPacket>> m_packets;
    std::shared_ptr<FreeQueue> m_freePackets;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<AudioPacketReturnFunction> m_returnFunction;
    std::shared_ptr<DidaruzuDovodoro::Audio::detail::TokenSlots> m_tokenSlots;
    uint32_t m_packetCount;
    mutable DidaruzuDovodoro::OSIL::Mutex m_highWaterMutex;
    uint32_t m_packetsInUseHighWater = 0;
};

using RawAudioPacketFactory = AudioPacketFactory<SYSAUDIO_AUDIO_RAW_DATA>;
