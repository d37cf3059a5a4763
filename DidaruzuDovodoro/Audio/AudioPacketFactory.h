// A fixed pool of packets lent out in tokens; taking blocks while every packet is out.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPacket.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableQueue.h"

#include <cstdint>
#include <memory>
#include <vector>

// Shared by its users through a shared pointer. Tokens hold only a weak reference to the return
// function, so tokens that outlive the pool free their packets instead of returning them.
template <class Record> class AudioPacketFactory {
public:
    using Packet = AudioPacketWithFormatData<Record>;

    AudioPacketFactory(uint32_t packetCount, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
        : m_freePackets(std::make_shared<FreeQueue>()), m_logger(std::move(logger)),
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
        std::shared_ptr<AudioPacket> packet = m_freePackets->pop();
        auto token = std::make_shared<AudioPacketToken>(std::move(packet), m_returnFunction);
        noteInUse();
        return token;
    }

    // As getPacketToken, waiting at most timeoutMs; empty when no packet came free in time.
    std::shared_ptr<AudioPacketToken> getPacketToken(uint32_t timeoutMs) {
        std::shared_ptr<AudioPacket> packet;
        if (!m_freePackets->pop(packet, timeoutMs))
            return {};
        auto token = std::make_shared<AudioPacketToken>(std::move(packet), m_returnFunction);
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
    using FreeQueue = DidaruzuDovodoro::OSIL::waitable_queue<std::shared_ptr<AudioPacket>>;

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
    uint32_t m_packetCount;
    mutable DidaruzuDovodoro::OSIL::Mutex m_highWaterMutex;
    uint32_t m_packetsInUseHighWater = 0;
};

using RawAudioPacketFactory = AudioPacketFactory<SYSAUDIO_AUDIO_RAW_DATA>;
