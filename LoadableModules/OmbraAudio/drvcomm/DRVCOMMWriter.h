// The thread "DRVCOMM Writer": the only writer to a DRVCOMM session's comm channel. It frames the
// elements of its command and audio queues, gives commands priority over audio, throttles
// commands, sends a keep-alive PING when the headset has been silent and holds back output audio
// while the output is suspended.
#pragma once

#include "LoadableModules/OmbraAudio/drvcomm/DrvcommCommands.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TimedCallback.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class DRVCOMM;

namespace DRVCOMM_Library {

class DRVCOMMWriter : public DidaruzuDovodoro::OSIL::Thread {
public:
    // At most this many non-exempt commands are sent within THROTTLE_WINDOW_MS.
    static constexpr uint32_t THROTTLE_LIMIT = 4;
    static constexpr uint32_t THROTTLE_WINDOW_MS = 150;
    static constexpr uint32_t SUSPENDED_WAKE_MS = 1000;
    static constexpr uint32_t PARTIAL_WRITE_PAUSE_MS = 10;
    static constexpr uint32_t JOIN_TIMEOUT_MS = 5000;
    static constexpr size_t HEADER_AND_DATA_HEADER_SIZE = 8;

    // The session is not owned and outlives the writer. The thread is created suspended; the
    // session starts it.
    explicit DRVCOMMWriter(DRVCOMM* session);
    ~DRVCOMMWriter() override;

    // Appends to the command queue (dataType = command table row); true when work is pending.
    bool enqueueCommand(CommandQueueElement element);
    // Appends to the audio queue (dataType = AudioElementKind).
    void enqueueAudio(CommandQueueElement element);
    // Drops every queued audio element (their tokens are released).
    void clearAudioQueue();
    uint32_t audioQueueSize();
    uint32_t commandQueueSize();

    // While suspended the audio queue is held back; commands still flow.
    void suspendOutput();
    void resumeOutput();
    bool isOutputSuspended() const { return m_outputSuspended.load(); }

    // Sends the 8 header bytes and then, when that succeeded, the data, as one packet (nothing
    // else is written in between). The first non-zero send result, else 0.
    int32_t sendHeaderAndData(const uint8_t* header, const uint8_t* data, uint32_t dataLength);

    // Ends the thread: from its own thread without waiting, else waiting up to JOIN_TIMEOUT_MS.
    // Safe more than once.
    void shutdown();
    // True once shutdown has begun.
    bool isShuttingDown() const { return m_shutdownRequested.load(); }

    // Makes the loop run one pass now (the keep-alive and throttle checks read the session's
    // clock, which tests move by hand).
    void wake();

    // The writer of a session (empty when it has none).
    static std::shared_ptr<DRVCOMMWriter> of(DRVCOMM& session);

protected:
    // 0 after the shutdown signal; 1 when a channel failure or another error ended the writer
    // (the session is told through reportError in both error cases).
    uint32_t run() override;

private:
    void updateWorkEvent();
    void setWorkEvent(bool work);
    bool throttleFull();
    void pruneThrottleList(uint32_t now);
    void armThrottleTimer();
    // Time left until the keep-alive is due; 0 when due.
    uint32_t keepAliveTimeLeft(uint32_t now) const;
    void keepAliveCheck(uint32_t now);
    void processQueues();
    int32_t processSingleCommand(const CommandQueueElement& element);
    int32_t sendIsppParameters(const CommandQueueElement& element, uint32_t row);
    int32_t processSingleAudioElement(const CommandQueueElement& element);
    void logFeatureControl(uint16_t bits, uint16_t mask);
    // Writes the bytes whole, completing partial writes; 0 on success, 1 when the channel is gone.
    int32_t send(const uint8_t* bytes, int32_t count);
    uint32_t now() const;

    DRVCOMM* m_session;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;

    DidaruzuDovodoro::OSIL::Mutex m_audioQueueMutex;
    std::deque<CommandQueueElement> m_audioQueue;
    DidaruzuDovodoro::OSIL::Mutex m_commandQueueMutex;
    std::deque<CommandQueueElement> m_commandQueue;
    // Held for every write to the channel (re-entrant: sendHeaderAndData nests two sends).
    DidaruzuDovodoro::OSIL::Mutex m_sendMutex;

    DidaruzuDovodoro::OSIL::Event m_shutdownEvent{true, false};
    DidaruzuDovodoro::OSIL::Event m_workEvent{true, false};
    // The work event's state, changed only together with the event under m_workEventMutex.
    DidaruzuDovodoro::OSIL::Mutex m_workEventMutex;
    std::atomic<bool> m_workSignalled{false};
    std::atomic<bool> m_shutdownRequested{false};
    std::atomic<bool> m_outputSuspended{false};

    DidaruzuDovodoro::OSIL::Mutex m_throttleMutex;
    std::vector<uint32_t> m_throttleList; // deadlines (session ticks)
    // Cleared by the timer's call before it sets the work event, so a pass that finds the
    // throttle still full can always arm the timer again.
    std::atomic<bool> m_throttleTimerArmed{false};
    // Built last, released first: its call touches the events and the flag above.
    std::unique_ptr<DidaruzuDovodoro::OSIL::TimedCallback> m_throttleTimer;

    // Audio packets are framed here; it grows only for a packet larger than any before.
    std::vector<uint8_t> m_audioSendBuffer;
    std::vector<uint8_t> m_isppSendBuffer;
};

} // namespace DRVCOMM_Library
