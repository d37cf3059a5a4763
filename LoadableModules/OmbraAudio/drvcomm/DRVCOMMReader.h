// The thread "DRVCOMM Reader" of one DRVCOMM session: polls the comm channel into a fixed buffer,
// cuts it into packets by their length fields, checks each packet and hands answers,
// notifications and input audio on. It also runs the session's answer-timeout check.
#pragma once

#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class DRVCOMM;

namespace DRVCOMM_Library {

// A corrupt packet stream; thrown by the reader's packet handlers, caught by its run.
class DRVCOMMCorruptedProtocol : public std::runtime_error {
public:
    explicit DRVCOMMCorruptedProtocol(const std::string& text) : std::runtime_error(text) {}
};

class DRVCOMMReader : public DidaruzuDovodoro::OSIL::Thread {
public:
    static constexpr uint32_t BUFFER_SIZE = MAX_PACKET_SIZE_FROM_HEADSET;
    static constexpr uint32_t JOIN_TIMEOUT_MS = 5000;

    // The thread is created suspended; the session starts it. The session outlives the reader.
    DRVCOMMReader(DRVCOMM* session, std::shared_ptr<DidaruzuDovodoro::OSIL::Event> isppAnswerEvent);
    ~DRVCOMMReader() override;

    // One read from the session's channel into the buffer; the count read. Throws
    // GenericCommError (code 1 channel gone, 2 disconnected).
    uint32_t readFromChannel();
    // Processes every complete packet in the buffer and keeps the incomplete rest at its start.
    // Throws DRVCOMMCorruptedProtocol on a corrupt stream.
    void processBuffer();
    // Appends up to the buffer's free space from `data` as if it had been read, then processes
    // the buffer; the count taken. The walk on the caller's thread (tests, fuzzing).
    size_t feed(const uint8_t* data, size_t length);
    // Looks at the oldest awaiting command; an overdue one is removed and reported.
    void checkAnswerTimeouts();

    uint32_t getFill() const { return m_fill; }
    // Drops the bytes held: the next feed starts a fresh stream.
    void clearBuffer() { m_fill = 0; }

protected:
    uint32_t run() override;

private:
    void processOnePacket(const uint8_t* packet, uint32_t length);
    void processResponse(const uint8_t* packet, uint32_t length);
    void processSolicitedResponse(const uint8_t* packet, uint32_t length);
    void processUnsolicitedResponse(const uint8_t* packet, uint32_t length);
    void processInputAudio(const uint8_t* packet, uint32_t length);
    void processEncodedInput(const uint8_t* packet, uint32_t length);
    void processIsppV1(const uint8_t* packet, uint32_t length);
    void processIsppV2(const uint8_t* packet, uint32_t length);
    void processBufferStatus(const uint8_t* packet, uint32_t length);
    void deliverFeatureFrame(const uint8_t* frame, bool v2);
    // Exact N: throws unless length == n.
    void requireExactLength(uint32_t length, uint32_t n);
    // Up to N: logs the variable size when length != n.
    void noteVariableLength(uint32_t length, uint32_t n);
    bool validateStatus(const GetStatusResponsePacket& packet);
    uint32_t now() const;
    // Calls a receiver; what it throws is logged and dropped.
    template <class Call> void notify(const wchar_t* operation, Call&& call);

    DRVCOMM* m_session;
    std::shared_ptr<DidaruzuDovodoro::OSIL::Event> m_isppAnswerEvent;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_fill = 0;
    std::atomic<bool> m_stop{false};
    uint32_t m_rawInputCounter = 0;
    uint32_t m_encodedInputCounter = 0;
    uint32_t m_lastReadTick = 0;
    uint32_t m_readGapHighWater = 12;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_headsetLogger;

    // The full-buffer warning is logged on every other occasion over the life of the process.
    static std::atomic<bool> s_fullBufferWarned;
};

} // namespace DRVCOMM_Library
